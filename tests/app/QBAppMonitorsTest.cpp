/*
 * Checks how injected screens and monitor settings become monitor records and main frames, and how
 * 256-entry palettes take in static colours. The monitor tests put rectangles and settings
 * straight into the application's shared objects, let CreateMainFrames build records and frames
 * from them, and read the result back through AppMonitors and AppMainFrames. Since those objects
 * outlive a test, the settings must stand before the frames are created, and the frames are closed
 * before the settings are reset. The palette tests need no frames: they compare palettes built
 * with and without static colours.
 */
#include "app/AppCards.h"
#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppResources.h"
#include "app/MonitorInfo.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <set>
#include <string>

namespace {

using Screens = std::vector<std::pair<RECT, RECT>>;

// Right and bottom lie just outside the rectangle, so neighbouring screens share a coordinate: one
// ends at 1600 and the next begins there.
RECT R(int l, int t, int r, int b)
{
    return RECT {l, t, r, b};
}

// Gives only true or false; where a failed check should print the numbers, the tests compare the
// texts of Str instead.
bool Same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Turns a rectangle into left, top, right, bottom, such as "0,600,1600,1200", so that a failed
// comparison shows both sides in full.
std::string Str(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

// Screens side by side, 1600 x 1200 each, the work area 40 pixels short at the bottom.
Screens Row(int count)
{
    Screens s;
    // Screen i runs from 1600 * i to 1600 * (i + 1): Row(2) gives 0 to 1600 and 1600 to 3200,
    // without a gap.
    for (int i = 0; i < count; ++i)
        s.emplace_back(R(1600 * i, 0, 1600 * (i + 1), 1200), R(1600 * i, 0, 1600 * (i + 1), 1160));
    return s;
}

// Builds the frames from injected screens and the monitor settings, without the rest of the
// start-up; the application is left as the other tests expect it.
class CQBAppMonitorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        // Runs last, so that the defaults hold whatever the calls above left in the settings.
        Reset();
    }
    void TearDown() override
    {
        AppMainFrames().CloseAllStudies();
        Reset();
        // Reset leaves the injected screens alone, so they are cleared here; otherwise a later
        // test would start with the screens of this one.
        AppMainFrames().m_testScreens.clear();
    }
    // Creating frames writes back into these settings: the role text is rewritten, the single and
    // split flags are set, and a narrow split lowers the least cell width. Without this step the
    // result of one run would be the input of the next.
    static void Reset()
    {
        AppMainFrames().m_testPrimaryScreen = 0;
        AppMonitors().m_usedMonitors.clear();
        AppMonitors().m_debugMonitors = 0;
        AppMonitors().m_splitColumns = 1;
        AppMonitors().m_splitRows = 1;
        AppMonitors().m_singleMonitor = FALSE;
        AppMonitors().m_splitMonitor = FALSE;
        AppMonitors().m_multiMonitor = TRUE;
        AppMonitors().m_minSplitWidth = 800;
        AppMonitors().m_minSplitHeight = 600;
    }
    // Settings that differ from the defaults must already stand in AppMonitors when this is
    // called. The primary is a position in the list of screens, counted from 0.
    static BOOL Create(const Screens& screens, int primary = 0)
    {
        AppMainFrames().m_testScreens = screens;
        AppMainFrames().m_testPrimaryScreen = primary;
        return AppMainFrames().CreateMainFrames(TRUE);
    }
    // The enumeration position of each record's monitor, in record order.
    static std::vector<int> RecordEntries()
    {
        // Record order and enumeration order differ once the master is not the first screen: with
        // two screens and the second as master this gives {1, 0}.
        std::vector<int> out;
        for (const auto& info : AppMonitors().m_monitorInfos)
            out.push_back(info->GetEntryIndex());
        return out;
    }
};

// The role text has one letter per monitor in enumeration order: M for master, S for slave, D for
// disabled. The records put the master first instead, so "SM" goes with the entries {1, 0}.
// Creation rewrites the text to the roles really given: a second M becomes S, an unknown letter
// becomes D, and an empty text is filled in from the primary.
TEST_F(CQBAppMonitorsTest, RolesFromTheRoleTextAndThePrimary)
{
    struct Case {
        const char* name;
        int screens;
        int primary;
        const char* roles;
        // Counted on top of the real screens: one screen with two copies makes three records.
        int debugCopies;
        std::vector<int> recordEntries; // enumeration position of each record, master first
        std::vector<bool> framed;       // per record
        const char* rolesAfter;
    };
    const Case cases[] = {
        {"primary enumerated second", 2, 1, "", 0, {1, 0}, {true, true}, "SM"},
        {"slave then master", 2, 0, "SM", 0, {1, 0}, {true, true}, "SM"},
        {"second disabled", 2, 0, "MD", 0, {0, 1}, {true, false}, "MD"},
        {"lower-case letters", 2, 0, "sm", 0, {1, 0}, {true, true}, "SM"},
        {"two masters asked", 2, 0, "MM", 0, {0, 1}, {true, true}, "MS"},
        {"unknown letter disables", 3, 0, "MSX", 0, {0, 1, 2}, {true, true, false}, "MSD"},
        {"test copies after the primary", 1, 0, "", 2, {0, 1, 2}, {true, true, true}, "MSS"},
        {"nine monitors keep eight", 9, 0, "", 0, {0, 1, 2, 3, 4, 5, 6, 7},
         {true, true, true, true, true, true, true, true}, "MSSSSSSS"},
        // No master letter would keep the program from starting: the primary takes it.
        {"no master letter", 2, 1, "SS", 0, {1, 0}, {true, true}, "SM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppMonitors().m_usedMonitors = c.roles;
        AppMonitors().m_debugMonitors = c.debugCopies;
        Screens screens = Row(c.screens);
        ASSERT_TRUE(Create(screens, c.primary));
        EXPECT_EQ(RecordEntries(), c.recordEntries);
        // A disabled monitor keeps its record but has no frame, so the records are counted here
        // and the frames are looked up one by one below.
        ASSERT_EQ(AppMonitors().m_monitorInfos.size(), c.framed.size());
        for (std::size_t i = 0; i < c.framed.size(); ++i)
            EXPECT_EQ(AppMainFrames().GetMainFrame(static_cast<int>(i)) != nullptr, c.framed[i])
                << i;
        EXPECT_EQ(AppMainFrames().GetMainFrame(0), AppMainFrames().m_pMasterFrame);
        EXPECT_EQ(AppMonitors().m_usedMonitors, c.rolesAfter);
        EXPECT_LE(AppMonitors().m_monitorEntries.size(), 8u);
        // Test copies count as monitors: one screen with two copies is no single monitor.
        EXPECT_EQ(AppMonitors().m_singleMonitor, c.screens == 1 && c.debugCopies == 0);
        // The fixture cleans up once per test, not once per case, so the loop does it itself, in
        // the same order: frames first, then settings.
        AppMainFrames().CloseAllStudies();
        Reset();
    }
}

// Indexes follow the records, not the places on the desktop: the right-hand screen is the primary
// and gets index 0, the left-hand one becomes index 1 with the slave frame.
TEST_F(CQBAppMonitorsTest, SlaveFramesStandOnTheirMonitors)
{
    ASSERT_TRUE(Create(Row(2), 1)); // the primary is the right-hand screen
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    ASSERT_NE(slave, nullptr);
    EXPECT_TRUE(Same(AppMonitors().GetMonitorInfo(0)->m_rcMonitor, R(1600, 0, 3200, 1200)));
    EXPECT_TRUE(Same(AppMonitors().GetMonitorInfo(1)->m_rcMonitor, R(0, 0, 1600, 1200)));
    EXPECT_EQ(slave->GetMonitorIndex(), 1);
    EXPECT_EQ(AppMainFrames().CountOpenFrames(), 2);
}

TEST_F(CQBAppMonitorsTest, SplittingOneMonitorIntoCells)
{
    // The work area is 20 short at the top and 40 at the bottom, so the cells show which of their
    // edges come from it and which from the split.
    AppMainFrames().m_testScreens = { { R(0, 0, 1600, 1200), R(0, 20, 1600, 1160) } };
    AppMonitors().m_splitColumns = 2;
    AppMonitors().m_splitRows = 2;
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 4u);
    EXPECT_TRUE(AppMonitors().m_splitMonitor);
    EXPECT_EQ(AppMonitors().m_monitorCount, 4);
    EXPECT_EQ(AppMainFrames().CountOpenFrames(), 4);
    struct Cell {
        RECT monitor;
        RECT work;
    };
    // Row by row; the outer cells take the work area's edges, the last column and row end at
    // the monitor's.
    const Cell cells[] = {
        {R(0, 0, 800, 600), R(0, 20, 800, 600)},
        {R(800, 0, 1600, 600), R(800, 20, 1600, 600)},
        {R(0, 600, 800, 1200), R(0, 600, 800, 1160)},
        {R(800, 600, 1600, 1200), R(800, 600, 1600, 1160)},
    };
    // Index i is row * 2 + column, so index 2 is the left cell of the second row.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(AppMonitors().GetMonitorInfo(i)->m_rcMonitor), Str(cells[i].monitor));
        EXPECT_EQ(Str(AppMonitors().GetMonitorInfo(i)->m_rcWork), Str(cells[i].work));
    }
    // Half of 1600 x 1200 is exactly the least cell size, so the limits stay as they were.
    EXPECT_EQ(AppMonitors().m_minSplitWidth, 800);
    EXPECT_EQ(AppMonitors().m_minSplitHeight, 600);

    // Fewer cells: the last records go with their frames.
    AppMonitors().SetMonitorSplit(1, 2);
    // The records that stay are given new rectangles: index 1 was the upper right cell and is now
    // the lower half in full width.
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 2u);
    EXPECT_EQ(AppMainFrames().CountOpenFrames(), 2);
    EXPECT_EQ(Str(AppMonitors().GetMonitorInfo(1)->m_rcMonitor), "0,600,1600,1200");
    EXPECT_EQ(AppMonitors().m_monitorEntries.size(), 2u);
}

// 1000 / 3 is 333 in whole numbers, so the cells start at 0, 333 and 666. The last one runs on to
// 1000 and is 334 wide, which leaves no strip of the monitor uncovered. The least width of 800
// gives way to the 333 of the split.
TEST_F(CQBAppMonitorsTest, UnevenSplitEndsAtTheMonitorEdges)
{
    AppMainFrames().m_testScreens = { { R(0, 0, 1000, 700), R(0, 0, 1000, 700) } };
    AppMonitors().m_splitColumns = 3;
    AppMonitors().m_splitRows = 1;
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 3u);
    EXPECT_EQ(Str(AppMonitors().GetMonitorInfo(0)->m_rcMonitor), "0,0,333,700");
    EXPECT_EQ(Str(AppMonitors().GetMonitorInfo(2)->m_rcMonitor), "666,0,1000,700");
    EXPECT_EQ(AppMonitors().m_minSplitWidth, 333);
}

TEST_F(CQBAppMonitorsTest, RemovingCellsStopsAtTheMaster)
{
    AppMainFrames().m_testScreens = { { R(0, 0, 1600, 1200), R(0, 0, 1600, 1200) } };
    AppMonitors().m_splitColumns = 2;
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 2u);
    // Must stand before the call, since the test reads the text and flags of the message box from
    // its list.
    CScriptedDialogs script;
    // FALSE does not mean that nothing happened: the slave cell is gone, and only the master's
    // record was refused, with an error box.
    EXPECT_FALSE(AppMonitors().RemoveVirtualMonitors(0));
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, "Cannot delete the master frame");
    EXPECT_TRUE(script.Boxes()[0].flags & MB_ICONERROR);
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 1u);
    EXPECT_EQ(AppMainFrames().GetMainFrame(0), AppMainFrames().m_pMasterFrame);
}

// With two real screens the request for 2 x 2 cells is ignored: the two records stay, and the
// split flag stays off.
TEST_F(CQBAppMonitorsTest, SplitIsOnlyForASingleMonitor)
{
    ASSERT_TRUE(Create(Row(2)));
    AppMonitors().SetMonitorSplit(2, 2);
    EXPECT_EQ(AppMonitors().m_monitorInfos.size(), 2u);
    EXPECT_FALSE(AppMonitors().m_splitMonitor);
}

TEST_F(CQBAppMonitorsTest, MovingTheMasterToAnotherMonitor)
{
    ASSERT_TRUE(Create(Row(3)));
    CQBMainFrm* master = AppMainFrames().m_pMasterFrame;
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(2);
    // The entry stands for the physical monitor, the index for the place in the record list. Both
    // entries are noted before the move, so that the checks can tell that the monitors changed
    // places while the frames kept their indexes.
    CMonitorEntry* first = AppMonitors().GetMonitorInfo(0)->m_pEntry;
    CMonitorEntry* third = AppMonitors().GetMonitorInfo(2)->m_pEntry;
    // Goes from record 0 to record 2. In Row(3) the third screen begins at 3200 and the first ends
    // at 1600, which are the limits used for the frame positions below.
    AppMainFrames().MoveMasterFrame(0, 2);
    // The third monitor's record heads the list; the frames keep their indexes.
    EXPECT_EQ(AppMonitors().GetMonitorInfo(0)->m_pEntry, third);
    EXPECT_EQ(AppMonitors().GetMonitorInfo(2)->m_pEntry, first);
    EXPECT_TRUE(third->m_master);
    EXPECT_FALSE(first->m_master);
    EXPECT_EQ(AppMainFrames().GetMainFrame(0), master);
    EXPECT_EQ(AppMainFrames().GetMainFrame(2), slave);
    EXPECT_EQ(slave->GetMonitorIndex(), 2);
    // Each frame stands where the other stood.
    EXPECT_GE(master->GetFrameRect().left, 3200);
    EXPECT_LT(slave->GetFrameRect().left, 1600);
    // A disabled monitor never takes the master.
    AppMonitors().GetMonitorInfo(1)->m_pEntry->m_disabled = TRUE;
    // Record 1 is still the middle monitor, as the first move exchanged only records 0 and 2.
    AppMainFrames().MoveMasterFrame(0, 1);
    EXPECT_EQ(AppMonitors().GetMonitorInfo(0)->m_pEntry, third);
}

TEST_F(CQBAppMonitorsTest, SelectionMarks)
{
    ASSERT_TRUE(Create(Row(4)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AppMonitors().GetMonitorMark(i), 1) << i; // marked when the frame opened
    // An index without a record reads as unmarked.
    EXPECT_EQ(AppMonitors().GetMonitorMark(7), 0);
    AppMonitors().SetAllMonitorMarks(0);
    struct Case {
        std::vector<int> marked;
        int index;
        BOOL contiguous;
    };
    const Case cases[] = {
        {{}, 0, FALSE},        // one alone is no run
        {{1}, 0, TRUE},        // the index counts as marked
        {{0, 1, 2}, 3, TRUE},
        {{0, 2}, 0, FALSE},    // a gap
        {{0}, 2, FALSE},
        {{1, 2, 3}, 1, TRUE},
    };
    // The run must have no gap between its lowest and highest mark, the index included: marks 0,
    // 1, 2 with index 3 give 0 to 3, while mark 0 with index 2 lacks monitor 1.
    for (const Case& c : cases) {
        // Marks last until they are changed, so those of the previous case would join this one.
        AppMonitors().SetAllMonitorMarks(0);
        for (int m : c.marked)
            AppMonitors().SetMonitorMark(m, 1);
        EXPECT_EQ(AppMonitors().AreMarkedMonitorsContiguous(c.index), c.contiguous)
            << "index " << c.index << " marked " << c.marked.size();
    }
    // A disabled monitor between two marked ones does not break the run.
    AppMonitors().SetAllMonitorMarks(0);
    AppMonitors().SetMonitorMark(0, 1);
    AppMonitors().SetMonitorMark(2, 1);
    AppMonitors().GetMonitorInfo(1)->m_pEntry->m_disabled = TRUE;
    EXPECT_TRUE(AppMonitors().AreMarkedMonitorsContiguous(0));
    // A monitor whose frame closes loses its mark.
    AppMainFrames().CloseMonitorFrame(AppMonitors().GetMonitorInfo(3), FALSE);
    // Set after the frame has closed: a monitor without a frame reads as unmarked even then.
    AppMonitors().SetMonitorMark(3, 1);
    EXPECT_EQ(AppMonitors().GetMonitorMark(3), 0);
}

TEST_F(CQBAppMonitorsTest, ClosingTheActiveSlaveMakesTheMasterActive)
{
    ASSERT_TRUE(Create(Row(2)));
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    // The slave has to be the active frame, or closing it would not show that the active role
    // passes to the master.
    AppMainFrames().SetActiveFrame(slave);
    EXPECT_TRUE(AppMainFrames().IsActiveFrameMonitor(1));
    EXPECT_FALSE(AppMainFrames().IsActiveFrameMonitor(0));
    // A dialog parented to the frame ends with it (and goes with the frame's window).
    auto* dialog = new QDialog(slave);
    // Differs from IDCANCEL and from Qt's own results 0 and 1, so a dialog that never finished can
    // be told apart.
    int ended = -1;
    QObject::connect(dialog, &QDialog::finished, [&ended](int result) { ended = result; });
    // The dialog is never shown, so it is entered by hand in the list that closing the frame works
    // through. The slave frame owns it; the pointer must not be used after the close.
    AppDialogs().m_openDialogs.push_back(dialog);
    AppMainFrames().CloseMonitorFrame(AppMonitors().GetMonitorInfo(1), FALSE);
    EXPECT_TRUE(AppDialogs().m_openDialogs.empty());
    EXPECT_EQ(ended, IDCANCEL);
    EXPECT_EQ(AppMainFrames().m_pActiveFrame, AppMainFrames().m_pMasterFrame);
    EXPECT_EQ(AppMainFrames().GetMainFrame(1), nullptr);
    EXPECT_EQ(AppMainFrames().m_openSlaveFrames, 0);
    // Opened again on request.
    EXPECT_TRUE(AppMainFrames().OpenMonitorFrameAt(1, TRUE, FALSE));
    EXPECT_NE(AppMainFrames().GetMainFrame(1), nullptr);
    EXPECT_FALSE(AppMainFrames().OpenMonitorFrameAt(0, TRUE, FALSE)); // never for the master
}

// A closed frame leaves the activation order: the window used before it comes first again, and
// no later removal tries to bring the closed monitor's frame forward.
TEST_F(CQBAppMonitorsTest, AClosedFrameLeavesTheActivationOrder)
{
    ASSERT_TRUE(Create(Row(3)));
    // Starts from an empty order, so that the digits checked below come from the three activations
    // that follow.
    AppDialogs().m_cardActivationOrder.clear();
    AppCards().ActivateMainFrame(AppMainFrames().GetMainFrame(0));
    AppCards().ActivateMainFrame(AppMainFrames().GetMainFrame(2));
    AppCards().ActivateMainFrame(AppMainFrames().GetMainFrame(1));
    // Each activation puts the digit of the frame's index in front: 0, then 2, then 1 gives "120".
    // Only the beginning is compared, whatever else may follow.
    ASSERT_EQ(AppDialogs().m_cardActivationOrder.substr(0, 3), "120");
    AppMainFrames().CloseMonitorFrame(AppMonitors().GetMonitorInfo(1), FALSE);
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.find('1'), std::string::npos)
        << AppDialogs().m_cardActivationOrder;
    // With 1 gone, the two others close up and keep their order.
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.substr(0, 2), "20");
    AppMainFrames().CloseMonitorFrame(AppMonitors().GetMonitorInfo(2), FALSE);
    EXPECT_EQ(AppDialogs().m_cardActivationOrder.substr(0, 1), "0");
}

TEST_F(CQBAppMonitorsTest, LookUpsByPointAndSize)
{
    Screens screens = {{R(0, 0, 2560, 2048), R(0, 0, 2560, 2008)},
                       {R(2560, 0, 4160, 1200), R(2560, 0, 4160, 1200)}};
    ASSERT_TRUE(Create(screens));
    EXPECT_TRUE(AppMonitors().IsLargeMonitor(0));
    EXPECT_FALSE(AppMonitors().IsLargeMonitor(1));
    // There is no sixth record; such an index counts as not large.
    EXPECT_FALSE(AppMonitors().IsLargeMonitor(5));
    // The right edge belongs to the next monitor: x = 2559 is on monitor 0, 2560 on monitor 1, and
    // 4160 is past the last one, which gives -1.
    const std::pair<POINT, int> points[] = {
        {{0, 0}, 0}, {{2559, 2047}, 0}, {{2560, 10}, 1}, {{4160, 10}, -1}, {{-1, 5}, -1}};
    for (const auto& [point, index] : points)
        EXPECT_EQ(AppMonitors().FindMonitorAtPoint(point), index) << point.x << "," << point.y;

    struct Case {
        RECT in;
        RECT out;
    };
    // The rectangle is moved into the work area and keeps its size. One that is 200 wide and ends
    // at 2700 moves left to 2560 - 200 = 2360; one that ends at 2050 moves up to the work area's
    // bottom at 2008. At 3100 wide it cannot fit, so it starts at 0 and sticks out on the right.
    const Case cases[] = {
        {R(100, 100, 300, 300), R(100, 100, 300, 300)},    // inside: unchanged
        {R(2500, 10, 2700, 110), R(2360, 10, 2560, 110)},  // over the right edge
        {R(-50, 1950, 150, 2050), R(0, 1908, 200, 2008)},  // left and bottom of the work area
        {R(-100, -10, 3000, 90), R(0, 0, 3100, 100)},      // wider: the left edge wins
    };
    for (const Case& c : cases) {
        // KeepRectOnMonitor changes its argument, so it gets a copy and the case stays intact for
        // the message.
        RECT r = c.in;
        AppMonitors().KeepRectOnMonitor(0, r);
        EXPECT_EQ(Str(r), Str(c.out)) << Str(c.in);
    }
}

TEST_F(CQBAppMonitorsTest, DefaultCardRectangles)
{
    // No master monitor: from 720 x 500, grown back to the least size.
    EXPECT_EQ(Str(AppMonitors().GetDefaultCardRect()), "100,130,820,630");
    // Comes after the first check, which needs the state without a master monitor. On the work
    // area of 1600 x 1160 the card keeps 100 free at each side and 130 above and below; the three
    // frame rectangles are 1240 x 800, each 80 further right and 50 further down than the one
    // before.
    ASSERT_TRUE(Create({{R(0, 0, 1600, 1200), R(0, 0, 1600, 1160)}}));
    EXPECT_EQ(Str(AppMonitors().GetDefaultCardRect()), "100,130,1500,1030");
    EXPECT_EQ(Str(AppMonitors().GetDefaultCardFrameRect()), "100,130,1340,930");
    EXPECT_EQ(Str(AppMonitors().GetDefaultReportFrameRect()), "180,180,1420,980");
    EXPECT_EQ(Str(AppMonitors().GetDefaultLayoutManagerRect()), "260,230,1500,1030");
}

// A split has at most eight cells, and the columns go first: 3 columns leave 8 / 3 = 2 rows, so 3
// x 4 is read as 3 x 2, six cells. A single column leaves room for 8 rows.
TEST_F(CQBAppMonitorsTest, MonitorSettingsAreBoundedOnReading)
{
    struct Case {
        int columns;
        int rows;
        int debugCopies;
        int columnsRead;
        int rowsRead;
        int debugRead;
    };
    const Case cases[] = {
        {3, 4, 0, 3, 2, 0},   // 12 cells: the rows become 8 / 3
        {9, 1, 0, 8, 1, 0},   // at most 8 columns
        {0, 0, -2, 1, 1, 0},  // at least one of each; no negative copies
        {2, 4, 1, 2, 4, 1},   // 8 cells are allowed
        {1, 9, 0, 1, 8, 0},
    };
    for (const Case& c : cases) {
        AppProfile().WriteMachineInt("Special", "SplitMonitors", c.columns);
        AppProfile().WriteMachineInt("Special", "SplitMonitorsV", c.rows);
        AppProfile().WriteMachineInt("Special", "DebugMonitors", c.debugCopies);
        AppProfile().WriteMachineString("Special", "UsedMonitors", "SM");
        AppMonitors().LoadMonitorSettings();
        EXPECT_EQ(AppMonitors().m_splitColumns, c.columnsRead) << c.columns << "x" << c.rows;
        EXPECT_EQ(AppMonitors().m_splitRows, c.rowsRead) << c.columns << "x" << c.rows;
        EXPECT_EQ(AppMonitors().m_debugMonitors, c.debugRead);
        EXPECT_EQ(AppMonitors().m_usedMonitors, "SM");
    }
    // Reset restores only the members of AppMonitors, not the stored values, so these are deleted
    // here; otherwise a later load would find the 1 x 9 split of the last case. The checks in the
    // loop do not end the test, so this runs even when one fails.
    for (const char* name : {"SplitMonitors", "SplitMonitorsV", "DebugMonitors", "UsedMonitors"})
        AppProfile().DeleteMachineValue("Special", name);
}

TEST_F(CQBAppMonitorsTest, CalibrationFlagsAndTheDisclaimer)
{
    ASSERT_TRUE(Create(Row(2)));
    // Both records start as declined, so that the reset has something to clear on each monitor.
    AppMonitors().GetMonitorInfo(0)->m_calibDeclined = TRUE;
    AppMonitors().GetMonitorInfo(1)->m_calibDeclined = TRUE;
    AppMonitors().SetCalibrationCheckPending();
    AppMonitors().ResetCalibrationDeclined();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(AppMonitors().GetMonitorInfo(i)->m_calibCheckPending) << i;
        EXPECT_FALSE(AppMonitors().GetMonitorInfo(i)->m_calibDeclined) << i;
    }
    // The answer outlives the run; without one the disclaimer counts as accepted.
    AppProfile().DeleteProfileEntry("General", "MonitorCalibDisclaimer");
    AppMonitors().LoadMonitorCalibDisclaimer();
    EXPECT_TRUE(AppMonitors().IsMonitorCalibDisclaimerAccepted());
    AppMonitors().SetMonitorCalibDisclaimer(FALSE);
    // The member is set against the stored answer, so the FALSE below can only come from the
    // profile.
    AppMonitors().m_calibDisclaimerAccepted = TRUE;
    AppMonitors().LoadMonitorCalibDisclaimer();
    EXPECT_FALSE(AppMonitors().IsMonitorCalibDisclaimerAccepted());
    AppProfile().DeleteProfileEntry("General", "MonitorCalibDisclaimer");
    // Loading without a stored answer puts the member back to accepted, which the fixture's Reset
    // does not do.
    AppMonitors().LoadMonitorCalibDisclaimer();
}

TEST(CQBAppPaletteStaticTest, StaticColoursTakeTheLastEntries)
{
    struct Case {
        const char* name;
        BOOL colour;
        std::vector<DWORD> statics;
    };
    // Twenty static colours leave 236 entries for the computed ones. As none equals a computed
    // colour, every entry they need must come from thinning out the others.
    std::vector<DWORD> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(0x01000000u | static_cast<DWORD>(i)); // equal to no computed colour
    std::vector<DWORD> systemLike = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                     0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0,
                                     0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                     0xFFFF00, 0xFFFFFF};
    // Only the last computed colour overflows: the thinning starts with no colour left to come.
    std::vector<DWORD> lastOnly = {0x000000, 0x01000001};
    const Case cases[] = {
        {"grey, twenty foreign", FALSE, twenty},
        {"colour, twenty foreign", TRUE, twenty},
        {"grey, system colours", FALSE, systemLike},
        {"colour, system colours", TRUE, systemLike},
        {"grey, one overflow at the end", FALSE, lastOnly},
        {"colour, one overflow at the end", TRUE, {0x020202, 0x01000001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The palette without static colours serves as the reference for the order and choice of
        // those that are kept.
        const std::vector<DWORD> computed = CAppResources::BuildPalette(c.colour);
        const std::vector<DWORD> palette = CAppResources::BuildPalette(c.colour, &c.statics);
        ASSERT_EQ(palette.size(), 256u);
        const std::size_t n = c.statics.size();
        // Static colours fill the palette from the end backwards: the first takes entry 255, a
        // twentieth entry 236.
        for (std::size_t s = 0; s < n; ++s)
            EXPECT_EQ(palette[255 - s], c.statics[s]) << s;
        // The rest: computed colours in their order, none equal to a static one, the last
        // computed colour last, and the free entries all used.
        const std::size_t free = 256 - n;
        // Each search starts just behind the last match. If one entry matched computed colour 5,
        // the next may match from 6 on, so a colour out of order is not found.
        std::size_t from = 0;
        for (std::size_t e = 0; e < free; ++e) {
            auto it = std::find(computed.begin() + static_cast<std::ptrdiff_t>(from),
                                computed.end(), palette[e]);
            // Has to end the test: without a match the next search would start beyond the end of
            // the vector.
            ASSERT_NE(it, computed.end()) << "entry " << e;
            from = static_cast<std::size_t>(it - computed.begin()) + 1;
            EXPECT_EQ(std::count(c.statics.begin(), c.statics.end(), palette[e]), 0) << e;
        }
        // Searches from the back for the last computed colour that is not also a static one. It is
        // dereferenced below, so at least one such colour must exist.
        auto lastKept = std::find_if(computed.rbegin(), computed.rend(), [&](DWORD v) {
            return std::count(c.statics.begin(), c.statics.end(), v) == 0;
        });
        EXPECT_EQ(palette[free - 1], *lastKept);
    }
    // The colour palette spares its first 32 entries (the grey ramps) while thinning.
    const std::vector<DWORD> thinned = CAppResources::BuildPalette(TRUE, &twenty);
    const std::vector<DWORD> computed = CAppResources::BuildPalette(TRUE);
    // With twenty foreign colours the thinning is at its heaviest here, yet these entries must
    // keep both colour and place.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(thinned[static_cast<std::size_t>(i)], computed[static_cast<std::size_t>(i)]) << i;
    // Without static colours nothing moves.
    std::vector<DWORD> none;
    // A pointer to an empty list must give the same palette as no pointer at all.
    EXPECT_EQ(CAppResources::BuildPalette(TRUE, &none), computed);
}

TEST(CQBAppPaletteStaticTest, MonitorPaletteFollowsItsDevice)
{
    // Declared before the record that points to it, so that it is destroyed after it. Left at its
    // defaults, an entry is no palette device and gets the colour palette without static colours.
    CMonitorEntry colourScreen;
    CMonitorInfo colourInfo(&colourScreen);
    EXPECT_EQ(colourInfo.EnsurePalette(), CAppResources::BuildPalette(TRUE));
    CMonitorEntry paletteScreen;
    // Both fields are set before the first EnsurePalette call, as that call builds the palette
    // which later calls return.
    paletteScreen.m_paletteDevice = TRUE;
    paletteScreen.m_staticColors = {0x123456};
    CMonitorInfo paletteInfo(&paletteScreen);
    const std::vector<DWORD>& grey = paletteInfo.EnsurePalette();
    // The single static colour takes the last entry, and the grey palette still begins with black.
    EXPECT_EQ(grey[255], 0x123456u);
    EXPECT_EQ(grey[0], 0x000000u);
    // Compares addresses, not contents: the second call must return the very same vector, so the
    // reference held above stays usable.
    EXPECT_EQ(&paletteInfo.EnsurePalette(), &grey); // built once
}

} // namespace
