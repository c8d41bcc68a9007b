// The master frame's splitter: the thumbnail pane beside the client view, its width, and the
// thumbnail strip's layout kept with the frame's placement.
#include "app/AppCards.h"
#include "app/AppLayouts.h"
#include "app/AppModality.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/QBSplitterWnd.h"
#include "frames/ThumbContainer.h"
#include "support/LentRecords.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>

namespace
{

// This is (1 << 20) | 138: the fixed flag set, mode 0 and 138 in the column part.
constexpr int kDefaultLayout = 1048714;

// Gives each test one monitor of 800 by 600 and an empty master section. The strip layout belongs
// to the application and not to a frame, so it is saved before and put back after.
class CQBSplitterWndFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedLayout = AppLayouts().GetThumbStripLayout();
        m_info = std::make_unique<CMonitorInfo>();
        m_info->m_rcMonitor = RECT { 0, 0, 800, 600 };
        m_info->m_rcWork = m_info->m_rcMonitor;
        // The list holds a plain pointer to the record, so m_info must outlive the loan.
        m_lent = std::make_unique<CLentRecords<CMonitorInfo>>(
            AppMonitors().m_monitorInfos, std::initializer_list<CMonitorInfo*> { m_info.get() });
        AppProfile().DeleteProfileSection("MasterFrame");
    }
    void TearDown() override
    {
        // Ends the loan while m_info still exists; the fixture's members are destroyed only after
        // TearDown.
        m_lent.reset();
        AppLayouts().SetThumbStripLayout(m_savedLayout);
        AppProfile().DeleteProfileSection("MasterFrame");
    }
    // Delivers the pending layout and resize events, so that the widths read afterwards are the
    // final ones.
    static void Settle() { QApplication::processEvents(); }

    std::unique_ptr<CMonitorInfo> m_info;
    std::unique_ptr<CLentRecords<CMonitorInfo>> m_lent;
    int m_savedLayout = 0;
};

} // namespace

TEST_F(CQBSplitterWndFrame, ThumbnailPaneLeftOfTheClientView)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    CQBSplitterWnd* splitter = master.GetSplitter();
    ASSERT_NE(splitter, nullptr);
    // The widgets are taken by index below, so the number of panes must be right first: index 0 is
    // the left pane, index 1 the right.
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0), master.GetThumbContainer());
    ASSERT_NE(master.GetClient(), nullptr);
    EXPECT_EQ(splitter->widget(1), master.GetClient());
    // The client still shows the frame's page.
    EXPECT_NE(master.GetClient()->GetPage(), nullptr);
    EXPECT_EQ(master.GetClient()->GetFrame(), &master);
}

// Negative widths count as 0. The cases run on one frame, so the last also shows that a pane
// closed to 0 can be opened again.
TEST_F(CQBSplitterWndFrame, SplitterPositionSetsTheThumbnailPaneWidth)
{
    struct Case {
        int width;
        int expected;
    };
    const Case cases[] = { { 120, 120 }, { 0, 0 }, { -40, 0 }, { 1, 1 } };
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    Settle();
    CQBSplitterWnd* splitter = master.GetSplitter();
    ASSERT_NE(splitter, nullptr);
    // Makes sure that the widest case, 120, fits with room left for the client view; otherwise the
    // layout could narrow the pane and the comparison would mean nothing.
    ASSERT_GT(splitter->width(), 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        master.SetSplitterPosition(c.width, TRUE);
        Settle();
        // The ideal width is what was asked for and the column width what the layout gave; both
        // have to agree.
        EXPECT_EQ(splitter->GetColumnIdealWidth(), c.expected);
        EXPECT_EQ(splitter->GetColumnWidth(), c.expected);
        EXPECT_GT(master.GetClient()->width(), 0);
    }
}

TEST_F(CQBSplitterWndFrame, ResizingKeepsTheThumbnailPaneWidth)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    master.SetSplitterPosition(150, TRUE);
    Settle();
    const int clientWidth = master.GetClient()->width();
    // Narrower than the 800 pixel monitor, so one of the two panes has to give up width.
    master.ShowNormalAt(RECT { 0, 0, 700, 500 });
    Settle();
    EXPECT_EQ(master.GetSplitter()->GetColumnWidth(), 150);
    // The client view takes the whole change of the frame's width.
    EXPECT_LT(master.GetClient()->width(), clientWidth);
}

TEST_F(CQBSplitterWndFrame, PlacementKeepsPaneWidthAndStripLayout)
{
    // Three columns, mode 2 and the fixed flag, which differs from the default in each part but
    // the flag.
    const int layout = 3 | (2 << 16) | (1 << 20);
    {
        CQBMasterFrm master;
        ASSERT_TRUE(master.Create(FALSE));
        // A new frame without saved placement takes the default strip layout.
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), kDefaultLayout);
        master.SetSplitterPosition(150, TRUE);
        Settle();
        AppLayouts().SetThumbStripLayout(layout);
        ASSERT_TRUE(master.SavePlacement());
        // The fallback of -1 tells a missing entry from a stored one.
        EXPECT_EQ(AppProfile().GetProfileInt("MasterFrame", "SplitterPosition", -1), 150);
        EXPECT_EQ(AppProfile().GetProfileInt("MasterFrame", "ThumbPanelPosition", -1), layout);
    }
    struct Case {
        const char* name;
        int stored;
        int expected;
    };
    const Case cases[] = {
        { "saved layout", layout, layout },
        { "strip turned off", 5, 5 },
        { "negative value", -7, 1 },
    };
    // Only the strip's entry is rewritten for each case; the window position saved by the block
    // above stays, and with it the frame counts as having a saved layout. A negative entry is
    // replaced by 1, while 5, which lacks the fixed flag, is taken as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AppProfile().WriteProfileInt("MasterFrame", "ThumbPanelPosition", c.stored));
        // Clears the application's layout, so the expected value can come only from the frame's
        // creation and not from the case before.
        AppLayouts().SetThumbStripLayout(0);
        CQBMasterFrm master;
        ASSERT_TRUE(master.Create(TRUE));
        ASSERT_TRUE(master.HasSavedLayout());
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), c.expected);
    }
}

// The strip's entry is honoured only together with a saved window position. Here it stands alone,
// so the frame takes the default and the stored 4 has no effect.
TEST_F(CQBSplitterWndFrame, StoredLayoutWithoutSavedPlacementIsIgnored)
{
    ASSERT_TRUE(AppProfile().WriteProfileInt("MasterFrame", "ThumbPanelPosition", 4));
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(TRUE));
    EXPECT_FALSE(master.HasSavedLayout());
    EXPECT_EQ(AppLayouts().GetThumbStripLayout(), kDefaultLayout);
}

// Before the thumbnail panel exists the code alone gives the strip's width: whole columns of
// thumbnails with their margins, nothing while the strip is off or has no columns.
TEST(CQBAppThumbStrip, TheWidthACodeAsksForWithoutThePanel)
{
    // With a panel present the width could come from it and not from the code alone, so the test
    // stops here.
    ASSERT_EQ(AppCards().m_pStudyPanels[1], nullptr);
    // The widths follow columns * (size + 10) + 14: three columns of 64 give 3 * 74 + 14 = 236,
    // and one of 100 gives 110 + 14 = 124. The mode bits do not change the width, as the third
    // case shows with 2 * 74 + 14 = 162. No columns or no fixed flag gives 0, without the 14.
    struct Case {
        int code;
        int thumbSize;
        int width;
    } const cases[] = {
        { 3 | (1 << 20), 64, 236 },
        { 1 | (1 << 20), 100, 124 },
        { 2 | (3 << 16) | (1 << 20), 64, 162 },
        { 0 | (1 << 20), 64, 0 },
        { 3, 64, 0 },
    };
    const int saved = AppLayouts().GetThumbStripLayout();
    const int size = AppModality().m_thumbSize;
    for (const Case& c : cases) {
        // Set before the call, because the returned width is worked out from the current thumbnail
        // size.
        AppModality().m_thumbSize = c.thumbSize;
        EXPECT_EQ(AppLayouts().SetThumbStripLayout(c.code), c.width) << c.code;
    }
    // The size goes back first, so that restoring the layout works with the original size.
    AppModality().m_thumbSize = size;
    AppLayouts().SetThumbStripLayout(saved);
}

// Bits 0 to 15 hold the columns, bits 16 and 17 the mode and bit 20 the fixed flag. Setting a code
// splits it into these fields and reading it packs them again, so 0xFFFF columns must not spill
// into the mode, and bits 18, 19, 21 and 30 are lost on the way.
TEST(CQBAppThumbStrip, LayoutCodePartsRoundTrip)
{
    struct Case {
        int code;
        int columns;
        int mode;
        BOOL fixed;
        int packed;
    };
    const Case cases[] = {
        { 0, 0, 0, FALSE, 0 },
        { kDefaultLayout, 138, 0, TRUE, kDefaultLayout },
        { 0xFFFF | (3 << 16) | (1 << 20), 0xFFFF, 3, TRUE, 0xFFFF | (3 << 16) | (1 << 20) },
        { 2 | (1 << 16), 2, 1, FALSE, 2 | (1 << 16) },
        // Bits outside the three parts are not kept.
        { 7 | (1 << 18) | (1 << 19) | (1 << 21) | (1 << 30), 7, 0, FALSE, 7 },
    };
    const int saved = AppLayouts().GetThumbStripLayout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        AppLayouts().SetThumbStripLayout(c.code);
        EXPECT_EQ(AppLayouts().m_thumbStripColumns, c.columns);
        EXPECT_EQ(AppLayouts().m_thumbStripMode, c.mode);
        EXPECT_EQ(AppLayouts().m_thumbStripFixed, c.fixed);
        EXPECT_EQ(AppLayouts().GetThumbStripLayout(), c.packed);
    }
    AppLayouts().SetThumbStripLayout(saved);
}

TEST_F(CQBSplitterWndFrame, DraggedWidthStaysThroughLaterLayouts)
{
    CQBMasterFrm master;
    ASSERT_TRUE(master.Create(FALSE));
    master.SetSplitterPosition(100, TRUE);
    Settle();
    CQBSplitterWnd* splitter = master.GetSplitter();
    // Handle 1 lies between the two panes; a QSplitter keeps handle 0 hidden at its left edge.
    QSplitterHandle* bar = splitter->handle(1);
    ASSERT_NE(bar, nullptr);
    const QPointF start(bar->width() / 2.0, bar->height() / 2.0);
    const QPointF end = start + QPointF(60, 0);
    // Sends the events straight to the handle. They carry the global position too, because the
    // handle moves under the pointer during a drag and its local coordinates move with it.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, bar->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // A move names no button of its own; the left button appears only among those held, which is
    // what marks it as a drag.
    send(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    Settle();
    // The drag ends snapped to whole thumbnail columns: one column while no study is open (two
    // borders of 2 and a margin of 10 beside it).
    const int snapped = AppModality().m_thumbSize + 10 + 2 * 2 + 10;
    EXPECT_EQ(splitter->GetColumnWidth(), snapped);
    // The ideal width has to take the snapped value as well, or a later layout could return to the
    // 100 set before the drag.
    EXPECT_EQ(splitter->GetColumnIdealWidth(), snapped);
    // A later layout, as after a resize of the frame, keeps the dragged width.
    master.ShowNormalAt(RECT { 0, 0, 700, 500 });
    Settle();
    EXPECT_EQ(splitter->GetColumnWidth(), snapped);
}
