// A tile of the served sample study with a ruler, letters and cube: after each change through
// the program's own calls its view paints what a view with nothing kept paints.
#include "support/ServedStudyScreen.h"

#include "annotations/RulerAnnotation.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <vector>

namespace
{

class COverlayCacheScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        // Shared pictures stay with the painting thread from one study to the next: the tiles of
        // this test would take those an earlier test's views made.
        COverlayLayer::DropSharedPictures();
        AppViewer().m_showAnnotations = TRUE;
        AppViewer().m_showOrientation = TRUE;
        AppViewer().m_showOrientCube = TRUE;
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
    }

    static QImage Grab(CTileView* view)
    {
        QImage image(view->size(), QImage::Format_RGB32);
        view->render(&image);
        return image;
    }

    // Two neighbouring images of a stack, the first shown, with their pixels in.
    struct SNeighbours {
        CImagePanel* panel = nullptr;
        int at = 0;
        CImageTile* first = nullptr;
        CImageTile* following = nullptr;
        CTileView* view = nullptr;
    };
    // Call under ASSERT_NO_FATAL_FAILURE.
    void ShowNeighbours(SNeighbours& n)
    {
        for (CImagePanel* p : AppViews().GetGridImagePanels())
            if (!n.panel && p->GetTiles().size() >= 3 && p->GetCurrentTile()
                && p->GetCurrentTile()->GetImage())
                n.panel = p;
        ASSERT_NE(n.panel, nullptr);
        // Two images without measurements of their own (an image may keep one from before).
        const std::vector<CImageTile*>& tiles = n.panel->GetTiles();
        size_t at = 0;
        while (at + 1 < tiles.size()
            && (tiles[at]->GetAnnotationList().GetCount() > 0
                || tiles[at + 1]->GetAnnotationList().GetCount() > 0))
            ++at;
        ASSERT_LT(at + 1, tiles.size());
        n.at = int(at);
        n.panel->SetCinePhase(n.at, FALSE, FALSE, FALSE);
        Settle();
        n.first = n.panel->GetCurrentTile();
        ASSERT_EQ(n.first, tiles[at]);
        n.view = static_cast<CTileView*>(n.first->GetOwnerView());
        ASSERT_NE(n.view, nullptr);
        // Both images' pixels are in: letters and cube are drawn only over complete pixels.
        n.following = tiles[at + 1];
        ASSERT_TRUE(PumpUntil(
            [&] {
                return n.first->GetImage()->HasCompletePixels() && n.following->GetImage()
                    && n.following->GetImage()->HasCompletePixels();
            },
            60));
        Settle();
    }
};

} // namespace

TEST_F(COverlayCacheScreenTest, EachChangeShowsAsAViewWithNothingKeptShowsIt)
{
    CImagePanel* panel = nullptr;
    for (CImagePanel* p : AppViews().GetGridImagePanels())
        if (!panel && p->GetCurrentTile() && p->GetCurrentTile()->GetImage())
            panel = p;
    ASSERT_NE(panel, nullptr);
    CImageTile* tile = panel->GetCurrentTile();
    auto* view = static_cast<CTileView*>(tile->GetOwnerView());
    ASSERT_NE(view, nullptr);
    int index = 0;
    while (panel->GetTiles()[size_t(index)] != tile)
        ++index;
    const QImage bare = Grab(view);
    auto* ruler = static_cast<CRulerAnnotation*>(
        panel->CreateAnnotation(index, kRulerAnnotation, 10, 20, FALSE, FALSE, FALSE));
    ASSERT_NE(ruler, nullptr);
    ruler->m_endPoint = POINT { 110, 60 };
    ruler->UpdateMeasurement();
    Settle();
    Grab(view);
    const QImage measured = Grab(view);
    ASSERT_NE(measured, bare); // the ruler is on screen
    ASSERT_GE(tile->m_overlayLayer.GetCopies(), 1);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "window", [&] { tile->SetWindow(tile->m_windowWidth / 2 + 7, nullptr, TRUE); } },
        { "ruler moved",
            [&] {
                ruler->m_endPoint = POINT { 90, 100 };
                ruler->UpdateMeasurement();
                tile->Refresh(FALSE);
            } },
        { "zoom", [&] { tile->SetZoom(1, 1.5, 1.5, nullptr, TRUE, TRUE); } },
        { "selected",
            [&] {
                ruler->m_selected = TRUE;
                tile->Refresh(FALSE);
            } },
        { "colour setting",
            [&] {
                AppSettings().m_colors[CAppSettings::kAnnotSelCol] ^= 0x00FFFFFF;
                AppViews().RefreshViews(31);
            } },
    };
    for (const Step& step : steps) {
        Grab(view); // settled: the picture is made
        step.change();
        Settle();
        // A paint after a change draws the overlay straight or copies the kept picture, and
        // the next copies; a picture left standing after the change would show in both.
        Grab(view);
        const QImage shown = Grab(view);
        // Nothing kept: the first paint draws the overlay straight, the second makes its
        // picture afresh and copies it.
        tile->m_overlayLayer.Drop();
        tile->DropImageLayer();
        Grab(view);
        EXPECT_EQ(shown, Grab(view)) << step.what;
    }
}

// A step through a stack: the next image draws the same letters and cube, so its first paint
// copies the picture the last image made, and the image that left its view lets go of it.
TEST_F(COverlayCacheScreenTest, TheNextImageOfAStackCopiesThePictureTheLastOneMade)
{
    SNeighbours n;
    ASSERT_NO_FATAL_FAILURE(ShowNeighbours(n));
    CTileView* view = n.view;
    // The first image makes its own picture: it may hold one it took from another view (a
    // second cell, the monitor card) while the study opened, which no shared list holds now.
    COverlayLayer::DropSharedPictures();
    n.first->m_overlayLayer.Drop();
    const int built = n.first->m_overlayLayer.GetBuilds();
    Grab(view);
    Grab(view);
    ASSERT_TRUE(n.first->m_overlayLayer.HoldsPicture());
    ASSERT_EQ(n.first->m_overlayLayer.GetBuilds(), built + 1);

    n.panel->SetCinePhase(n.at + 1, FALSE, FALSE, FALSE);
    CImageTile* next = n.panel->GetCurrentTile();
    ASSERT_EQ(next, n.following);
    ASSERT_EQ(next->GetOwnerView(), view);
    EXPECT_FALSE(n.first->m_overlayLayer.HoldsPicture());
    Settle();
    const QImage shown = Grab(view);
    EXPECT_EQ(next->m_overlayLayer.GetBuilds(), 0);
    EXPECT_GE(next->m_overlayLayer.GetSharedUses(), 1);
    EXPECT_GE(next->m_overlayLayer.GetCopies(), 1);

    // Nothing kept anywhere: the view paints the same once its own picture is made.
    COverlayLayer::DropSharedPictures();
    next->m_overlayLayer.Drop();
    next->DropImageLayer();
    Grab(view);
    EXPECT_EQ(shown, Grab(view));
    EXPECT_EQ(next->m_overlayLayer.GetBuilds(), 1);
}

// A step through a stack and back: the image that left its view lets go of its picture, and
// when it is shown again its first paint copies the picture kept for what it draws.
TEST_F(COverlayCacheScreenTest, AnImageShownAgainCopiesTheKeptPictureWithoutMakingIt)
{
    SNeighbours n;
    ASSERT_NO_FATAL_FAILURE(ShowNeighbours(n));
    CImagePanel* panel = n.panel;
    CImageTile* first = n.first;
    CImageTile* following = n.following;
    CTileView* view = n.view;
    COverlayLayer::DropSharedPictures();
    Grab(view);
    Grab(view);
    ASSERT_TRUE(first->m_overlayLayer.HoldsPicture());

    const int built = first->m_overlayLayer.GetBuilds();

    panel->SetCinePhase(n.at + 1, FALSE, FALSE, FALSE);
    ASSERT_EQ(panel->GetCurrentTile(), following);
    ASSERT_EQ(following->GetOwnerView(), view);
    EXPECT_FALSE(first->m_overlayLayer.HoldsPicture());
    Settle();
    Grab(view);
    panel->SetCinePhase(n.at, FALSE, FALSE, FALSE);
    ASSERT_EQ(first->GetOwnerView(), view);
    Settle();
    const QImage shown = Grab(view);
    EXPECT_EQ(first->m_overlayLayer.GetBuilds(), built);
    EXPECT_GE(first->m_overlayLayer.GetSharedUses(), 1);

    // Nothing kept anywhere: the view paints the same once its own picture is made.
    COverlayLayer::DropSharedPictures();
    first->m_overlayLayer.Drop();
    first->DropImageLayer();
    Grab(view);
    EXPECT_EQ(shown, Grab(view));
    EXPECT_EQ(first->m_overlayLayer.GetBuilds(), built + 1);
}
