// The cursor a tile of the served sample study shows as the mouse works over it: the entry of
// the application's cursor table that the mode, the tool, the annotation handle or the hot
// object under the mouse, or the drag under way, asks for.
#include "support/ServedStudyScreen.h"

#include "annotations/AnnotationList.h"
#include "annotations/RulerAnnotation.h"
#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppResources.h"
#include "app/AppViews.h"
#include "frames/QBMainFrm.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelCursor.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace
{

// Drives the mouse over tiles of an opened study and checks after each step which entry of the
// application's cursor table the view shows. ShownIndex turns the view's live cursor back into a
// table index, so the tests compare plain numbers. The fixture opens the study, loads the table
// and picks one panel and its current view. The tests then choose modes or tools through AppModes
// and send mouse events through the top-level window. Modes, tools and the hot panel are
// application-wide state, so TearDown puts mode, tool and popup tracker back before the base class
// cleans up.
constexpr int kArrow = -1;
constexpr int kOther = -2;

// The entry of the application's table the view shows; kArrow for the arrow, kOther for any
// other cursor.
int ShownIndex(const QWidget* view)
{
    // QWidget::cursor() gives the widget's own cursor or, if it has none set, the one it inherits
    // from its parent, so an inherited cursor counts as shown too.
    const QCursor shown = view->cursor();
    if (shown.shape() == Qt::ArrowCursor)
        return kArrow;
    if (shown.shape() != Qt::BitmapCursor)
        return kOther;
    const QImage picture = shown.pixmap().toImage();
    // A cursor carries no index, so the entry is found by hot spot and picture content. The first
    // match wins: if two entries had the same picture and hot spot, the lower index would be
    // reported for both. Entries that are not bitmap cursors are passed over.
    for (std::size_t i = 0; i < AppResources().m_cursors.size(); ++i) {
        const QCursor& entry = AppResources().m_cursors[i];
        if (entry.shape() == Qt::BitmapCursor && entry.hotSpot() == shown.hotSpot()
            && entry.pixmap().toImage() == picture)
            return int(i);
    }
    return kOther;
}

// Gets the expected index from PanelCursorIndex instead of a fixed number, so these expectations
// follow the table's layout. For the magnifier, pair is 1 with Ctrl and second is 1 with Shift;
// both stay 0 without keys.
int ModeCursor(PanelCursor cursor, int pair = 0, int second = 0)
{
    CPanelCursorChoice choice { cursor };
    choice.pair = pair;
    choice.second = second;
    return PanelCursorIndex(choice);
}

class CTileCursorTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        // Must come before any check: ShownIndex searches this table, and with no entries every
        // bitmap cursor would come back as kOther.
        AppResources().LoadCursors();
        // Answers each popup menu at once with no choice, so a right-button release in a test
        // cannot leave it waiting in a menu.
        CQBMainFrm::SetPopupTracker([](QMenu&, const QPoint&) -> QAction* { return nullptr; });
        AppModes().SetCursorMode(0);
        m_panel = ShownPanel(nullptr);
        ASSERT_NE(m_panel, nullptr);
        m_view = m_panel->GetCurrentTileView();
        ASSERT_NE(m_view, nullptr);
        // The tests aim up to 50 pixels beside the centre and 60 below it. In a view of 151 pixels
        // the centre is at 75, so 75 + 60 = 135 is still inside.
        ASSERT_GT(m_view->width(), 150);
        ASSERT_GT(m_view->height(), 150);
        // repaint() paints at once instead of queueing, so the view has been painted before a test
        // reads its icon rectangles.
        m_view->repaint();
    }

    void TearDown() override
    {
        CQBMainFrm::SetPopupTracker({});
        // Selecting the tool that is already active switches it off, so the current tool is passed
        // in again. The test for 0 keeps this from being called when there is nothing to switch
        // off.
        if (AppModes().m_toolMode != 0)
            AppModes().SelectAnnotationTool(AppModes().m_toolMode);
        AppModes().SetCursorMode(0);
        CServedStudyScreenTest::TearDown();
    }

    // A shown image view of the page, other than the one given.
    static CImagePanel* ShownPanel(CImagePanel* besides)
    {
        // The order of the conditions matters: the cell and the current tile are tested for null
        // before anything is asked of the tile. The first panel that passes is taken, and nullptr
        // means none did.
        for (CImagePanel* panel : AppViews().GetGridImagePanels())
            if (panel != besides && panel->GetKind() == kPanelImageView && panel->GetCell()
                && panel->GetCurrentTile() && panel->GetCurrentTile()->GetImage()
                && panel->GetCurrentTileView())
                return panel;
        return nullptr;
    }

    // A mouse message at a point of a view, delivered through its top-level window as the
    // window system delivers it, with the system's mouse position there.
    static void Send(CTileView* view, QEvent::Type type, Qt::MouseButton button,
        Qt::MouseButtons held, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The ASSERT below ends only this helper, not the calling test; the failure is still
        // recorded.
        QWidget* top = view->window();
        ASSERT_NE(top->windowHandle(), nullptr);
        const QPoint p = view->mapTo(top, at);
        QCursor::setPos(top->mapToGlobal(p));
        QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
        // The event goes to the QWindow, not to the view, so Qt itself finds the widget under the
        // point and keeps sending a drag to the widget that was pressed. sendEvent returns after
        // handling, so the cursor can be checked right away.
        QApplication::sendEvent(top->windowHandle(), &event);
    }

    static void MoveOver(CTileView* view, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(view, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at, mods);
    }

    QPoint Centre() const { return QPoint(m_view->width() / 2, m_view->height() / 2); }

    static QPoint Middle(const RECT& r)
    {
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    // Both pointers are borrowed from the application. A panel whose series is moved to another
    // cell is replaced by a copy, after which they must not be used.
    CImagePanel* m_panel = nullptr;
    CTileView* m_view = nullptr;
};

} // namespace

TEST_F(CTileCursorTest, OverATileTheCursorIsTheTablesForTheModeTheToolAndTheHotObject)
{
    const RECT icon = m_view->m_iconRects[0];
    ASSERT_GT(icon.right, icon.left) << "the current view shows its drag handle";
    // A row sets a mode or a tool, not both, because the loop applies just one of them. Handle
    // rows expect 41 or 42 even with the distance tool active: the handle goes before the tool's
    // cursor.
    struct Case {
        const char* name;
        int mode;
        int tool;
        QPoint at;
        Qt::KeyboardModifiers mods;
        int expected;
    };
    const QPoint image = Centre() + QPoint(20, 20);
    const Case cases[] = {
        { "no mode, no tool", 0, 0, image, Qt::NoModifier, kArrow },
        { "Magic X", 4, 0, image, Qt::NoModifier, ModeCursor(PanelCursor::Mode4) },
        { "magnifier", 1, 0, image, Qt::NoModifier, ModeCursor(PanelCursor::Mode1, 0, 0) },
        { "magnifier with Shift", 1, 0, image, Qt::ShiftModifier,
            ModeCursor(PanelCursor::Mode1, 0, 1) },
        { "magnifier with Ctrl", 1, 0, image, Qt::ControlModifier,
            ModeCursor(PanelCursor::Mode1, 1, 0) },
        { "report attachment", 2, 0, image, Qt::NoModifier, 13 },
        // Each tool has its own cursor: 19 + tool.
        { "select tool", 0, 1, image, Qt::NoModifier, 20 },
        { "distance tool", 0, 2, image, Qt::NoModifier, 21 },
        { "Cobb angle tool", 0, 4, image, Qt::NoModifier, 23 },
        { "text tool", 0, 9, image, Qt::NoModifier, 28 },
        // The drag handle of the current view: a view that shows a full image needs Ctrl to
        // be dragged out (42 until it is held, then 41).
        { "the drag handle", 0, 0, Middle(icon), Qt::NoModifier, 42 },
        { "the drag handle with Ctrl", 0, 0, Middle(icon), Qt::ControlModifier, 41 },
        { "the drag handle with a tool", 0, 2, Middle(icon), Qt::NoModifier, 42 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tool != 0)
            AppModes().SelectAnnotationTool(c.tool);
        else
            AppModes().SetCursorMode(c.mode);
        // The "select tool" row starts with mode 2 still set by the row before it, so this also
        // demands that choosing a tool ends the mode.
        ASSERT_EQ(AppFrames().m_cursorMode, c.mode);
        ASSERT_EQ(AppModes().m_toolMode, c.tool);
        MoveOver(m_view, c.at, c.mods);
        EXPECT_EQ(ShownIndex(m_view), c.expected);
        if (c.tool != 0)
            AppModes().SelectAnnotationTool(c.tool); // chosen again: none
        Settle();
    }
}

TEST_F(CTileCursorTest, AModeOrToolChosenWhileTheMouseRestsOnATileShowsAtOnce)
{
    MoveOver(m_view, Centre());
    ASSERT_EQ(ShownIndex(m_view), kArrow);
    // No mouse message follows from here to the end of the test, so each new cursor has to come
    // from the mode or tool change itself.
    AppModes().SetCursorMode(4);
    EXPECT_EQ(ShownIndex(m_view), ModeCursor(PanelCursor::Mode4));
    AppFrames().StepCursorMode(1); // mode 4 steps on to the select tool
    EXPECT_EQ(ShownIndex(m_view), 20);
    AppFrames().StepAnnotationTool(1);
    EXPECT_EQ(ShownIndex(m_view), 21);
    // The distance tool is active here, so setting mode 0 has to drop the tool's cursor as well.
    AppModes().SetCursorMode(0);
    EXPECT_EQ(ShownIndex(m_view), kArrow);
}

TEST_F(CTileCursorTest, OverAnAnnotationTheToolShowsTheCursorOfItsHandle)
{
    m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
    Settle();
    // A ruler drawn with the distance tool; the tool returns to Select.
    AppModes().SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(50, 0);
    const QPoint to = Centre() + QPoint(50, 0);
    Send(m_view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    Send(m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Centre());
    Send(m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
    Send(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    Settle();
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    ASSERT_EQ(list.GetCount(), 1);
    auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(0));
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(AppModes().m_toolMode, 1);
    // The ruler keeps its points in image coordinates. Converting them back aims the mouse at
    // where the ruler really lies, not at where the drag was meant to put it.
    const POINT a = m_view->ImageToView(ruler->m_anchor);
    const POINT b = m_view->ImageToView(ruler->m_endPoint);
    struct Case {
        const char* name;
        QPoint at;
        int expected;
    };
    // The first point lies a quarter of the way along: with ends 100 pixels apart it is 25 from
    // the start, clear of both end handles. Off the ruler the select tool's own cursor returns, 19
    // + 1 = 20.
    const Case cases[] = {
        // The handle table: the whole annotation 32, an end point 33.
        { "on the line", QPoint((3 * a.x + b.x) / 4, (3 * a.y + b.y) / 4), 32 },
        { "on its end", QPoint(b.x, b.y), 33 },
        { "on its start", QPoint(a.x, a.y), 33 },
        { "off it", QPoint((a.x + b.x) / 2, a.y + 60), 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveOver(m_view, c.at);
        EXPECT_EQ(ShownIndex(m_view), c.expected);
    }
    // Without a tool the handles ask for nothing.
    AppModes().SelectAnnotationTool(1);
    // The Select tool was active, so choosing it again switched it off. The same end point that
    // gave 33 must now give the arrow.
    MoveOver(m_view, QPoint(b.x, b.y));
    EXPECT_EQ(ShownIndex(m_view), kArrow);
}

TEST_F(CTileCursorTest, ADragShowsItsCursorWhileItRunsAndTheModesOnceReleased)
{
    // The pan row needs an explicit zoom: in a tile fitted to its view a left drag scrolls through
    // the images instead of panning.
    m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
    Settle();
    const QPoint from = Centre();
    struct Case {
        const char* name;
        Qt::MouseButton button;
        int during; // pan 3, window/level 5
    };
    for (const Case& c :
        { Case { "pan", Qt::LeftButton, 3 }, Case { "window/level", Qt::RightButton, 5 } }) {
        SCOPED_TRACE(c.name);
        Send(m_view, QEvent::MouseButtonPress, c.button, c.button, from);
        Send(m_view, QEvent::MouseMove, Qt::NoButton, c.button, from + QPoint(15, 5));
        EXPECT_EQ(ShownIndex(m_view), c.during);
        Send(m_view, QEvent::MouseMove, Qt::NoButton, c.button, from + QPoint(30, 10));
        EXPECT_EQ(ShownIndex(m_view), c.during);
        Send(m_view, QEvent::MouseButtonRelease, c.button, Qt::NoButton, from + QPoint(30, 10));
        // Checked straight after the release, with no further move, so the release itself must
        // restore the cursor.
        EXPECT_EQ(ShownIndex(m_view), kArrow);
        Settle();
    }
}

TEST_F(CTileCursorTest, ASeriesDraggedByItsHandleShowsTheDropCursorsAndCtrlTurnsMoveIntoCopy)
{
    CImagePanel* other = ShownPanel(m_panel);
    ASSERT_NE(other, nullptr) << "the sample study shows two series";
    CTileView* otherView = other->GetCurrentTileView();
    const QPoint handle = Middle(m_view->m_iconRects[0]);
    MoveOver(m_view, handle);
    // Hovering makes the panel hot, and the press below relies on that to start a series drag.
    ASSERT_EQ(AppModes().m_pHotPanel, m_panel);
    ASSERT_EQ(ShownIndex(m_view), 42);
    // The drag goes on in the main frame's coordinates: the panel follows the mouse.
    QWidget* top = m_view->window();
    auto send = [top](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint p,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QCursor::setPos(top->mapToGlobal(p));
        QMouseEvent event(type, p, top->mapToGlobal(p), button, held, mods);
        QApplication::sendEvent(top->windowHandle(), &event);
    };
    // Both points are mapped to the window before the press. Once the drag runs the panel follows
    // the mouse, so mapping from the view later would give shifted points.
    const QPoint from = m_view->mapTo(top, handle);
    const QPoint overOther
        = otherView->mapTo(top, QPoint(otherView->width() / 2, otherView->height() / 2));
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
    EXPECT_EQ(ShownIndex(m_view), 44) << "the drag's direction cursor from the press on";
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + QPoint(20, 20));
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, overOther);
    EXPECT_EQ(ShownIndex(m_view), 44);
    // The key state travels in the mouse event's modifiers, so each change of Ctrl is sent with a
    // move, here one pixel further on.
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, overOther + QPoint(1, 0),
        Qt::ControlModifier);
    EXPECT_EQ(ShownIndex(m_view), 45);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, overOther + QPoint(2, 0));
    EXPECT_EQ(ShownIndex(m_view), 44) << "Ctrl let go: a move again";
    // Released with Ctrl, the drop is a copy, so the dragged panel stays in its cell; a plain move
    // would replace it.
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, overOther + QPoint(2, 0),
        Qt::ControlModifier);
    Settle();
    EXPECT_EQ(AppModes().m_pHotDragPanel, nullptr);
    EXPECT_EQ(AppModes().m_cursorIndex, 0);
}

TEST_F(CTileCursorTest, TheClipFrameEdgesShowTheSizingCursorsOfTheTable)
{
    m_panel->MoveImgZoomFactor(1, 1.0, 1.0, TRUE, FALSE, FALSE);
    Settle();
    const RECT image = m_view->GetImageRect();
    // In mode 5 a left drag crops the image to the dragged rectangle, here from (40, 40) to (140,
    // 120) inside the image, 100 by 80 pixels. The crop ends the mode, which is why the inside of
    // the frame shows the arrow later.
    AppModes().SetCursorMode(5);
    const QPoint a(image.left + 40, image.top + 40);
    const QPoint b(image.left + 140, image.top + 120);
    Send(m_view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
    Send(m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, b);
    Send(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, b);
    Settle();
    ASSERT_TRUE(m_panel->GetCurrentTile()->m_clipActive);
    const RECT clip = m_panel->GetCurrentTile()->GetDisplayedClipRect();
    const int midX = (clip.left + clip.right) / 2, midY = (clip.top + clip.bottom) / 2;
    struct Case {
        const char* name;
        QPoint at;
        int expected; // the handle table's sizing arrows
    };
    // The right and bottom of a RECT lie just outside it, hence the - 1: a frame from 40 to 140
    // has its last column at 139. Opposite edges share a cursor, and so do the two corners on one
    // diagonal.
    const Case cases[] = {
        { "left edge", QPoint(clip.left, midY), 34 },
        { "right edge", QPoint(clip.right - 1, midY), 34 },
        { "top edge", QPoint(midX, clip.top), 35 },
        { "bottom edge", QPoint(midX, clip.bottom - 1), 35 },
        { "top-left corner", QPoint(clip.left, clip.top), 36 },
        { "bottom-right corner", QPoint(clip.right - 1, clip.bottom - 1), 36 },
        { "top-right corner", QPoint(clip.right - 1, clip.top), 37 },
        { "inside", QPoint(midX, midY), kArrow },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoveOver(m_view, c.at);
        EXPECT_EQ(ShownIndex(m_view), c.expected);
    }
    // While an edge is dragged its cursor stays, wherever the mouse goes.
    Send(m_view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(midX, clip.top));
    Send(m_view, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(midX + 30, clip.top + 10));
    EXPECT_EQ(ShownIndex(m_view), 35);
    Send(m_view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton,
        QPoint(midX + 30, clip.top + 10));
}

TEST_F(CTileCursorTest, APanelThatGoesWhileHotLeavesNoHotObjectBehind)
{
    // The panel of the cell that a copy of this panel's images takes next.
    CImagePanel* other = nullptr;
    // Takes the first cell that does not hold m_panel and stops there, whatever it contains. An
    // empty cell or other content leaves the pointer null and ends the test at the ASSERT.
    for (CPageCell* cell : m_panel->GetPage()->GetCells())
        if (cell->GetContent() != m_panel) {
            other = dynamic_cast<CImagePanel*>(cell->GetContent());
            break;
        }
    ASSERT_NE(other, nullptr);
    CTileView* otherView = other->GetCurrentTileView();
    ASSERT_NE(otherView, nullptr);
    otherView->repaint();
    MoveOver(otherView, Middle(otherView->m_iconRects[0]));
    ASSERT_EQ(AppModes().m_pHotPanel, other);
    ASSERT_EQ(AppModes().m_hotKind, 1);
    // The copy displaces the hot panel, so other and otherView must not be used after this call.
    CImagePanel* copy = ShowAgainInAnotherCell(m_panel);
    ASSERT_NE(copy, nullptr);
    // Before any other mouse message can make the copy hot.
    EXPECT_EQ(AppModes().m_pHotPanel, nullptr);
    EXPECT_EQ(AppModes().m_hotKind, 0);
    Settle();
    // The mouse over the copy chooses its cursor without the panel that went.
    MoveOver(copy->GetCurrentTileView(), QPoint(60, 60));
    EXPECT_EQ(ShownIndex(copy->GetCurrentTileView()), kArrow);
}
