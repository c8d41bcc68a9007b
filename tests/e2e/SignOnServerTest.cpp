// What opening a study from the stand-in server brings beside its images (the plug-in list,
// the template names, the printer configuration, the user's profile), what closing it does
// (unlocking, draining the loads while input is dropped), emptying the cache, and the saved
// layout each opened study gets.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/LayoutLearner.h"
#include "app/MessageHolders.h"
#include "app/ModalitySettings.h"
#include "app/MonitorInfo.h"
#include "app/QBWnd.h"
#include "base/LockHolder.h"
#include "base/ProfileText.h"
#include "data/CodecRegistration.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomDocTemplate.h"
#include "frames/QBGridView.h"
#include "frames/QBMasterFrm.h"
#include "frames/TempTextFile.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "platform/Registry.h"
#include "plugins/PluginInfo.h"
#include "plugins/PluginManager.h"
#include "report/CloseStudiesDlg.h"
#include "report/Report.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"
#include "server/HttpRequest.h"
#include "server/ServerClient.h"
#include "viewer/GridDialogs.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelFactory.h"
#include "viewer/LayoutRules.h"
#include "viewer/RulesDialogs.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "support/MessageWait.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{

void WriteImage(const std::string& path, const std::string& study, int series, int instance,
    const char* modality = "OT")
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    const std::string seriesUid = study + "." + std::to_string(series);
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(
        DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
    ds->putAndInsertString(DCM_SeriesNumber, std::to_string(series).c_str());
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
    ds->putAndInsertString(DCM_Modality, modality);
    ds->putAndInsertString(DCM_PatientName, "Doe^Jane");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, 16);
    ds->putAndInsertUint16(DCM_Columns, 16);
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels(256, static_cast<Uint8>(instance * 20 + series));
    ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A settings home of its own, so that the profile, the saved layouts and the registry start
// empty; the stand-in server over a folder of images.
class CSignOnServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        m_savedHome = home ? home : "";
        m_root = Folders::JoinPath(Folders::TempFolder(), "signon-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        std::filesystem::create_directories(m_root + "/home");
        setenv("QUORBEX_HOME", (m_root + "/home").c_str(), 1);
        CRegistryStore::ResetRoots();
        CCodecRegistration::RegisterDecoders();
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 256u << 20);
        AppSessions().ClearSessionNames();
        m_standby = std::make_unique<CQBWnd>();
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        AppReports().m_templateNames.clear();
    }

    void TearDown() override
    {
        WaitForStudyLoads(std::chrono::seconds(60));
        if (AppDocument().m_pStudyDoc)
            AppDocument().m_pStudyDoc->OnCloseDocument();
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppReports().m_templateNames.clear();
        AppPlugins().FreePluginList();
        AppPlugins().m_pPrintConfig.reset();
        if (AppProfile().m_pProfileText)
            AppProfile().m_pProfileText->Release();
        AppProfile().m_pProfileText = nullptr;
        AppLayouts().m_layoutNames.clear();
        AppViewer().DeleteAllLightPresets();
        m_server.Stop();
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        CRegistryStore::ResetRoots();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // The descriptor names the signed-on user, as the server's own does.
    CDcvStudy* OpenStudy(const std::string& uid)
    {
        const std::string path = m_root + "/" + uid + ".qbs";
        EXPECT_TRUE(m_server.WriteStudyFile(uid, path));
        std::ofstream(path, std::ios::app) << "#UserName: viewer\n";
        EXPECT_TRUE(m_document.OnOpenDocument(path));
        WaitForStudyLoads(std::chrono::seconds(60));
        AppDocument().m_pStudyDoc = &m_document;
        return m_document.GetStudies().empty() ? nullptr : m_document.GetStudies().front();
    }

    // Study 1.2.3 of `images` images opened from the stand-in, whose image `stalled` stalls for
    // `seconds`; returns once `filed` images have been filed. Stalling the first image, whose
    // download is the first to start, makes sure it is on its way when the others are filed.
    // The folder also holds an image of study 1.2.4.
    void OpenWithAStalledImage(int images = 3, int stalled = 1, int seconds = 30, int filed = 2)
    {
        for (int i = 1; i <= images; ++i)
            WriteImage(m_root + "/images/" + std::to_string(i) + ".dcm", "1.2.3", 1, i);
        WriteImage(m_root + "/images/other.dcm", "1.2.4", 1, 1);
        ASSERT_TRUE(m_server.Start(m_root + "/images",
            { "--stall", "1.2.3.1." + std::to_string(stalled), "--stall-seconds",
                std::to_string(seconds) }));
        const std::string path = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile("1.2.3", path));
        ASSERT_TRUE(m_document.OnOpenDocument(path));
        AppDocument().m_pStudyDoc = &m_document;
        ASSERT_TRUE(WaitUntil([&] {
            CAppLockHolder lock(AppLocks().m_pImageListMutex); // load workers add studies meanwhile
            return !m_document.GetStudies().empty()
                && m_document.GetStudies().front()->GetGroupCount() > 0
                && m_document.GetStudies().front()->GetGroup(0)->GetImageCount() >= filed;
        }));
    }

    // What a quit asked for during the wait of an action saw: the turns of the message the wait
    // served, the loads still pending when the wait was over, and the wait cursor.
    struct QuitProbe {
        int turns = 0;
        LONG pendingAfterWait = 0;
        bool waitCursor = false;
        int loopResult = -1;
    };

    // Runs the action from the main loop, as a command does; a message the action's wait
    // serves asks to quit. The loop ends on the quit (99 when it does not end in 20 seconds).
    static QuitProbe QuitDuringTheWaitOf(const std::function<void()>& action)
    {
        QuitProbe seen;
        CMessageReceiver probe([&](CPrivateMessage&) {
            ++seen.turns;
            // Runs with the events served right after the wait.
            QTimer::singleShot(0, [&] { seen.pendingAfterWait = CAppStudyDoc::GetWaitCount(); });
            const QCursor* cursor = QApplication::overrideCursor();
            seen.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
            CPrivateMessages::PostQuit(0);
            return LRESULT(0);
        });
        QTimer::singleShot(0, [&] {
            probe.Post(0xA020);
            action();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(20000);
        seen.loopResult = QCoreApplication::exec();
        guard.stop();
        return seen;
    }

    std::string Received() { return m_server.Get("/main/received"); }

    std::string m_root;
    std::string m_savedHome;
    CStandinServerProcess m_server;
    CDicomDoc m_document;
    CScriptedDialogs m_dialogs;
    std::unique_ptr<CQBWnd> m_standby;
};

TEST_F(CSignOnServerTest, OpeningAStudyFetchesTheServersListsAndSigningOffSendsTheProfile)
{
    WriteImage(m_root + "/images/1.dcm", "1.2.3", 1, 1, "CT");
    std::filesystem::create_directories(m_root + "/plugins");
    std::ofstream(m_root + "/plugins/libviewer-tool.so") << "library";
    std::ofstream(m_root + "/plugins/libviewer-tool.so.version") << "2.1.0.0\n";
    ASSERT_TRUE(m_server.Start(m_root + "/images", { "--plugins", m_root + "/plugins" }));
    // Template names as the server keeps them, padded.
    for (const char* name : { "  Chest ", "Abdomen" })
        m_server.Exchange("POST", "/cases/reportTemplateManager.jsp",
            std::string("cOper=overwrite&cTemplate=") + name + "&cContent=x");
    // The user's profile, which the sign-on loads; it holds no presets and no layouts.
    {
        std::ofstream profile(Folders::JoinPath(Folders::UserDataFolder(), "profile.ini"));
        profile << "[General]\r\nToolTips=1\r\n";
    }
    m_dialogs.AnswerDialog(IDCANCEL); // "Load plugins": nothing is fetched

    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    ASSERT_TRUE(WaitUntil([] { return AppReports().GetTemplateNames().size() == 2; }));
    ASSERT_TRUE(WaitUntil([] { return AppPlugins().m_pPrintConfig != nullptr; }));
    ASSERT_TRUE(WaitUntil([] { return !AppPlugins().m_plugins.empty(); })) << Received();
    const std::string received = Received();
    EXPECT_EQ(Count(received, "request /cases/getplugins.jsp"), 1) << received;
    EXPECT_EQ(Count(received, "request /cases/dicomprintcfg.jsp"), 1) << received;
    EXPECT_EQ(Count(received, "request /cases/reportTemplateManager.jsp?cOper=list"), 1)
        << received;

    std::vector<std::string> names = AppReports().GetTemplateNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "Abdomen", "Chest" }));
    EXPECT_NE(AppPlugins().m_pPrintConfig->GetText().find("[STANDIN]"), std::string::npos);

    // The listed plug-in, new to this workstation, was offered; the answer was Cancel.
    ASSERT_EQ(AppPlugins().m_plugins.size(), 1u);
    EXPECT_EQ(AppPlugins().m_plugins[0]->m_file, "libviewer-tool.so");
    EXPECT_EQ(AppPlugins().m_plugins[0]->m_version, "2.1.0.0");
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    EXPECT_EQ(Count(Received(), "request /cases/plugins/"), 0);

    // The profile store came with the sign-on: CT offers the built-in presets and the store
    // holds the built-in layouts.
    ASSERT_TRUE(AppProfile().IsProfileStoreInUse());
    int position = AppViewer().GetLightPresetListHead(CAppModality::ModalityIndex("CT"));
    int presets = 0;
    while (AppViewer().GetNextLightPresetAt(CAppModality::ModalityIndex("CT"), position))
        ++presets;
    EXPECT_EQ(presets, 6);
    EXPECT_EQ(AppLayouts().m_layoutNames.size(), 13u);
    EXPECT_NE(AppProfile().m_pProfileText->GetString("SavedLayouts", "4 up stack", "").size(), 0u);

    // Signing off saves the settings with the profile sent.
    AppSettings().SaveSettings(TRUE);
    const std::string after = Received();
    EXPECT_EQ(Count(after, "putprofile viewer "), 1)
        << after << AppReports().m_profileRequestState.load();
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
    EXPECT_EQ(after.find("putprofile viewer 0\n"), std::string::npos) << after;
}

// A plug-in is fetched only over a verified secure connection: over plain HTTP, and over a
// secure one whose certificate the user merely accepted, the chosen plug-in never arrives.
TEST_F(CSignOnServerTest, ChosenPluginsComeOnlyOverAVerifiedConnection)
{
    WriteImage(m_root + "/images/1.dcm", "1.2.3", 1, 1);
    std::filesystem::create_directories(m_root + "/plugins");
    std::ofstream(m_root + "/plugins/libtool.so") << "library";
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "https" : "http");
        std::vector<std::string> options = { "--plugins", m_root + "/plugins" };
        if (https)
            options.push_back("--https");
        ASSERT_TRUE(m_server.Start(m_root + "/images", options));
        for (int i = 0; i < 64 && https; ++i)
            m_dialogs.AnswerDialog([](QDialog& dialog) {
                // Certificate questions are accepted; "Load plugins" keeps its ticks.
                return static_cast<int>(IDOK);
                (void)dialog;
            });
        if (!https)
            m_dialogs.AnswerDialog(IDOK);
        CDcvStudy* study = OpenStudy("1.2.3");
        ASSERT_NE(study, nullptr);
        ASSERT_TRUE(WaitUntil([] { return !AppPlugins().m_plugins.empty(); })) << Received();
        WaitUntil([] { return false; }, 1);
        EXPECT_EQ(Count(Received(), "request /cases/plugins/"), 0);
        EXPECT_FALSE(std::filesystem::exists(Folders::JoinPath(
            Folders::JoinPath(Folders::UserDataFolder(), "plugins"), "libtool.so")));
        m_document.OnCloseDocument();
        AppPlugins().FreePluginList();
        m_server.Stop();
    }
}

TEST_F(CSignOnServerTest, ClosingUnlocksDrainsTheLoadsAndDropsInput)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithAStalledImage(6, 6, 3, 5));
    CDcvStudy* study = m_document.GetStudies().front();
    AppStudyDoc().SendLockCommand(study, "Lock");
    ASSERT_TRUE(WaitUntil([&] { return study->GetReport()->GetLockState() == "locked"; }));
    ASSERT_GT(CAppStudyDoc::GetWaitCount(), 0); // the stalled image still loads

    // During the drain: a key for a window, and a second close.
    QWidget window;
    int keys = 0;
    struct KeyCounter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &keys;
    window.installEventFilter(&counter);
    BOOL second = TRUE;
    bool during = false;
    CMessageReceiver probe([&](CPrivateMessage&) {
        during = AppStudyDoc().m_closingStudies.load() > 0;
        QCoreApplication::postEvent(
            &window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        second = AppStudyDoc().CloseStudy(FALSE);
        return LRESULT(0);
    });
    probe.Post(0xA020);
    // The locked report is offered its proposed status: the user closes without it.
    m_dialogs.AnswerDialog(kCloseIgnoreChanges);
    const int dropped = AppStudyDoc().m_droppedInput;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AppStudyDoc().CloseStudy(FALSE));
    const auto took = std::chrono::steady_clock::now() - start;
    QCoreApplication::processEvents();
    EXPECT_TRUE(during);
    EXPECT_FALSE(second);
    EXPECT_EQ(keys, 0);
    EXPECT_GE(AppStudyDoc().m_droppedInput, dropped);
    EXPECT_EQ(AppStudyDoc().m_closingStudies.load(), 0);
    EXPECT_EQ(CAppStudyDoc::GetWaitCount(), 0);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(AppDocument().m_pStudyDoc, nullptr);

    // The lock went back: another user gets it.
    const std::string other = m_server.SignOn("a b");
    const std::string answer
        = m_server.Exchange("POST", "/cases/lockstudy.jsp", "cStudy=1.2.3&cOp=Lock", other);
    EXPECT_NE(answer.find("HVLock: OK"), std::string::npos) << answer;
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

// The close waits under the wait cursor; a quit asked for meanwhile ends the wait at once, and
// the main loop then ends on it.
TEST_F(CSignOnServerTest, AQuitDuringTheDrainEndsTheWaitAndStaysForTheMainLoop)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithAStalledImage());
    ASSERT_GT(CAppStudyDoc::GetWaitCount(), 0);
    BOOL closed = FALSE;
    const QuitProbe seen = QuitDuringTheWaitOf([&] { closed = AppStudyDoc().CloseStudy(TRUE); });
    EXPECT_EQ(seen.loopResult, 0);
    EXPECT_TRUE(closed);
    // The stalled image was still on its way when the wait ended: it ended for the quit, not for
    // the loads (whose cancelling may end them before the close returns).
    EXPECT_GT(seen.pendingAfterWait, 0);
    EXPECT_EQ(seen.turns, 1);
    EXPECT_TRUE(seen.waitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(CPrivateMessages::IsQuitPosted());
    EXPECT_EQ(AppDocument().m_pStudyDoc, nullptr);
}

// An open that finds the earlier study's loads still running waits for them first; a quit asked
// for meanwhile ends that wait at once, the open goes on, and the main loop then ends on it.
TEST_F(CSignOnServerTest, AQuitDuringAnOpensWaitEndsTheWaitAndTheOpenGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithAStalledImage());
    ASSERT_GT(CAppStudyDoc::GetWaitCount(), 0);
    const std::string second = m_root + "/second.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile("1.2.4", second));
    // The open runs from the main loop, as a second start's hand-over does.
    BOOL opened = FALSE;
    const QuitProbe seen = QuitDuringTheWaitOf([&] { opened = m_document.OnOpenDocument(second); });
    EXPECT_EQ(seen.loopResult, 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(seen.turns, 1);
    // The stalled image was still on its way when the wait ended: it ended for the quit.
    EXPECT_GT(seen.pendingAfterWait, 0);
    EXPECT_FALSE(CPrivateMessages::IsQuitPosted());
    EXPECT_TRUE(WaitUntil([&] {
        CAppLockHolder lock(AppLocks().m_pImageListMutex);
        for (CDcvStudy* study : m_document.GetStudies())
            if (study->GetStudyKey().find("1.2.4") != std::string::npos)
                return true;
        return false;
    })) << "the open did not go on";
}

// Until the close, the only study is the current one, named by its patient; the close lets
// go of it at once and leaves the next study the stored transfer settings and no server address.
TEST_F(CSignOnServerTest, TheOnlyStudyIsCurrentUntilItsCloseBegins)
{
    for (int i = 1; i <= 3; ++i)
        WriteImage(m_root + "/images/" + std::to_string(i) + ".dcm", "1.2.3", 1, i, "CT");
    ASSERT_TRUE(
        m_server.Start(m_root + "/images", { "--stall", "1.2.3.1.3", "--stall-seconds", "2" }));
    const std::string path = m_root + "/study.qbs";
    ASSERT_TRUE(m_server.WriteStudyFile("1.2.3", path));
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    ASSERT_EQ(AppDocument().m_pStudyDoc, &m_document); // opening made it the current document
    ASSERT_TRUE(WaitUntil([&] {
        CAppLockHolder lock(AppLocks().m_pImageListMutex); // load workers add studies meanwhile
        return !m_document.GetStudies().empty()
            && m_document.GetStudies().front()->GetGroupCount() > 0
            && m_document.GetStudies().front()->GetGroup(0)->GetImageCount() >= 2;
    }));
    CDcvStudy* study = m_document.GetStudies().front();
    EXPECT_EQ(AppStudyDoc().GetCurrentStudy(), study);
    EXPECT_EQ(AppStudyDoc().GetStudyInFocus(), study);
    EXPECT_EQ(AppStudyDoc().GetCurrentPatientName(), "Doe, Jane");
    EXPECT_EQ(AppStudyDoc().GetCurrentStudyTitle(), "Doe, Jane");
    EXPECT_EQ(AppStudyDoc().FindStudyTitleOfImage("1.2.3.1.2"), study->GetTitle());
    EXPECT_EQ(AppStudyDoc().FindStudyTitleOfImage("1.2.3.1.9"), "");
    EXPECT_NE(AppSessions().ServerClient().studyHost, "");

    // The session lowered the transfer settings in force.
    const int row = CAppModality::ModalityIndex("CT");
    const int stored = AppModality().m_modalityTables.compression[row];
    AppModality().m_compressionInForce[row] = stored + 1;

    CDcvStudy* during = study;
    std::string titleDuring = "?";
    CMessageReceiver probe([&](CPrivateMessage&) {
        during = AppStudyDoc().GetCurrentStudy();
        titleDuring = AppStudyDoc().GetCurrentStudyTitle();
        return LRESULT(0);
    });
    probe.Post(0xA020);
    ASSERT_TRUE(AppStudyDoc().CloseStudy(FALSE));
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(titleDuring, "");
    EXPECT_EQ(AppStudyDoc().GetCurrentStudy(), nullptr);
    EXPECT_EQ(AppStudyDoc().GetCurrentPatientName(), "");
    EXPECT_EQ(AppStudyDoc().GetCurrentStudyTitle(), "");
    EXPECT_EQ(AppStudyDoc().FindStudyTitleOfImage("1.2.3.1.2"), "");
    EXPECT_EQ(AppModality().m_compressionInForce[row], stored);
    EXPECT_EQ(AppSessions().ServerClient().studyHost, "");
}

TEST_F(CSignOnServerTest, EmptiedCacheFetchesTheImagesAgain)
{
    for (int i = 1; i <= 3; ++i)
        WriteImage(m_root + "/images/" + std::to_string(i) + ".dcm", "1.2.3", 1, i);
    ASSERT_TRUE(m_server.Start(m_root + "/images"));
    auto imageRequests = [&] { return Count(Received(), "request /cases/dcm.jsp"); };
    ASSERT_NE(OpenStudy("1.2.3"), nullptr);
    const int first = imageRequests();
    ASSERT_GE(first, 3);
    // Again from the cache: nothing asked.
    ASSERT_NE(OpenStudy("1.2.3"), nullptr);
    EXPECT_EQ(imageRequests(), first);

    m_dialogs.AnswerBox(IDYES);
    AppLife().EmptyCache(nullptr, FALSE);
    for (CDcvStudy* study : m_document.GetStudies())
        for (CDcvGroup* group : study->GetGroups())
            for (CDcvImage* image : group->GetImages())
                if (CHttpRequest* request = image->GetFullRequest(); request && request->m_block) {
                    EXPECT_EQ(request->m_block->GetState(), 3);
                }
    ASSERT_NE(OpenStudy("1.2.3"), nullptr);
    EXPECT_GE(imageRequests(), first + 3);
}

} // namespace

namespace
{

// The main frames on one or two landscape screens, the saved layouts of a new profile.
class CLayoutOnScreenTest : public CSignOnServerTest
{
protected:
    void Open(int screens)
    {
        AppMainFrames().m_testScreens.clear();
        for (int i = 0; i < screens; ++i)
            AppMainFrames().m_testScreens.push_back({ RECT { 1024 * i, 0, 1024 * (i + 1), 768 },
                RECT { 1024 * i, 0, 1024 * (i + 1), 728 } });
        if (!AppViewer().m_pPanelFactory) {
            AppViewer().m_pPanelFactory.reset(new CImagePanelFactory());
            m_ownFactory = true;
        }
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
        ASSERT_EQ(AppMainFrames().CountOpenFrames(), screens);
        AppLayouts().LoadSavedLayoutNames();
        ASSERT_EQ(AppLayouts().m_layoutNames.size(), 13u);
        CLayoutLearner::Instance().Clear();
    }

    void TearDown() override
    {
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
        AppModality().m_modalityTables = m_tables;
        CLayoutRuleList::Instance().Clear();
        if (m_ownFactory) {
            AppViewer().m_pPanelFactory.reset();
        }
        CSignOnServerTest::TearDown();
    }

    // Opens a study of `series` series of one image each through the program's open.
    void OpenSeries(const char* modality, int series)
    {
        for (int s = 1; s <= series; ++s)
            WriteImage(m_root + "/images/" + std::to_string(s) + ".dcm", "1.2.9", s, 1, modality);
        ASSERT_TRUE(m_server.Start(m_root + "/images"));
        const std::string path = m_root + "/layout.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile("1.2.9", path));
        CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
        ASSERT_TRUE(AppLife().OpenDocumentFile(path.c_str()));
        ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() == 1; }, 60));
    }

    int CellsOfMonitor(int monitor)
    {
        CQBMainFrm* frame = AppMonitors().m_monitorInfos[size_t(monitor)]->m_pFrame;
        return int(frame->GetClient()->GetPage()->GetCells().size());
    }

    bool m_ownFactory = false;
    CModalitySettings m_tables = AppModality().m_modalityTables;
};

TEST_F(CLayoutOnScreenTest, ACtStudyOpensInTheDefaultTemplatesLayout)
{
    Open(1);
    OpenSeries("CT", 2);
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "4 up stack");
    EXPECT_TRUE(AppLayouts().IsCurrentLayout("4 up stack"));
    EXPECT_EQ(CellsOfMonitor(0), 4);
    EXPECT_EQ(AppViews().GetGridImagePanels().size(), 2u);
    const auto& notes = CLayoutLearner::Instance().GetObservations();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].name, "4 up stack");
    EXPECT_EQ(notes[0].source, "automatic from rule");
}

TEST_F(CLayoutOnScreenTest, ATemplateNamingNoLayoutLeavesItToTheSeriesCount)
{
    struct Case {
        int screens;
        const char* layout;
        int cells;
    };
    for (const Case& c : { Case { 1, "~  6 series landscape", 6 }, Case { 2, "~  4 series", 4 } }) {
        SCOPED_TRACE(c.layout);
        Open(c.screens);
        AppModality().m_modalityTables.templateName[0] = "-no such layout";
        AppModality().m_modalityTables.templateName[size_t(CAppModality::ModalityIndex("MR"))]
            = "*";
        OpenSeries("MR", 5);
        EXPECT_EQ(AppLayouts().m_savedLayoutName, c.layout);
        EXPECT_EQ(CellsOfMonitor(0), c.cells);
        EXPECT_EQ(AppViews().GetGridImagePanels().size(), 5u);
        // Another run with the other monitor set-up.
        PumpUntil([] { return !StudyLoadsRunning(); }, 60);
        AppViews().ClearAllViews();
        if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
            AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
        AppMainFrames().CloseAllStudies();
        m_server.Stop();
    }
}

TEST_F(CLayoutOnScreenTest, ARuleWrittenInTheEditorChoosesTheLayout)
{
    Open(1);
    // The user opens the rules dialog and writes a new rule in its editor.
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        static_cast<CRulesDlg&>(dialog).OnNewRule();
        return static_cast<int>(IDCANCEL);
    });
    m_dialogs.AnswerDialog([](QDialog& dialog) {
        auto& editor = static_cast<CRuleEditDlg&>(dialog);
        editor.GetNameEdit()->setText("CT series");
        editor.GetConditionEdit()->setText("$mod=\"CT\" & $seriesnumber>1");
        editor.GetLayoutBox()->setCurrentIndex(editor.GetLayoutBox()->findText("4 up tile"));
        return editor.OnOK() ? static_cast<int>(IDOK) : static_cast<int>(IDCANCEL);
    });
    ShowRulesDialog();
    ASSERT_EQ(m_dialogs.DialogCount(), 2);
    EXPECT_EQ(AppProfile().GetProfileString("Rules", "Rules", ""),
        "9 CT series27 $mod=\"CT\" & $seriesnumber>19 4 up tile");
    // Read back as the next start reads it.
    CLayoutRuleList::Instance().Load();
    ASSERT_EQ(CLayoutRuleList::Instance().GetRules().size(), 1u);

    OpenSeries("CT", 2);
    // Not the CT template's "4 up stack": the rule came first.
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "4 up tile");
    EXPECT_TRUE(AppLayouts().IsCurrentLayout("4 up tile"));
    const auto& notes = CLayoutLearner::Instance().GetObservations();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].source, "automatic from rule");
}

TEST_F(CLayoutOnScreenTest, ALayoutSavedForAStudyIsLearnedAndTheNextSuchStudyOpensInIt)
{
    Open(1);
    OpenSeries("CR", 2);
    // The user shows the study in another layout and saves it under a new name.
    ASSERT_TRUE(AppLayouts().ApplySavedLayout("4 up tile"));
    AppLayouts().SaveCurrentLayout("Chest2");
    CLayoutLearner& learner = CLayoutLearner::Instance();
    const auto& clusters = learner.GetClusterSet().GetClusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0]->m_layoutName, "Chest2");
    EXPECT_EQ(clusters[0]->m_values[1], "cr");
    EXPECT_EQ(clusters[0]->m_values[3], "2");
    EXPECT_EQ(
        AppProfile().GetProfileString("Rules", "Clusters", ""), learner.GetClusterSet().Format());
    const auto& rules = CLayoutRuleList::Instance().GetRules();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0]->GetLayoutName(), "Chest2");

    PumpUntil([] { return !StudyLoadsRunning(); }, 60);
    AppViews().ClearAllViews();
    if (AppDocument().m_pDocTemplate && AppDocument().m_pDocTemplate->GetDocument())
        AppDocument().m_pDocTemplate->GetDocument()->OnCloseDocument();
    AppMainFrames().CloseAllStudies();
    m_server.Stop();
    // The next such study opens in the learned layout.
    AppMainFrames().m_testScreens = { { RECT { 0, 0, 1024, 768 }, RECT { 0, 0, 1024, 728 } } };
    ASSERT_TRUE(AppMainFrames().CreateMainFrames(FALSE));
    learner.Clear();
    OpenSeries("CR", 2);
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "Chest2");
    ASSERT_EQ(learner.GetObservations().size(), 1u);
    EXPECT_EQ(learner.GetObservations()[0].name, "Chest2");
}

TEST_F(CLayoutOnScreenTest, ARuleThatDoesNotHoldLeavesTheTemplate)
{
    Open(1);
    AppProfile().WriteProfileString("Rules", "Rules", "2 MR7 $mod=MR9 4 up tile");
    CLayoutRuleList::Instance().Load();
    OpenSeries("CT", 2);
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "4 up stack");
}

TEST_F(CLayoutOnScreenTest, APlusTemplateIsAppliedWithoutNotingIt)
{
    Open(1);
    AppModality().m_modalityTables.templateName[size_t(CAppModality::ModalityIndex("MR"))]
        = "+4 up tile";
    OpenSeries("MR", 1);
    EXPECT_EQ(AppLayouts().m_savedLayoutName, "4 up tile");
    EXPECT_TRUE(CLayoutLearner::Instance().GetObservations().empty());
}

} // namespace
