// The active tile view of a frame: the last of its tile views to take the focus. Its tile
// knows it, repaints at a refresh, and a view that stops being active closes its
// window/level region.
#include "PanelTestStudy.h"
#include "TileTestImages.h"

#include "support/StubViewerHost.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/PanelRoi.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

#include <memory>

using paneltest::CPanelTestStudy;

namespace
{

void GiveFocus(CTileView* view)
{
    QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(view, &event);
}

// The changes an image sends its image views' tiles when they are to repaint.
constexpr UINT kImageViewRepaint = 0x10;

} // namespace

TEST(CTileViewActive, TheLastViewOfAFrameToTakeTheFocusIsItsActiveView)
{
    CPanelTestStudy open("study", { 2, 2 });
    QWidget frame, otherFrame;
    frame.resize(400, 200);
    otherFrame.resize(200, 200);
    std::unique_ptr<CImagePanel> first(
        CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(0), 0, 0));
    std::unique_ptr<CImagePanel> second(
        CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(1), 0, 0));
    std::unique_ptr<CImagePanel> elsewhere(
        CImagePanel::CreateWithViewStates(nullptr, &otherFrame, open.Images(1), 0, 0));
    ASSERT_TRUE(first && second && elsewhere);
    CTileView* a = first->GetCurrentTileView();
    CTileView* b = second->GetCurrentTileView();
    CTileView* c = elsewhere->GetCurrentTileView();
    ASSERT_TRUE(a && b && c && a->GetTile() && b->GetTile() && c->GetTile());
    EXPECT_FALSE(a->IsActiveView());
    EXPECT_FALSE(a->GetTile()->IsViewActive());

    GiveFocus(a);
    EXPECT_TRUE(a->IsActiveView());
    EXPECT_TRUE(a->GetTile()->IsViewActive());
    // Another frame has its own active view.
    GiveFocus(c);
    EXPECT_TRUE(a->IsActiveView());
    EXPECT_TRUE(c->IsActiveView());
    // Both frames' active views carry a window/level region; the frame whose active view
    // changes closes the region of the view that was active.
    ASSERT_TRUE(CPanelRoi::Create(a, 10, 10, 60, 60));
    ASSERT_TRUE(CPanelRoi::Create(c, 10, 10, 60, 60));
    GiveFocus(a); // the same view again changes nothing
    EXPECT_NE(CPanelRoi::Of(a), nullptr);
    GiveFocus(b);
    EXPECT_FALSE(a->IsActiveView());
    EXPECT_FALSE(a->GetTile()->IsViewActive());
    EXPECT_TRUE(b->IsActiveView());
    EXPECT_TRUE(b->GetTile()->IsViewActive());
    EXPECT_EQ(CPanelRoi::Of(a), nullptr);
    EXPECT_NE(CPanelRoi::Of(c), nullptr);
    EXPECT_TRUE(c->IsActiveView());

    // The active view's tile follows the view: the next image shown there is the active one's.
    CImageTile* before = b->GetTile();
    second->SetCinePhase(1, FALSE, TRUE, FALSE);
    ASSERT_NE(b->GetTile(), before);
    EXPECT_FALSE(before->IsViewActive());
    EXPECT_TRUE(b->GetTile()->IsViewActive());

    // A view that goes is forgotten by its frame: the next view to take the focus becomes
    // active without deactivating a view that is gone.
    second.reset();
    GiveFocus(a);
    EXPECT_TRUE(a->IsActiveView());
    CPanelRoi::Of(c)->Destroy(TRUE);
}

// A refresh repaints the tile of the active view; the tile of another view waits for its
// own paint.
TEST(CTileViewActive, ARefreshRepaintsTheActiveViewsTile)
{
    CPanelTestStudy open("study", { 1, 1 });
    auto pixels = tiletest::MakeRamp16(32, 32);
    ASSERT_TRUE(pixels);
    pixels->m_progress1 = pixels->m_progress2 = pixels->GetBufferSize(); // whole
    for (int series : { 0, 1 })
        open.Images(series).front()->SetPixelImage(pixels.get());
    QWidget frame;
    frame.resize(400, 200);
    std::unique_ptr<CImagePanel> first(
        CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(0), 0, 0));
    std::unique_ptr<CImagePanel> second(
        CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(1), 0, 0));
    ASSERT_TRUE(first && second);
    CImageTile* active = first->GetCurrentTile();
    CImageTile* other = second->GetCurrentTile();
    ASSERT_TRUE(active && other);
    ASSERT_EQ(active->GetSource(), pixels.get());
    ASSERT_EQ(other->GetSource(), pixels.get());
    GiveFocus(first->GetCurrentTileView());
    const int activeBefore = active->m_repaints;
    const int otherBefore = other->m_repaints;
    active->OnImageChanged(kImageViewRepaint);
    other->OnImageChanged(kImageViewRepaint);
    EXPECT_GT(active->m_repaints, activeBefore);
    EXPECT_EQ(other->m_repaints, otherBefore);
    first.reset();
    second.reset();
    for (int series : { 0, 1 })
        open.Images(series).front()->SetPixelImage(nullptr);
}

// A panel that goes while it is the active one: a thumbnail leaves no active panel, any other
// kind leaves the fallback panel (the clone a study-panel drag left behind) active.
TEST(CImagePanelActive, APanelThatGoesLeavesTheFallbackPanelActiveUnlessItIsAThumbnail)
{
    CPanelTestStudy open("study", { 1, 1 });
    QWidget frame;
    CStubViewerHost& host = InstalledViewerStub();
    struct Case {
        const char* name;
        int kind;
        bool fallbackIsTheGoingPanel;
        bool fallbackStays; // else no panel is active after
    };
    const Case cases[] = {
        { "image view", 3, false, true },
        { "monitor miniature", 2, false, true },
        { "report figure", 5, false, true },
        { "thumbnail", 1, false, false },
        { "the fallback itself", 3, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImagePanel> fallback(
            CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(0), 0, 0));
        auto* going = CImagePanel::CreateWithViewStates(nullptr, &frame, open.Images(1), 0, 0);
        ASSERT_TRUE(fallback && going);
        fallback->SetKind(1);
        going->SetKind(c.kind);
        host.fallbackPanel = c.fallbackIsTheGoingPanel ? going : fallback.get();
        host.activePanel = going;
        delete going;
        EXPECT_EQ(host.activePanel, c.fallbackStays ? fallback.get() : nullptr);
        // A fallback panel that goes is no longer the fallback.
        if (c.fallbackIsTheGoingPanel)
            EXPECT_EQ(host.fallbackPanel, nullptr);
        host.activePanel = nullptr;
        host.fallbackPanel = nullptr;
    }
}
