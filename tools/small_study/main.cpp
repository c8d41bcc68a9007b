// qb_small_study FOLDER
// Writes a study of frames smaller than a thumbnail: one multi-frame MR object of 3 frames of
// 40 x 32 16-bit samples and one 20 x 30 RGB object. Their samples are a few flat areas, so
// that a lossless transfer of a frame is a fraction of its raw bytes, and a 128 x 128
// thumbnail of it is larger than the frame itself.
#include "tools/slice_writer/SliceWriter.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.905.1";
constexpr int kGreyWidth = 40;
constexpr int kGreyHeight = 32;
constexpr int kGreyFrames = 3;
constexpr int kColourWidth = 20;
constexpr int kColourHeight = 30;

void PutStudy(DcmDataset* ds)
{
    ds->putAndInsertString(DCM_StudyID, "1");
    ds->putAndInsertString(DCM_StudyDate, "20260105");
    ds->putAndInsertString(DCM_StudyTime, "090000");
    ds->putAndInsertString(DCM_StudyDescription, "Small frames");
    ds->putAndInsertString(DCM_AccessionNumber, "SMALL1");
    ds->putAndInsertString(DCM_PatientID, "QB-SMALL");
    ds->putAndInsertString(DCM_PatientBirthDate, "20000101");
    ds->putAndInsertString(DCM_PatientSex, "O");
}

// A dark frame with a bright block that moves one step right from frame to frame.
bool WriteGrey(const std::string& folder)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CSyntheticSlice identity;
    identity.study = kStudyUid;
    identity.series = 1;
    identity.instance = 1;
    identity.modality = "MR";
    identity.patientName = "Phantom^Small";
    identity.rows = kGreyHeight;
    identity.columns = kGreyWidth;
    identity.sopClass = UID_MRImageStorage;
    FillSyntheticSlice(ds, identity);
    PutStudy(ds);
    ds->putAndInsertString(DCM_SeriesDescription, "Small grey frames");
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(kGreyFrames).c_str());
    ds->putAndInsertString(DCM_PixelSpacing, "2\\2");
    ds->putAndInsertString(DCM_WindowCenter, "1000");
    ds->putAndInsertString(DCM_WindowWidth, "2000");
    std::vector<std::uint16_t> samples;
    for (int frame = 0; frame < kGreyFrames; ++frame)
        for (int y = 0; y < kGreyHeight; ++y)
            for (int x = 0; x < kGreyWidth; ++x) {
                const bool block = y >= 8 && y < 24 && x >= 10 + 4 * frame && x < 26 + 4 * frame;
                samples.push_back(block ? 1800 : 600);
            }
    PutSyntheticPixels(ds, samples);
    return SaveSyntheticSlice(file, folder + "/grey.dcm");
}

// Three bands: red, green and blue, top to bottom.
bool WriteColour(const std::string& folder)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    CSyntheticSlice identity;
    identity.study = kStudyUid;
    identity.series = 2;
    identity.instance = 1;
    identity.modality = "OT";
    identity.patientName = "Phantom^Small";
    identity.rows = kColourHeight;
    identity.columns = kColourWidth;
    identity.sopClass = UID_SecondaryCaptureImageStorage;
    FillSyntheticSlice(ds, identity);
    PutStudy(ds);
    ds->putAndInsertString(DCM_SeriesDescription, "Small colour frame");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    std::vector<Uint8> samples;
    for (int y = 0; y < kColourHeight; ++y)
        for (int x = 0; x < kColourWidth; ++x) {
            const int band = y * 3 / kColourHeight;
            samples.push_back(band == 0 ? 230 : 20);
            samples.push_back(band == 1 ? 230 : 20);
            samples.push_back(band == 2 ? 230 : 20);
        }
    ds->putAndInsertUint8Array(
        DCM_PixelData, samples.data(), static_cast<unsigned long>(samples.size()));
    return SaveSyntheticSlice(file, folder + "/colour.dcm");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qb_small_study FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !WriteGrey(folder) || !WriteColour(folder)) {
        std::fprintf(stderr, "qb_small_study: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
