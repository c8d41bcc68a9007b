// What the viewer sends to the stand-in server while a study from it is open: a viewer-made
// image, the study's lock and report, report templates; and the prefetch pass that fills the
// cache from the server's list.
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "base/JobCounters.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "server/CacheManager.h"
#include "server/ServerClient.h"
#include "server/StudyLockDlg.h"
#include "support/LockAnswers.h"
#include "viewer/ImageViewState.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "StandinStudyTest.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace
{

using standin_study_test::WaitUntil;

class CUploadServerTest : public standin_study_test::CStandinStudyTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartServing("uploads",
            { { "1.dcm", "1.2.3", 1 }, { "2.dcm", "1.2.3", 2 }, { "3.dcm", "1.2.4", 1 },
                { "4.dcm", "1.2.5", 1 } }));
        AppLife().m_requestResults.clear();
        AppReports().m_templateNames.clear();
    }

    void TearDown() override
    {
        WaitForStudyLoads(std::chrono::seconds(60));
        CloseDocument();
        StopServing();
        AppSessions().m_viewerImages.clear();
        AppSessions().m_sendList.clear();
        AppReports().m_templateNames.clear();
    }

    // Another user's session holds or gives back the study's lock.
    void OtherUserLocks(const std::string& op)
    {
        if (m_otherSession.empty())
            m_otherSession = m_server.SignOn("a b");
        ASSERT_FALSE(m_otherSession.empty());
        const std::string answer = m_server.Exchange(
            "POST", "/cases/lockstudy.jsp", "cStudy=1.2.3&cOp=" + op, m_otherSession);
        if (op == "Lock") {
            ASSERT_NE(answer.find("HVLock: OK"), std::string::npos) << answer;
        }
    }

    // The lock is asked for and its answer reaches the application; the lock dialog, when it
    // opens, is answered with `button` and its lines kept.
    void AskLock(CDcvStudy* study, int button)
    {
        m_dialogLines.clear();
        m_dialogs.AnswerDialog([this, button](QDialog& dialog) {
            if (!dynamic_cast<CStudyLockDlg*>(&dialog))
                return static_cast<int>(IDCANCEL);
            m_dialogLines.push_back(dialog.windowTitle().toStdString());
            for (QLabel* label : dialog.findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    m_dialogLines.push_back(label->text().toStdString());
            return button;
        });
        const long before = LockAnswersHandled();
        ASSERT_TRUE(AppReports().StartLockStudy(study, "Lock"));
        ASSERT_TRUE(WaitUntil([&] { return LockAnswersHandled() > before; }));
        ASSERT_TRUE(WaitUntil([&] { return study->m_lockRequestState.load() != 16; }));
        CPrivateMessages::Pump();
    }

    std::string Received() { return m_server.Get("/main/received"); }

    CScriptedDialogs m_dialogs;
    std::string m_otherSession;
    std::vector<std::string> m_dialogLines;
};

TEST_F(CUploadServerTest, ViewerImageReachesTheServer)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CDcvImage* image = study->GetGroup(0)->GetImages().front();
    AppSessions().m_viewerImages = { image };
    ASSERT_TRUE(AppSessions().SendImage(image));
    ASSERT_TRUE(WaitUntil([&] { return image->m_sendState.load() != 13; }));
    EXPECT_EQ(image->m_sendState.load(), 15);
    ASSERT_TRUE(WaitUntil([] { return AppSessions().m_viewerImages.empty(); }));
    const std::string received = Received();
    EXPECT_NE(received.find("putDicomFile " + image->GetSopInstanceUid() + " "), std::string::npos)
        << received;
    EXPECT_EQ(received.find("putDicomFile " + image->GetSopInstanceUid() + " 0\n"),
        std::string::npos)
        << received; // the file part carried the image
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

// Another user holds the lock: the lock dialog names the owner; "Break Lock" asks the server,
// and the report becomes editable only once the server grants the lock.
TEST_F(CUploadServerTest, BrokenLockNeedsTheServersGrant)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CReport* report = study->GetReport();
    ASSERT_NE(report, nullptr);
    report->SetImpressionText("No findings.");
    OtherUserLocks("Lock");

    AskLock(study, IDOK); // Break Lock while the other user still holds it
    ASSERT_GE(m_dialogLines.size(), 4u);
    EXPECT_EQ(m_dialogLines[0], "Locked study");
    EXPECT_EQ(m_dialogLines[2], "has been locked by a b");
    EXPECT_EQ(study->m_lockRequestState.load(), 17);
    EXPECT_TRUE(AppReports().IsLockAnswered(study));
    EXPECT_FALSE(AppReports().IsReportEditable(study));
    EXPECT_FALSE(AppReports().HasReportLock(study));

    // A report sent now is refused with the owner of the lock.
    m_dialogs.AnswerBox(IDOK);
    const size_t boxes = m_dialogs.Boxes().size();
    AppReports().SendReport(study, FALSE, FALSE, 500);
    ASSERT_TRUE(WaitUntil([&] { return report->m_uploadState.load() != 19; }));
    EXPECT_EQ(report->m_uploadState.load(), 20);
    ASSERT_TRUE(WaitUntil([&] { return m_dialogs.Boxes().size() > boxes; }));
    EXPECT_EQ(m_dialogs.Boxes()[boxes].text,
        "Report cannot be sent to the server.\nYour lock has been broken by a b\nfor 1 min");

    OtherUserLocks("Unlock");
    AskLock(study, IDOK); // asked again: the lock is free now and the server grants it
    ASSERT_TRUE(WaitUntil([&] { return AppReports().IsReportEditable(study) == TRUE; }));
    EXPECT_EQ(study->m_lockRequestState.load(), 18);
    EXPECT_TRUE(AppReports().HasReportLock(study));
    EXPECT_FALSE(report->GetLockId().empty());

    AppReports().SendReport(study, FALSE, FALSE, 500);
    ASSERT_TRUE(WaitUntil([&] { return report->m_uploadState.load() != 19; }));
    EXPECT_EQ(report->m_uploadState.load(), 21);
    EXPECT_NE(Received().find("putrep 1.2.3 "), std::string::npos) << Received();
}

// A locked report with text, an impression, a figure and a dictation reaches the server as
// the report's own form; the server's UIDs come back into it. A new report sent with its
// state alone goes to the state page.
TEST_F(CUploadServerTest, ALockedReportReachesTheServerWhole)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CReport* report = study->GetReport();
    AskLock(study, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return AppReports().IsReportEditable(study) == TRUE; }));
    ASSERT_TRUE(report->IsNew());

    // The state first: a report never stored goes to the state page with the state alone.
    report->SetStatusCode(20);
    AppReports().SendReport(study, FALSE, TRUE, 500);
    ASSERT_TRUE(WaitUntil([&] { return report->m_uploadState.load() != 19; }));
    EXPECT_EQ(report->m_uploadState.load(), 21);
    EXPECT_EQ(m_server.Get("/main/reportbody?n=0"), "unlock=false&study=1.2.3&qe_STAT=20");
    ASSERT_TRUE(WaitUntil([] { return AppReports().m_pSendingStudy == nullptr; }));

    const int current = report->GetCurrentInterpretation();
    report->SetImpressionText("No acute findings.");
    report->SetInterpretationText("Lungs clear & heart normal.", current);
    report->SetChanged(kChangedText | kChangedImpression, kChangedText | kChangedImpression);
    CDcvImage* image = study->GetGroups().front()->GetImages().front();
    ASSERT_TRUE(image->AddToReport(new CImageViewState(image), 0, 0, 0, 0, 0));
    std::string wave = "RIFF";
    wave += std::string("\x2c\x00\x00\x00WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0"
                        "\x02\0\x10\0data\x08\0\0\0dictated",
        48);
    ASSERT_TRUE(report->StoreSoundFile(
        reinterpret_cast<const BYTE*>(wave.data()), wave.size(), current));
    report->SetInterpretationChanged(current, kChangedDictation);
    BOOL statusOnly = FALSE;
    BOOL statesOnly = FALSE;
    const std::string form = report->BuildUploadForm(FALSE, 1, &statusOnly, &statesOnly);
    ASSERT_NE(form.find("&int0_figure=%0aID+"), std::string::npos) << form;
    ASSERT_NE(form.find("&int0_sound="), std::string::npos) << form;
    ASSERT_NE(form.find("&impression=No+acute+findings.&"), std::string::npos) << form;

    AppReports().SendReport(study, FALSE, FALSE, 500);
    ASSERT_TRUE(WaitUntil([&] { return report->m_uploadState.load() != 19; }));
    EXPECT_EQ(report->m_uploadState.load(), 21);
    ASSERT_TRUE(WaitUntil([] { return AppReports().m_pSendingStudy == nullptr; }));
    EXPECT_EQ(m_server.Get("/main/reportbody?n=1"), "unlock=false&" + form);
    EXPECT_EQ(report->GetUnsentChanged(), 0);
    EXPECT_EQ(report->GetInterpretationUid(0).rfind("1.2.826.0.1.3680043.9.7401.", 0), 0u)
        << report->GetInterpretationUid(0);
    EXPECT_FALSE(report->IsNew());
    EXPECT_NE(Received().find("putrep 1.2.3 "), std::string::npos) << Received();
}

TEST_F(CUploadServerTest, TemplatesAreSavedListedAndDeleted)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    AppReports().m_pReportStudy = study;
    AppReports().SendReportTemplate("Lungs clear.", "Chest");
    ASSERT_TRUE(WaitUntil([] { return AppReports().m_pSendingStudy == nullptr; }));
    AppReports().m_templateNames.clear();
    AppReports().RequestTemplateList();
    ASSERT_TRUE(WaitUntil([] { return !AppReports().GetTemplateNames().empty(); }));
    EXPECT_EQ(AppReports().GetTemplateNames(), std::vector<std::string> { "Chest" });

    AppReports().DeleteReportTemplate("Chest", "");
    ASSERT_TRUE(WaitUntil([] { return AppReports().GetTemplateNames().empty(); }));
    for (const CMessageBoxRequest& box : m_dialogs.Boxes())
        ADD_FAILURE() << "message: " << box.text;
}

// Send, then close before the answer is handled: the posted result still holds the report,
// which outlives its study and must neither reach it nor leave its dictation file behind.
TEST_F(CUploadServerTest, ReportHeldPastItsClosedStudyLetsGoOfIt)
{
    CDcvStudy* study = OpenStudy("1.2.3");
    ASSERT_NE(study, nullptr);
    CReport* report = study->GetReport();
    AskLock(study, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return AppReports().IsReportEditable(study) == TRUE; }));
    const int current = report->GetCurrentInterpretation();
    std::string wave = "RIFF";
    wave += std::string("\x2c\x00\x00\x00WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0"
                        "\x02\0\x10\0data\x08\0\0\0dictated",
        48);
    ASSERT_TRUE(report->StoreSoundFile(
        reinterpret_cast<const BYTE*>(wave.data()), wave.size(), current));
    const std::string soundFile = report->GetSoundFileName(current);
    ASSERT_TRUE(std::filesystem::exists(soundFile)) << soundFile;
    report->SetStatusCode(20);

    CPrivateMessages::Pump();
    const std::size_t pending = CPrivateMessages::Pending();
    report->AddRef();
    AppReports().SendReport(study, FALSE, TRUE, 500);
    // No message is handled until the study is gone: the result waits in the queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((report->m_uploadState.load() == 19 || CPrivateMessages::Pending() <= pending)
        && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(report->m_uploadState.load(), 21);
    CloseDocument();

    EXPECT_EQ(report->GetOwner(), nullptr);
    EXPECT_EQ(AppReports().m_pSendingStudy, nullptr);
    EXPECT_TRUE(std::filesystem::exists(soundFile)) << soundFile;
    report->Release();
    const auto& results = AppLife().m_requestResults;
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(results.begin(), results.end(), WM_APP_REPORT_SENT) != results.end();
    }));
    EXPECT_EQ(AppReports().m_pSendingStudy, nullptr);
    EXPECT_FALSE(std::filesystem::exists(soundFile)) << soundFile;
}

// Run directly: nothing in the program switches prefetching on.
TEST_F(CUploadServerTest, PrefetchFillsTheCacheFromTheServersList)
{
    const std::string base = m_server.Base();
    CServerClient& client = AppSessions().ServerClient();
    {
        std::lock_guard lock(client.Mutex());
        client.secondScheme = "http";
        client.secondHost = "127.0.0.1";
        client.secondPort = static_cast<WORD>(m_server.Port());
    }
    AppSessions().SetSessionId(m_server.Session().c_str());
    ASSERT_TRUE(AppSessions().CheckSessionServer(0));
    CLargeCount room;
    AppJobs().m_pCacheManager->ComputePrefetchRoom(&room, TRUE);
    const LONG before = g_jobCounters.prefetchActivities.load();
    AppJobs().m_pCacheManager->StartPrefetch();
    ASSERT_TRUE(WaitUntil([&] { return g_jobCounters.prefetchActivities.load() == before; }, 60));
    const unsigned long long used = AppJobs().m_pCacheManager->GetUsedBytes().value;
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, room.value);
    for (const auto& entry : std::filesystem::directory_iterator(Folders::TempFolder()))
        EXPECT_EQ(entry.path().filename().string().rfind("prefetch_", 0), std::string::npos);

    const std::string afterPrefetch = Received();
    EXPECT_NE(afterPrefetch.find("request /cases/index.jsp?cPreFetch=true"), std::string::npos);
    for (const char* uid : { "1.2.3", "1.2.4", "1.2.5" })
        EXPECT_NE(
            afterPrefetch.find(std::string("request /cases/herpa.jsp?f=") + uid), std::string::npos)
            << uid;

    // A prefetched study then opens from the cache: no image is asked for.
    const std::string path = m_root + "/later.qbs";
    std::ofstream(path, std::ios::binary) << m_server.Get("/cases/study.jsp?f=1.2.4&form=section");
    const size_t asked = Received().size();
    ASSERT_TRUE(m_document.OnOpenDocument(path));
    WaitForStudyLoads(std::chrono::seconds(60));
    ASSERT_EQ(m_document.GetStudies().size(), 1u);
    EXPECT_EQ(StudyLayout(m_document, true), "1.2.4:[1:1 ]");
    const std::string opening = Received().substr(asked);
    EXPECT_EQ(opening.find("herpa.jsp"), std::string::npos) << opening;
    EXPECT_EQ(opening.find("dcm.jsp"), std::string::npos) << opening;
    EXPECT_EQ(opening.find("frame.jsp"), std::string::npos) << opening;
}

} // namespace
