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

namespace
{

void SendMouse(QWidget* widget, QEvent::Type type, int x, int y)
{
    QPointF point(x, y);
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(CQBClientView, PageFillsTheClientAndFollowsTheMouse)
{
    CQBMainFrm frame(3);
    frame.show();
    CGridPageSet set(TRUE);
    auto* client = new CQBClient(&frame, 0x808080);
    client->show();
    client->resize(900, 600);
    ASSERT_TRUE(client->CreatePage(&set, nullptr));
    CGridPage* page = client->GetPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(set.GetPage(3), page);
    EXPECT_EQ(page->GetWidth(), 900);
    EXPECT_FALSE(client->HasPanels());

    ASSERT_TRUE(page->SetGrid(2, 1));
    QWidget* view = client->GetPageView();
    SendMouse(view, QEvent::MouseButtonPress, 450, 10);
    EXPECT_TRUE(page->IsDraggingLine());
    SendMouse(view, QEvent::MouseMove, 540, 10);
    SendMouse(view, QEvent::MouseButtonRelease, 540, 10);
    EXPECT_FALSE(page->IsDraggingLine());
    EXPECT_EQ(page->GetCells()[0]->GetEdgeRect().right, 540);

    auto* panel = new CQBPanel(0x0000FF); // red
    client->PlacePanelInCell(panel, page->GetCells()[1]);
    EXPECT_TRUE(client->HasPanels());
    EXPECT_EQ(page->GetActiveCell(), page->GetCells()[1]);
    QImage image = client->GetPageView()->Render();
    EXPECT_EQ(image.pixelColor(700, 300), QColor(255, 0, 0)); // the panel
    EXPECT_EQ(image.pixelColor(541, 300), QColor(255, 255, 255)); // active cell frame
    EXPECT_EQ(image.pixelColor(1, 300), QColor(0, 0, 0)); // split line colour

    // Resizing the view keeps the line at its relative place.
    client->resize(450, 300);
    EXPECT_EQ(page->GetCells()[0]->GetEdgeRect().right, 270);

    client->ReleaseAllPanels();
    EXPECT_FALSE(client->HasPanels());
    client->DestroyGridPage();
    EXPECT_EQ(set.GetPage(3), nullptr);
}
