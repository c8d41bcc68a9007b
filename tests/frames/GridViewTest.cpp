/*
 * Drives the client view of a main frame together with the grid page it shows: split lines are
 * dragged, panels placed in cells, the wheel turned and the frame minimised, and each effect is
 * read from the page, the rendered image or the application state. The page is entered in a page
 * set under the number of its frame, here 3, so the page has to be destroyed before the set goes,
 * or the set has to outlive the frame. The wheel test changes global modes and puts them back at
 * its end.
 */
#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrm.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

namespace
{

// sendEvent delivers before it returns, so a caller can check the result at once. On release no
// button counts as held; a press or move reports the left one down.
void SendMouse(QWidget* widget, QEvent::Type type, int x, int y)
{
    QPointF point(x, y);
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The client view of a shown frame, 900 x 600, with its page of the set.
CQBClient* ClientWithPage(CQBMainFrm& frame, CGridPageSet& set)
{
    frame.show();
    auto* client = new CQBClient(&frame, 0x808080);
    client->show();
    // The size is set before the page is created, so the page starts at 900 x 600. A null result
    // means that the page could not be created.
    client->resize(900, 600);
    return client->CreatePage(&set, nullptr) ? client : nullptr;
}

} // namespace

TEST(CQBClientView, PageFillsTheClientAndFollowsTheMouse)
{
    CQBMainFrm frame(3);
    CGridPageSet set(TRUE);
    CQBClient* client = ClientWithPage(frame, set);
    ASSERT_NE(client, nullptr);
    CGridPage* page = client->GetPage();
    ASSERT_NE(page, nullptr);
    // The set files the page under the frame's number.
    EXPECT_EQ(set.GetPage(3), page);
    EXPECT_EQ(page->GetWidth(), 900);
    EXPECT_FALSE(client->HasPanels());

    ASSERT_TRUE(page->SetGrid(2, 1));
    QWidget* view = client->GetPageView();
    // Two columns over 900 pixels put the split line at 450, which is where the press takes hold
    // of it. Dragging it to 540 leaves it at 60 percent of the width.
    SendMouse(view, QEvent::MouseButtonPress, 450, 10);
    EXPECT_TRUE(page->IsDraggingLine());
    SendMouse(view, QEvent::MouseMove, 540, 10);
    SendMouse(view, QEvent::MouseButtonRelease, 540, 10);
    EXPECT_FALSE(page->IsDraggingLine());
    EXPECT_EQ(page->GetCells()[0]->GetEdgeRect().right, 540);

    // The colour holds red in its low byte, so 0x0000FF paints as red 255 in the image.
    auto* panel = new CQBPanel(0x0000FF); // red
    client->PlacePanelInCell(panel, page->GetCells()[1]);
    EXPECT_TRUE(client->HasPanels());
    EXPECT_EQ(page->GetActiveCell(), page->GetCells()[1]);
    QImage image = client->GetPageView()->Render();
    // The second cell now spans 540 to 900: x = 700 lies well inside its panel, 541 on the frame
    // at its left edge, and 1 at the left edge of the first cell, which is not active.
    EXPECT_EQ(image.pixelColor(700, 300), QColor(255, 0, 0)); // the panel
    EXPECT_EQ(image.pixelColor(541, 300), QColor(255, 255, 255)); // active cell frame
    EXPECT_EQ(image.pixelColor(1, 300), QColor(0, 0, 0)); // split line colour

    // Resizing the view keeps the line at its relative place.
    client->resize(450, 300);
    // 60 percent of the new width of 450 is 270.
    EXPECT_EQ(page->GetCells()[0]->GetEdgeRect().right, 270);

    client->ReleaseAllPanels();
    EXPECT_FALSE(client->HasPanels());
    // The set is declared after the frame and is therefore destroyed first, so the page is taken
    // out while both still exist.
    client->DestroyGridPage();
    EXPECT_EQ(set.GetPage(3), nullptr);
}

namespace
{

// Counts the stop calls, so a test can tell one call from none or from several.
class CinePanel : public CQBPanel
{
public:
    CinePanel()
        : CQBPanel(0)
    {
    }
    BOOL StopCine() override
    {
        ++stops;
        return TRUE;
    }
    int stops = 0;
};

} // namespace

TEST(CQBClientView, CineStopsInEveryPanelOfThePage)
{
    CGridPageSet set(TRUE); // outlives the frame, whose page it holds
    CQBMainFrm frame(3);
    auto* client = new CQBClient(&frame, 0);
    client->resize(900, 600);
    ASSERT_TRUE(client->CreatePage(&set, nullptr));
    ASSERT_TRUE(client->GetPage()->SetGrid(3, 1));
    auto* first = new CinePanel;
    auto* last = new CinePanel;
    client->PlacePanelInCell(first, client->GetPage()->GetCells()[0]);
    // The middle cell stays empty, so the walk over the cells has to pass it to reach the last
    // panel.
    client->PlacePanelInCell(last, client->GetPage()->GetCells()[2]);
    client->StopCineInPanels();
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(last->stops, 1);
}

TEST(CQBClientView, WheelStepsTheAnnotationToolWhenAsked)
{
    // A delta of 120 is one wheel notch, negative towards the user: tool 3 becomes 4 at -120 and 2
    // at 120. With noDrag FALSE the event is still taken but the tool stays 3. Tools 0 and 12
    // leave the event alone.
    struct Case {
        const char* name;
        int tool;
        BOOL middleStep;
        BOOL noDrag;
        int delta;
        int toolAfter;
        bool taken;
    };
    const Case cases[] = {
        { "towards the user: next tool", 3, TRUE, TRUE, -120, 4, true },
        { "away from the user: previous tool", 3, TRUE, TRUE, 120, 2, true },
        { "during a drag: taken, no step", 3, TRUE, FALSE, -120, 3, true },
        { "stepping off", 3, FALSE, TRUE, -120, 3, false },
        { "no tool", 0, TRUE, TRUE, -120, 0, false },
        { "calibration ruler", 12, TRUE, TRUE, -120, 12, false },
    };
    // These are global to the program, so they are kept here and put back after the last case.
    int tool = AppModes().m_toolMode;
    BOOL middleStep = AppFrames().m_middleButtonStep;
    BOOL noDrag = AppFrames().m_noDrag;
    CQBMainFrm frame(3);
    auto* client = new CQBClient(&frame, 0);
    client->resize(200, 200);
    for (const Case& c : cases) {
        AppModes().m_toolMode = c.tool;
        AppFrames().m_middleButtonStep = c.middleStep;
        AppFrames().m_noDrag = c.noDrag;
        QWheelEvent event(QPointF(10, 10), client->mapToGlobal(QPointF(10, 10)), QPoint(),
            QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // The event starts out as not accepted, so the flag read below comes from its delivery.
        event.setAccepted(false);
        QApplication::sendEvent(client, &event);
        EXPECT_EQ(AppModes().m_toolMode, c.toolAfter) << c.name;
        EXPECT_EQ(event.isAccepted(), c.taken) << c.name;
    }
    AppModes().m_toolMode = tool;
    AppFrames().m_middleButtonStep = middleStep;
    AppFrames().m_noDrag = noDrag;
}

// A minimised frame's client keeps its page at the size it had; back to normal, the page fills
// the client again.
TEST(CQBClientView, AMinimisedFrameLeavesThePageAsItWas)
{
    CQBMainFrm frame(3);
    CGridPageSet set(TRUE);
    CQBClient* client = ClientWithPage(frame, set);
    ASSERT_NE(client, nullptr);
    QWidget* view = client->GetPageView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->size(), QSize(900, 600));
    frame.showMinimized();
    // Lets the change of window state arrive before the client is resized.
    QApplication::processEvents();
    // The client itself does change size here; only the page view must keep its 900 x 600.
    client->resize(500, 300);
    QApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(900, 600));
    frame.showNormal();
    QApplication::processEvents();
    // A size that differs from both earlier ones shows that the view follows the client again.
    client->resize(700, 400);
    QApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(700, 400));
    // As the set is destroyed before the frame, the page has to leave it first.
    client->DestroyGridPage();
}
