// Annotations on tiles through the X server: rulers drawn and moved, the annotation menu,
// overlapping annotations selected in turn, calibration rulers, copies in other cells, Delete all.
#include "support/ServedStudyScreen.h"

#include "TileMouseOnScreenTestShared.h"
#include "annotations/AnnotationList.h"
#include "annotations/CalibrationWindow.h"
#include "annotations/RulerAnnotation.h"
#include "annotations/TextAnnotation.h"
#include "app/AppActive.h"
#include "app/AppFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "frames/QBMainFrm.h"
#include "platform/DialogService.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"
#include "x11/XTestInput.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tile_mouse_test;

// Tool mode 2 draws rulers and mode 1 selects. A plain drag ends back in mode 1, while a drag with
// Alt held stays in mode 2 so that further rulers can follow.
TEST_F(CTileMouseTest, TheRulerToolDrawsARulerAndReturnsToSelectUnlessAltIsHeld)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        int toolAfter;
    };
    const Case cases[] = { { Qt::NoModifier, 1 }, { Qt::AltModifier, 2 } };
    ZoomOne();
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    int row = 0;
    for (const Case& c : cases) {
        AppModes().SelectAnnotationTool(2);
        const int count = list.GetCount();
        // Each ruler on its own row, clear of the one before.
        const QPoint from = Centre() - QPoint(40, 0) + QPoint(0, 30 * row++);
        Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), from + QPoint(80, 0) }, c.mods);
        // The new ruler goes to the end of the list, so the count taken before the drag is its
        // index. The assertion has to hold before GetAt(count) is used.
        ASSERT_EQ(list.GetCount(), count + 1);
        auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(count));
        ASSERT_NE(ruler, nullptr);
        // The ruler keeps its ends in image coordinates, so they are taken back to view
        // coordinates to be compared with the 80 pixels that the mouse travelled.
        const POINT a = m_view->ImageToView(ruler->m_anchor);
        const POINT b = m_view->ImageToView(ruler->m_endPoint);
        EXPECT_EQ(b.x - a.x, 80);
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter);
        // Choosing the mode that is already on switches it off. Without this, a ruler tool left on
        // by Alt would be turned off by the next SelectAnnotationTool(2) instead of chosen.
        AppModes().SelectAnnotationTool(AppModes().m_toolMode); // off again
    }
}
// Moves a selected ruler past the left edge of the image with the keyboard. The check for a lost
// annotation comes when Ctrl is released, not at the single steps, and declining the deletion puts
// the ruler back where it stood before Ctrl went down.
TEST_F(CTileMouseTest, CtrlWithLeftMovesTheRulerAndReleasingCtrlOffTheImageAsks)
{
    ZoomOne();
    AppModes().SelectAnnotationTool(2);
    const RECT image = m_view->GetImageRect();
    // Starting 10 pixels inside the left edge and ending at 40 keeps the way out short: the 61
    // steps to the left below take the ends to about -51 and -21.
    const QPoint from(image.left + 10, Centre().y());
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(30, 0) });
    ASSERT_EQ(AppModes().m_toolMode, 1);
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(list.GetCount() - 1));
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(m_view->GetSelectedAnnotation(), ruler);
    const POINT start = ruler->m_anchor;

    // Ctrl stays down through all the arrow presses, because its release is what ends the move and
    // raises the question.
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(ruler->m_anchor.x, start.x - 1);
    EXPECT_EQ(ruler->m_anchor.y, start.y);
    for (int i = 0; i < 60; ++i)
        SendKey(m_view, QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    // The end point is the right end of this ruler, so once it is negative the whole ruler is off
    // the image, not just a part of it.
    ASSERT_LT(ruler->m_endPoint.x, 0);
    // The answer has to be waiting before Ctrl is released, since the question is put and answered
    // while that key event is handled.
    m_dialogs.AnswerBox(IDCANCEL);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(
        m_dialogs.Boxes()[0].text, "This annotation is out of image.\nDo you want to delete it?");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Warning");
    // Cancel takes back the whole run of 61 steps, not only the last one, and the ruler is still
    // the last entry of the list.
    EXPECT_EQ(ruler->m_anchor.x, start.x);
    EXPECT_EQ(list.GetAt(list.GetCount() - 1), ruler);
    EXPECT_EQ(AppModes().m_toolMode, 1) << "the tool stays";
}
// Reads the items of the annotation menu in three situations: nothing on the tile, a ruler
// selected, and a text selected. Items that need an annotation are greyed when there is none,
// while items belonging to one kind appear only for that kind.
TEST_F(CTileMouseTest, TheAnnotationMenuShowsTheItemsOfTheSelectedKind)
{
    ZoomOne();
    struct Seen {
        std::vector<std::string> enabled;
        std::vector<std::string> disabled;
    } seen;
    // The tracker receives the finished menu in place of a popup on screen. It sorts the item
    // texts by enabled state in menu order, and returning null means that nothing was chosen, so
    // no command runs.
    SetAnnotationMenuTracker([&](QMenu& menu, const QPoint&) -> QAction* {
        // Each menu starts from empty lists; otherwise the items of an earlier menu would still be
        // counted in the later comparisons.
        seen = Seen {};
        for (QAction* a : menu.actions())
            if (!a->isSeparator())
                (a->isEnabled() ? seen.enabled : seen.disabled).push_back(a->text().toStdString());
        return nullptr;
    });
    using Items = std::vector<std::string>;

    // No annotation on the tile.
    m_view->ShowAnnotationMenu(POINT { 10, 10 });
    // Whole lists are compared, so the order of the items matters too. "Show &tick marks" is in
    // neither list here, as it comes only with a ruler.
    EXPECT_EQ(seen.enabled, (Items { "&Font size ...", "Cancel" }));
    EXPECT_EQ(seen.disabled,
        (Items { "Delete &selected", "Delete &all", "Change &color ...", "Show &index",
            "Show &value" }));

    // A ruler, selected by drawing it; the right click on it opens the menu.
    AppModes().SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    // Alt keeps the ruler tool on after the drawing, so the right click that follows is made with
    // that tool and still has to reach the ruler's own menu. A drag with no further points is a
    // plain click.
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(80, 0) }, Qt::AltModifier);
    Drag(m_view, Qt::RightButton, from + QPoint(40, 0), {});
    EXPECT_EQ(seen.enabled,
        (Items { "Delete &selected", "Delete &all", "&Font size ...", "Change &color ...",
            "Show &index", "Show &value", "Show &tick marks", "Cancel" }));
    // The right click on an annotation opens the annotation menu alone, not the general one as
    // well.
    EXPECT_EQ(m_generalMenus, 0);

    // A text: no value item, its edit item instead.
    AppModes().SelectAnnotationTool(AppModes().m_toolMode);
    CImageTile* tile = m_panel->GetCurrentTile();
    const POINT at = m_view->ViewToImage(POINT { 30, 30 }, FALSE);
    // The text is created through the panel and given its words directly, so neither the text tool
    // nor typed input is involved.
    auto* text = dynamic_cast<CTextAnnotation*>(m_panel->CreateAnnotation(
        m_panel->IndexOfTile(tile), kTextAnnotation, at.x, at.y, TRUE, FALSE, FALSE));
    ASSERT_NE(text, nullptr);
    text->m_text = "Lesion";
    AppModes().SelectAnnotationTool(1);
    // The ruler drawn earlier is still on the tile, so the index of the text is looked up in the
    // list instead of taken as 0.
    m_panel->SelectAnnotation(
        m_panel->IndexOfTile(tile), tile->GetAnnotationList().IndexOf(text), 1, TRUE, FALSE, FALSE);
    ASSERT_EQ(m_view->GetSelectedAnnotation(), text);
    m_view->ShowAnnotationMenu(POINT { 30, 30 });
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "Show &value"), 0);
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "&Edit text ..."), 1);
    EXPECT_EQ(std::count(seen.enabled.begin(), seen.enabled.end(), "S&pine label size ..."), 0);
}
// A calibration ruler read back from the image's state has its text but no length, which is
// asked again: "Edit value ..." cancelled leaves the ruler as it was.
TEST_F(CTileMouseTest, ACalibrationRulerReadBackStaysWhenItsValueQuestionIsCancelled)
{
    ZoomOne();
    CImageTile* tile = m_panel->GetCurrentTile();
    // The state is captured from the tile, given one more annotation record and handed back, so
    // the ruler arrives by the reading path and not by being drawn.
    CImageViewState state(tile->GetImage());
    ASSERT_TRUE(state.CaptureFrom(tile));
    // The record places the ruler from (40, 60) to (140, 60) in the image. The plus sign in its
    // text stands for a space, so "50+mm" reads back as "50 mm".
    state.m_annotations.push_back("calib_x 1 00ffff 40 60 1 1 0 0 0 0 0 | 140 60 50+mm\n");
    tile->TakeViewState(&state);
    Settle();
    CAnnotationList& list = tile->GetAnnotationList();
    ASSERT_EQ(list.GetCount(), 1);
    ASSERT_TRUE(list.GetAt(0)->IsCalibration());
    ASSERT_EQ(list.GetAt(0)->m_text, "50 mm");
    AppModes().SelectAnnotationTool(1);
    m_panel->SelectAnnotation(m_panel->IndexOfTile(tile), 0, 1, TRUE, FALSE, FALSE);
    ASSERT_EQ(m_view->GetSelectedAnnotation(), list.GetAt(0));
    int menus = 0;
    // Unlike a tracker that only looks, this one returns the "&Edit value ..." action, so its
    // command runs and puts the value question. The counter shows whether a menu came up at all.
    SetAnnotationMenuTracker([&menus](QMenu& menu, const QPoint&) -> QAction* {
        ++menus;
        for (QAction* a : menu.actions())
            if (a->text() == "&Edit value ...")
                return a;
        return nullptr;
    });
    // The right click on the ruler as the hand gives it, through the X server where there is one.
    // Each click at another point of the ruler: two at one point would be a double click.
    auto rightClick = [&](int imageX) {
        m_panel->SelectAnnotation(m_panel->IndexOfTile(tile), 0, 1, TRUE, FALSE, FALSE);
        const POINT onRuler = m_view->ImageToView(POINT { imageX, 60 });
        const QPoint at(onRuler.x, onRuler.y);
        const int before = menus;
        CXTestInput input;
        // Real input needs both the xcb platform and an open XTest connection. On any other
        // platform the same click is sent to the view as Qt events.
        if (QGuiApplication::platformName() == "xcb" && input.IsOpen()) {
            // The server gives the click to whatever window is on top at that screen position, so
            // the view's window is brought to the front and the change is let through first.
            m_view->window()->raise();
            m_view->window()->activateWindow();
            Settle();
            ASSERT_TRUE(input.Click(m_view->mapToGlobal(at), 3));
            // The click comes back through the X server some time later, so events are pumped
            // until the tracker has counted a menu. After 2000 rounds of at least a millisecond
            // each the wait gives up, and the assertion below reports the missing menu.
            for (int i = 0; i < 2000 && menus == before; ++i) {
                QApplication::processEvents(QEventLoop::AllEvents, 5);
                usleep(1000);
            }
        } else {
            Drag(m_view, Qt::RightButton, at, {});
        }
        Settle();
        ASSERT_EQ(menus, before + 1) << "no annotation menu";
    };
    m_dialogs.AnswerDialog(IDCANCEL);
    // A failed assertion inside the lambda only leaves the lambda. The wrapper makes it end the
    // test too, before the ruler is looked at. The point at 70 lies on the ruler, between its ends
    // at 40 and 140.
    ASSERT_NO_FATAL_FAILURE(rightClick(70));
    ASSERT_EQ(list.GetCount(), 1) << "the cancelled question took the ruler away";
    EXPECT_EQ(list.GetAt(0)->m_text, "50 mm");

}

// Repeated clicks at one point go through the annotations lying under it, starting with the one
// created last.
TEST_F(CTileMouseTest, ThreeClicksOnThreeOverlappingAnnotationsSelectEachInTurn)
{
    ZoomOne();
    CImageTile* tile = m_panel->GetCurrentTile();
    const int index = m_panel->IndexOfTile(tile);
    const QPoint c = Centre();
    // Three rulers crossing at the centre.
    const POINT ends[3][2] = { { { c.x() - 40, c.y() }, { c.x() + 40, c.y() } },
        { { c.x(), c.y() - 40 }, { c.x(), c.y() + 40 } },
        { { c.x() - 30, c.y() - 30 }, { c.x() + 30, c.y() + 30 } } };
    // The rulers are created horizontal, vertical, diagonal, which gives them the list indices 0,
    // 1 and 2 that are expected below.
    for (const auto& e : ends) {
        const POINT p = m_view->ViewToImage(e[0], FALSE);
        auto* ruler = dynamic_cast<CRulerAnnotation*>(
            m_panel->CreateAnnotation(index, kRulerAnnotation, p.x, p.y, TRUE, FALSE, FALSE));
        ASSERT_NE(ruler, nullptr);
        // The end point is written straight into the field, so the measurement has to be brought
        // up to date by hand afterwards.
        ruler->m_endPoint = m_view->ViewToImage(e[1], FALSE);
        ruler->UpdateMeasurement();
    }
    AppModes().SelectAnnotationTool(1);
    CAnnotationList& list = tile->GetAnnotationList();
    std::vector<int> picked;
    for (int i = 0; i < 3; ++i) {
        // One pixel down and right of the crossing is on the diagonal and only a pixel away from
        // the other two rulers, so all three are within reach of each click.
        Click(m_view, c + QPoint(1, 1));
        CAnnotation* selected = m_view->GetSelectedAnnotation();
        ASSERT_NE(selected, nullptr);
        picked.push_back(list.IndexOf(selected));
    }
    // The first click takes the newest ruler, index 2, and each later click takes the next older
    // one instead of selecting the same ruler again.
    EXPECT_EQ(picked, (std::vector<int> { 2, 1, 0 }));
}
// While tool 12 is chosen, the keypad's plus and minus keys and the middle button change the
// calibration step and leave the tool itself alone.
TEST_F(CTileMouseTest, DuringTheCalibrationRulerToolKeypadKeysAndTheMiddleButtonStepTheTool)
{
    // The tool's window opens over the active tile's image.
    AppActive().SetActivePanel(m_view->GetPanel(), FALSE);
    ASSERT_NE(AppActive().GetActiveTile(), nullptr);
    AppModes().SelectAnnotationTool(12);
    ASSERT_NE(CImageCalibrationDialog::GetOpen(), nullptr);
    ASSERT_EQ(AppModes().m_calibrationStep, 0);
    // Without fitted calibration rulers the step that pans is passed over: 0 and 2 alternate.
    struct Case {
        int key; // 0: the middle button
        Qt::KeyboardModifiers mods;
        int step;
    };
    // The rows build on each other, as the step is not reset between them: from 0 it goes to 2, 0,
    // 2, stays at 2 for Ctrl, then goes to 0 and 2. With only two steps in use, forward and back
    // both lead to the other one.
    const Case cases[] = {
        { Qt::Key_Plus, Qt::KeypadModifier, 2 },
        { Qt::Key_Plus, Qt::KeypadModifier, 0 },
        { Qt::Key_Minus, Qt::KeypadModifier, 2 },
        { Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, 2 }, // Ctrl: not a step
        { 0, Qt::NoModifier, 0 },
        { 0, Qt::ShiftModifier, 2 },
    };
    AppFrames().m_middleButtonStep = TRUE;
    for (const Case& c : cases) {
        if (c.key) {
            SendKey(m_view, QEvent::KeyPress, c.key, c.mods);
            SendKey(m_view, QEvent::KeyRelease, c.key, c.mods);
        } else {
            const QPointF at(Centre());
            // As Qt reports it, the held buttons include the middle one at the press and no longer
            // at the release.
            QMouseEvent press(QEvent::MouseButtonPress, at, m_view->mapToGlobal(at),
                Qt::MiddleButton, Qt::MiddleButton, c.mods);
            QApplication::sendEvent(m_view, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, m_view->mapToGlobal(at),
                Qt::MiddleButton, Qt::NoButton, c.mods);
            QApplication::sendEvent(m_view, &release);
        }
        EXPECT_EQ(AppModes().m_calibrationStep, c.step) << c.key << " " << int(c.mods);
        EXPECT_EQ(AppModes().m_toolMode, 12);
    }
}
// Calibration rulers show while their tool is chosen, also with the View switch for them off;
// without the tool only the switch shows them.
TEST_F(CTileMouseTest, CalibrationRulersShowWhileTheirToolIsChosenEvenWhenTheyAreHidden)
{
    ZoomOne();
    const BOOL shown = AppViewer().m_showCalibrations;
    AppModality().SetShowCalibrationRulers(FALSE);
    Settle();
    const QPoint from = Centre() - QPoint(40, 0);
    const QPoint to = Centre() + QPoint(40, 0);
    m_view->repaint();
    // The reference picture is taken with no ruler drawn and the switch off, so later differences
    // along the line come from the ruler.
    const QImage bare = m_view->grab().toImage();
    // The share of the points along the drawn line where the view differs from the bare image.
    auto changedAlong = [&] {
        m_view->repaint();
        const QImage now = m_view->grab().toImage();
        int changed = 0;
        for (int x = from.x(); x <= to.x(); ++x) {
            bool any = false;
            // A column counts once if any of the five pixels from two above to two below the line
            // has changed, so the exact thickness and row of the drawn line do not matter.
            for (int dy = -2; dy <= 2 && !any; ++dy)
                any = now.pixel(x, from.y() + dy) != bare.pixel(x, from.y() + dy);
            changed += any;
        }
        // Both ends are included, so 81 columns are looked at. A share above 0.8 means at least 65
        // changed columns, and one below 0.1 at most 8.
        return double(changed) / (to.x() - from.x() + 1);
    };

    AppModes().SelectAnnotationTool(12);
    CAnnotationList& list = m_panel->GetCurrentTile()->GetAnnotationList();
    ASSERT_FALSE(list.HasAnnotations(TRUE));
    // The drag asks for the ruler's length while it is being handled, so the answer is prepared
    // first: 64 is typed into the field named "1117" and the dialog accepted.
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1117")->setText("64");
        return IDOK;
    });
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), to });
    ASSERT_TRUE(list.HasAnnotations(TRUE));

    struct Case {
        const char* name;
        bool tool;
        BOOL show;
        bool drawn;
    };
    const Case cases[] = {
        { "the tool, rulers hidden", true, FALSE, true },
        { "no tool, rulers hidden", false, FALSE, false },
        { "no tool, rulers shown", false, TRUE, true },
        { "the tool, rulers shown", true, TRUE, true },
    };
    for (const Case& c : cases) {
        // Choosing tool 12 while it is on turns it off, so it is chosen only when the present
        // state differs from the one wanted. The second row thus switches it off, the third leaves
        // it off and the fourth switches it on again.
        if ((AppModes().m_toolMode == 12) != c.tool)
            AppModes().SelectAnnotationTool(12);
        AppModality().SetShowCalibrationRulers(c.show);
        Settle();
        if (c.drawn)
            EXPECT_GT(changedAlong(), 0.8) << c.name;
        else
            EXPECT_LT(changedAlong(), 0.1) << c.name;
    }
    // The switch belongs to the application and not to this test's tile, so the value found at the
    // start is put back.
    AppModality().SetShowCalibrationRulers(shown);
}
// The same series in a second cell: what the mouse, the keys and the annotation menu do to a
// ruler on one tile reaches the other tile of the image, which ends with the same records.
TEST_F(CTileMouseTest, AnnotationWorkOnOneTileReachesTheOtherCellsCopy)
{
    CImagePanel* second = ShowAgainInAnotherCell(m_panel);
    ASSERT_NE(second, nullptr);
    Settle();
    ZoomOne();
    m_view->repaint();
    CImageTile* a = m_panel->GetCurrentTile();
    // Both panels show the same image object, which is asked for its tile in the second panel.
    // Each tile has an annotation list of its own, and the test compares these two lists.
    CImageTile* b = a->GetImage()->FindTile(second);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b, a);
    CAnnotationList& list = a->GetAnnotationList();
    CAnnotationList& copies = b->GetAnnotationList();
    // Comparing the written records covers whatever the format stores for an annotation, so a
    // change that reaches the copy only in part shows up as well.
    auto records = [](CAnnotationList& l) { return l.FormatAll(FALSE); };

    // Drawn by a drag: the copy was made at the press and takes the drawn end at the release.
    AppModes().SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(40, 0), from + QPoint(80, 0) });
    ASSERT_EQ(list.GetCount(), 1);
    auto* ruler = dynamic_cast<CRulerAnnotation*>(list.GetAt(0));
    ASSERT_NE(ruler, nullptr);
    ASSERT_EQ(copies.GetCount(), 1);
    EXPECT_EQ(records(copies), records(list));
    auto* copy = dynamic_cast<CRulerAnnotation*>(copies.GetAt(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_endPoint.x - copy->m_anchor.x, 80);

    // Dragged as a whole with the select tool.
    ASSERT_EQ(AppModes().m_toolMode, 1);
    const POINT anchor = ruler->m_anchor;
    // The press lands 40 pixels from either end, so it takes hold of the whole ruler and not of an
    // end point.
    Drag(m_view, Qt::LeftButton, from + QPoint(40, 0),
        { from + QPoint(40, 10), from + QPoint(40, 20) });
    EXPECT_EQ(ruler->m_anchor.y, anchor.y + 20);
    EXPECT_EQ(records(copies), records(list));

    // Ctrl with Down moves it; releasing Ctrl sends the new place.
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        SendKey(m_view, QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    // The 20 pixels of the drag and three key steps of one pixel each make 23.
    EXPECT_EQ(ruler->m_anchor.y, anchor.y + 23);
    EXPECT_EQ(records(copies), records(list));

    // Tab steps from the whole ruler to its start point: Ctrl with Right then moves that end
    // alone.
    ASSERT_EQ(a->m_selectedHandle, kGrabWhole);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(a->m_selectedHandle, kGrabStart);
    const POINT end = ruler->m_endPoint;
    const POINT start = ruler->m_anchor;
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    SendKey(m_view, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(ruler->m_anchor.x, start.x + 1);
    // Only the start moved, one pixel towards the end, so the ruler is now 79 pixels wide.
    EXPECT_EQ(ruler->m_endPoint.x, end.x);
    EXPECT_EQ(records(copies), records(list));

    // The menu's commands, each on the ruler selected by a click.
    struct Step {
        const char* item;
        bool colour; // the colour dialog answers blue
    };
    // The deletion has to come last, since every other step needs the ruler still there.
    const Step steps[] = {
        { "Change &color ...", true },
        { "Show &index", false },
        { "Show &value", false },
        { "Show &tick marks", false },
        { "Delete &selected", false },
    };
    // About halfway along the ruler and clear of both end points. It is worked out once, after the
    // last move, as the commands below do not shift the ruler.
    const QPoint middle = QPoint(
        m_view->ImageToView(ruler->m_anchor).x + 40, m_view->ImageToView(ruler->m_anchor).y);
    for (const Step& s : steps) {
        Click(m_view, middle);
        ASSERT_EQ(m_view->GetSelectedAnnotation(), list.GetAt(0)) << s.item;
        const std::string before = records(copies);
        if (s.colour)
            m_dialogs.AnswerDialog([](QDialog& dialog) {
                static_cast<QColorDialog&>(dialog).setCurrentColor(QColor(0, 0, 255));
                return int(QDialog::Accepted);
            });
        bool offered = false;
        // A new tracker for each step picks the enabled item with this step's text. The flag tells
        // a missing or greyed item apart from a command that ran without effect.
        SetAnnotationMenuTracker([&](QMenu& menu, const QPoint&) -> QAction* {
            for (QAction* action : menu.actions())
                if (action->text() == s.item && action->isEnabled()) {
                    offered = true;
                    return action;
                }
            return nullptr;
        });
        Drag(m_view, Qt::RightButton, middle, {});
        EXPECT_TRUE(offered) << s.item;
        // Equal lists alone would also pass if the command had done nothing, so the copy's records
        // must first differ from what they were before.
        EXPECT_NE(records(copies), before) << s.item;
        EXPECT_EQ(records(copies), records(list)) << s.item;
    }
    EXPECT_EQ(copies.GetCount(), 0);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}
// One question covers the annotations of both tiles that show the image, and the answer applies to
// both lists alike.
TEST_F(CTileMouseTest, DeleteAllFromTheMenuAsksOnceAndOnlyYesDeletesEveryCopy)
{
    CImagePanel* second = ShowAgainInAnotherCell(m_panel);
    ASSERT_NE(second, nullptr);
    Settle();
    ZoomOne();
    CImageTile* a = m_panel->GetCurrentTile();
    CImageTile* b = a->GetImage()->FindTile(second);
    ASSERT_NE(b, nullptr);
    for (int row = 0; row < 2; ++row) {
        // The tool is chosen anew for each ruler, because a drag without Alt ends in the select
        // tool.
        AppModes().SelectAnnotationTool(2);
        const QPoint from = Centre() + QPoint(-40, 30 * row);
        Drag(m_view, Qt::LeftButton, from, { from + QPoint(60, 0) });
    }
    ASSERT_EQ(b->GetAnnotationList().GetCount(), 2);
    struct Case {
        int answer;
        int left;
    };
    // No comes first because it leaves both rulers in place for Yes to delete; the other way round
    // there would be nothing left to ask about.
    for (const Case& c : { Case { IDNO, 2 }, Case { IDYES, 0 } }) {
        const std::size_t boxes = m_dialogs.Boxes().size();
        m_dialogs.AnswerBox(c.answer);
        m_view->OnDeleteAll();
        // Exactly one more box, although two tiles hold copies of the annotations.
        ASSERT_EQ(m_dialogs.Boxes().size(), boxes + 1);
        EXPECT_EQ(m_dialogs.Boxes().back().text, "Are you sure?");
        EXPECT_EQ(m_dialogs.Boxes().back().caption, "Delete all annotations");
        EXPECT_EQ(a->GetAnnotationList().GetCount(), c.left);
        EXPECT_EQ(b->GetAnnotationList().GetCount(), c.left);
    }
    // Nothing left: no question.
    const std::size_t boxes = m_dialogs.Boxes().size();
    m_view->OnDeleteAll();
    EXPECT_EQ(m_dialogs.Boxes().size(), boxes);
}
// A click in another cell leaves the ruler selected in the cell it left unselected; the
// activation of the panel that is active already keeps it, and a panel of another cell shown
// full screen goes back into its cell.
TEST_F(CTileMouseTest, ACellLeftForAnotherLeavesItsRulerUnselected)
{
    CImagePanel* other = nullptr;
    // Looks for a panel of kind 3 that sits in another cell and has a tile view to click on. If
    // several fit, the last one is taken.
    for (CImagePanel* p : AppViews().GetGridImagePanels())
        if (p != m_panel && p->GetKind() == 3 && p->GetCell() && p->GetCurrentTileView())
            other = p;
    ASSERT_NE(other, nullptr) << "the sample study shows two series";
    ZoomOne();
    AppModes().SelectAnnotationTool(2);
    const QPoint from = Centre() - QPoint(40, 0);
    Drag(m_view, Qt::LeftButton, from, { from + QPoint(80, 0) });
    CImageTile* tile = m_panel->GetCurrentTile();
    ASSERT_NE(dynamic_cast<CRulerAnnotation*>(tile->GetSelectedAnnotation()), nullptr);
    ASSERT_EQ(AppModes().m_toolMode, 1) << "the select tool follows the ruler";

    // Activating the panel that is active already must not count as leaving it, so the selection
    // has to survive this call.
    AppActive().SetActivePanel(m_panel);
    Settle();
    EXPECT_NE(tile->GetSelectedAnnotation(), nullptr) << "the panel stayed active";

    CTileView* otherView = other->GetCurrentTileView();
    Click(otherView, QPoint(otherView->width() / 2, otherView->height() / 2));
    EXPECT_EQ(AppActive().m_pActivePanel, other);
    EXPECT_EQ(tile->GetSelectedAnnotation(), nullptr);
    EXPECT_EQ(tile->GetAnnotationList().GetCount(), 1) << "unselected, not deleted";

    // The frame hides behind a full-screen panel: the other cell is activated as a command
    // would.
    ASSERT_TRUE(other->ShowFullScreen());
    Settle();
    // Activating the panel in the other cell is enough to end the full-screen display; nothing
    // here closes it directly.
    AppActive().SetActivePanel(m_panel);
    Settle();
    EXPECT_FALSE(other->IsFullScreen());
}
