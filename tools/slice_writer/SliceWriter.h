// Synthetic DICOM slices for the tests, the benchmarks and the sample studies: one grey image of
// 16-bit samples with 12 bits stored (MONOCHROME2), its identity made from the study UID and
// the numbers, written in explicit little endian. Each writer adds the attributes its case needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DcmDataset;
class DcmFileFormat;

struct CSyntheticSlice {
    std::string study; // study instance UID; the series is "<study>.<series>"
    int series = 1;
    int instance = 1; // the image is "<series>.<instance>"
    const char* modality = "CT";
    const char* patientName = ""; // null: no patient name at all
    int rows = 64;
    int columns = 64;
    const char* sopClass = nullptr; // CT image storage when null

    std::string SeriesUid() const { return study + "." + std::to_string(series); }
    std::string InstanceUid() const { return SeriesUid() + "." + std::to_string(instance); }
};

// The identity (classes, UIDs, numbers, modality, patient name) and the image description.
void FillSyntheticSlice(DcmDataset* ds, const CSyntheticSlice& slice);
// The samples, rows x columns (x frames), as the pixel data.
void PutSyntheticPixels(DcmDataset* ds, const std::vector<std::uint16_t>& samples);
// Writes the file in explicit little endian; false when it could not be written.
bool SaveSyntheticSlice(DcmFileFormat& file, const std::string& path);
// One multi-frame object: 8-bit grey frames (an angiographic run) of a bright disc that moves
// across a noisy background, small enough per frame that the loader takes thousands of them.
bool WriteMultiFrameObject(
    const std::string& path, const std::string& studyUid, int frames, int rows, int columns);
