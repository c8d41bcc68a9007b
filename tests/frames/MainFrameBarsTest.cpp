/*
 * Builds main frames for monitor 1 and checks their toolbars: which ones show, where they dock or
 * float, and what comes back from the profile. The fixture first lends two monitor areas, makes
 * monitor 1 the report monitor and empties the frames' profile sections. A test then creates its
 * own frame and drives it through bar holders, system commands or command messages. A saved
 * arrangement travels from one frame to the next through the profile, so the sections must stay
 * untouched between the saving frame and the reading one.
 */
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "support/MonitorAreas.h"

#include <optional>
#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QMenu>

#include <memory>
#include <string>

namespace
{

// Removes the frame's own section, its "-Summary" section and sixteen bar sections, so
// "SlaveFrame1" also loses "SlaveFrame1-Bar0" to "SlaveFrame1-Bar15". Anything left behind could
// pass for a saved layout in the next frame created.
void ClearFrameSections(const std::string& section)
{
    AppProfile().DeleteProfileSection(section.c_str());
    AppProfile().DeleteProfileSection((section + "-Summary").c_str());
    for (int i = 0; i < 16; ++i)
        AppProfile().DeleteProfileSection((section + "-Bar" + std::to_string(i)).c_str());
}

// Two monitor areas side by side; frames of monitor 1 are built in the tests.
class CQBMainFrmBars : public ::testing::Test
{
protected:
    // The old settings are read before the areas are lent and the report monitor is changed, so
    // TearDown can put back what held before the test.
    void SetUp() override
    {
        m_savedReportMonitor = AppFrames().m_reportMonitor;
        m_savedSplit = AppMonitors().m_splitMonitor;
        m_areas.emplace();
        AppFrames().m_reportMonitor = 1;
        ClearFrameSections("MasterFrame");
        ClearFrameSections("SlaveFrame1");
    }
    // Frames are locals of the test bodies and are gone by now, so whatever they wrote to the
    // profile is cleared here too. The settings are restored after the areas are released, which
    // gives the saved values the last word.
    void TearDown() override
    {
        m_areas.reset();
        AppFrames().m_reportMonitor = m_savedReportMonitor;
        AppMonitors().m_splitMonitor = m_savedSplit;
        ClearFrameSections("MasterFrame");
        ClearFrameSections("SlaveFrame1");
    }
    // Compares edge by edge without stopping, so one failure shows each edge that differs.
    static void ExpectRect(const RECT& got, const RECT& want)
    {
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    }

    // Optional so that SetUp and TearDown decide when the areas come and go, rather than the
    // fixture's own lifetime.
    std::optional<CInjectedMonitorAreas> m_areas;
    int m_savedReportMonitor = 0;
    BOOL m_savedSplit = FALSE;
};

} // namespace

// A stored TileBarAlign counts when FrameVer holds the frame's version: 1 gives horizontal under
// "400107", but the same 1 stays vertical under "330103" or with no version written.
TEST_F(CQBMainFrmBars, OrientationKeysCountOnlyUnderTheFrameVersion)
{
    struct Case {
        const char* frameVersion; // null: none written
        int stored;
        int want;
    };
    const Case cases[] = {
        { nullptr, 1, kBarVertical }, // no saved layout: the default
        { "330103", 1, kBarVertical }, // a card's version is not the frame's
        { "400107", 1, kBarHorizontal }, { "400107", 3, kBarFloating },
        { "400107", 0, kBarVertical }, // 0 keeps the default
        { "400107", 9, kBarVertical }, // not an orientation
    };
    for (const Case& c : cases) {
        // Each case starts from empty sections, so neither a version nor a bar entry of the case
        // before can decide its result.
        ClearFrameSections("SlaveFrame1");
        if (c.frameVersion)
            AppProfile().WriteProfileString("SlaveFrame1", "FrameVer", c.frameVersion);
        AppProfile().WriteProfileInt("SlaveFrame1", "TileBarAlign", c.stored);
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(TRUE));
        EXPECT_EQ(frame.GetBarOrientation(CQBMainFrm::kTileLayoutsBar), c.want)
            << (c.frameVersion ? c.frameVersion : "none") << " " << c.stored;
        // Frame and holder each report an orientation, and the two must agree.
        EXPECT_EQ(frame.GetBarHolder(CQBMainFrm::kTileLayoutsBar)->GetOrientation(), c.want);
    }
}

// With the sections empty the arrangement has to come from the frame's defaults, which the
// HasSavedLayout check pins down.
TEST_F(CQBMainFrmBars, DefaultArrangementShowsTheUsualBarsAndHidesTheRest)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    EXPECT_FALSE(frame.HasSavedLayout());
    for (int bar : { CQBMainFrm::kTemplatesBar, CQBMainFrm::kLightBar, CQBMainFrm::kAnnotationBar,
             CQBMainFrm::kTileLayoutsBar, CQBMainFrm::kToolboxBar, CQBMainFrm::kOrientationBar,
             CQBMainFrm::kStandardBar })
        EXPECT_TRUE(frame.IsBarShown(bar)) << CQBMainFrm::GetBarInfo(bar).title;
    for (int bar : { CQBMainFrm::kGridLayoutsBar, CQBMainFrm::kLinkBar, CQBMainFrm::kCineBar })
        EXPECT_FALSE(frame.IsBarShown(bar)) << CQBMainFrm::GetBarInfo(bar).title;
    // Window/Level sits beside Templates at the top, Toolbox below Tile Layouts at the left.
    EXPECT_EQ(frame.dockWidgetArea(frame.GetBarHolder(CQBMainFrm::kLightBar)->GetDock()),
        Qt::TopDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(frame.GetBarHolder(CQBMainFrm::kToolboxBar)->GetDock()),
        Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame.dockWidgetArea(frame.GetBarHolder(CQBMainFrm::kReportBar)->GetDock()),
        Qt::BottomDockWidgetArea);
    // Templates and Report dock only at the top or bottom.
    EXPECT_EQ(frame.GetBarHolder(CQBMainFrm::kTemplatesBar)->GetDock()->allowedAreas(),
        Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);

    CQBMainFrm hidden(1);
    // The same empty profile, but created with TRUE: the bars numbered below the report bar must
    // then start hidden.
    ASSERT_TRUE(hidden.Create(TRUE));
    for (int bar = 0; bar < CQBMainFrm::kReportBar; ++bar)
        EXPECT_FALSE(hidden.IsBarShown(bar)) << CQBMainFrm::GetBarInfo(bar).title;
}

// ShowReportBar shows the bar on whatever monitor the frame is; it is LoadBarLayout that hides it
// again when the report monitor is another one. With report monitor 0 the bar of frame 1 goes,
// with 1 it stays.
TEST_F(CQBMainFrmBars, ReportBarOnlyOnTheReportMonitor)
{
    AppFrames().m_reportMonitor = 0;
    CQBMainFrm other(1);
    ASSERT_TRUE(other.Create(FALSE));
    other.ShowReportBar(TRUE);
    // Without this check the later EXPECT_FALSE would also pass for a bar that had never been
    // shown.
    ASSERT_TRUE(other.IsReportBarShown());
    other.LoadBarLayout(FALSE);
    EXPECT_FALSE(other.IsReportBarShown());

    // The same frame is used again, so the report monitor has to be looked up at each load and not
    // remembered from Create.
    AppFrames().m_reportMonitor = 1;
    other.ShowReportBar(TRUE);
    other.LoadBarLayout(FALSE);
    EXPECT_TRUE(other.IsReportBarShown());
}

// Covers three kinds of bar: floating and shown, floating but already hidden, and docked. The
// first alone should go and come back.
TEST_F(CQBMainFrmBars, HidingAllBarsTouchesOnlyFloatingOnes)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CBarHolder* toolbox = frame.GetBarHolder(CQBMainFrm::kToolboxBar);
    CBarHolder* light = frame.GetBarHolder(CQBMainFrm::kLightBar);
    toolbox->FloatAt(RECT { 700, 50, 800, 150 });
    light->FloatAt(RECT { 700, 200, 800, 300 });
    // Hidden after being floated, so that it enters HideAllBars as a floating bar that is not
    // shown.
    light->Show(FALSE);
    ASSERT_TRUE(toolbox->IsFloating());

    frame.HideAllBars();
    EXPECT_FALSE(toolbox->IsShown());
    EXPECT_TRUE(frame.IsTemplatesBarShown()); // docked: untouched
    frame.HideAllBars(); // a second hide must not forget what was shown
    frame.RestoreHiddenBars();
    EXPECT_TRUE(toolbox->IsShown());
    EXPECT_FALSE(light->IsShown()); // it was hidden before
    EXPECT_TRUE(frame.IsTemplatesBarShown());
}

// The first frame is destroyed at the end of the inner block, before the second is built, so the
// arrangement can reach the second through the profile alone.
TEST_F(CQBMainFrmBars, SavedArrangementComesBackWithFloatingBarsOnOtherMonitors)
{
    RECT floating { 1500, 650, 1620, 760 }; // right of and below the primary screen
    RECT before;
    {
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(FALSE));
        frame.ShowNormalAt(RECT { 700, 50, 1200, 450 });
        frame.GetBarHolder(CQBMainFrm::kToolboxBar)->FloatAt(floating);
        // Read back from the holder instead of reusing the requested rectangle, so the test
        // doesn't depend on how FloatAt fits the bar to it.
        before = frame.GetBarHolder(CQBMainFrm::kToolboxBar)->GetBarRect();
        // Both bars are turned to the opposite of their default, so a second frame that fell back
        // to the defaults would fail the checks below.
        frame.ShowCineBar(TRUE);
        frame.ShowStandardBar(FALSE);
        ASSERT_TRUE(frame.SavePlacement());
        EXPECT_TRUE(frame.HasSavedLayout());
        EXPECT_EQ(AppProfile().GetProfileInt("SlaveFrame1", "MainBarAlign", 0), kBarFloating);
    }
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    EXPECT_TRUE(frame.HasSavedLayout());
    CBarHolder* toolbox = frame.GetBarHolder(CQBMainFrm::kToolboxBar);
    EXPECT_TRUE(toolbox->IsFloating());
    EXPECT_EQ(frame.GetBarOrientation(CQBMainFrm::kToolboxBar), kBarFloating);
    ExpectRect(toolbox->GetBarRect(), before);
    EXPECT_TRUE(frame.IsCineBarShown());
    EXPECT_FALSE(frame.IsStandardBarShown());
}

// After the restore the floating toolbox is hidden and the docked Templates bar stays. The frame
// comes back maximised over monitor 1's area, 640 to 1280 across and 0 to 480 down.
TEST_F(CQBMainFrmBars, RestoringAMinimisedFrameHidesItsFloatingBars)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CBarHolder* toolbox = frame.GetBarHolder(CQBMainFrm::kToolboxBar);
    toolbox->FloatAt(RECT { 700, 50, 800, 150 });
    ASSERT_TRUE(frame.OnSysCommand(SC_MINIMIZE)); // saves first
    EXPECT_TRUE(frame.HasSavedLayout());
    ASSERT_TRUE(frame.OnSysCommand(SC_RESTORE));
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_FALSE(toolbox->IsShown());
    EXPECT_TRUE(frame.IsTemplatesBarShown());
    EXPECT_EQ(frame.GetPlacement().showCmd, SW_SHOWMAXIMIZED_FRAME);
    ExpectRect(frame.GetFrameRect(), RECT { 640, 0, 1280, 480 });
}

// In split mode maximising sizes the frame to its monitor area but leaves the show command at
// normal, so that command can't tell a filled area from an ordinary window.
TEST_F(CQBMainFrmBars, SplitMonitorMaximiseFitsTheArea)
{
    AppMonitors().m_splitMonitor = TRUE;
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    frame.ShowNormalAt(RECT { 700, 50, 900, 200 });
    ASSERT_TRUE(frame.OnSysCommand(SC_MAXIMIZE));
    EXPECT_EQ(frame.GetPlacement().showCmd, SW_SHOWNORMAL_FRAME);
    ExpectRect(frame.GetFrameRect(), RECT { 640, 0, 1280, 480 });
    EXPECT_FALSE(frame.OnSysCommand(0xF060)); // not one of the frame's
}

// Whatever state the frame is in, it must end up not minimised and filling its area; split mode
// decides whether that is recorded as normal or maximised.
TEST_F(CQBMainFrmBars, PlacementOnExitIsNormalised)
{
    struct Case {
        BOOL split;
        BOOL minimise;
        UINT wantShow;
    };
    const Case cases[] = {
        { FALSE, TRUE, SW_SHOWMAXIMIZED_FRAME }, // minimised from maximised
        { TRUE, FALSE, SW_SHOWNORMAL_FRAME }, // maximised in split mode: the area as normal
        { FALSE, FALSE, SW_SHOWMAXIMIZED_FRAME },
    };
    for (const Case& c : cases) {
        AppMonitors().m_splitMonitor = c.split;
        ClearFrameSections("SlaveFrame1");
        CQBMainFrm frame(1);
        ASSERT_TRUE(frame.Create(FALSE));
        // The cases all begin maximised, so the minimised one has that state to return to.
        frame.SetPlacementFlags(SW_SHOWMAXIMIZED_FRAME);
        if (c.minimise)
            frame.OnSysCommand(SC_MINIMIZE);
        frame.SavePlacementOnExit();
        // The two flags are printed run together: "10" is split mode without minimising.
        EXPECT_EQ(frame.GetPlacement().showCmd, c.wantShow) << c.split << c.minimise;
        EXPECT_FALSE(frame.isMinimized());
        ExpectRect(frame.GetFrameRect(), RECT { 640, 0, 1280, 480 });
    }
}

// OnCmdMsg has two uses: given a CCmdUI it fills in the command's state, given null it runs the
// command. Its result tells whether the frame knows the command.
TEST_F(CQBMainFrmBars, BarCommandsToggleAndTheirUpdatesTick)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(FALSE));
    CCmdUI before(ID_VIEW_CINE_BAR);
    // Asking must not toggle: if it did, the run below would hide the bar again and the next check
    // would fail.
    ASSERT_TRUE(frame.OnCmdMsg(ID_VIEW_CINE_BAR, &before));
    EXPECT_TRUE(before.m_enabled);
    EXPECT_EQ(before.m_checked, 0);
    ASSERT_TRUE(frame.OnCmdMsg(ID_VIEW_CINE_BAR, nullptr));
    EXPECT_TRUE(frame.IsCineBarShown());
    CCmdUI after(ID_VIEW_CINE_BAR);
    frame.OnCmdMsg(ID_VIEW_CINE_BAR, &after);
    EXPECT_EQ(after.m_checked, 1);

    ASSERT_TRUE(frame.OnCmdMsg(ID_VIEW_STATUS_BAR, nullptr));
    EXPECT_FALSE(frame.IsStatusBarShown());
    CCmdUI status(ID_VIEW_STATUS_BAR);
    frame.OnCmdMsg(ID_VIEW_STATUS_BAR, &status);
    EXPECT_EQ(status.m_checked, 0);

    // The menu shows what the update handlers say.
    QAction* templates = frame.FindCommandAction(ID_VIEW_TEMPLATES_BAR);
    ASSERT_NE(templates, nullptr);
    frame.ShowTemplatesBar(FALSE);
    // The tick is read after UpdateMenu has asked the handlers. The cast needs the action's parent
    // to be its menu and gives null otherwise.
    frame.UpdateMenu(qobject_cast<QMenu*>(templates->parent()));
    EXPECT_FALSE(templates->isChecked());
    // Triggering the action takes the same route as a click in the menu, so the bar hidden above
    // is toggled back on.
    templates->trigger();
    EXPECT_TRUE(frame.IsTemplatesBarShown());

    AppFrames().m_rightButtonPending = TRUE;
    EXPECT_TRUE(frame.OnCmdMsg(ID_CONTEXT_CANCEL, nullptr));
    EXPECT_FALSE(AppFrames().m_rightButtonPending);
    EXPECT_FALSE(frame.OnCmdMsg(12345, nullptr)); // nobody's command
}

// The standby state is shared and not covered by the fixture, so the test keeps and restores it
// itself. Trying TRUE and then FALSE shows that Quit is enabled again afterwards.
TEST_F(CQBMainFrmBars, QuitIsGreyedInStandby)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(TRUE));
    BOOL saved = AppLife().m_standbyState;
    for (BOOL standby : { TRUE, FALSE }) {
        AppLife().m_standbyState = standby;
        QAction* quit = frame.FindCommandAction(ID_APP_QUIT);
        ASSERT_NE(quit, nullptr);
        frame.UpdateMenu(qobject_cast<QMenu*>(quit->parent()));
        EXPECT_EQ(quit->isEnabled(), !standby);
    }
    AppLife().m_standbyState = saved;
}

// Tool tips reach the report holder as well, while refreshes pass it by. A count of exactly 1 for
// the others also shows that neither Create nor SetToolTips counts as a refresh.
TEST_F(CQBMainFrmBars, HoldersHearRefreshesButTheReportHolderDoesNot)
{
    CQBMainFrm frame(1);
    ASSERT_TRUE(frame.Create(TRUE));
    frame.RefreshBarHolders(7);
    frame.SetToolTips(FALSE);
    for (int bar = 0; bar < CQBMainFrm::kBarCount; ++bar) {
        CBarHolder* holder = frame.GetBarHolder(bar);
        EXPECT_EQ(holder->GetRefreshCount(), bar == CQBMainFrm::kReportBar ? 0 : 1);
        EXPECT_FALSE(holder->GetToolTips());
    }
}
