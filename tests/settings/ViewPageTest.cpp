// The View page over an open study: on a single screen the grid of virtual monitors, held to
// eight cells, reaches the frames on OK; with two monitors the grid is the monitors in use and the
// second monitor can be disabled and forced to colour, while the primary one cannot be disabled.
#include "PageTestSteps.h"
#include "ServedSheetFixture.h"

#include "app/AppDialogs.h"
#include "app/AppMonitors.h"
#include "app/AppSettings.h"
#include "frames/BarControls.h"
#include "settings/PropMonitors.h"

namespace
{

using namespace sheettest;

// Leaves opening the study to each test, because one of them has to set the number of monitors
// first.
class CViewPageTest : public CServedSheetTest
{
};

// The states of the "Primary monitor" and disable boxes for one monitor, in the order checked,
// enabled, checked, enabled. The tests fill it by position, so the order of the fields matters.
struct MonitorBoxes {
    bool primaryChecked, primaryEnabled, disableChecked, disableEnabled;
    // Lets the tests compare whole records, and vectors of them, in one expectation.
    bool operator==(const MonitorBoxes&) const = default;
};

// The boxes describe the monitor chosen in the list, so a caller picks the monitor before calling
// this.
MonitorBoxes LookAtMonitorBoxes(CPropCustomize& sheet)
{
    return { Checked(sheet, CPropMonitors::kPrimaryId), Enabled(sheet, CPropMonitors::kPrimaryId),
        Checked(sheet, CPropMonitors::kDisableId), Enabled(sheet, CPropMonitors::kDisableId) };
}

// The edit just left keeps its number as far as the range allows, and the other one gives way
// until columns times rows is at most eight.
TEST_F(CViewPageTest, OnOneScreenTheGridIsHeldToEightCellsAndSplitsTheScreenOnOk)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(AppMonitors().m_singleMonitor);
    struct Step {
        int edit;
        const char* typed;
        const char* columns;
        const char* rows;
        int beeps;
    };
    // The steps share one sheet, so each starts from the grid the last one left and their order
    // matters. From 4 x 2, typing 8 columns leaves 1 row; typing 5 rows then leaves 1 column, as 2
    // x 5 would be ten. The letter in "a5" is refused with a beep, while 0 is raised to 1 and 99
    // lowered to 8 in silence.
    const Step steps[] = { { CPropMonitors::kRowsId, "3", "1", "3", 0 },
        { CPropMonitors::kColumnsId, "4", "4", "2", 0 }, // 4 x 3 would be twelve
        { CPropMonitors::kColumnsId, "8", "8", "1", 0 },
        { CPropMonitors::kRowsId, "a5", "1", "5", 1 }, { CPropMonitors::kRowsId, "0", "1", "1", 0 },
        { CPropMonitors::kColumnsId, "99", "8", "1", 0 },
        { CPropMonitors::kColumnsId, "2", "2", "1", 0 } };
    std::vector<std::string> items;
    MonitorBoxes boxes {};
    bool gridEnabled = false;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "View");
        items = Items(sheet, CPropMonitors::kMonitorListId);
        boxes = LookAtMonitorBoxes(sheet);
        gridEnabled = Enabled(sheet, CPropMonitors::kColumnsId)
            && Enabled(sheet, CPropMonitors::kRowsSpinId);
        for (const Step& step : steps) {
            const int beeps = GetErrorBeepCount();
            TypeOver(sheet, step.edit, step.typed);
            // The grid is checked after the edit has been left, when the limits have been applied
            // to both numbers.
            Leave(sheet, step.edit);
            EXPECT_EQ(Text(sheet, CPropMonitors::kColumnsId), step.columns) << step.typed;
            EXPECT_EQ(Text(sheet, CPropMonitors::kRowsId), step.rows) << step.typed;
            EXPECT_EQ(GetErrorBeepCount() - beeps, step.beeps) << step.typed;
        }
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(items, std::vector<std::string> { "Monitor #1" });
    // The one screen is the primary monitor and both boxes are greyed: it can neither give up the
    // role nor be disabled.
    EXPECT_EQ(boxes, (MonitorBoxes { true, false, false, false }));
    EXPECT_TRUE(gridEnabled);
    EXPECT_EQ(AppMonitors().m_splitColumns, 2);
    EXPECT_EQ(AppMonitors().m_splitRows, 1);
    // The last step left 2 x 1, and the split screen now counts as two monitors.
    EXPECT_EQ(AppMonitors().m_monitorInfos.size(), 2u);
}

TEST_F(CViewPageTest, WithTwoMonitorsTheSecondIsDisabledAndForcedToColourButNotThePrimary)
{
    // Has to be set before the study is opened; the assertions after Open confirm that two
    // monitors came of it.
    AppMonitors().m_debugMonitors = 1;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(AppMonitors().m_monitorEntries.size(), 2u);
    ASSERT_FALSE(AppMonitors().m_singleMonitor);
    // Cleared so that a bit found afterwards comes from this sheet; TearDown brings the saved mask
    // back.
    AppSettings().m_forcedColorMonitors = 0;
    std::vector<std::string> items;
    std::string columns, rows;
    // Starts as true, since the test expects the grid to be greyed.
    bool gridEnabled = true;
    std::vector<MonitorBoxes> seen;
    m_dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        ShowTab(sheet, "View");
        items = Items(sheet, CPropMonitors::kMonitorListId);
        columns = Text(sheet, CPropMonitors::kColumnsId);
        rows = Text(sheet, CPropMonitors::kRowsId);
        gridEnabled = Enabled(sheet, CPropMonitors::kColumnsId);
        seen.push_back(LookAtMonitorBoxes(sheet));
        Choose(sheet, CPropMonitors::kMonitorListId, "Monitor #2");
        seen.push_back(LookAtMonitorBoxes(sheet));
        Tick(sheet, CPropMonitors::kDisableId);
        seen.push_back(LookAtMonitorBoxes(sheet));
        Tick(sheet, CPropMonitors::kDisableId);
        seen.push_back(LookAtMonitorBoxes(sheet));
        // The third click leaves the second monitor disabled, which is the state that OK passes
        // on.
        Tick(sheet, CPropMonitors::kDisableId);
        Choose(sheet, CPropMonitors::kColorModeId, "Color");
        Tick(sheet, CPropMonitors::kCollaborationOnTopId);
        Choose(sheet, CPropMonitors::kMonitorListId, "Monitor #1");
        seen.push_back(LookAtMonitorBoxes(sheet));
        // The colour mode belongs to the chosen monitor: the first still shows "Auto" after the
        // second was set to "Color", and going back to the second shows "Color" again.
        EXPECT_EQ(Text(sheet, CPropMonitors::kColorModeId), "Auto");
        Choose(sheet, CPropMonitors::kMonitorListId, "Monitor #2");
        EXPECT_EQ(Text(sheet, CPropMonitors::kColorModeId), "Color");
        Click(sheet, IDOK);
    }));
    RunCustomizeCommand();
    EXPECT_EQ(items, (std::vector<std::string> { "Monitor #1", "Monitor #2" }));
    EXPECT_EQ(columns, "2");
    EXPECT_EQ(rows, "1");
    EXPECT_FALSE(gridEnabled);
    // In order: the first monitor, the second, the second disabled, enabled again, and the first
    // once more. While the second is disabled its primary box is greyed, so a disabled monitor
    // cannot be given the role.
    const std::vector<MonitorBoxes> expected = { { true, false, false, false },
        { false, true, false, true }, { false, false, true, true }, { false, true, false, true },
        { true, false, false, false } };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(AppMonitors().m_monitorEntries[1]->m_disabled);
    EXPECT_FALSE(AppMonitors().m_monitorEntries[0]->m_disabled);
    // One bit for each monitor, counted from zero: the second is 1 << 1 = 2.
    EXPECT_EQ(AppSettings().m_forcedColorMonitors, 2u);
    ASSERT_NE(AppMonitors().m_monitorEntries[1]->m_pInfo, nullptr);
    // A disabled monitor keeps its entry and its info but has no main frame.
    EXPECT_EQ(AppMonitors().m_monitorEntries[1]->m_pInfo->m_pFrame, nullptr);
    // The grid passed back is the record's, not the monitors shown.
    EXPECT_EQ(AppMonitors().m_splitColumns, 1);
    EXPECT_EQ(AppMonitors().m_splitRows, 1);
}

// "Reset All" puts the bars, colour modes and panels back, keeps the disabled monitors and the
// primary one; the collaboration box is stored nowhere.
TEST(CViewPageResetTest, ResetAllGivesTheDefaultsButKeepsPrimaryAndDisabled)
{
    CScriptedDialogs dialogs;
    CCustomizeSettings record;
    // The record is filled with values that differ from the defaults, so a field the reset passes
    // over is caught.
    record.masterPosition = 1;
    record.masterEntry = 1;
    record.disabledMonitors = 4;
    record.greyscaleMonitors = 1;
    record.colorMonitors = 2;
    // Neither 255 nor 0, the two values a reset gives, so each bar must have been written.
    for (DWORD& mask : record.barMasks)
        mask = 0x5;
    record.reportDocked = TRUE;
    record.reportAudioBar = FALSE;
    record.layoutGridLayoutsBar = FALSE;
    record.fixedThumbStrip = FALSE;
    for (BOOL& onTop : record.cardOnTop)
        onTop = TRUE;
    // Four cells, so that entry 1, chosen above as the primary, exists in the list of monitors.
    record.splitColumns = 2;
    record.splitRows = 2;
    std::string shownMonitor;
    dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        shownMonitor = Text(sheet, CPropMonitors::kMonitorListId);
        Click(sheet, CPropCustomize::kResetAllId);
        // Ticked after the reset, so the default expectations below would fail if the box reached
        // any field they cover.
        Tick(sheet, CPropMonitors::kCollaborationOnTopId);
        Click(sheet, IDOK);
    }));
    // The monitors of a split screen are the grid's cells.
    const BOOL single = AppMonitors().m_singleMonitor;
    // Set for the time the sheet is built and run, then put back before the first ASSERT, which
    // could otherwise leave the test with the flag changed.
    AppMonitors().m_singleMonitor = TRUE;
    CPropCustomize sheet("Customize", &record, 0, 0x2);
    const int result = AppDialogs().DoModalDialog(&sheet);
    AppMonitors().m_singleMonitor = single;
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(shownMonitor, "Monitor #2");
    // These three survive the reset, while the two colour masks checked next go back to zero.
    EXPECT_EQ(record.masterPosition, 1);
    EXPECT_EQ(record.masterEntry, 1);
    EXPECT_EQ(record.disabledMonitors, 4u);
    EXPECT_EQ(record.greyscaleMonitors, 0u);
    EXPECT_EQ(record.colorMonitors, 0u);
    using R = CCustomizeSettings;
    // The reset divides the bars into two groups: these get all eight bits, and the three in the
    // next loop get none.
    for (int bar : { R::kTemplates, R::kLight, R::kAnnotation, R::kTileLayouts, R::kToolbox,
             R::kStandard, R::kOrientation, R::kStatus })
        EXPECT_EQ(record.barMasks[bar], 255u) << bar;
    for (int bar : { R::kGridLayouts, R::kLink, R::kCine })
        EXPECT_EQ(record.barMasks[bar], 0u) << bar;
    EXPECT_FALSE(record.reportDocked);
    EXPECT_TRUE(record.reportAudioBar);
    EXPECT_TRUE(record.layoutGridLayoutsBar);
    EXPECT_TRUE(record.fixedThumbStrip);
    // The default is not the same for all cards: the one at index 3 stays on top, although the
    // record had every card on top.
    const BOOL onTop[R::kCardCount] = { FALSE, FALSE, FALSE, TRUE, FALSE };
    for (int card = 0; card < R::kCardCount; ++card)
        EXPECT_EQ(record.cardOnTop[card], onTop[card]) << card;
    EXPECT_EQ(record.splitColumns, 1);
    EXPECT_EQ(record.splitRows, 1);
}

// Ticking "Primary monitor" on another monitor moves the role there; the box is then greyed, so
// the role cannot be taken away again.
TEST(CViewPagePrimaryTest, TickingPrimaryOnAnotherMonitorMovesTheRole)
{
    CScriptedDialogs dialogs;
    CCustomizeSettings record;
    // The role starts at the first monitor, so the move to the second shows up as a change from 0
    // to 1.
    record.masterEntry = 0;
    record.disabledMonitors = 0;
    MonitorBoxes after {};
    dialogs.AnswerDialog(DriveSheet([&](CPropCustomize& sheet) {
        Choose(sheet, CPropMonitors::kMonitorListId, "Monitor #2");
        Tick(sheet, CPropMonitors::kPrimaryId);
        // Read straight after the click: the primary box is now ticked and greyed, and the disable
        // box is greyed with it.
        after = LookAtMonitorBoxes(sheet);
        Click(sheet, IDOK);
    }));
    const BOOL single = AppMonitors().m_singleMonitor;
    const int count = AppMonitors().m_monitorCount;
    AppMonitors().m_singleMonitor = FALSE;
    // Makes the page list two monitors whatever the machine has. Both values are put back before
    // the ASSERT, so a failure cannot carry them into later tests.
    AppMonitors().m_monitorCount = 2;
    CPropCustomize sheet("Customize", &record, 0, 0x2);
    const int result = AppDialogs().DoModalDialog(&sheet);
    AppMonitors().m_singleMonitor = single;
    AppMonitors().m_monitorCount = count;
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(after, (MonitorBoxes { true, false, false, false }));
    EXPECT_EQ(record.masterEntry, 1);
    EXPECT_EQ(record.masterPosition, 0); // the monitor shown first goes back as it came
}

} // namespace
