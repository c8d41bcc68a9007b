// The cards as the user meets them, on a three-series study from the stand-in server: a study
// header's copy under the mouse, study panels while a study is read, a card's frame commands,
// its placement and minimum size, and the tile dialog.
#include "CardsOnScreenTestShared.h"

#include <gtest/gtest.h>

using namespace cards_on_screen_test;

// Sends made-up mouse events straight to a study header and follows its hover copy from appearing
// to going away. sendEvent returns only after the header has handled the event, so the copy and
// the mouse grab can be checked at once without pumping. The same two events, one over the header
// and one well off the copy, are used again for the magnifier part, which needs the copy gone and
// the grab released before it starts.
TEST_F(CCardsOnScreenTest, AStudyHeaderShowsAWholeCopyWhileTheMouseIsOverIt)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    ASSERT_FALSE(thumbs->GetHeaders().empty());
    CStudyHeader* header = thumbs->GetHeaders()[0];
    const QPoint inside(3, 3);
    QMouseEvent move(QEvent::MouseMove, inside, header->mapToGlobal(inside), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
    CStudyHeader* copy = header->GetHoverCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsHoverCopy());
    EXPECT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->GetText(), header->GetText());
    // The copy lies exactly over the header on the screen and may only be wider, which leaves room
    // for text the header cuts off.
    EXPECT_EQ(copy->geometry().topLeft(), header->mapToGlobal(QPoint(0, 0)));
    EXPECT_GE(copy->width(), header->width());
    // The header holds the mouse while the copy shows: a second move keeps the one copy, and
    // so does the Leave the copy appearing under the pointer brings; a move off the copy
    // takes it away and lets the mouse go.
    EXPECT_EQ(QWidget::mouseGrabber(), header);
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(header->GetHoverCopy(), copy);
    // A Leave event carries no position, so the real pointer is put over the header before it is
    // sent.
    QCursor::setPos(header->mapToGlobal(inside));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(header, &leave);
    EXPECT_EQ(header->GetHoverCopy(), copy);
    // 40 pixels beyond the copy's lower right corner is outside both copy and header. The point is
    // mapped back to header coordinates because the header, holding the mouse, is the one that
    // receives the move.
    const QPoint away = copy->geometry().bottomRight() + QPoint(40, 40);
    QMouseEvent off(QEvent::MouseMove, header->mapFromGlobal(away), away, Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header, &off);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    // While the magnifier shows, the mouse over the header makes no copy.
    ASSERT_NE(AppCards().m_pMagnifier, nullptr);
    AppCards().m_pMagnifier->Show();
    ASSERT_TRUE(AppLayouts().IsMagnifierShown());
    QApplication::sendEvent(header, &move);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    AppCards().m_pMagnifier->Hide();
    QApplication::sendEvent(header, &move);
    EXPECT_NE(header->GetHoverCopy(), nullptr);
    QApplication::sendEvent(header, &off);
    EXPECT_EQ(header->GetHoverCopy(), nullptr);
}

// A non-zero reading count freezes the cell sizes. The thumbnail size is changed during the
// freeze, and a Refresh must keep the old width; once the count is back at zero, the next Refresh
// takes the new one.
TEST_F(CCardsOnScreenTest, StudyPanelsKeepTheirLayoutWhileAStudyIsRead)
{
    OpenStudy();
    auto* thumbs = dynamic_cast<CThumbPanel*>(AppCards().m_pStudyPanels[1]);
    ASSERT_NE(thumbs, nullptr);
    const int size = AppModality().m_thumbSize;
    ASSERT_EQ(thumbs->GetItems().size(), 3u);
    ASSERT_EQ(thumbs->GetGeometry().cells.size(), 3u);
    ASSERT_EQ(thumbs->GetGeometry().cells.at(0).width(), size);
    ++AppStudyDoc().m_studyReadingCount;
    AppLayouts().SetThumbnailSize(size + 16);
    thumbs->Refresh(0, 0);
    EXPECT_EQ(thumbs->GetGeometry().cells.at(0).width(), size);
    --AppStudyDoc().m_studyReadingCount;
    thumbs->Refresh(0, 0);
    // Asks only for a changed size, and the next check compares with the stored value, so the test
    // does not depend on exactly size + 16 being kept.
    EXPECT_NE(AppModality().m_thumbSize, size);
    EXPECT_EQ(thumbs->GetGeometry().cells.at(0).width(), AppModality().m_thumbSize);
    // The size lives outside the fixture, so it is put back for the tests that follow.
    AppLayouts().SetThumbnailSize(size);
}

TEST_F(CCardsOnScreenTest, ARightClickInACardOffersItsFrameCommands)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    ASSERT_TRUE(frame->isVisible());
    const BOOL onTop = frame->IsKeepOnTop();
    QStringList items;
    bool ticked = false;
    QString pick = "&Keep on top";
    // The tracker stands in for the user at the popup: it records the items and returns the action
    // to run, or null for none. It reads pick by reference, so changing pick later changes the
    // next answer without a new tracker.
    CQBMainFrm::SetPopupTracker([&](QMenu& popup, const QPoint&) -> QAction* {
        items.clear();
        QAction* picked = nullptr;
        for (QAction* action : popup.actions()) {
            items << action->text();
            if (action->text() == "&Keep on top")
                ticked = action->isChecked();
            if (action->text() == pick)
                picked = action;
        }
        return picked;
    });
    QWidget* inside = frame->centralWidget();
    ASSERT_NE(inside, nullptr);
    const QPoint at = inside->mapTo(frame, QPoint(10, 10));
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, frame->mapToGlobal(at));
    QApplication::sendEvent(frame, &click);
    Settle();
    EXPECT_EQ(items, QStringList({ "&Close", "&Keep on top" }));
    // The tick was read while the popup was up, before the command ran, so it shows the old state
    // while the frame already has the opposite one.
    EXPECT_EQ(ticked, onTop != FALSE);
    EXPECT_EQ(frame->IsKeepOnTop(), !onTop);

    pick = "&Close";
    QApplication::sendEvent(frame, &click);
    Settle();
    // The tracker refers to locals of this test and has to be removed before they go out of scope.
    CQBMainFrm::SetPopupTracker({});
    EXPECT_FALSE(frame->isVisible());
    if (frame->IsKeepOnTop() != onTop)
        frame->SetKeepOnTop(onTop, FALSE);
}

// SetUp deletes the LayoutManager section, so an empty WindowPos means that nothing was saved. The
// card is tried hidden, then minimised, and last in its normal state, where the save must go
// through.
TEST_F(CCardsOnScreenTest, AHiddenOrMinimisedCardSavesNoPlacement)
{
    CCardFrame* frame = LayoutManagerFrame();
    ASSERT_NE(frame, nullptr);
    frame->SavePlacement();
    EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    AppCards().ShowCard(AppCards().m_pMonitorPanel, TRUE);
    Settle();
    frame->showMinimized();
    Settle();
    // Whether a window really becomes minimised depends on the window system; where it does not,
    // this part is left out.
    if (frame->isMinimized()) {
        frame->SavePlacement();
        EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    }
    frame->showNormal();
    Settle();
    frame->SavePlacement();
    EXPECT_NE(AppProfile().GetProfileString("LayoutManager", "WindowPos", ""), "");
    EXPECT_EQ(AppProfile().GetProfileString("LayoutManager", "FrameVer", ""), "330103");
}

TEST_F(CCardsOnScreenTest, CardsKeepTheirMinimumSizes)
{
    struct Case {
        const char* name;
        CCardPanel* card;
        QSize minimum;
    };
    const Case cases[] = {
        { "layout manager", AppCards().m_pMonitorPanel, QSize(400, 300) },
        { "info", AppCards().m_pInfoPanel, QSize(400, 300) },
        { "CD contents", AppCards().m_pCachePanel, QSize(160, 120) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.card, nullptr);
        CCardFrame* frame = c.card->GetFrame();
        ASSERT_NE(frame, nullptr);
        // 50 is below every minimum in the table on both axes, so width and height are each put to
        // the test.
        frame->resize(50, 50);
        EXPECT_EQ(frame->size(), c.minimum);
    }
}

TEST_F(CCardsOnScreenTest, TheTileDialogLaysTheActivePanelOutAndCancelLeavesIt)
{
    OpenStudy();
    CImagePanel* panel = nullptr;
    // Picks a panel on the displayed page set; panels without a page are passed over, and with
    // several matches the last one is kept.
    for (CImagePanel* each : AppViews().GetGridImagePanels())
        if (each->GetPage() && each->GetPage()->GetPageSet() == AppViewer().m_pDisplayPageSet)
            panel = each;
    ASSERT_NE(panel, nullptr);
    AppActive().SetActivePanel(panel, TRUE);
    int columns = 0;
    int rows = 0;
    AppLayouts().GetActiveTileLayout(&columns, &rows);

    struct Case {
        const char* name;
        QDialogButtonBox::StandardButton button;
        int columns;
        int rows;
    };
    // Cancel runs first and expects the layout read above; after OK that layout would no longer be
    // the current one.
    const Case cases[] = {
        { "Cancel", QDialogButtonBox::Cancel, columns, rows },
        { "OK", QDialogButtonBox::Ok, 16, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works the dialog through its own button, so its own accept or reject code runs, and then
        // turns the result into the answer. Any other dialog is cancelled, which keeps an
        // unexpected one from blocking the test.
        m_dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* tile = dynamic_cast<CTileLayoutDlg*>(&dialog);
            if (!tile)
                return int(IDCANCEL);
            tile->GetRowEdit()->setText("99");
            tile->GetColumnEdit()->setText("2");
            dialog.findChild<QDialogButtonBox*>()->button(c.button)->click();
            return dialog.result() == QDialog::Accepted ? int(IDOK) : int(IDCANCEL);
        });
        AppMainFrames().m_pMasterFrame->OnCmdMsg(33049, nullptr);
        Settle();
        int nowColumns = 0;
        int nowRows = 0;
        AppLayouts().GetActiveTileLayout(&nowColumns, &nowRows);
        EXPECT_EQ(nowColumns, c.columns);
        EXPECT_EQ(nowRows, c.rows);
    }
}
