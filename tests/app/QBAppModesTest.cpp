// Program modes and tools, the cursor hold, and the cursor texts of the status bars.
#include "annotations/CalibrationWindow.h"
#include "app/AppFrames.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppReports.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "frames/BarHolder.h"
#include "frames/QBMasterFrm.h"
#include "frames/ReportBar.h"
#include "support/MainFrameReportBars.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

class CQBAppModesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } },
            { RECT { 1024, 0, 2048, 768 }, RECT { 1024, 0, 2048, 728 } } };
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
        AppModes().SetCursorMode(0);
    }
    void TearDown() override
    {
        AppModes().SetCursorMode(0);
        AppViewer().m_showAnnotations = TRUE;
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }
    // The mode and the tool, as "m<mode>" or "t<tool>".
    static std::string State()
    {
        return AppModes().m_toolMode ? "t" + std::to_string(AppModes().m_toolMode)
                                     : "m" + std::to_string(AppFrames().m_cursorMode);
    }
};

} // namespace

TEST_F(CQBAppModesTest, StepsCycleThroughModesAndTheSelectTool)
{
    const std::vector<std::string> forwards
        = { "m1", "m2", "m3", "m6", "m5", "m4", "t1", "m0", "m1" };
    for (const std::string& expected : forwards) {
        AppFrames().StepCursorMode(1);
        EXPECT_EQ(State(), expected);
    }
    AppModes().SetCursorMode(0);
    const std::vector<std::string> backwards = { "t1", "m4", "m5", "m6", "m3", "m2", "m1", "m0" };
    for (const std::string& expected : backwards) {
        AppFrames().StepCursorMode(-1);
        EXPECT_EQ(State(), expected);
    }
    // Any other tool ends forwards in mode 0 and backwards in mode 4.
    AppModes().SelectAnnotationTool(3);
    AppFrames().StepCursorMode(1);
    EXPECT_EQ(State(), "m0");
    AppModes().SelectAnnotationTool(3);
    AppFrames().StepCursorMode(0);
    EXPECT_EQ(State(), "m4");
}

TEST_F(CQBAppModesTest, CalibrationToolStepsItsOwnSteps)
{
    AppModes().SelectAnnotationTool(12);
    ASSERT_EQ(AppModes().m_calibrationStep, 0);
    // No active image: the tool is chosen, its window stays closed, and without the window no
    // sub-mode is kept (the steps with the window: CCalibrationShortcutsTest). The mode steps
    // stay the tool's own.
    EXPECT_EQ(CImageCalibrationDialog::GetOpen(), nullptr);
    for (const int count : { 1, 1, -1, -1 }) {
        AppFrames().StepCursorMode(count);
        EXPECT_EQ(AppModes().m_toolMode, 12);
        EXPECT_EQ(AppModes().m_calibrationStep, 0) << count;
    }
}

// The tiles draw calibration rulers while the calibration tool is chosen, also with the rulers
// switched off.
TEST_F(CQBAppModesTest, TheCalibrationToolShowsTheRulers)
{
    const BOOL shown = AppViewer().m_showCalibrations;
    AppViewer().m_showCalibrations = FALSE;
    EXPECT_FALSE(AppViewer().IsViewLocked());
    AppModes().SelectAnnotationTool(12);
    EXPECT_TRUE(AppViewer().IsViewLocked());
    AppModes().SelectAnnotationTool(12);
    EXPECT_FALSE(AppViewer().IsViewLocked());
    AppViewer().m_showCalibrations = shown;
}

// What the report card tells of its current interpretation reaches every main frame's report bar.
TEST_F(CQBAppModesTest, TheReportCardsStateReachesEveryFramesReportBar)
{
    const std::vector<CReportCombo*> combos = MainFrameReportCombos();
    ASSERT_EQ(combos.size(), 2u);
    AppReports().SetReportBarsState(0, 1);
    for (CReportCombo* combo : combos) {
        EXPECT_EQ(combo->GetInterpretation(), 0);
        EXPECT_EQ(combo->GetFirstState(), 1);
        ASSERT_GE(combo->count(), 2);
        EXPECT_EQ(combo->currentIndex(), 0);
    }
    AppReports().SetReportBarsChoice(2);
    for (CReportCombo* combo : combos)
        EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(CQBAppModesTest, ToolsChosenTwiceEndAndStepAround)
{
    EXPECT_EQ(AppModes().SelectAnnotationTool(2), 2);
    AppFrames().m_cursorMode = 0;
    EXPECT_EQ(AppModes().SelectAnnotationTool(2), 0);
    EXPECT_EQ(AppModes().m_toolMode, 0);

    AppModes().SelectAnnotationTool(1);
    AppFrames().StepAnnotationTool(-1);
    EXPECT_EQ(AppModes().m_toolMode, 11);
    AppFrames().StepAnnotationTool(2);
    EXPECT_EQ(AppModes().m_toolMode, 2);
    // A whole cycle chooses the present tool again, which ends it.
    AppFrames().StepAnnotationTool(11);
    EXPECT_EQ(AppModes().m_toolMode, 0);
    AppFrames().StepAnnotationTool(1);
    EXPECT_EQ(AppModes().m_toolMode, 0);

    // With annotations hidden, a measuring tool shows them and every image is drawn again.
    AppViewer().m_showAnnotations = FALSE;
    const int redraws = AppSettings().m_redrawAllRequests;
    AppModes().SelectAnnotationTool(4);
    EXPECT_TRUE(AppViewer().m_showAnnotations);
    EXPECT_EQ(AppSettings().m_redrawAllRequests, redraws + 1);
    // A mode ends the tool.
    AppModes().SetCursorMode(2);
    EXPECT_EQ(State(), "m2");
}

TEST_F(CQBAppModesTest, AHeldCursorRefreshesOnceAtTheLastRelease)
{
    const int refreshes = AppModes().m_cursorRefreshes;
    AppModes().HoldCursor();
    AppModes().HoldCursor();
    AppFrames().RefreshCursor(1);
    AppFrames().RefreshCursor(1);
    AppModes().ReleaseCursor();
    EXPECT_EQ(AppModes().m_cursorRefreshes, refreshes);
    AppModes().ReleaseCursor();
    EXPECT_EQ(AppModes().m_cursorRefreshes, refreshes + 1);
    AppModes().ReleaseCursor(); // one release too many changes nothing
    EXPECT_EQ(AppModes().m_cursorRefreshes, refreshes + 1);
    AppFrames().RefreshCursor(1);
    EXPECT_EQ(AppModes().m_cursorRefreshes, refreshes + 2);
}

TEST_F(CQBAppModesTest, CursorTextsFillPaneOneOfEveryFrame)
{
    struct Case {
        const char* name;
        void (*show)();
        const char* text;
    } const cases[] = {
        { "position", [] { AppFrames().ShowCursorPosition(12, 345); }, "x:  12, y: 345" },
        { "level", [] { AppFrames().ShowCursorLevel(-12.34); }, "level:-12.3" },
        { "wait", [] { AppStudyDoc().ShowWaitCount(0); }, "                " },
    };
    for (const Case& c : cases) {
        c.show();
        for (int monitor = 0; monitor < 2; ++monitor) {
            CQBMainFrm* frame = AppMainFrames().GetMainFrame(monitor);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->GetPaneText(1), c.text) << c.name << " " << monitor;
        }
    }
}
