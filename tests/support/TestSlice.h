// The identity and pixel geometry of a small single-frame slice that on-screen tests write into a
// served folder (16 bits allocated, 12 stored, MONOCHROME2); each test adds what its case needs:
// dates, descriptions, position, the pixel data.
#pragma once

#include <string>

class DcmDataset;

struct CTestSlice {
    std::string study; // study instance UID; the series is "<study>.<series>"
    int series = 1;
    int instance = 1;
    const char* modality = "CT";
    const char* patientName = "";
    int rows = 64;
    int columns = 64;

    std::string SeriesUid() const { return study + "." + std::to_string(series); }
};

void FillTestSlice(DcmDataset* ds, const CTestSlice& slice);
