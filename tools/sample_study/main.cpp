// qb_sample_study FOLDER TEMPLATES
// Writes a small synthetic CT study into FOLDER: a water phantom with inserts of bone, fat and
// contrast in two series (soft-tissue and bone windows), so that the first command has a study
// to open without any real patient data. Its report lies beside the slices as a server keeps
// it (an SR document of the workstation's layout, viewed and not yet written); the report
// templates the server offers go into the folder TEMPLATES.
#include "tools/report_study/ReportObjects.h"
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <fstream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
constexpr int kSide = 256;
constexpr int kSlices = 12;
constexpr double kSpacing = 0.8; // mm per pixel
constexpr int kIntercept = -1024;

struct Insert {
    double x, y, radius; // in pixels, radius at the middle slice
    int hu;
};

const Insert kInserts[] = {
    { 80, 128, 22, 700 }, // bone
    { 176, 128, 22, -100 }, // fat
    { 128, 70, 16, 200 }, // contrast
    { 128, 186, 10, 1200 }, // dense bone
};

int HounsfieldAt(int x, int y, int slice)
{
    const double dx = x - kSide / 2.0;
    const double dy = y - kSide / 2.0;
    if (dx * dx + dy * dy > 110.0 * 110.0)
        return -1000; // air around the phantom
    // The inserts taper towards both ends of the stack.
    const double along = 1.0 - std::fabs(slice - (kSlices - 1) / 2.0) / kSlices;
    for (const Insert& insert : kInserts) {
        const double ix = x - insert.x;
        const double iy = y - insert.y;
        const double r = insert.radius * along;
        if (ix * ix + iy * iy <= r * r)
            return insert.hu;
    }
    return 0; // water
}

bool WriteSlice(const std::string& folder, int series, int slice)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const bool bone = series == 2;
    CSyntheticSlice identity;
    identity.study = kStudyUid;
    identity.series = series;
    identity.instance = slice + 1;
    identity.patientName = "Phantom^Sample";
    identity.rows = kSide;
    identity.columns = kSide;
    FillSyntheticSlice(ds, identity);
    ds->putAndInsertString(DCM_StudyID, "1");
    ds->putAndInsertString(DCM_StudyDate, "20260101");
    ds->putAndInsertString(DCM_StudyTime, "120000");
    ds->putAndInsertString(DCM_StudyDescription, "Synthetic phantom");
    ds->putAndInsertString(DCM_SeriesDescription, bone ? "Phantom bone" : "Phantom soft tissue");
    ds->putAndInsertString(DCM_AccessionNumber, "SAMPLE1");
    ds->putAndInsertString(DCM_PatientID, "QB-SAMPLE");
    ds->putAndInsertString(DCM_PatientBirthDate, "20000101");
    ds->putAndInsertString(DCM_PatientSex, "O");
    const double z = slice * 5.0;
    const std::string position = "-102.4\\-102.4\\" + std::to_string(z);
    ds->putAndInsertString(DCM_ImagePositionPatient, position.c_str());
    ds->putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds->putAndInsertString(DCM_SliceThickness, "5");
    ds->putAndInsertString(DCM_PixelSpacing, "0.8\\0.8");
    ds->putAndInsertString(DCM_RescaleIntercept, std::to_string(kIntercept).c_str());
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, bone ? "500" : "40");
    ds->putAndInsertString(DCM_WindowWidth, bone ? "2000" : "400");

    // A fixed pseudo-random grain, so that every build makes the same files.
    std::uint32_t seed = static_cast<std::uint32_t>(series * 7919 + slice * 104729);
    std::vector<std::uint16_t> samples(static_cast<size_t>(kSide) * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>((seed >> 24) % 21) - 10;
            int hu = HounsfieldAt(x, y, slice);
            if (hu > -1000)
                hu += bone ? grain * 3 : grain;
            const int stored = std::clamp(hu - kIntercept, 0, 4095);
            samples[static_cast<size_t>(y) * kSide + x] = static_cast<std::uint16_t>(stored);
        }
    }
    PutSyntheticPixels(ds, samples);
    const std::string path
        = folder + "/s" + std::to_string(series) + "_" + std::to_string(slice + 1) + ".dcm";
    return SaveSyntheticSlice(file, path);
}

bool WriteReport(const std::string& folder)
{
    CInterpretationSr report;
    report.id.study = kStudyUid;
    report.id.seriesNumber = 3;
    report.id.series = std::string(kStudyUid) + ".3";
    report.id.instance = report.id.series + ".1";
    report.id.instanceNumber = "1";
    report.id.patientName = "Phantom^Sample";
    report.id.patientId = "QB-SAMPLE";
    report.statusId = "CREATED";
    report.status = "20"; // viewed
    report.author = "Reader^Sample";
    report.contentDate = "20260101";
    report.contentTime = "130000";
    auto file = MakeInterpretationSr(report);
    return file && SaveReportObject(*file, folder + "/report.dcm");
}

// A template as the template manager keeps it: the single-interpretation form of a report.
bool WriteTemplates(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder + "/Normal phantom.rtp", std::ios::binary);
    out << "&impression_html=%3Cp%3ENo+abnormality.%3C%2Fp%3E&impression=No+abnormality."
           "&int0_normality=NORMAL"
           "&int0_text_html=%3Cp%3EWater+phantom+with+four+inserts.%3C%2Fp%3E"
           "&int0_text=Water+phantom+with+four+inserts.";
    return !error && bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qb_sample_study FOLDER TEMPLATES\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s\n", folder.c_str());
        return 1;
    }
    for (int series = 1; series <= 2; ++series)
        for (int slice = 0; slice < kSlices; ++slice)
            if (!WriteSlice(folder, series, slice)) {
                std::fprintf(stderr, "cannot write the sample study into %s\n", folder.c_str());
                return 1;
            }
    if (!WriteReport(folder) || !WriteTemplates(argv[2])) {
        std::fprintf(stderr, "cannot write the sample's report into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
