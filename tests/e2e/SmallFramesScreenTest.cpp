// A study of frames smaller than their thumbnails (tools/small_study), served by reference in
// the compressed transfer, whose lossless transfers are a fraction of the frames' raw bytes:
// once loaded, every image shows its whole frame in the grid and a picture in the thumbnail
// strip, the tiles draw from those pixels, and a complete transfer counts as fully loaded.
#include "support/ServedStudyScreen.h"

#include "app/AppDocument.h"
#include "app/AppLocks.h"
#include "app/AppModality.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomImage.h"
#include "frames/QBMasterFrm.h"
#include "frames/StudyPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr const char* kSmallStudyUid = "1.2.826.0.1.3680043.2.93.905.1";

std::vector<CDcvImage*> ImagesOfOpenStudy()
{
    std::vector<CDcvImage*> images;
    if (!AppDocument().m_pStudyDoc)
        return images;
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    for (CDcvStudy* study : AppDocument().m_pStudyDoc->GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                images.push_back(image);
    return images;
}

bool Whole(const CDicomImage* pixels)
{
    return pixels && pixels->m_progress1 > 0 && pixels->m_progress1 >= pixels->m_progress2;
}

// The first sample of a row, as stored (one or two bytes).
int SampleAt(CDicomImage* pixels, int x, int y)
{
    CScopedDataLock lock(pixels);
    const BYTE* p = pixels->GetPixelAddress(x, y);
    if (!p)
        return -1;
    return pixels->GetBytesPerPixel() == 2 ? p[0] | (p[1] << 8) : p[0];
}

class CSmallFramesScreenTest : public CServedStudyScreenTest
{
protected:
    void BeforeOpening() override
    {
        m_saved = AppModality().m_compressionInForce[0];
        AppModality().m_compressionInForce[0] = 2;
    }
    void TearDown() override
    {
        AppModality().m_compressionInForce[0] = m_saved;
        CServedStudyScreenTest::TearDown();
    }

    int m_saved = 0;
};

} // namespace

TEST_F(CSmallFramesScreenTest, EveryImageShowsItsWholeFrameAndThumbnailAndCountsLoaded)
{
    m_serverOptions = { "--frames" };
    ASSERT_NO_FATAL_FAILURE(OpenServedStudy("small_study", kSmallStudyUid));
    // Three frames of the grey object and the colour one.
    auto settled = [] {
        const std::vector<CDcvImage*> images = ImagesOfOpenStudy();
        if (images.size() != 4 || StudyLoadsRunning())
            return false;
        for (CDcvImage* image : images)
            if (!Whole(image->GetPixelImage()) || !Whole(image->GetThumbnailImage()))
                return false;
        return true;
    };
    EXPECT_TRUE(PumpUntil(settled, 60));
    WaitForStudyLoads(std::chrono::seconds(30));
    Settle();

    const std::vector<CDcvImage*> images = ImagesOfOpenStudy();
    ASSERT_EQ(images.size(), 4u);
    for (CDcvImage* image : images) {
        SCOPED_TRACE(image->GetImageID());
        CDicomImage* full = image->GetPixelImage();
        CDicomImage* thumb = image->GetThumbnailImage();
        ASSERT_NE(full, nullptr);
        ASSERT_NE(thumb, nullptr);
        EXPECT_TRUE(Whole(full)) << full->m_progress1 << " of " << full->m_progress2;
        EXPECT_TRUE(Whole(thumb)) << thumb->m_progress1 << " of " << thumb->m_progress2;
        EXPECT_EQ(image->GetDisplayPixels(kPanelImageView), full);
        EXPECT_NE(image->GetDisplayPixels(kPanelThumbnail), nullptr);
        EXPECT_EQ(image->GetLoadPercent(), 100) << image->GetCompressionText();
        if (image->GetModality() == "MR") {
            // The frames' ground and the block in the middle, as the object stores them.
            EXPECT_EQ(SampleAt(full, 0, 0), 600);
            EXPECT_EQ(SampleAt(full, 20, 16), 1800);
        }
        // Every tile draws from the pixels its panel shows.
        for (CImageTile* tile : image->GetTiles()) {
            const int kind = tile->GetPanel() ? tile->GetPanel()->GetKind() : -1;
            EXPECT_EQ(tile->GetSource(), image->GetDisplayPixels(kind)) << "panel kind " << kind;
        }
    }
}
