// Image records and small helpers for the study model tests.
#pragma once

#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomFile.h"
#include "data/DicomImageLoader.h"
#include "tests/support/TestHosts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dcvtest
{

// The named locks exist from here on, and the calling thread counts as the GUI thread.
inline void EnsureLocks()
{
    EnsureTestLocks();
}

// A CT slice of a series: axial orientation, position z, 12 bits unsigned.
inline CImageRecord Slice(
    const std::string& seriesUid, const std::string& seriesNumber, int instance, double z = 0)
{
    CImageRecord r;
    r.seriesInstanceUid = seriesUid;
    r.seriesNumberText = seriesNumber;
    r.instanceNumberText = std::to_string(instance);
    r.instanceNumber = instance;
    r.sopInstanceUid = seriesUid + "." + std::to_string(instance);
    r.studyInstanceUid = "1.2.840.99";
    r.frameOfReferenceUid = "1.2.840.99.7";
    r.modality = "CT";
    r.patientName = "Doe^Jane";
    r.studyDate = "20240131";
    r.studyTime = "101500";
    r.seriesDate = "20240131";
    r.seriesTime = "102000";
    r.rows = 4;
    r.columns = 4;
    r.bitsAllocated = 16;
    r.bitsStored = 12;
    r.highBit = 11;
    r.imageOrientation = { 1, 0, 0, 0, 1, 0 };
    r.imagePosition = { 0, 0, z };
    r.horizontalSpacing = 0.5;
    r.verticalSpacing = 0.5;
    std::strcpy(r.rowDirection, "L");
    std::strcpy(r.columnDirection, "P");
    return r;
}

// Files the record the way the load task does; returns the image (held by its group).
inline CDcvImage* File(CDcvStudy& study, const CImageRecord& record, int loadNumber = 0)
{
    CDcvGroup* group = study.FindOrAddGroup(&record);
    return group ? group->AddImage(nullptr, loadNumber, 1, 0, 0, &record, FALSE) : nullptr;
}

// Gives a filed image the DICOM attributes its geometry is read from: the record's position and
// orientation, and the image type when one is given.
inline void AttachGeometry(CDcvImage* image, const CImageRecord& r, const char* imageType = nullptr)
{
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    char text[256];
    std::snprintf(text, sizeof text, "%.6f\\%.6f\\%.6f", r.imagePosition[0], r.imagePosition[1],
        r.imagePosition[2]);
    file->PutString(0x0020, 0x0032, text, EVR_DS, TRUE);
    const auto& o = r.imageOrientation;
    std::snprintf(text, sizeof text, "%.6f\\%.6f\\%.6f\\%.6f\\%.6f\\%.6f", o[0], o[1], o[2], o[3],
        o[4], o[5]);
    file->PutString(0x0020, 0x0037, text, EVR_DS, TRUE);
    if (imageType)
        file->PutString(0x0008, 0x0008, imageType, EVR_CS, TRUE);
    image->SetDicomFile(file.release());
}

// The instance numbers of every group, in display order.
inline std::vector<std::vector<int>> Layout(const CDcvStudy& study)
{
    std::vector<std::vector<int>> layout;
    for (CDcvGroup* group : study.GetGroups()) {
        layout.emplace_back();
        for (CDcvImage* image : group->GetImages())
            layout.back().push_back(image ? image->GetInstanceNumber() : -1);
    }
    return layout;
}

// A CT slice of its own, not filed in any study, that carries the given window pairs (at most
// as many as a record holds).
inline CDcvImageRef WindowedImage(const std::vector<std::pair<double, double>>& windows)
{
    CImageRecord r = Slice("1.2.3.1", "1", 1);
    r.bitsStored = 12;
    const std::size_t count = std::min(windows.size(), r.windowWidths.size());
    r.windowWidthCount = r.windowCenterCount = static_cast<int>(count);
    for (std::size_t i = 0; i < count; ++i) {
        r.windowWidths[i] = windows[i].first;
        r.windowCenters[i] = windows[i].second;
    }
    CDcvImageRef image(new CDcvImage, false);
    image->SetNumbers(nullptr, 1, nullptr, 1, 0, 1);
    image->LoadFromRecord(nullptr, "id", 0, 0, &r, FALSE);
    return image;
}

} // namespace dcvtest
