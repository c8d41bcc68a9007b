// qb_geometry_study FOLDER
// Writes a small study whose series lie in known places in patient space, for the tests of
// localizer lines, stack splitting and linked scrolling: axial stacks at 5 and 2.5 mm of one
// frame of reference, a sagittal localizer crossing them, two echoes stored alternately, a scout
// among axial slices, a stack that turns back, one with a repeated position, two multi-frame
// objects and a stack of another frame of reference.
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.901.1";
constexpr const char* kFrame = "1.2.826.0.1.3680043.2.93.901.7";
constexpr const char* kOtherFrame = "1.2.826.0.1.3680043.2.93.901.8";
constexpr const char* kAxial = "1\\0\\0\\0\\1\\0";
constexpr const char* kSagittal = "0\\1\\0\\0\\0\\-1";
constexpr const char* kCoronal = "1\\0\\0\\0\\0\\-1";

struct Slice {
    std::string position;
    const char* orientation = kAxial;
    const char* imageType = "ORIGINAL\\PRIMARY\\AXIAL";
    int columns = 64;
    int rows = 64;
    int frames = 1;
};

Slice Axial(double z)
{
    char text[64];
    std::snprintf(text, sizeof text, "-32\\-32\\%g", z);
    return Slice { text };
}

struct Series {
    int number;
    const char* description;
    std::vector<Slice> slices;
    const char* frame = kFrame;
};

bool Write(const std::string& folder, const Series& series, int index)
{
    const Slice& slice = series.slices[static_cast<size_t>(index)];
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CSyntheticSlice identity;
    identity.study = kStudyUid;
    identity.series = series.number;
    identity.instance = index + 1;
    identity.patientName = "Phantom^Geometry";
    identity.rows = slice.rows;
    identity.columns = slice.columns;
    FillSyntheticSlice(ds, identity);
    ds->putAndInsertString(DCM_FrameOfReferenceUID, series.frame);
    ds->putAndInsertString(DCM_StudyID, "2");
    ds->putAndInsertString(DCM_StudyDate, "20260102");
    ds->putAndInsertString(DCM_StudyTime, "090000");
    ds->putAndInsertString(DCM_StudyDescription, "Geometry phantom");
    ds->putAndInsertString(DCM_SeriesDescription, series.description);
    ds->putAndInsertString(DCM_AccessionNumber, "GEOM1");
    ds->putAndInsertString(DCM_PatientID, "QB-GEOMETRY");
    ds->putAndInsertString(DCM_ImageType, slice.imageType);
    ds->putAndInsertString(DCM_ImagePositionPatient, slice.position.c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, slice.orientation);
    ds->putAndInsertString(DCM_PixelSpacing, "1\\1");
    ds->putAndInsertString(DCM_WindowCenter, "1000");
    ds->putAndInsertString(DCM_WindowWidth, "2000");
    if (slice.frames > 1)
        ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(slice.frames).c_str());
    // Each image a different grey, so that a shown slice can be told by its pixels.
    const size_t count = static_cast<size_t>(slice.columns) * slice.rows * slice.frames;
    PutSyntheticPixels(
        ds, std::vector<std::uint16_t>(count, std::uint16_t(100 * (index + 1) % 4000)));
    const std::string path
        = folder + "/s" + std::to_string(series.number) + "_" + std::to_string(index + 1) + ".dcm";
    return SaveSyntheticSlice(file, path);
}

std::vector<Series> MakeSeries()
{
    std::vector<Series> all;
    Series five { 1, "Axial 5 mm", {} };
    for (int i = 0; i <= 16; ++i)
        five.slices.push_back(Axial(i * 5.0));
    all.push_back(five);
    Series half { 2, "Axial 2.5 mm", {} };
    for (int i = 0; i <= 32; ++i)
        half.slices.push_back(Axial(i * 2.5));
    all.push_back(half);
    // The plane x = 0, from z = 100 downwards: an axial slice at z crosses its row 100 - z.
    Slice sagittal { "0\\-32\\100", kSagittal, "ORIGINAL\\PRIMARY\\LOCALIZER", 64, 128 };
    all.push_back(Series { 3, "Sagittal localizer", { sagittal } });
    all.push_back(Series {
        4, "Two echoes", { Axial(0), Axial(0), Axial(5), Axial(5), Axial(10), Axial(10) } });
    Slice scout { "-32\\0\\100", kCoronal, "ORIGINAL\\PRIMARY\\LOCALIZER", 64, 128 };
    all.push_back(Series { 5, "Scout and axial", { scout, Axial(0), Axial(5), Axial(10) } });
    all.push_back(
        Series { 6, "Turning back", { Axial(0), Axial(5), Axial(10), Axial(5), Axial(0) } });
    all.push_back(
        Series { 7, "Repeated position", { Axial(0), Axial(5), Axial(5), Axial(10), Axial(15) } });
    Slice multi = Axial(0);
    multi.frames = 3;
    all.push_back(Series { 8, "Two multi-frame objects", { multi, multi } });
    Series other { 9, "Other frame of reference", {}, kOtherFrame };
    for (int i = 0; i <= 8; ++i)
        other.slices.push_back(Axial(i * 10.0));
    all.push_back(other);
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qb_geometry_study FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }
    for (const Series& series : MakeSeries())
        for (int i = 0; i < static_cast<int>(series.slices.size()); ++i)
            if (!Write(folder, series, i)) {
                std::fprintf(stderr, "cannot write the geometry study into %s\n", folder.c_str());
                return 1;
            }
    return 0;
}
