/*
 * Drives panels through a real frame on the second of two injected monitor areas and checks what
 * happens to their windows. The fixture builds the frame and its page, and Place puts a panel into
 * a cell through the client. The tests then take that panel through full screen, dragging,
 * replacement and release, comparing the page's cells with the Qt widget that CQBPanelView::Of
 * finds for the panel. All tests share the application-wide viewer state, so the fixture swaps in
 * its own page set and puts the old one back afterwards.
 */
#include "app/AppDialogs.h"
#include "app/AppMonitors.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/MonitorInfo.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "support/MonitorAreas.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanelView.h"

#include <gtest/gtest.h>
#include <optional>

#include <QApplication>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{

// RECT names its right and bottom edges, while QRect takes a width and a height. A RECT of 2, 2,
// 298, 298 becomes 296 x 296 at 2, 2.
QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Both records have to agree: the view registry calls the panel full screen, and its window is in
// the topmost list.
BOOL IsRegistered(CQBPanel* panel)
{
    if (!AppViews().IsPanelFullScreen(panel))
        return FALSE;
    // Its window is among those that modal boxes lower while they run.
    const auto& topmost = AppDialogs().m_topmostPanels;
    return std::find(topmost.begin(), topmost.end(), CQBPanelView::Of(panel)) != topmost.end();
}

// Two monitor areas, the displayed page set and the frame of the second area with a 2 x 1 page.
class CQBPanelViewFrame : public ::testing::Test
{
protected:
    // The monitor areas and the page set have to be in place before the frame is created. A failed
    // ASSERT here makes the test framework skip the test body, but TearDown still runs.
    void SetUp() override
    {
        m_savedSet = AppViewer().m_pDisplayPageSet;
        m_areas.emplace();
        AppViewer().m_pDisplayPageSet = &m_set;
        m_frame = std::make_unique<CQBMainFrm>(1);
        ASSERT_TRUE(m_frame->Create(FALSE));
        m_page = m_frame->GetClient()->GetPage();
        ASSERT_NE(m_page, nullptr);
        ASSERT_TRUE(m_page->SetGrid(2, 1));
    }
    // The frame goes first, while its monitor areas and page set still exist. The application's
    // pointer is put back before m_set is destroyed with the fixture.
    void TearDown() override
    {
        m_frame.reset();
        m_areas.reset();
        AppViewer().m_pDisplayPageSet = m_savedSet;
    }
    // The client puts the new panel into the cell. A test that takes it out again through
    // ReplacePanel or as a displaced panel deletes it itself.
    CQBPanel* Place(COLORREF colour, int cell)
    {
        auto* panel = new CQBPanel(colour);
        m_frame->GetClient()->PlacePanelInCell(panel, m_page->GetCells()[cell]);
        return panel;
    }
    QWidget* PageWindow() const { return m_frame->GetClient()->GetPageView(); }

    std::optional<CInjectedMonitorAreas> m_areas;
    CGridPageSet* m_savedSet = nullptr;
    CGridPageSet m_set { TRUE };
    std::unique_ptr<CQBMainFrm> m_frame;
    CGridPage* m_page = nullptr;
};

} // namespace

TEST_F(CQBPanelViewFrame, PanelsInCellsGetWindowsOfTheirOwn)
{
    CQBPanel* panel = Place(0xFF, 0);
    CQBPanelView* view = CQBPanelView::Of(panel);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), PageWindow());
    EXPECT_EQ(view->geometry(), ToQRect(panel->GetRect()));
    // The cell beside it shows a placeholder, which has no window.
    EXPECT_EQ(CQBPanelView::Of(m_page->GetCells()[1]->GetPlaceholder()), nullptr);
    EXPECT_EQ(panel->GetFrameNumber(), 1);
    // The window goes with its panel.
    delete m_page->GetCells()[0]->ReplacePanel(nullptr);
}

TEST_F(CQBPanelViewFrame, FullScreenCoversTheMonitorAndComesBack)
{
    CQBPanel* panel = Place(0xFF, 0);
    CQBPanelView* view = CQBPanelView::Of(panel);
    ASSERT_NE(view, nullptr);
    QRect inCell = view->geometry();

    // A placeholder refuses full screen even though its page is on a monitor.
    EXPECT_FALSE(m_page->GetCells()[1]->GetPlaceholder()->ShowFullScreen());
    EXPECT_FALSE(panel->EndFullScreen()); // not full screen yet
    ASSERT_TRUE(panel->ShowFullScreen());
    EXPECT_TRUE(panel->IsFullScreen());
    EXPECT_TRUE(view->isWindow());
    // The whole second area: it starts at x = 640, right of the first, and measures 640 x 480.
    EXPECT_EQ(view->geometry(), QRect(640, 0, 640, 480));
    EXPECT_TRUE(m_frame->isHidden());
    EXPECT_TRUE(IsRegistered(panel));
    EXPECT_TRUE(panel->ShowFullScreen()); // already: unchanged
    EXPECT_FALSE(panel->BeginDrag(5, 5)); // full screen and dragging exclude each other

    ASSERT_TRUE(panel->EndFullScreen());
    EXPECT_FALSE(panel->IsFullScreen());
    EXPECT_FALSE(m_frame->isHidden());
    EXPECT_EQ(view->parentWidget(), PageWindow());
    // Back in its cell's place (the frame may have laid its client out again meanwhile).
    EXPECT_EQ(view->geometry(), ToQRect(m_page->GetCells()[0]->GetWindowRect()));
    // The corner is compared with the one from before full screen, the size with the cell's
    // present rectangle, because a new layout may have changed the size.
    EXPECT_EQ(view->geometry().topLeft(), inCell.topLeft());
    EXPECT_FALSE(IsRegistered(panel));
    // IsRegistered already answers FALSE once the panel is no longer full screen, so the list is
    // searched directly for a leftover entry.
    EXPECT_EQ(
        std::count(AppDialogs().m_topmostPanels.begin(), AppDialogs().m_topmostPanels.end(), view),
        0);
    EXPECT_FALSE(panel->EndFullScreen());
}

TEST_F(CQBPanelViewFrame, ANewPanelInTheCellTakesFullScreenOver)
{
    CQBPanel* first = Place(0xFF, 0);
    ASSERT_TRUE(first->ShowFullScreen());
    auto* second = new CQBPanel(0xFF00);
    // The second panel never asks for full screen. It inherits the state from the cell's old
    // panel, which comes back to the caller and is deleted at the end of the test.
    CQBPanel* old = m_page->GetCells()[0]->ReplacePanel(second);
    ASSERT_EQ(old, first);
    EXPECT_FALSE(first->IsFullScreen());
    EXPECT_FALSE(IsRegistered(first));
    EXPECT_TRUE(CQBPanelView::Of(first)->isWindow()); // a free window now
    EXPECT_TRUE(second->IsFullScreen());
    EXPECT_TRUE(m_frame->isHidden()); // still, for the new panel
    ASSERT_TRUE(second->EndFullScreen());
    EXPECT_FALSE(m_frame->isHidden());
    EXPECT_EQ(CQBPanelView::Of(second)->parentWidget(), PageWindow());
    delete first;
}

TEST_F(CQBPanelViewFrame, EmptyingTheCellOfAFullScreenPanelShowsTheFrameAgain)
{
    CQBPanel* panel = Place(0xFF, 0);
    ASSERT_TRUE(panel->ShowFullScreen());
    CQBPanel* old = m_page->GetCells()[0]->ReplacePanel(nullptr);
    EXPECT_EQ(old, panel);
    // With no successor in the cell nothing covers the monitor, so the frame has to come back by
    // itself.
    EXPECT_FALSE(m_frame->isHidden());
    delete old;
}

TEST_F(CQBPanelViewFrame, PanelsOfPagesWithoutAFrameStayInPlace)
{
    // The set is declared before the page, so the page is destroyed first.
    CGridPageSet other(TRUE);
    CGridPage page;
    ASSERT_TRUE(page.Create(
        900, 600, 21, 2, 0, 0xFFFFFF, 0xFF00FF, 0, nullptr, 0, &other, 5)); // no monitor 5
    ASSERT_TRUE(page.SetGrid(1, 1));
    auto* panel = new CQBPanel(0);
    page.GetCells()[0]->SetPanel(panel);
    EXPECT_EQ(panel->GetFrameNumber(), 0);
    // With an empty monitor list the panel finds no area to cover. It must refuse and leave its
    // full screen state unset.
    AppMonitors().m_monitorInfos.clear();
    EXPECT_FALSE(panel->ShowFullScreen());
    EXPECT_FALSE(panel->IsFullScreen());
}

TEST_F(CQBPanelViewFrame, DraggedPanelDropsIntoTheCellUnderTheMouse)
{
    CQBPanel* other = Place(0xFF, 0);
    CQBPanel* panel = Place(0xFF00, 1);
    CQBPanelView* view = CQBPanelView::Of(panel);
    ASSERT_TRUE(panel->BeginDrag(10, 10));
    EXPECT_TRUE(view->isWindow());
    // Starting the drag already takes the panel out of its cell, so the cell is empty until the
    // drop.
    EXPECT_EQ(m_page->GetCells()[1]->GetContent(), nullptr);

    // The middle of cell 0 is computed in page coordinates, then turned into a screen point that
    // stays fixed while the panel's window moves.
    RECT target = m_page->GetCells()[0]->GetWindowRect();
    QPoint global = PageWindow()->mapToGlobal(
        QPoint((target.left + target.right) / 2, (target.top + target.bottom) / 2));
    panel->DragTo(view->mapFromGlobal(global).x(), view->mapFromGlobal(global).y());
    // DragTo may have moved the window, so the same screen point has to be mapped again to the
    // panel's coordinates.
    QPoint local = view->mapFromGlobal(global);
    // ContainerFromPoint takes screen coordinates, while CanDropAt and EndDrag take the panel's
    // own.
    EXPECT_EQ(panel->ContainerFromPoint(global.x(), global.y()), m_page);
    EXPECT_TRUE(panel->CanDropAt(local.x(), local.y()));
    // EndDrag hands out the panel that was in the target cell. It no longer belongs to a cell, so
    // the test deletes it.
    CQBPanel* displaced = nullptr;
    ASSERT_TRUE(panel->EndDrag(local.x(), local.y(), &displaced, nullptr, FALSE));
    EXPECT_EQ(displaced, other);
    EXPECT_EQ(m_page->GetCells()[0]->GetContent(), panel);
    EXPECT_EQ(view->parentWidget(), PageWindow());
    EXPECT_FALSE(panel->IsDragging());
    delete displaced;
}

TEST_F(CQBPanelViewFrame, DropOutsideEveryContainerGoesBackHome)
{
    CQBPanel* panel = Place(0xFF00, 1);
    CQBPanelView* view = CQBPanelView::Of(panel);
    ASSERT_TRUE(panel->BeginDrag(10, 10));
    QPoint nowhere = view->mapFromGlobal(QPoint(6000, 6000));
    EXPECT_EQ(panel->ContainerFromPoint(6000, 6000), nullptr);
    EXPECT_FALSE(panel->CanDropAt(nowhere.x(), nowhere.y()));
    // The last argument decides what a drop without a target does: FALSE refuses and keeps the
    // drag going, TRUE sends the panel back to the cell it came from.
    EXPECT_FALSE(panel->EndDrag(nowhere.x(), nowhere.y(), nullptr, nullptr, FALSE));
    EXPECT_TRUE(panel->IsDragging()); // free, so the caller may try again
    ASSERT_TRUE(panel->EndDrag(nowhere.x(), nowhere.y(), nullptr, nullptr, TRUE));
    EXPECT_EQ(m_page->GetCells()[1]->GetContent(), panel);
    EXPECT_EQ(view->parentWidget(), PageWindow());
}

namespace
{

// Notes every time a watched widget is shown, and whether it was a window of its own then.
class CShowWatch : public QObject
{
public:
    // The watch does not own the widget. Qt drops the filter when either of the two is destroyed.
    void Watch(QWidget* widget) { widget->installEventFilter(this); }
    int shownAsWindow = 0;
    int shown = 0;

protected:
    // Qt calls this before the widget handles the event, so isWindow() is read at the moment of
    // showing. The cast holds because Watch takes nothing but widgets.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++shown;
            shownAsWindow += static_cast<QWidget*>(watched)->isWindow();
        }
        // FALSE lets the event go on to the widget, so watching changes nothing.
        return false;
    }
};

} // namespace

TEST_F(CQBPanelViewFrame, PanelsThatGoForGoodNeverShowAsWindowsOfTheirOwn)
{
    // The frame has to be visible, or the panel's view would not be and the check below would stop
    // the test.
    m_frame->show();
    struct Case {
        const char* name;
        std::function<void(CQBClient*, CPageCell*)> removal;
    };
    // Three ways for a panel to leave its cell for good. In each the view must not turn into a
    // free window on its way out.
    const Case cases[] = {
        { "released by the client",
            [](CQBClient* client, CPageCell* cell) { client->ReleasePanel(cell); } },
        { "replaced by another panel",
            [](CQBClient* client, CPageCell* cell) {
                client->PlacePanelInCell(new CQBPanel(0xFF0000), cell);
            } },
        { "emptied by a page record",
            [](CQBClient*, CPageCell* cell) { cell->ReplaceAndDeletePanel(nullptr, FALSE); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQBPanel* panel = Place(0xFF, 0);
        CQBPanelView* view = CQBPanelView::Of(panel);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        view->setFocus(); // a user clicked into it
        CShowWatch watch;
        watch.Watch(view);
        c.removal(m_frame->GetClient(), m_page->GetCells()[0]);
        EXPECT_EQ(watch.shownAsWindow, 0);
        // Compares addresses only; the panel is not used after its removal.
        EXPECT_NE(m_page->GetCells()[0]->GetContent(), panel);
        QApplication::processEvents(); // the view's own deletion
        // Empties the cell again, since the second case leaves its new panel there and the next
        // case places its own.
        m_frame->GetClient()->ReleasePanel(m_page->GetCells()[0]);
    }
}

TEST_F(CQBPanelViewFrame, AFrameGoingWithAFullScreenPanelIsNotShownAgain)
{
    m_frame->show();
    CQBPanel* panel = Place(0xFF, 0);
    ASSERT_TRUE(panel->ShowFullScreen());
    ASSERT_TRUE(m_frame->isHidden());
    // The watch starts after the panel went full screen, so it counts only what closing the frame
    // causes.
    CShowWatch watch;
    watch.Watch(m_frame.get());
    watch.Watch(CQBPanelView::Of(panel));
    m_frame->GetClient()->ReleasePanelsOfClosingFrame();
    EXPECT_EQ(watch.shown, 0);
    EXPECT_TRUE(m_frame->isHidden());
    EXPECT_EQ(m_page->GetCells()[0]->GetContent(), nullptr);
    EXPECT_FALSE(AppViews().IsPanelFullScreen(panel));
}

TEST_F(CQBPanelViewFrame, AFocusedPanelThatBecomesFreeLeavesNoFocusBehindInTheFrame)
{
    m_frame->show();
    CQBPanel* panel = Place(0xFF, 0);
    CQBPanelView* view = CQBPanelView::Of(panel);
    view->setFocus();
    // For a window, focusWidget() names the child that last asked for focus, even while the window
    // is inactive. A child that moved out could therefore stay named here.
    ASSERT_EQ(m_frame->focusWidget(), view);
    ASSERT_TRUE(panel->BeginDrag(10, 10));
    ASSERT_TRUE(view->isWindow());
    // Once the free window goes, the frame must not name it as its focus.
    EXPECT_EQ(m_frame->focusWidget(), nullptr);
    // The panel is deleted in the middle of its drag, without an EndDrag.
    delete panel;
    EXPECT_EQ(m_frame->focusWidget(), nullptr);
}
