#include "app/AppDialogs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "data/DibSurface.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/SavedStudies.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program started on two injected screens, in a runtime and cache folder of its own.
class CQBAppStandbyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        root = fs::temp_directory_path() / ("qb-standby-" + std::to_string(getpid()));
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        AppLife().m_cacheFolder = (root / "cache").string();
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1600, 1200 }, RECT { 0, 0, 1600, 1160 } },
            { RECT { 1600, 0, 3200, 1200 }, RECT { 1600, 0, 3200, 1200 } } };
        AppMainFrames().m_testPrimaryScreen = 0;
        // A role text saved by an earlier start would place the master elsewhere.
        AppProfile().DeleteMachineValue("Special", "UsedMonitors");
    }
    void TearDown() override
    {
        AppLife().m_prefetchEnabled = FALSE;
        AppLife().m_ddeCommandRunning = FALSE;
        AppLife().m_exitRequested = FALSE;
        AppLife().m_studiesClosing = FALSE;
        AppLife().ExitInstance();
        AppLife().m_standbyState = FALSE;
        AppMainFrames().m_testScreens.clear();
        AppMonitors().m_usedMonitors.clear();
        AppProfile().DeleteMachineValue("Special", "UsedMonitors");
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        fs::remove_all(root);
    }
    static void Pump()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    fs::path root;
    // No test may sit in a real box (a failed open shows one).
    CScriptedDialogs script;
};

TEST_F(CQBAppStandbyTest, PrivateMessagesReachTheirHandlers)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    struct Case {
        UINT message;
        WPARAM wParam;
        std::function<bool()> handled;
    };
    const int tiles = AppLife().m_tileNotices;
    const std::size_t results = AppLife().m_requestResults.size();
    const Case cases[] = {
        { 0xA00A, 0, [&] { return AppLife().m_tileNotices == tiles + 1; } },
        { 0xA00F, 0, [&] { return AppLife().m_requestResults.back() == 0xA00F; } },
        { 0xA011, 2, [&] { return AppLife().m_requestResults.back() == 0xA011; } },
        { 0xA018, 0, [&] { return AppLife().m_requestResults.back() == 0xA018; } },
        // Nothing in this system sends these: they change nothing.
        { 0xA009, 0, [&] { return AppLife().m_requestResults.size() == results + 3; } },
        { 0xA019, 0, [&] { return AppLife().m_requestResults.size() == results + 3; } },
        { 0xA02B, 0, [&] { return AppLife().m_requestResults.size() == results + 3; } },
        { 0xA037, 0, [&] { return AppLife().m_requestResults.size() == results + 3; } },
    };
    for (const Case& c : cases) {
        CPrivateMessages::Post(AppLife().m_pStandbyWnd->Target(), c.message, c.wParam);
        Pump();
        EXPECT_TRUE(c.handled()) << std::hex << c.message;
    }
    // A locked-study key with no study open, and a descriptor text with no document to write
    // it: the texts are only freed.
    const std::size_t opened = AppLife().m_openedFiles.size();
    CPrivateMessages::PostOwned(
        AppLife().m_pStandbyWnd->Target(), 0xA036, 0, std::make_unique<std::string>("1.2.3"));
    CPrivateMessages::PostOwned(
        AppLife().m_pStandbyWnd->Target(), 0xA00C, 0, std::make_unique<std::string>("[Study]\n"));
    Pump();
    EXPECT_TRUE(AppLife().m_lockedStudies.empty());
    EXPECT_EQ(AppLife().m_openedFiles.size(), opened);
    EXPECT_FALSE(AppLife().m_fromDescriptorText);
}

TEST_F(CQBAppStandbyTest, RestoreFramesBringsMinimisedFramesBack)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    ASSERT_NE(slave, nullptr);
    AppMainFrames().m_pMasterFrame->showMinimized();
    slave->showMinimized();
    // Not while the program is busy.
    AppLife().m_busyCount = 1;
    CPrivateMessages::Post(AppLife().m_pStandbyWnd->Target(), WM_APP_RESTORE_FRAMES);
    Pump();
    EXPECT_TRUE(AppMainFrames().m_pMasterFrame->isMinimized());
    AppLife().m_busyCount = 0;
    CPrivateMessages::Post(AppLife().m_pStandbyWnd->Target(), WM_APP_RESTORE_FRAMES);
    Pump();
    EXPECT_FALSE(AppMainFrames().m_pMasterFrame->isMinimized());
    EXPECT_FALSE(slave->isMinimized());
}

TEST_F(CQBAppStandbyTest, SettingsAreSavedAtExitAndReadAtStart)
{
    AppProfile().WriteProfileHex("General", "PanelBgrCol", 0x203040);
    AppMainFrames().m_testPrimaryScreen = 1;
    ASSERT_TRUE(AppLife().StartUp({}));
    EXPECT_EQ(AppSettings().m_colors[CAppSettings::kPanelBgrCol], 0x203040u);
    // New surfaces are cleared to it.
    EXPECT_EQ(CDibSurface::GetPanelBackground(), 0x203040u);
    AppSettings().SetPanelBackground(0x0A0B0C);
    AppLife().ExitInstance();
    EXPECT_EQ(AppProfile().GetMachineString("Special", "UsedMonitors", ""), "SM");
    EXPECT_EQ(AppProfile().GetProfileInt("General", "PanelBgrCol", 0), 0x0A0B0C);
    EXPECT_EQ(AppProfile().GetProfileString("General", "Version", ""), CAppSettings::kVersionText);
    EXPECT_EQ(AppProfile().GetMachineInt("Special", "SplitMonitors", 0), 1);

    // The saved role text places the master on the next start; another version's text stays.
    AppMainFrames().m_testPrimaryScreen = 0;
    AppProfile().WriteProfileString("General", "Version", "4.2 (Build 01.1)");
    AppLocks().CreateLocks();
    CPrivateMessages::Open();
    ASSERT_TRUE(AppLife().StartUp({}));
    EXPECT_EQ(AppMonitors().GetMonitorInfo(0)->GetEntryIndex(), 1);
    AppLife().ExitInstance();
    EXPECT_EQ(AppProfile().GetProfileString("General", "Version", ""), "4.2 (Build 01.1)");
    AppProfile().DeleteMachineValue("Special", "UsedMonitors");
    AppProfile().DeleteProfileEntry("General", "Version");
    AppSettings().SetPanelBackground(0);
}

TEST_F(CQBAppStandbyTest, EnteringAndLeavingStandby)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    EXPECT_TRUE(AppLife().m_standbyState);
    EXPECT_FALSE(AppMainFrames().m_pMasterFrame->isVisible());
    EXPECT_FALSE(slave->isVisible());
    EXPECT_EQ(AppLife().m_pActivityTimer, nullptr);
    EXPECT_EQ(AppLife().m_pPrefetchTimer, nullptr); // the prefetch switch is off
    EXPECT_FALSE(AppMainFrames().m_hideFrames);

    // Left while a shell command runs: placed, but out of sight until the command shows them.
    AppLife().m_ddeCommandRunning = TRUE;
    ASSERT_TRUE(AppLife().SetStandbyMode(FALSE));
    EXPECT_FALSE(AppMainFrames().m_pMasterFrame->isVisible());
    EXPECT_NE(AppLife().m_pActivityTimer, nullptr);
    AppLife().m_ddeCommandRunning = FALSE;

    // With the switch on, standby runs the prefetch timer, and leaving it stops it.
    AppLife().m_prefetchEnabled = TRUE;
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    EXPECT_NE(AppLife().m_pPrefetchTimer, nullptr);
    ASSERT_TRUE(AppLife().SetStandbyMode(FALSE));
    EXPECT_EQ(AppLife().m_pPrefetchTimer, nullptr);
    EXPECT_TRUE(AppMainFrames().m_pMasterFrame->isVisible());
    EXPECT_TRUE(slave->isVisible());
}

// An exit that waits for standby while a saved study waits asks first: Yes keeps the program
// and restores the study (which leaves standby again); without saved studies nothing is asked.
TEST_F(CQBAppStandbyTest, AnExitWithAnInterruptedStudyOffersToRestoreIt)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    AppViewer().m_pSavedStudies = new CSavedStudies;
    AppViewer().m_pSavedStudies->AddName("interrupted.qbi");
    AppLife().m_exitRequested = TRUE;
    script.AnswerBox(IDYES);
    const std::size_t before = script.Boxes().size();
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    ASSERT_GE(script.Boxes().size(), before + 1);
    const CMessageBoxRequest& box = script.Boxes()[before];
    EXPECT_EQ(box.text, "You have an interrupted study.\nRestore it instead of exit?");
    EXPECT_EQ(box.caption, "Interrupt");
    EXPECT_EQ(box.flags & 0xF, static_cast<UINT>(MB_YESNO));
    EXPECT_FALSE(AppLife().m_exitRequested);
    EXPECT_FALSE(AppLife().m_standbyState);
    Pump();
    EXPECT_NE(AppMainFrames().m_pMasterFrame, nullptr);

    AppViewer().m_pSavedStudies->ClearList();
    const std::size_t asked = script.Boxes().size();
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    EXPECT_TRUE(AppLife().m_standbyState);
    EXPECT_EQ(script.Boxes().size(), asked);
}

// A shell command that cannot run while a study closes is kept, and runs once standby is
// reached.
TEST_F(CQBAppStandbyTest, AShellCommandKeptDuringACloseRunsInStandby)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    const std::string command = "[open(\"" + (root / "absent.qbs").string() + "\")]";
    ++AppStudyDoc().m_closingStudies;
    EXPECT_FALSE(AppLife().OnDDECommand(command.c_str()));
    --AppStudyDoc().m_closingStudies;
    EXPECT_EQ(AppLife().m_lastDdeCommand, command);
    ASSERT_TRUE(AppLife().SetStandbyMode(TRUE));
    // It ran: the command left standby for its study, and nothing is kept.
    EXPECT_TRUE(AppLife().m_lastDdeCommand.empty());
    EXPECT_FALSE(AppLife().m_standbyState);
}

TEST_F(CQBAppStandbyTest, BoxesLendEveryFrameToTheirOwnerAndGiveItBack)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    CQBMainFrm* master = AppMainFrames().m_pMasterFrame;
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    ASSERT_NE(master->windowHandle(), nullptr);
    ASSERT_NE(slave->windowHandle(), nullptr);
    master->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    master->show();
    QWindow* slaveOwnerBefore = slave->windowHandle()->transientParent();

    bool ownerOnTop = true;
    QWindow* slaveOwner = nullptr;
    int depth = 0;
    CDialogService::SetScripts(
        [&](const CMessageBoxRequest& request) {
            ownerOnTop = master->windowFlags() & Qt::WindowStaysOnTopHint;
            slaveOwner = slave->windowHandle()->transientParent();
            depth = AppDialogs().m_modalDepth;
            EXPECT_EQ(request.owner, master); // no owner named: the active frame
            EXPECT_TRUE(request.flags & MB_TOPMOST);
            return IDOK;
        },
        {});
    AppMainFrames().m_pActiveFrame = master; // the frame the user last worked in
    EXPECT_EQ(AppDialogs().MessageBox("Text"), IDOK);
    EXPECT_FALSE(ownerOnTop);
    EXPECT_EQ(slaveOwner, master->windowHandle());
    EXPECT_EQ(depth, 1);
    // Afterwards each window is as it was.
    EXPECT_TRUE(master->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(master->isVisible());
    EXPECT_EQ(slave->windowHandle()->transientParent(), slaveOwnerBefore);
    EXPECT_EQ(AppDialogs().m_modalDepth, 0);

    // Inside a dialog a box is a plain one and touches no window.
    ++AppDialogs().m_modalDepth;
    slaveOwner = nullptr;
    AppDialogs().MessageBox("Inner");
    EXPECT_TRUE(ownerOnTop);
    EXPECT_EQ(slaveOwner, slaveOwnerBefore);
    --AppDialogs().m_modalDepth;

    // A minimised owner comes back before its box.
    master->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    master->showMinimized();
    bool minimisedDuringBox = true;
    CDialogService::SetScripts(
        [&](const CMessageBoxRequest&) {
            minimisedDuringBox = master->isMinimized();
            return IDOK;
        },
        {});
    AppMainFrames().m_pActiveFrame = master;
    AppDialogs().MessageBox("Again");
    EXPECT_FALSE(minimisedDuringBox);
    // Default answers again for the rest of the test.
    CDialogService::SetScripts(
        [](const CMessageBoxRequest& r) { return CDialogService::DefaultButton(r.flags); },
        [](QDialog&) { return IDCANCEL; });
}

TEST_F(CQBAppStandbyTest, SessionEndLeavesTheRulerAndEndsEvenWhileACommandRuns)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    AppModes().m_toolMode = 12;
    AppLife().m_commandInProgress = TRUE;
    EXPECT_TRUE(AppLife().m_pStandbyWnd->OnQueryEndSession());
    EXPECT_EQ(AppModes().m_toolMode, 0);
    EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
    QTimer guard; // fails instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    AppLife().m_commandInProgress = FALSE;
    AppLife().m_forcedEnd = FALSE;
}

TEST_F(CQBAppStandbyTest, IdleTimeRunsWhenTheLoopWaits)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    const int before = AppLife().m_pluginIdleCalls;
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(AppLife().m_pluginIdleCalls, before);
    AppLife().ExitInstance();
    const int after = AppLife().m_pluginIdleCalls;
    QEventLoop again;
    QTimer::singleShot(30, &again, &QEventLoop::quit);
    again.exec();
    EXPECT_EQ(AppLife().m_pluginIdleCalls, after); // no idle work once the program has ended
}

} // namespace
