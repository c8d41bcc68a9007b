// A synthetic 512 x 512 CT slice for the benchmarks: a disc of soft tissue with some noise in
// air, 12 bits stored in 16, written in explicit little endian.
#pragma once

#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// Fills the dataset with the slice. The series is studyUid + ".1", the image series + "." +
// instance. With a window, it carries 40/400; with bone, a stripe of bone crosses the disc.
inline void FillCtSlice(DcmDataset* ds, const std::string& studyUid, int instance, bool withWindow,
    bool withBone = false)
{
    CSyntheticSlice identity;
    identity.study = studyUid;
    identity.instance = instance;
    identity.patientName = nullptr;
    identity.rows = 512;
    identity.columns = 512;
    FillSyntheticSlice(ds, identity);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    if (withWindow) {
        ds->putAndInsertString(DCM_WindowCenter, "40");
        ds->putAndInsertString(DCM_WindowWidth, "400");
    }
    std::vector<std::uint16_t> pixels(512 * 512);
    unsigned noise = 7u + unsigned(instance);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            noise = noise * 1103515245u + 12345u;
            const double r = std::hypot(x - 256.0, y - 256.0);
            int v = r < 200 ? 1040 + int((noise >> 16) % 40) : 24;
            if (withBone && r < 200 && std::abs(x - 300) < 20)
                v = 2000 + int((noise >> 16) % 200);
            pixels[size_t(y) * 512 + x] = std::uint16_t(v);
        }
    }
    PutSyntheticPixels(ds, pixels);
}

inline bool WriteCtSlice(
    const std::string& path, const std::string& studyUid, int instance, bool withWindow)
{
    DcmFileFormat file;
    FillCtSlice(file.getDataset(), studyUid, instance, withWindow);
    return SaveSyntheticSlice(file, path);
}

// A private folder of `count` slices of one study (instances 1 to count), removed with the
// object.
class CCtStudyFiles
{
public:
    CCtStudyFiles(const std::string& name, const std::string& studyUid, int count, bool withWindow)
        : folder((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
                     .string())
    {
        std::filesystem::create_directories(folder);
        for (int i = 1; i <= count; ++i) {
            paths.push_back(folder + "/" + std::to_string(i) + ".dcm");
            WriteCtSlice(paths.back(), studyUid, i, withWindow);
        }
    }
    ~CCtStudyFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CCtStudyFiles(const CCtStudyFiles&) = delete;
    CCtStudyFiles& operator=(const CCtStudyFiles&) = delete;

    const std::string folder;
    std::vector<std::string> paths;
};
