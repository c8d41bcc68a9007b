// Repaints of a served study's tile views: a repaint that changes nothing the image is drawn
// from copies the drawn image instead of resampling it and shows the same, a change of what it
// is drawn from draws it again, and the load progress does not paint the views inside a
// notice.
#include "support/EventCounter.h"
#include "support/ServedStudyScreen.h"

#include "app/AppMainFrames.h"
#include "app/AppViews.h"
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QProgressBar>

#include <functional>
#include <string>
#include <vector>

namespace
{

QImage Shown(CTileView* view)
{
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class CTilePaintScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel->GetKind() == kPanelImageView && panel->GetCurrentTileView()
                && panel->GetCurrentTileView()->GetTile()) {
                m_panel = panel;
                break;
            }
        ASSERT_NE(m_panel, nullptr);
        m_view = m_panel->GetCurrentTileView();
        m_tile = m_view->GetTile();
        ASSERT_GT(m_view->width(), 0);
        m_view->repaint();
    }

    CImagePanel* m_panel = nullptr;
    CTileView* m_view = nullptr;
    CImageTile* m_tile = nullptr;
};

} // namespace

TEST_F(CTilePaintScreenTest, ARepaintThatChangesNothingCopiesTheDrawnImageAndShowsTheSame)
{
    const QImage before = Shown(m_view);
    const int draws = m_tile->GetImageDraws();
    const int painted = m_view->m_paintedRects;
    // What an arriving image of the series does to the views that show others.
    m_panel->RedrawAll();
    Settle();
    EXPECT_GT(m_view->m_paintedRects, painted);
    EXPECT_EQ(m_tile->GetImageDraws(), draws);
    EXPECT_EQ(Shown(m_view), before);
}

TEST_F(CTilePaintScreenTest, WhatTheImageIsDrawnFromDrawsItAgainAndGoingBackShowsTheFormerPicture)
{
    struct SChange {
        const char* name;
        std::function<void(CImageTile*, bool)> apply; // true: change, false: undo
        bool redraws; // the pixels are resampled, not only what lies over them
        bool samePicture; // the change shows nothing new
    };
    const int width = m_tile->m_windowWidth;
    const int level = m_tile->m_windowCentre;
    const int invert = m_tile->m_invert;
    const std::vector<SChange> changes {
        { "window",
            [&](CImageTile* t, bool on) {
                int changed = 0;
                t->SetWindow(on ? width / 4 + 1 : width, &changed, TRUE);
            },
            true, false },
        { "level",
            [&](CImageTile* t, bool on) {
                int changed = 0;
                t->SetLevel(on ? level + width / 2 : level, &changed, TRUE);
            },
            true, false },
        { "invert",
            [&](CImageTile* t, bool on) {
                int changed = 0;
                t->SetInvert(on ? !invert : invert, &changed, TRUE);
            },
            true, false },
        { "a notice of the image's pixels",
            [&](CImageTile* t, bool) { t->GetImage()->NotifyTiles(0); }, true, true },
        // Pixels streamed into the shown pixel object come with a repaint of the image's views.
        { "the image's views repainted",
            [&](CImageTile* t, bool) { AppViews().RepaintImageViews(t->GetImage()); }, true, true },
        { "position marker (drawn over the image)",
            [&](CImageTile* t, bool on) {
                if (on)
                    t->SetMarker(t->m_imageWidth / 2, t->m_imageHeight / 2, 0);
                else
                    t->EraseMarker();
            },
            false, false },
    };
    const QImage before = Shown(m_view);
    for (const SChange& change : changes) {
        SCOPED_TRACE(change.name);
        int draws = m_tile->GetImageDraws();
        change.apply(m_tile, true);
        m_view->update();
        Settle();
        const QImage changed = Shown(m_view);
        EXPECT_EQ(m_tile->GetImageDraws() > draws, change.redraws);
        EXPECT_EQ(changed == before, change.samePicture);

        draws = m_tile->GetImageDraws();
        change.apply(m_tile, false);
        m_view->update();
        Settle();
        EXPECT_EQ(m_tile->GetImageDraws() > draws, change.redraws);
        EXPECT_EQ(Shown(m_view), before);
    }
}

TEST_F(CTilePaintScreenTest, ALoadProgressNoticeMovesTheBarWithoutPaintingTheWaitingViews)
{
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    ASSERT_NE(master, nullptr);
    master->BeginLoadProgress();
    CPrivateMessages::Post(master->GetMessageTarget(), kItemsAnnouncedMessage, 2);
    Settle();
    auto* bar = master->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    CEventCounter barPaints(QEvent::Paint);
    bar->installEventFilter(&barPaints);

    // An arriving image asks the view for a paint; the progress notice comes before the paint.
    m_panel->RedrawAll();
    const int painted = m_view->m_paintedRects;
    CPrivateMessages::Post(master->GetMessageTarget(), kLoadProgressMessage, 100);
    CPrivateMessages::Pump();
    EXPECT_EQ(master->GetProgressPosition(), 100);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(m_view->m_paintedRects, painted);
    EXPECT_EQ(barPaints.count, 0);

    // The window's next paint shows both.
    QApplication::processEvents();
    EXPECT_GT(m_view->m_paintedRects, painted);
    EXPECT_GT(barPaints.count, 0);
    bar->removeEventFilter(&barPaints);
    master->CancelLoadProgress();
    Settle();
}

// Tiles made again for the same images (as a series sorted or split, or a study opened again,
// makes them) paint in the memory of the tiles that went: the first paint of the new tile
// takes no fresh memory and shows the same picture.
TEST_F(CTilePaintScreenTest, ATileThatReplacesAnotherPaintsInItsMemoryAndShowsTheSame)
{
    const QImage before = Shown(m_view);
    std::vector<CDcvImage*> images;
    for (CImageTile* tile : m_panel->GetTiles())
        images.push_back(tile->GetImage());
    ASSERT_FALSE(images.empty());
    CDcvImage* shown = m_tile->GetImage();

    m_panel->SetImages({});
    m_panel->SetImages(images);
    CImageTile* tile = m_view->GetTile();
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->GetImage(), shown);
    ASSERT_EQ(tile->GetImageDraws(), 0); // a new tile

    const long long allocations = CDibSurface::GetBitsAllocations();
    m_view->repaint();
    EXPECT_EQ(tile->GetImageDraws(), 1);
    EXPECT_EQ(CDibSurface::GetBitsAllocations(), allocations);
    EXPECT_EQ(Shown(m_view), before);
}

// While the bytes of the shown pixel object are still arriving (the download writes them into
// it in place and counts them), each paint draws the pixels again; once all are in, repaints
// copy what was drawn.
TEST_F(CTilePaintScreenTest, PixelsStillArrivingAreDrawnAgainAtEachPaint)
{
    CDicomImage* pixels = m_tile->GetSource();
    ASSERT_NE(pixels, nullptr);
    const int received = pixels->m_progress1;
    const int total = pixels->m_progress2;
    ASSERT_GE(received, total); // all in (a pixel object read at once counts nothing)
    const QImage before = Shown(m_view);

    // As the download leaves the counts while bytes are to come, and the notice of the bytes
    // that came.
    pixels->m_progress2 = 1000;
    pixels->m_progress1 = 999;
    m_tile->GetImage()->NotifyTiles(0);
    int draws = m_tile->GetImageDraws();
    m_view->repaint();
    m_view->repaint();
    EXPECT_EQ(m_tile->GetImageDraws(), draws + 2);

    pixels->m_progress1 = received;
    pixels->m_progress2 = total;
    m_tile->GetImage()->NotifyTiles(0);
    draws = m_tile->GetImageDraws();
    m_view->repaint();
    m_view->repaint();
    EXPECT_EQ(m_tile->GetImageDraws(), draws + 1);
    EXPECT_EQ(Shown(m_view), before);
}

namespace
{

// A pixel object whose last bytes come in while a paint draws it (a small frame decoded at
// once, in the middle of a repaint): it draws what the shown object holds, and is whole only
// when the drawing has read it.
class CWholeWhileDrawn : public CDicomImage
{
public:
    explicit CWholeWhileDrawn(CDicomImage* shown)
        : m_shown(shown)
    {
        m_progress2 = 1000;
        m_progress1 = 999;
    }
    BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table) override
    {
        const BOOL drawn = m_shown->Draw(x0, y0, dstW, dstH, rect, tile, surface, mode, table);
        m_progress1 = 1000;
        return drawn;
    }
    BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table) override
    {
        const BOOL drawn
            = m_shown->DrawRaster(x0, y0, dstW, dstH, rect, tile, raster, surface, table);
        m_progress1 = 1000;
        return drawn;
    }

private:
    CDicomImage* m_shown;
};

} // namespace

// Pixels that become whole while a paint draws them were drawn in part: that picture is not
// kept, so that the next paint draws them again; once they were whole before the drawing,
// repaints copy what was drawn.
TEST_F(CTilePaintScreenTest, PixelsThatBecomeWholeWhileDrawnAreDrawnAgainAtTheNextPaint)
{
    CDicomImage* shown = m_tile->GetSource();
    ASSERT_NE(shown, nullptr);
    CWholeWhileDrawn arriving(shown);
    m_tile->SetSource(&arriving);
    const int draws = m_tile->GetImageDraws();
    m_view->repaint();
    EXPECT_TRUE(arriving.HasAllBytes());
    EXPECT_EQ(m_tile->GetImageDraws(), draws + 1);
    m_view->repaint();
    EXPECT_EQ(m_tile->GetImageDraws(), draws + 2) << "the picture drawn in part was kept";
    m_view->repaint();
    EXPECT_EQ(m_tile->GetImageDraws(), draws + 2);
    m_tile->SetSource(shown);
    m_view->repaint();
}

// A page that gets a new size has the memory of its tiles' first paint at that size made ready
// off the painting thread, less what the painting thread keeps from tiles that went (an earlier
// study's larger views): a view that grows paints in those two only (no fresh pages faulted in
// while it paints), and shows the image.
TEST_F(CTilePaintScreenTest, AViewThatGrowsPaintsInMemoryMadeReadyWhenThePageGotItsSize)
{
    QWidget* frame = m_view->window();
    const QSize former = frame->size();
    const QImage small = Shown(m_view);
    // The paint waits for the memory, as it would on a machine with time to spare.
    frame->setUpdatesEnabled(false);
    frame->resize(1800, 1300);
    ASSERT_TRUE(PumpUntil(
        [&] {
            CTileView* view = m_panel->GetCurrentTileView();
            return view && view->width() > 700 && view->height() > 1100;
        },
        30));
    CDibSurface::WaitForPreparedMemory();
    frame->setUpdatesEnabled(true);
    CTileView* view = m_panel->GetCurrentTileView();
    ASSERT_NE(view->GetTile(), nullptr);

    const long long allocations = CDibSurface::GetBitsAllocations();
    const long long prepared = CDibSurface::GetPreparedTaken();
    const int draws = view->GetTile()->GetImageDraws();
    view->repaint();
    EXPECT_GT(view->GetTile()->GetImageDraws(), draws);
    const long long taken = CDibSurface::GetBitsAllocations() - allocations;
    EXPECT_EQ(CDibSurface::GetPreparedTaken() - prepared, taken);
    // The image is shown, larger: more than the background.
    const QImage large = Shown(view);
    const QRgb background = large.pixel(0, 0);
    int image = 0;
    for (int y = 0; y < large.height(); y += 7)
        for (int x = 0; x < large.width(); x += 7)
            image += large.pixel(x, y) != background;
    EXPECT_GT(image, 0);

    frame->resize(former);
    ASSERT_TRUE(PumpUntil([&] { return frame->size() == former; }, 30));
    Settle();
    EXPECT_EQ(Shown(m_panel->GetCurrentTileView()), small);
}
