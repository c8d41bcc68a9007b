#pragma once

// What the image's test files share: the fixture and the records they start from.

#include "app/AppActive.h"
#include "app/AppModality.h"
#include "app/AppStudyDoc.h"
#include "app/ModalitySettings.h"
#include "tests/data/DcvTestRecords.h"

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
        AppStudyDoc().m_cemaxKludge = FALSE; // the images start in modality values
    }
    void TearDown() override
    {
        AppModality().m_modalityTables = CModalitySettings();
        AppStudyDoc().m_negLevel = FALSE;
        AppStudyDoc().m_cemaxKludge = FALSE;
        AppStudyDoc().m_closingStudies = 0;
        AppActive().m_pCurrentImage = nullptr;
    }
};

} // namespace dcv_image_test
