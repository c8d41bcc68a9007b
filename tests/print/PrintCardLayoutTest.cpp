// The print card made with the main frames: cells and gap from the screen, rows of panels in the
// width the panel has, and the card's settings kept across a restart.
#include "app/AppDialogs.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "frames/PrintFrame.h"
#include "print/PrintControlDlg.h"
#include "print/PrintPanel.h"
#include "viewer/QBPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>

namespace
{

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

class CPrintCardLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { AppProfile().DeleteProfileSection("PrintPanel"); }
    void TearDown() override
    {
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppProfile().DeleteProfileSection("PrintPanel");
    }
    static CPrintPanel* Start(int width, int height)
    {
        AppMainFrames().m_testScreens
            = { { RECT { 0, 0, width, height }, RECT { 0, 0, width, height - 40 } } };
        if (!AppMainFrames().CreateMainFrames(TRUE))
            return nullptr;
        return AppPlugins().m_pPrintPanel;
    }
    // The panel given a client width, the frame following.
    static void SetClientWidth(CPrintPanel* print, int width, int height)
    {
        CCardFrame* frame = print->GetFrame();
        frame->show();
        Settle();
        frame->resize(frame->width() + width - print->maximumViewportSize().width(),
            frame->height() + height - print->maximumViewportSize().height());
        Settle();
    }
};

} // namespace

TEST_F(CPrintCardLayoutTest, CellsAndGapFollowTheLargerSideOfTheScreen)
{
    struct Case {
        int width, height;
        int cell, gap;
    };
    const Case cases[] = { { 1280, 1024, 128, 16 }, { 1024, 1280, 128, 16 }, { 800, 600, 80, 10 },
        { 1920, 1080, 192, 24 } };
    for (const Case& c : cases) {
        CPrintPanel* print = Start(c.width, c.height);
        ASSERT_NE(print, nullptr) << c.width;
        EXPECT_EQ(print->GetCellWidth(), c.cell) << c.width;
        EXPECT_EQ(print->GetCellHeight(), c.cell) << c.width;
        EXPECT_EQ(print->GetGap(), c.gap) << c.width;
        AppMainFrames().CloseAllStudies();
    }
}

TEST_F(CPrintCardLayoutTest, PanelsFillRowsOfTheWidthAndTheBarMakesRoomWhenTheyOverflow)
{
    CPrintPanel* print = Start(1280, 1024);
    ASSERT_NE(print, nullptr);
    struct Case {
        int panels, width, height;
        int perRow;
        QSize page;
    };
    const int bar = print->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, print);
    const int narrow = (460 - 16 - bar) / 144;
    const Case cases[] = {
        { 5, 500, 400, 3, QSize(448, 304) }, // (500 - 16) / 144 = 3
        { 3, 500, 400, 3, QSize(448, 160) },
        { 1, 130, 400, 1, QSize(160, 160) }, // narrower than a cell: still one a row
        { 0, 500, 400, 3, QSize(448, 16) },
        // Five rows do not fit: the width less the scroll bar takes one fewer a row.
        { 12, 460, 400, narrow, QSize(16 + narrow * 144, 16 + ((12 + narrow - 1) / narrow) * 144) },
    };
    for (const Case& c : cases) {
        print->ClearAll();
        SetClientWidth(print, c.width, c.height);
        ASSERT_EQ(print->maximumViewportSize().width(), c.width);
        // Panels of the page are laid out as any panel: plain ones do for the arithmetic.
        for (int i = 0; i < c.panels; ++i)
            print->m_imagePanels.push_back(new CQBPanel(0));
        print->ArrangeImagePanels();
        EXPECT_EQ(print->GetPageSize(), c.page) << c.panels << " in " << c.width;
        for (int i = 0; i < c.panels; ++i) {
            const RECT& r = print->GetImagePanel(i)->GetRect();
            const int column = i % c.perRow, row = i / c.perRow;
            EXPECT_EQ(r.left, 16 + column * 144) << i;
            EXPECT_EQ(r.top, 16 + row * 144 - print->GetScrollPosition().y()) << i;
            EXPECT_EQ(r.right - r.left, 128) << i;
        }
    }
    // Scrolling moves the panels with the page.
    print->verticalScrollBar()->setValue(50);
    Settle();
    EXPECT_EQ(print->GetImagePanel(0)->GetRect().top, 16 - 50);
    // The plain panels have no window on the card: the card deletes them only when cleared.
    print->ClearAll();
}

TEST_F(CPrintCardLayoutTest, CloseWritesTheCardsSettingsAndARestartRestoresThem)
{
    CPrintPanel* print = Start(1280, 1024);
    ASSERT_NE(print, nullptr);
    CPrintControlDlg* dialog = print->GetControlDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetDropMode(), kDropSeries);
    dialog->SetDropMode(kDropStudy);
    print->SetColumns(4);
    print->SetRows(2);
    print->GetFrame()->setGeometry(50, 60, 700, 400);
    AppMainFrames().CloseAllStudies(); // closes the card
    EXPECT_EQ(AppProfile().GetProfileInt("PrintPanel", "DropMode", 0), kDropStudy);
    EXPECT_EQ(AppProfile().GetProfileString("PrintPanel", "ColRow", ""), "4 2");
    EXPECT_EQ(AppProfile().GetProfileString("PrintPanel", "Sizes", ""), "50 60 700 400");

    print = Start(1280, 1024);
    ASSERT_NE(print, nullptr);
    ASSERT_NE(print->GetControlDialog(), nullptr);
    EXPECT_EQ(print->GetControlDialog()->GetDropMode(), kDropStudy);
    EXPECT_EQ(print->GetColumns(), 4);
    EXPECT_EQ(print->GetRows(), 2);
    EXPECT_EQ(print->GetFrame()->geometry(), QRect(50, 60, 700, 400));
    // The card is made topmost, without its letter in the activation order.
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.find('P'), std::string::npos);
}
