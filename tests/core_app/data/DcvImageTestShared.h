#pragma once

// What the image's test files share: the fixture and the records they start from.

#include "tests/data/DcvTestRecords.h"
#include "app/QBApp.h"

#include <gtest/gtest.h>

namespace dcv_image_test
{

using dcvtest::Slice;

// A lone image set up from a record, as a load task without a group would.
inline CDcvImageRef MakeImage(const CImageRecord& record, int frame = 1)
{
    CDcvImageRef image(new CDcvImage, false);
    image->SetNumbers(nullptr, 1, nullptr, 1, 0, frame);
    image->LoadFromRecord(nullptr, "id", 0, 0, &record, FALSE);
    return image;
}

inline CImageRecord Plain(int bitsStored = 12, int pixelRepresentation = 0)
{
    CImageRecord r = Slice("1.2.3.1", "1", 1);
    r.bitsStored = static_cast<uint16_t>(bitsStored);
    r.pixelRepresentation = static_cast<uint16_t>(pixelRepresentation);
    return r;
}

class CDcvImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        g_app.m_cemaxKludge = FALSE; // the images start in modality values
    }
    void TearDown() override
    {
        g_app.m_modalityTables = CModalitySettings();
        g_app.m_negLevel = FALSE;
        g_app.m_cemaxKludge = FALSE;
        g_app.m_closingStudies = 0;
        g_app.m_pCurrentImage = nullptr;
    }
};

} // namespace dcv_image_test
