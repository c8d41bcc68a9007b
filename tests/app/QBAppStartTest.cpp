/*
 * Starts and ends the whole application inside the test process and checks its steps through the
 * traces that StartUp and ExitInstance leave. AppLife(), AppLocks() and the other accessors give
 * state shared by the tests, so the fixture ends any earlier run, makes the locks again and opens
 * the message queue before and after each test. StartUp leaves its last work, such as opening a
 * given file, to the event loop, so a test pumps events before it looks at the results. A second
 * program or an installer is played by another thread that talks to the local service while this
 * thread keeps serving events. The tests at the end cover the command-line parser, the palettes
 * and the conversation list without starting the program.
 */
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppResources.h"
#include "app/AppViewer.h"
#include "app/DdeStopService.h"
#include "app/ImagePanelMaker.h"
#include "app/MonitorInfo.h"
#include "app/QBCommandLineInfo.h"
#include "app/QBWnd.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBMasterFrm.h"
#include "platform/DialogService.h"
#include "platform/LocalService.h"
#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"
#include "viewer/ImagePanelFactory.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dctk.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Each test gets its own runtime folder (the execute socket) and cache folder, and leaves the
// application as the other tests expect it: locks made, message queue open.
class CQBAppStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Another test may have left the program started.
        AppLife().ExitInstance();
        // ExitInstance frees the locks and ends the message queue, so both are made again after it
        // and not before.
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        // The process number in the name keeps test programs that run at the same time out of each
        // other's sockets and caches.
        root = fs::temp_directory_path() / ("qb-start-" + std::to_string(getpid()));
        fs::create_directories(root / "run");
        // A runtime folder is meant to be open to its owner alone. The folder and the variable
        // must be in place before StartUp, because the service creates its socket there.
        fs::permissions(root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        AppLife().m_cacheFolder = (root / "cache").string();
        AppMainFrames().m_testScreens.clear();
        // Tests compare the whole list of opened files, so names from an earlier test must not
        // remain.
        AppLife().m_openedFiles.clear();
        AppLife().m_exitRequested = FALSE;
        AppLife().m_studiesClosing = FALSE;
        AppLife().m_fromDescriptorText = FALSE;
    }
    void TearDown() override
    {
        // The program ends before anything else is reset, and the folder goes last, since the
        // service and the cache may use it until then.
        AppLife().ExitInstance();
        AppMainFrames().m_testScreens.clear();
        AppLife().m_exitRequested = FALSE;
        AppLife().m_studiesClosing = FALSE;
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        fs::remove_all(root);
    }
    static void Pump(int rounds = 20)
    {
        // One processEvents call handles what is pending, but a handler may post more. Several
        // rounds let such chains run out; the loop does not wait for timers that are due later.
        for (int i = 0; i < rounds; ++i)
            QCoreApplication::processEvents();
    }
    // A study file of the local form naming one small image beside it.
    std::string WriteFile(const std::string& name)
    {
        const std::string image = (root / (name + ".dcm")).string();
        DcmFileFormat file;
        DcmDataset* data = file.getDataset();
        data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        data->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.99.1.1");
        data->putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.99");
        data->putAndInsertString(DCM_SeriesInstanceUID, "1.2.826.0.1.99.1");
        data->putAndInsertString(DCM_Modality, "OT");
        // 4 rows by 4 columns with one 8-bit sample make the 16 bytes of the pixel array below.
        // The high bit is the number of stored bits less one, 7. These numbers must change
        // together.
        data->putAndInsertUint16(DCM_Rows, 4);
        data->putAndInsertUint16(DCM_Columns, 4);
        data->putAndInsertUint16(DCM_BitsAllocated, 8);
        data->putAndInsertUint16(DCM_BitsStored, 8);
        data->putAndInsertUint16(DCM_HighBit, 7);
        data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        data->putAndInsertUint16(DCM_PixelRepresentation, 0);
        data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
        const Uint8 pixels[16] = {};
        data->putAndInsertUint8Array(DCM_PixelData, pixels, 16);
        file.saveFile(image.c_str(), EXS_LittleEndianExplicit);
        std::string path = (root / name).string();
        // The lines with # form the head of the study file, and the last line names the image by
        // its absolute path. The stream is a temporary that closes at the end of the statement, so
        // the file is complete when the path is returned.
        std::ofstream(path) << "#FrameRequest: /cases/frame.jsp?f=\n#SessionID: S\n"
                               "#Compression: j2k\n#Host: file:///\nfile://"
                            << image << "\n";
        return path;
    }

    fs::path root;
    // No test may sit in a real box: a failed open shows one.
    CScriptedDialogs script;
};

TEST_F(CQBAppStartTest, StartsThroughEveryStepAndShutsDownInOrder)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    // The trace ends with "service" here because the "started" step runs from the event loop.
    // Comparing the whole list fixes the order as well as the presence of the steps.
    EXPECT_EQ(AppLife().m_startTrace,
        (Strings { "versions", "locks", "codecs", "settings", "commandline", "cache",
            "standbywindow", "timers", "document", "frames", "service" }));
    Pump();
    EXPECT_EQ(AppLife().m_startTrace.back(), "started");
    ASSERT_NE(AppMainFrames().m_pMasterFrame, nullptr);
    EXPECT_TRUE(AppMainFrames().m_pMasterFrame->isVisible());
    ASSERT_NE(AppDocument().m_pDocTemplate.get(), nullptr);
    EXPECT_NE(dynamic_cast<CImagePanelFactory*>(AppViewer().m_pPanelFactory.get()), nullptr);
    // Made with the frames, over the study document that exists then.
    ASSERT_NE(AppViewer().m_pImagePanelMaker.get(), nullptr);
    EXPECT_EQ(
        AppViewer().m_pImagePanelMaker->m_pDocument, AppDocument().m_pDocTemplate->GetDocument());
    EXPECT_FALSE(AppLife().m_pStandbyWnd->HasTrayIcon()); // never in standby right after start
    EXPECT_EQ(AppLife().m_hourlyRuns > 0, true); // the hourly task runs once at once

    AppLife().ExitInstance();
    // Workers stop before the tables, codecs and locks they use are freed.
    EXPECT_EQ(AppLife().m_exitTrace,
        (Strings { "service", "settings", "timers", "frames", "document", "messages", "cache",
            "windowluts", "codecs", "listlocks", "standbywindow", "classlocks" }));
    // The shared objects outlive the program, so their pointers must be null after the end; a
    // later start or a second ExitInstance then finds nothing left over.
    EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
    EXPECT_EQ(AppDocument().m_pDocTemplate.get(), nullptr);
    EXPECT_EQ(AppViewer().m_pPanelFactory.get(), nullptr);
    EXPECT_EQ(AppViewer().m_pImagePanelMaker.get(), nullptr);
    EXPECT_EQ(AppJobs().m_pCacheManager.get(), nullptr);
    EXPECT_EQ(AppJobs().m_pStartScheduler.get(), nullptr);
    EXPECT_EQ(AppLife().m_pStandbyWnd.get(), nullptr);
    EXPECT_EQ(AppLocks().m_pImageListMutex.get(), nullptr);
    EXPECT_EQ(AppLocks().m_pDspihtMutex.get(), nullptr);
    EXPECT_TRUE(AppMonitors().m_monitorInfos.empty());
}

TEST_F(CQBAppStartTest, SwitchesThatEndStartUpEarly)
{
    struct Case {
        Strings arguments;
        const char* lastStep;
    };
    // Each of these switches makes StartUp return FALSE before the standby window and the frames
    // exist. The second row shows that -UnregServer need not come first. Standby ends the start
    // here because no file is given; together with a study file the program starts.
    const Case cases[] = {
        {{"-UnregServer"}, "unregserver"},
        {{"x", "-UnregServer"}, "unregserver"},
        {{"/SETUP"}, "setup"},
        {{"-standby"}, "standby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastStep);
        EXPECT_FALSE(AppLife().StartUp(c.arguments));
        EXPECT_EQ(AppLife().m_startTrace.back(), c.lastStep);
        EXPECT_EQ(AppLife().m_pStandbyWnd.get(), nullptr);
        EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
        // Even a start that ended early is closed by ExitInstance, and the locks are made again
        // for the next round.
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
    }
}

TEST_F(CQBAppStartTest, UnregServerMustStandAlone)
{
    // The switch counts only as a whole word and in this exact case. In the last check the first
    // hit is the longer word "-UnregServerX", so the search has to go on behind it instead of
    // giving up.
    EXPECT_TRUE(CAppLife::HasUnregServer("-UnregServer"));
    EXPECT_TRUE(CAppLife::HasUnregServer("a -UnregServer b"));
    EXPECT_FALSE(CAppLife::HasUnregServer("-UnregServerX"));
    EXPECT_FALSE(CAppLife::HasUnregServer("-unregserver"));
    EXPECT_TRUE(CAppLife::HasUnregServer("-UnregServerX -UnregServer"));
}

TEST_F(CQBAppStartTest, FinalClearEmptiesTheCacheAndShowsNoWindow)
{
    fs::create_directories(root / "cache" / "study");
    std::ofstream(root / "cache" / "study" / "frame.bin") << "pixels";
    // Other tests may have left widgets behind, so the windows are noted beforehand. Afterwards a
    // visible window is accepted only if it was among them.
    const QWidgetList before = QApplication::topLevelWidgets();
    EXPECT_FALSE(AppLife().StartUp({ "-FinalClear" }));
    EXPECT_EQ(AppLife().m_startTrace.back(), "finalclear");
    EXPECT_FALSE(fs::exists(root / "cache" / "study" / "frame.bin"));
    EXPECT_EQ(AppLife().m_pStandbyWnd.get(), nullptr);
    EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(!w->isVisible() || before.contains(w));
}

TEST_F(CQBAppStartTest, TwoScreensGetTwoFramesMasterFirst)
{
    // Each screen is a pair: its full area and its work area. The first work area is 40 lower in
    // height (1160 of 1200), the second is the full screen, and the screens meet at x = 1600,
    // which the position checks below use as the border.
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1600, 1200 }, RECT { 0, 0, 1600, 1160 } },
        { RECT { 1600, 0, 3200, 1200 }, RECT { 1600, 0, 3200, 1200 } } };
    ASSERT_TRUE(AppLife().StartUp({}));
    ASSERT_EQ(AppMonitors().m_monitorInfos.size(), 2u);
    EXPECT_EQ(AppMainFrames().CountOpenFrames(), 2);
    EXPECT_EQ(AppMainFrames().GetMainFrame(0), AppMainFrames().m_pMasterFrame);
    CQBMainFrm* slave = AppMainFrames().GetMainFrame(1);
    ASSERT_NE(slave, nullptr);
    EXPECT_NE(slave, AppMainFrames().m_pMasterFrame);
    EXPECT_EQ(slave->GetMonitorIndex(), 1);
    EXPECT_GE(slave->geometry().left(), 1600);
    EXPECT_LT(AppMainFrames().m_pMasterFrame->geometry().left(), 1600);
}

TEST_F(CQBAppStartTest, SecondStartHandsItsFileToTheRunningProgramOnce)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    std::string study = WriteFile("study.qbs");
    // What a second start does before it would build anything of its own.
    auto second = std::async(std::launch::async, [&] {
        return CLocalService::Execute(CAppLife::kServiceName, "system",
            { "[open(\"" + study + "\")]", "[open(\"/no/such.qbs\")]" });
    });
    while (second.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(second.get(), 1); // the missing file is answered with its failure
    // The list holds the study once and not the missing file: a name is kept when its file was
    // opened, not when it was asked for.
    EXPECT_EQ(AppLife().m_openedFiles, Strings { study });
    // A file someone else named is never deleted.
    EXPECT_TRUE(fs::exists(study));
}

TEST_F(CQBAppStartTest, ASecondStartWaitsForARunningProgramThatIsBusyAndHandsItItsFile)
{
    const std::string study = WriteFile("late.qbs");
    // The promise holds StartUp back until the other service listens. Otherwise StartUp could find
    // no running program and start as the first one.
    std::promise<bool> listening;
    std::vector<std::string> heard;
    // Sockets want a thread of the toolkit's own.
    std::unique_ptr<QThread> running(QThread::create([&] {
        CLocalService service;
        service.AddTopic("system", [&](const std::string& command) {
            heard.push_back(command);
            return true;
        }, {});
        // The service takes the application's own name, so StartUp finds it as if it were the
        // running program. The result is passed on before the early return, so that the test does
        // not wait forever when listening fails.
        const bool listens = service.Listen(CAppLife::kServiceName);
        listening.set_value(listens);
        if (!listens)
            return;
        // Busy for seconds (a study loading on a loaded machine): the socket takes the
        // connection, nothing answers yet.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        // The time limit ends the thread even if no command arrives, so a failure shows as a wrong
        // list and not as a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (heard.empty() && std::chrono::steady_clock::now() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The answer leaves before the socket closes.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }));
    running->start();
    ASSERT_TRUE(listening.get_future().get());
    const BOOL started = AppLife().StartUp({ study });
    // The thread must have ended before heard is read, since the vector has no lock, and before
    // the QThread object is destroyed.
    running->wait();
    // No second program beside the first: the study goes to the one running.
    EXPECT_FALSE(started);
    EXPECT_NE(std::find(AppLife().m_startTrace.begin(), AppLife().m_startTrace.end(), "handed"),
        AppLife().m_startTrace.end());
    EXPECT_EQ(heard, Strings {"[open(\"" + study + "\")]"});
}

TEST_F(CQBAppStartTest, CommandLineFileIsOpenedAfterStartUp)
{
    std::string study = WriteFile("given.qbs");
    // The -dlldebug switch takes the names that follow it up to the next switch. Here -standby
    // ends that list; without it the study would be taken for a second plug-in.
    ASSERT_TRUE(AppLife().StartUp({ "-dlldebug", "plugin.so", "-standby", study }));
    EXPECT_TRUE(AppLife().m_openedFiles.empty());
    Pump();
    // Opened once, after start-up; the plug-in name is not taken for the study.
    EXPECT_EQ(AppLife().m_openedFiles, Strings { study });
    EXPECT_EQ(AppLife().m_debugPlugins, Strings { "plugin.so" });
}

TEST_F(CQBAppStartTest, TrayExitEndsTheProgramThroughExitInstance)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    Pump();
    QMenu* menu = AppLife().m_pStandbyWnd->BuildTrayMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), "E&xit");
    EXPECT_EQ(menu->defaultAction()->text(), "&Standby");
    // The exit goes through the event loop, so the action can be triggered before exec() runs; a
    // direct quit at this point would be lost.
    menu->actions()[1]->trigger();
    QTimer guard; // fails instead of hanging, and is gone before any later loop runs
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    // The result 0 means that the program ended the loop itself; the guard would give 99 after
    // five seconds.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(AppLife().m_exitRequested);
    EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
    // The frames are gone once the loop has ended, but the rest is freed by ExitInstance, which is
    // called here as it would be after the main loop.
    AppLife().ExitInstance();
    EXPECT_EQ(AppLife().m_exitTrace.back(), "classlocks");
}

TEST_F(CQBAppStartTest, InstallerStopEndsTheProgramUnlessTheRulerRunsInStandby)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    auto stop = [] {
        auto client = std::async(std::launch::async,
            [] { return CLocalService::Execute(CAppLife::kServiceName, "setupstop", {}); });
        // The client waits for the service, so this thread serves events until the answer is
        // there. The further rounds let work that the stop left for the event loop finish before
        // the caller looks at the state.
        while (client.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QCoreApplication::processEvents();
        Pump(50);
        return client.get();
    };
    EXPECT_TRUE(AppLife().m_ddeStopService.IsRegistered());
    EXPECT_FALSE(AppLife().m_ddeStopService.IsStopRequested());
    EXPECT_EQ(AppLife().m_pDdeConversations, nullptr); // the program opens none
    // Standby mode in effect with the ruler tool: refused, the program stays.
    AppLife().m_standbyMode = TRUE;
    AppModes().m_toolMode = 12;
    // The refusal does not show in the answer, which is 0 here and also when the program ends
    // below. The stop request and the forced end are recorded, while the frame stays and no exit
    // is requested.
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(AppLife().m_ddeStopService.IsStopRequested());
    EXPECT_TRUE(AppLife().m_forcedEnd);
    EXPECT_NE(AppMainFrames().m_pMasterFrame, nullptr);
    EXPECT_FALSE(AppLife().m_exitRequested);

    // Without standby the forced end leaves the tool, closes everything and ends the loop.
    AppLife().m_standbyMode = FALSE;
    // The lambda above pumps events without a main loop, but this time the program has to end a
    // real one. So the client is started on its own and exec() serves it.
    auto client = std::async(std::launch::async,
        [] { return CLocalService::Execute(CAppLife::kServiceName, "setupstop", {}); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(client.get(), 0);
    EXPECT_EQ(AppModes().m_toolMode, 0);
    EXPECT_EQ(AppMainFrames().m_pMasterFrame, nullptr);
    // The fixture does not reset this flag, so the test does it itself.
    AppLife().m_forcedEnd = FALSE;
}

TEST_F(CQBAppStartTest, TrayExitIsRefusedWithTheRulerToolOrACommandRunning)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    // The two causes are tested apart: the first round has tool 12 and no command, the second a
    // command and no tool. Each one alone must stop the exit.
    for (int variant = 0; variant < 2; ++variant) {
        AppModes().m_toolMode = variant == 0 ? 12 : 0;
        AppLife().m_commandInProgress = variant == 1;
        EXPECT_FALSE(CQBWnd::CanClose());
        EXPECT_FALSE(AppLife().TrayExit());
        EXPECT_FALSE(AppLife().m_exitRequested);
    }
    AppModes().m_toolMode = 0;
    AppLife().m_commandInProgress = FALSE;
}

// After start-up the GUI thread's lock wait serves a worker that holds the lock and sends to
// it; what the worker posted meanwhile waits for the event loop.
TEST_F(CQBAppStartTest, WorkerSendDuringLockWaitIsHandledBeforeTheLockIsTaken)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    std::atomic<bool> sent {false};
    std::atomic<bool> posted {false};
    // One handler serves both messages and tells them apart by number: 0x77 is the one sent, 0x78
    // the one posted. The flags are atomic because two threads are at work here.
    CMessageReceiver receiver([&](CPrivateMessage& m) -> LRESULT {
        (m.message == WM_APP + 0x77 ? sent : posted) = true;
        return 0;
    });
    std::promise<void> locked;
    std::thread worker([&] {
        CSingleLock lock(AppLocks().m_pImageListMutex);
        lock.Lock();
        // The GUI thread goes on only once the worker owns the lock, so WaitForLock really has to
        // wait.
        locked.set_value();
        CPrivateMessages::Post(receiver.Target(), WM_APP + 0x78);
        // Holds the lock until the GUI thread has handled the send.
        CPrivateMessages::Send(receiver.Target(), WM_APP + 0x77);
        // The lock is held a little longer after the send, so WaitForLock must go on waiting once
        // it has served a message.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.Unlock();
    });
    locked.get_future().wait();
    CSingleLock lock(AppLocks().m_pImageListMutex);
    EXPECT_TRUE(AppLocks().WaitForLock(&lock));
    // Both flags are copied before any event loop runs, because the posted message may be handled
    // from then on.
    const bool sentBeforeLock = sent;
    const bool postedBeforeLock = posted;
    lock.Unlock();
    worker.join();
    EXPECT_TRUE(sentBeforeLock);
    EXPECT_FALSE(postedBeforeLock);
    // The posted message gets at least 500 rounds of about one millisecond to arrive, so a lost
    // one fails the test instead of hanging it.
    for (int i = 0; i < 500 && !posted; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(posted);
}

TEST(CQBCommandLineInfoTest, OwnSwitchesAndTheFrameworkParse)
{
    Strings line {"-dlldebug", "a.so", "b.so", "/STANDBY", "study.qbs"};
    CQBCommandLineInfo own;
    // With the program's own switches, the plug-in list takes a.so and b.so and stops at /STANDBY,
    // which is accepted in capitals. The next plain word is the file, and having a file selects
    // FileOpen.
    own.Parse(line);
    EXPECT_EQ(own.m_debugPluginNames, (Strings {"a.so", "b.so"}));
    EXPECT_TRUE(own.m_standby);
    EXPECT_EQ(own.m_fileName, "study.qbs");
    EXPECT_EQ(own.m_shellCommand, CQBCommandLineInfo::FileOpen);

    CQBCommandLineInfo framework;
    // FALSE leaves the program's own switches out. The first plain word, a.so, then becomes the
    // file, and the later ones do not replace it.
    framework.Parse(line, FALSE);
    EXPECT_EQ(framework.m_fileName, "a.so");
    EXPECT_FALSE(framework.m_standby);

    for (const char* s : {"-setup", "/Setup", "-SETUP"}) {
        CQBCommandLineInfo info;
        info.Parse({s});
        EXPECT_TRUE(info.m_setup) << s;
        // With no file on the line the command stays FileNew.
        EXPECT_EQ(info.m_shellCommand, CQBCommandLineInfo::FileNew);
    }
    // An absolute path is a file, not a switch.
    CQBCommandLineInfo path;
    // Both words begin with a slash, so that sign alone cannot decide what is a switch.
    path.Parse({"/tmp/study.qbs", "/standby"});
    EXPECT_EQ(path.m_fileName, "/tmp/study.qbs");
    EXPECT_TRUE(path.m_standby);

    CQBCommandLineInfo dde;
    dde.Parse({"/dde"});
    EXPECT_EQ(dde.m_shellCommand, CQBCommandLineInfo::FileDDE);
}

TEST_F(CQBAppStartTest, ShellCommandsAnswerTheirRealResult)
{
    std::string study = WriteFile("s.qbs");
    struct Case {
        std::string command;
        BOOL result;
    };
    // A command needs its name and quoted, closed arguments, and the file must really open: a
    // well-formed command for a missing file is FALSE too. Printing to a named printer needs four
    // arguments, so the row with three fails.
    const Case cases[] = {
        {"[open(\"" + study + "\")]", TRUE},
        {"[open(" + study + ")]", FALSE},             // not in quotes
        {"[open(\"" + study, FALSE},                   // no closing quote
        {"[open(\"/missing.qbs\")]", FALSE},          // opened nothing
        {"[print(\"" + study + "\")]", TRUE},
        {"[printto(\"" + study + "\",\"P\",\"drv\",\"port\")]", TRUE},
        {"[printto(\"" + study + "\",\"P\",\"drv\")]", FALSE}, // no port
        {"[close()]", FALSE},
    };
    ASSERT_TRUE(AppLife().StartUp({}));
    for (const Case& c : cases) {
        EXPECT_EQ(AppLife().ParseDdeCommand(c.command.c_str()), c.result) << c.command;
    }
}

TEST_F(CQBAppStartTest, DdeCommandWhileAnotherRunsIsDroppedAndOwnFilesAreDeleted)
{
    ASSERT_TRUE(AppLife().StartUp({}));
    std::string study = WriteFile("s.qbs");
    std::string command = "[open(\"" + study + "\")]";
    // The flag stands for a command that is still running. The new one gets FALSE and opens
    // nothing, although the file exists.
    AppLife().m_commandInProgress = TRUE;
    EXPECT_FALSE(AppLife().OnDDECommand(command.c_str()));
    EXPECT_TRUE(AppLife().m_openedFiles.empty());
    AppLife().m_commandInProgress = FALSE;

    EXPECT_TRUE(AppLife().OnDDECommand(command.c_str()));
    EXPECT_TRUE(fs::exists(study));
    // A descriptor the program wrote itself is removed once opened.
    AppLife().m_fromDescriptorText = TRUE;
    EXPECT_TRUE(AppLife().OnDDECommand(command.c_str()));
    EXPECT_FALSE(fs::exists(study));
    EXPECT_FALSE(AppLife().m_commandInProgress);
}

TEST_F(CQBAppStartTest, MessageBoxesAreAnsweredByScriptAndTopmost)
{
    // A script of the test's own, in place of the fixture's, starts with an empty list of boxes,
    // so the counts below are exact.
    CScriptedDialogs script;
    script.AnswerBox(IDNO);
    EXPECT_EQ(AppDialogs().MessageBox("Restore?", "Interrupt", MB_YESNO), IDNO);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_TRUE(script.Boxes()[0].flags & MB_TOPMOST);
    EXPECT_EQ(script.Boxes()[0].caption, "Interrupt");
    EXPECT_FALSE(AppDialogs().m_messageBoxPending);
    EXPECT_EQ(AppDialogs().m_modalDepth, 0);

    // A library too old names both versions.
    EXPECT_FALSE(AppLife().CheckFileVersion("riched20.dll", 999, 0, 0, 0));
    ASSERT_EQ(script.Boxes().size(), 2u);
    EXPECT_NE(script.Boxes()[1].text.find("riched20.dll old version\nv "), std::string::npos);
    EXPECT_NE(script.Boxes()[1].text.find("\nv 999.0.0.0 needed"), std::string::npos);
    EXPECT_TRUE(AppLife().CheckFileVersion("riched20.dll", 5, 0, 0, 0));
    EXPECT_TRUE(AppLife().CheckFileVersion("wininet.dll", 4, 72, 0, 0));
    EXPECT_FALSE(AppLife().CheckFileVersion("nosuch.dll", 1, 0, 0, 0)); // no version: no box
    EXPECT_EQ(script.Boxes().size(), 2u);
}

TEST_F(CQBAppStartTest, ModalDialogsAreRecordedAndClosedLastFirst)
{
    CScriptedDialogs script;
    std::vector<int> depthSeen;
    // The callback runs while the dialog is open, so it sees a depth of 1 and one entry in the
    // list. Both must be back to nothing when DoModalDialog returns.
    script.AnswerDialog([&](QDialog&) {
        depthSeen.push_back(AppDialogs().m_modalDepth);
        depthSeen.push_back(static_cast<int>(AppDialogs().m_openDialogs.size()));
        return IDOK;
    });
    QDialog dialog;
    EXPECT_EQ(AppDialogs().DoModalDialog(&dialog), IDOK);
    EXPECT_EQ(depthSeen, (std::vector<int> {1, 1}));
    EXPECT_TRUE(AppDialogs().m_openDialogs.empty());
    EXPECT_EQ(AppDialogs().m_modalDepth, 0);
    // Without a dialog there is nothing to run, and the result is -1, which is none of the button
    // answers.
    EXPECT_EQ(AppDialogs().DoModalDialog(nullptr), -1);
}

} // namespace

namespace {

TEST(CQBAppPaletteTest, GreyRampAndColourGroups)
{
    std::vector<DWORD> grey = CAppResources::BuildPalette(FALSE);
    ASSERT_EQ(grey.size(), 256u);
    // In the grey palette each index is its own level in all three bytes, so 128 gives 0x808080.
    EXPECT_EQ(grey[0], 0x000000u);
    EXPECT_EQ(grey[128], 0x808080u);
    EXPECT_EQ(grey[255], 0xFFFFFFu);
    std::vector<DWORD> colour = CAppResources::BuildPalette(TRUE);
    ASSERT_EQ(colour.size(), 256u);
    struct Case {
        int index;
        DWORD rgb; // 0x00BBGGRR
    };
    // The greys go up by 4 from 2: entry 15 is 2 + 4 * 15 = 62, or 0x3E, and entry 255 is 2 + 4 *
    // 63 = 254, or 0xFE. Entries 32 to 47 are a blue ramp, from 15 to 15 + 16 * 15 = 255. Blue is
    // the high byte and red the low one, so 0x000F82 is mostly red.
    const Case cases[] = {
        {0, 0x020202u},   {15, 0x3E3E3Eu},  {16, 0x424242u}, {32, 0x0F0000u},
        {47, 0xFF0000u},  {80, 0x820F00u},  {112, 0x000F82u}, {176, 0x07000Fu},
        {191, 0x7F00FFu}, {255, 0xFEFEFEu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colour[static_cast<std::size_t>(c.index)], c.rgb) << c.index;
}

} // namespace

// The conversations left open end with the list, the oldest first; a list holds nothing they
// hand over.
TEST(DdeConversationListTest, EndingTheListDisconnectsEveryConversationOldestFirst)
{
    // The vector is declared outside the inner block because the entries are written when the list
    // is destroyed at the end of that block.
    std::vector<int> ended;
    {
        CDdeConversationList list;
        for (int i = 1; i <= 3; ++i)
            list.Add([&ended, i] { ended.push_back(i); });
        // A conversation without a function is counted, giving four, but must be passed over at
        // the end: calling an empty std::function would throw.
        list.Add({});
        EXPECT_EQ(list.GetCount(), 4u);
        EXPECT_EQ(list.OnText("[open(\"x\")]"), 0);
        EXPECT_EQ(list.OnTexts("a", "b"), 0);
        EXPECT_TRUE(ended.empty());
    }
    EXPECT_EQ(ended, (std::vector<int> { 1, 2, 3 }));
}
