// The upload, report, lock and profile jobs against the scripted server, started the way the
// application starts them and reported back through the standby window.
#include "data/LockStudyRequest.h"
#include "data/PutDicomFileRequest.h"
#include "server/ActivitySignRequest.h"
#include "server/PutProfileRequest.h"
#include "server/ReportRequest.h"

#include "SignedOnServerTest.h"
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/LockResult.h"
#include "app/QBWnd.h"
#include "base/JobCounters.h"
#include "base/ProfileText.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomFile.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "report/Report.h"
#include "server/LoginDlg.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/SignOnAnswer.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Provides a signed-on session, a study bound to the server and helpers for the pattern most tests
// share: script the answers, start a job through the application, pump messages until its result
// arrives, then compare states, boxes and recorded requests. Jobs run on other threads, while
// their results are handled on this one.
class CRequestJobsTest : public cachetest::SignedOnServerTest
{
protected:
    void SetUp() override
    {
        SignedOnServerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before going on without a server.
        if (HasFatalFailure())
            return;
        AppSessions().m_viewerImages.clear();
        AppSessions().m_sendList.clear();
        AppReports().m_sentUids.clear();
        study.Attach(nullptr, "1.2.3");
        // A study the signed-on server serves: lock and report requests go to its server.
        study.SetServerParts("http", "127.0.0.1", 0, "/cases/");
    }
    void TearDown() override
    {
        SignedOnServerTest::TearDown();
        AppSessions().m_viewerImages.clear();
        AppSessions().m_sendList.clear();
        AppReports().m_closeAfterSend = FALSE;
        // The study is a member of the fixture and goes with it, so the application's pointer to
        // it must not stay behind.
        AppReports().m_pSendingStudy = nullptr;
    }

    // Serves the GUI thread's messages until the condition holds or the time is up.
    static bool WaitUntil(const std::function<bool()>& done, int seconds = 20)
    {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (!done() && Clock::now() < end) {
            // Results posted by a job take effect when this thread pumps them, so sleeping alone
            // would wait in vain for ResultPosted.
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A last round handles what was posted since the loop's last pump, and the condition is
        // asked afresh, so a result arriving at the very end still counts.
        CPrivateMessages::Pump();
        return done();
    }
    static bool ResultPosted(UINT message)
    {
        // The list keeps its results until it is cleared. A test that waits for the same message
        // in several cases empties it before each start, or the previous result would end the wait
        // at once.
        const auto& results = AppLife().m_requestResults;
        return std::find(results.begin(), results.end(), message) != results.end();
    }
    // Answers every request with the handler and records when each arrived.
    void Answer(std::function<ScriptedAnswer(const RecordedRequest&, int)> handler)
    {
        // Runs on the server's threads. Recording and numbering share one lock, so each request
        // gets its own n, counting from 1 since ClearTimes; the handler itself is called after the
        // lock is released.
        server.SetHandler([this, handler](const RecordedRequest& r) {
            int n;
            {
                std::lock_guard lock(timesMutex);
                times.push_back(Clock::now());
                n = static_cast<int>(times.size());
            }
            return handler(r, n);
        });
    }

    // The session has timed out: every request is refused so until the user signs on again
    // (the dialog answered with a password, its message kept in *prompt), which gives a new
    // session; each request after that gets `after`.
    void TimeOutUntilSignOn(const ScriptedAnswer& after, std::string* prompt)
    {
        // The handler is copied and runs on server threads after this function has returned, so
        // the flag is shared and atomic rather than a local.
        auto signedOn = std::make_shared<std::atomic<bool>>(false);
        Answer([signedOn, after](const RecordedRequest& r, int) {
            if (r.target == "/main/login.jsp") {
                *signedOn = true;
                return ScriptedAnswer::Text(
                    200, "OK", "", { { "HVSet-Cookie", "sessionid=new" } });
            }
            if (!*signedOn)
                return ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } });
            return after;
        });
        // One answer is queued, enough for one sign-on. The string behind prompt is written when
        // the dialog opens, so it must live until then.
        dialogs.AnswerDialog(SignOnWith("pw", prompt));
    }
    // The refused request, the sign-on and the request to `target` sent again in the new
    // session, with no box shown.
    void ExpectSentAgainAfterSignOn(const std::string& target)
    {
        const auto seen = server.Requests();
        // Five requests: 0 to 2 are the refused attempts, 3 is the sign-on and 4 the copy sent
        // after it. A failed ASSERT leaves this helper alone, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[3].target, "/main/login.jsp");
        EXPECT_EQ(seen[4].target, target);
        EXPECT_EQ(seen[4].HeaderLine("Cookie"), "Cookie: sessionid=new");
        EXPECT_TRUE(dialogs.Boxes().empty());
    }

    // When the requests arrived; the server's threads add to the list while the test reads.
    std::vector<Clock::time_point> Times()
    {
        std::lock_guard lock(timesMutex);
        return times;
    }
    void ClearTimes()
    {
        // Also restarts the numbering in Answer, whose n is the length of this list.
        std::lock_guard lock(timesMutex);
        times.clear();
    }

    CDcvStudy study;
    std::mutex timesMutex;
    std::vector<Clock::time_point> times;
};

// A viewer-made image sent through the application, answered by the table's script.
struct UploadCase {
    const char* name;
    std::vector<int> answers; // per attempt: 0 ok, 1 status 500, 2 hang up, 3 answer cut off
    bool sent;
};

TEST_F(CRequestJobsTest, ImageUploadRetriesAndReportsItsOutcome)
{
    const UploadCase cases[] = {
        { "server error every time", { 1, 1, 1 }, false },
        { "upload cut off, then taken", { 2, 3, 0 }, true },
        { "cut off every time", { 2, 3, 2 }, false },
    };
    for (const UploadCase& c : cases) {
        ClearTimes();
        server.ClearRequests();
        AppLife().m_requestResults.clear();
        AppReports().m_sentUids.clear();
        // A copy: a late request may still be answered after the case ended.
        Answer([answers = c.answers](const RecordedRequest&, int n) {
            // n counts from 1, so attempt n takes entry n - 1. Attempts beyond the table get a
            // 500, and the request count below gives them away.
            const int what = n <= static_cast<int>(answers.size()) ? answers[n - 1] : 1;
            if (what == 0)
                return ScriptedAnswer::Text(200, "OK", "OK\n");
            if (what == 1)
                return ScriptedAnswer::Text(500, "Internal Server Error", "");
            if (what == 2)
                return ScriptedAnswer::HangUp();
            // The status is 200, but the answer breaks off long before its 4000 bytes are through,
            // which must count as a failed attempt.
            ScriptedAnswer cut = ScriptedAnswer::Text(200, "OK", std::string(4000, 'x'));
            cut.cutAfter = 100;
            return cut;
        });
        CScriptedDialogs boxes;
        auto* image = new CDcvImage;
        // Passing false takes over the reference the new image starts with instead of adding one.
        // The image then lives until the end of the pass, and its state can be read after the job
        // is done.
        CDcvImageRef owner(image, false); // the study's reference, in effect
        AppSessions().m_viewerImages = { image };
        ASSERT_TRUE(AppSessions().SendImage(image)) << c.name;
        // 13 means the upload is under way. It can be read here without a race, since each script
        // needs three attempts, with waits of about 2.3 seconds between them, before the state
        // changes.
        EXPECT_EQ(image->m_sendState.load(), 13) << c.name;
        ASSERT_TRUE(WaitUntil([] { return ResultPosted(WM_APP_IMAGE_SENT); })) << c.name;

        // 15 is sent, 14 failed. In both cases the image leaves the send list, but it stays among
        // the viewer images unless the server took it.
        EXPECT_EQ(image->m_sendState.load(), c.sent ? 15 : 14) << c.name;
        EXPECT_TRUE(AppSessions().m_sendList.empty()) << c.name;
        EXPECT_EQ(AppSessions().m_viewerImages.empty(), c.sent) << c.name;
        EXPECT_EQ(AppReports().m_sentUids.size(), c.sent ? 1u : 0u) << c.name;
        EXPECT_EQ(server.RequestCount(), 3u) << c.name;
        if (c.sent) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].text, "Sending error") << c.name;
            EXPECT_EQ(boxes.Boxes()[0].caption, "Send Dicom file") << c.name;
        }
        const std::vector<Clock::time_point> arrived = Times();
        ASSERT_EQ(arrived.size(), 3u) << c.name;
        const auto gap = [&](int i) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                arrived[i] - arrived[i - 1])
                .count();
        };
        // The first wait is about 300 ms and the second about 2 seconds. The lower limits lie 10
        // ms under that, and the 1500 tells a short first wait from a long one.
        EXPECT_GE(gap(1), 290) << c.name;
        EXPECT_LT(gap(1), 1500) << c.name;
        EXPECT_GE(gap(2), 1990) << c.name;
        const auto seen = server.Requests();
        EXPECT_EQ(seen[0].requestLine, "POST /cases/putDicomFile.jsp HTTP/1.1");
        EXPECT_NE(seen[0].Header("Content-Type").find("multipart/form-data; boundary="),
            std::string::npos);
        EXPECT_NE(seen[0].body.find("name=\"cModality\""), std::string::npos);
        AppSessions().m_viewerImages.clear();
    }
}

// An image whose DICOM file makes a form of 16 MB: far more than a loopback connection holds
// in its buffers, so a server that stops reading early cuts it off while the client sends.
CDcvImage* MakeLargeImage()
{
    // The caller gets the image with its first reference and has to take that over.
    auto* image = new CDcvImage;
    std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(nullptr, "test");
    file->PutString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7", EVR_UI, TRUE);
    file->PutString(0x0008, 0x0018, "1.2.3.9.1", EVR_UI, TRUE);
    // 8 << 20 words of two bytes each are 16777216 bytes, the 16 MB the test counts on.
    std::vector<Uint16> words(8u << 20);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<Uint16>(i * 7);
    // The count is in 16-bit words, not bytes. DCMTK copies the array, so the vector may go out of
    // scope.
    file->GetFileFormat()->getDataset()->putAndInsertUint16Array(
        DCM_PixelData, words.data(), words.size());
    // release hands the file over to the image, so the unique_ptr does not delete it as well.
    image->SetDicomFile(file.release());
    return image;
}

TEST_F(CRequestJobsTest, UploadCutOffWhileSendingIsRetriedAndNeverCountedSent)
{
    struct CutCase {
        const char* name;
        int cuts; // attempts the server cuts off mid-body
        bool sent;
        size_t requests;
    };
    const CutCase cases[] = {
        { "cut off once, then taken", 1, true, 2 },
        { "cut off every time", 3, false, 3 },
    };
    // The server takes 65536 bytes of a body of more than 16 MB, so the client is still sending
    // when the connection goes.
    constexpr size_t kTaken = 64 * 1024;
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "OK\n"); });
    for (const CutCase& c : cases) {
        server.ClearRequests();
        AppLife().m_requestResults.clear();
        AppReports().m_sentUids.clear();
        // Cuts off the first c.cuts bodies; later ones reach the handler set above. With 3, the
        // attempts of the job are used up.
        server.CutOffBodies(c.cuts, kTaken);
        CScriptedDialogs boxes;
        CDcvImage* image = MakeLargeImage();
        CDcvImageRef owner(image, false);
        AppSessions().m_viewerImages = { image };
        ASSERT_TRUE(AppSessions().SendImage(image)) << c.name;
        ASSERT_TRUE(WaitUntil([] { return ResultPosted(WM_APP_IMAGE_SENT); }, 60)) << c.name;

        EXPECT_EQ(image->m_sendState.load(), c.sent ? 15 : 14) << c.name;
        EXPECT_EQ(AppSessions().m_viewerImages.empty(), c.sent) << c.name;
        EXPECT_EQ(AppReports().m_sentUids.size(), c.sent ? 1u : 0u) << c.name;
        const std::vector<RecordedRequest> seen = server.Requests();
        ASSERT_EQ(seen.size(), c.requests) << c.name;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The length the client announced is compared with what arrived: a cut body stops at
            // 65536 bytes, a complete one matches exactly.
            const size_t announced = std::stoull(seen[i].Header("Content-Length"));
            EXPECT_GT(announced, 16u << 20) << c.name;
            if (static_cast<int>(i) < c.cuts) {
                // Cut while most of the body was still to come.
                EXPECT_TRUE(seen[i].bodyCut) << c.name << " " << i;
                EXPECT_EQ(seen[i].body.size(), kTaken) << c.name << " " << i;
            } else {
                EXPECT_FALSE(seen[i].bodyCut) << c.name << " " << i;
                EXPECT_EQ(seen[i].body.size(), announced) << c.name << " " << i;
                // DICM is the mark a DICOM file carries after its 128-byte preamble, so finding it
                // shows that the form holds the file itself.
                EXPECT_NE(seen[i].body.find("DICM"), std::string::npos) << c.name;
            }
        }
        if (c.sent) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].text, "Sending error") << c.name;
        }
        server.CutOffBodies(0, 0);
        AppSessions().m_viewerImages.clear();
    }
}

// The message's own reference keeps the image alive until the standby window has seen it,
// even when every other owner let go while the upload ran.
TEST_F(CRequestJobsTest, ImageSentMessageHoldsTheImage)
{
    Answer([](const RecordedRequest&, int) { return ScriptedAnswer::Text(200, "OK", "OK\n"); });
    auto* image = new CDcvImage;
    AppSessions().m_viewerImages = { image };
    ASSERT_TRUE(AppSessions().SendImage(image));
    image->Release(); // the last outside owner goes; the job and then the message hold it
    ASSERT_TRUE(WaitUntil([] { return ResultPosted(WM_APP_IMAGE_SENT); }));
    // The image may be gone once its message has been handled, so these checks look at the
    // application's lists and not through the pointer.
    EXPECT_EQ(AppReports().m_sentUids.size(), 1u);
    EXPECT_TRUE(AppSessions().m_viewerImages.empty());
}

TEST_F(CRequestJobsTest, ExpiredSessionSignsOnAndSendsTheImageAgain)
{
    std::string prompt;
    TimeOutUntilSignOn(ScriptedAnswer::Text(200, "OK", "OK\n"), &prompt);
    auto* image = new CDcvImage;
    CDcvImageRef owner(image, false);
    AppSessions().m_viewerImages = { image };
    ASSERT_TRUE(AppSessions().SendImage(image));
    // Waits for state 15 instead of the message: the refused upload can't reach it, so it marks
    // the copy sent after the sign-on.
    ASSERT_TRUE(WaitUntil([&] { return image->m_sendState.load() == 15; }, 30));
    EXPECT_EQ(prompt, "Password expired. Please relogin.");
    ASSERT_NO_FATAL_FAILURE(ExpectSentAgainAfterSignOn("/cases/putDicomFile.jsp"));
}

// A report upload refused because another user broke the lock: the owner and the age of the
// lock are told; while the study closes the user may close it anyway.
TEST_F(CRequestJobsTest, BrokenLockIsToldWithOwnerAndAge)
{
    // state is what m_uploadState must end in: 20 when the report stays unsent, 21 when the user
    // closes anyway, the same value a successful upload gives. A null text leaves the wording of
    // the box uncompared.
    struct Case {
        const char* name;
        BOOL closing;
        int answer;
        LONG state;
        const char* text;
    };
    const Case cases[] = {
        { "not closing", FALSE, IDOK, 20,
            "Report cannot be sent to the server.\nYour lock has been broken by a b\nfor 1 hr 5 "
            "mins" },
        { "closing, close anyway", TRUE, IDYES, 21,
            "Report cannot be sent to the server.\nYour lock has been broken by a b\nfor 1 hr 5 "
            "mins\nClose study anyway?" },
        { "closing, keep it open", TRUE, IDNO, 20, nullptr },
    };
    Answer([](const RecordedRequest&, int) {
        // HVLockAge is in milliseconds: 3900000 are 3900 seconds or 65 minutes, told as 1 hr 5
        // mins. The owner a_b is shown as "a b", but the lock state keeps the underscore.
        return ScriptedAnswer::Text(200, "OK", "",
            { { "HVLock", "X" }, { "HVLockOwner", "a_b" }, { "HVLockAge", "3900000" } });
    });
    study.GetReport()->SetImpressionText("normal");
    for (const Case& c : cases) {
        AppLife().m_requestResults.clear();
        // Has to be set before the result is handled, for it decides whether the box asks to close
        // anyway.
        AppReports().m_closeAfterSend = c.closing;
        CScriptedDialogs boxes;
        boxes.AnswerBox(c.answer);
        AppReports().SendReport(&study, FALSE, FALSE, kReportUploadPriority);
        EXPECT_EQ(study.GetReport()->m_uploadState.load(), 19);
        ASSERT_TRUE(WaitUntil([] { return ResultPosted(WM_APP_REPORT_SENT); }, 30)) << c.name;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
        if (c.text) {
            EXPECT_EQ(boxes.Boxes()[0].text, c.text) << c.name;
        }
        EXPECT_EQ(boxes.Boxes()[0].caption, "Send report") << c.name;
        EXPECT_EQ(study.GetReport()->m_uploadState.load(), c.state) << c.name;
        EXPECT_EQ(study.GetReport()->GetLockState(), "failed a_b") << c.name;
        EXPECT_TRUE(study.GetReport()->GetLockId().empty()) << c.name;
        // Answering no also calls off the closing, so the flag is still set just in the case
        // answered with IDYES.
        EXPECT_EQ(AppReports().m_closeAfterSend.load(), c.closing && c.answer == IDYES) << c.name;
        EXPECT_EQ(AppReports().m_pSendingStudy, nullptr) << c.name; // the result was handled
    }
    const auto seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].requestLine, "POST /cases/putrep.jsp HTTP/1.1");
    EXPECT_EQ(seen[0].body.rfind("unlock=false&study=1.2.3&", 0), 0u) << seen[0].body;
    EXPECT_NE(seen[0].body.find("&impression=normal&"), std::string::npos) << seen[0].body;
}

TEST_F(CRequestJobsTest, ReportUploadAfterTimeoutSignsOnAndSendsAgain)
{
    std::string prompt;
    TimeOutUntilSignOn(ScriptedAnswer::Text(200, "OK", "int0_sopiuid=9.8.7\n",
                           { { "HVLock", "OK" }, { "HVLockID", "L7" } }),
        &prompt);
    CReport* report = study.GetReport();
    report->SetImpressionText("normal");
    report->SetLocalChanged(1);
    AppReports().SendReport(&study, FALSE, FALSE, kReportUploadPriority);
    // Two results come: the refused copy's, which hands over to the sign-on, and the result of
    // the copy sent after it. The state is set before the result is posted, and the first
    // result already ends the sending: only the second result's arrival says all is done.
    ASSERT_TRUE(WaitUntil(
        [] {
            const auto& results = AppLife().m_requestResults;
            return std::count(results.begin(), results.end(), WM_APP_REPORT_SENT) == 2;
        },
        30));
    EXPECT_EQ(report->m_uploadState.load(), 21);
    EXPECT_EQ(AppReports().m_pSendingStudy, nullptr);
    EXPECT_EQ(prompt, "Password expired. Please relogin.");
    EXPECT_EQ(report->GetLockId(), "L7");
    EXPECT_FALSE(report->IsNew());
    EXPECT_EQ(report->GetUnsentChanged(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectSentAgainAfterSignOn("/cases/putrep.jsp"));
}

// Template saves and deletes post their result by kind, success or not.
TEST_F(CRequestJobsTest, TemplateSaveAndDeletePostTheirResult)
{
    // listed tells whether "Chest" must be among the template names afterwards. The list follows
    // what the server accepted: a refused save does not add the name, and a refused delete keeps
    // it.
    struct Case {
        const char* name;
        int status;
        bool save;
        UINT message;
        bool listed;
    };
    const Case cases[] = {
        { "save taken", 200, true, WM_APP_TEMPLATE_SENT, true },
        { "delete taken", 200, false, WM_APP_TEMPLATE_DELETED, false },
        { "save refused", 500, true, WM_APP_TEMPLATE_SENT, false },
        { "delete refused", 500, false, WM_APP_TEMPLATE_DELETED, true },
    };
    AppReports().m_pReportStudy = &study;
    for (const Case& c : cases) {
        AppLife().m_requestResults.clear();
        AppReports().m_templateNames.clear();
        // A delete needs the name in the list first; a save starts from an empty one.
        if (!c.save)
            AppReports().AddTemplateName("Chest");
        const int status = c.status;
        Answer([status](const RecordedRequest&, int) {
            return ScriptedAnswer::Text(status, status == 200 ? "OK" : "Error", "OK\n");
        });
        CScriptedDialogs boxes;
        if (c.save)
            AppReports().SendReportTemplate("Lungs clear.", "Chest");
        else
            AppReports().DeleteReportTemplate("Chest", "");
        ASSERT_TRUE(WaitUntil([&] { return ResultPosted(c.message); }, 30)) << c.name;
        const auto names = AppReports().GetTemplateNames();
        EXPECT_EQ(std::find(names.begin(), names.end(), "Chest") != names.end(), c.listed)
            << c.name;
        const auto seen = server.Requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().target, "/cases/reportTemplateManager.jsp");
        EXPECT_EQ(seen.back().body.rfind(c.save ? "cOper=overwrite&cTemplate=Chest&cContent=Lungs"
                                                : "cOper=delete&cTemplate=Chest",
                      0),
            0u)
            << c.name;
        server.ClearRequests();
    }
    AppReports().m_pReportStudy = nullptr;
    AppReports().m_templateNames.clear();
}

TEST_F(CRequestJobsTest, LockAnswersAreStoredOnTheStudy)
{
    // state is 18 for a lock granted and 17 for one refused, whatever the reason. For a refusal,
    // word is the lock state text, which names the owner with the underscore or the missing
    // rights.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        int state;
        const char* lockId;
        const char* word;
        bool lockedMessage;
    };
    const Case cases[] = {
        { "granted", { { "HVLock", "OK" }, { "HVLockID", "L1" } }, 18, "L1", "locked", true },
        { "held by another", { { "HVLock", "NO" }, { "HVLockOwner", "a_b" } }, 17, "", "failed a_b",
            false },
        { "no rights", { { "HVLock", "NORIGHT" } }, 17, "", "norights", false },
    };
    for (const Case& c : cases) {
        AppLife().m_lockedStudies.clear();
        auto headers = c.headers;
        Answer([headers](const RecordedRequest&, int) {
            return ScriptedAnswer::Text(200, "OK", "", headers);
        });
        AppDocument().m_pStudyDoc = nullptr;
        ASSERT_TRUE(AppReports().StartLockStudy(&study, "Lock"));
        EXPECT_EQ(AppReports().m_pPendingLockStudy.load(), &study);
        // 16 means the request is under way, so leaving it is the sign that the answer has been
        // stored.
        ASSERT_TRUE(WaitUntil([&] { return study.m_lockRequestState.load() != 16; }, 30)) << c.name;
        EXPECT_EQ(study.m_lockRequestState.load(), c.state) << c.name;
        EXPECT_EQ(study.GetReport()->GetLockId(), c.lockId) << c.name;
        if (!c.lockedMessage) {
            EXPECT_EQ(study.GetReport()->GetLockState(), c.word) << c.name;
        }
        EXPECT_EQ(AppReports().m_pPendingLockStudy.load(), nullptr) << c.name;
        const auto seen = server.Requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().body, "cStudy=1.2.3&cOp=Lock");
        server.ClearRequests();
    }
}

// A lock job that ends after its study closed leaves the study's memory alone: a study made
// afterwards (as a rule where the closed one was) hears nothing of the answer.
TEST_F(CRequestJobsTest, LockJobOutlivingItsStudyLeavesItAlone)
{
    auto* closing = new CDcvStudy();
    closing->Attach(nullptr, "9.9");
    auto* job = new CLockStudyRequest(closing, "Lock");
    // The order matters: the study goes while the job still refers to it, the new study is made
    // while its address may be reused, and then the job ends. A job that reported through its old
    // pointer could change the new study's state from 0.
    delete closing;
    auto* next = new CDcvStudy();
    delete job;
    EXPECT_EQ(next->m_lockRequestState.load(), 0);
    EXPECT_EQ(AppReports().m_pPendingLockStudy.load(), nullptr);
    delete next;
}

TEST_F(CRequestJobsTest, LockFormEncodesTheStudyKey)
{
    // The key's own & and = come out as %26 and %3d, so "cOp=Unlock" stays part of cStudy and the
    // one real cOp is Lock.
    EXPECT_EQ(CLockStudyRequest::LockBody("1.2&cOp=Unlock", "Lock"),
        "cStudy=1.2%26cOp%3dUnlock&cOp=Lock");
}

TEST_F(CRequestJobsTest, ProfileUploadWaitsAndMarksTheProfileSent)
{
    Answer([](const RecordedRequest&, int) { return ScriptedAnswer::Text(200, "OK", "OK\n"); });
    const std::string path = m_folder + "profile.ini";
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before Load reads it.
    std::ofstream(path) << "[General]\nToolTips=1\n";
    auto* profile = new CProfileText;
    profile->SetPath(path);
    profile->Load();
    ASSERT_TRUE(profile->IsLoaded());
    CProfileText* before = AppProfile().m_pProfileText;
    AppProfile().m_pProfileText = profile;
    AppSessions().SetUserName("dr who");
    // TRUE makes the call wait for the upload, so state and request are checked without pumping
    // messages first.
    ASSERT_TRUE(AppSessions().SendProfile(TRUE));
    EXPECT_EQ(AppReports().m_profileRequestState.load(), 30);
    EXPECT_TRUE(profile->IsSent());
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/cases/putprofile.jsp");
    // The space in "dr who" becomes an underscore and then %5f, and the brackets of [General]
    // become %5b and %5d.
    EXPECT_EQ(seen[0].body.rfind("USERNAME=dr%5fwho&PROFILE=%5bGeneral%5d", 0), 0u) << seen[0].body;
    EXPECT_FALSE(AppSessions().SendProfile(TRUE)); // sent already
    AppProfile().m_pProfileText = before;
    profile->Release();
}

// The activity sign as the timer sends it: three attempts, then the state the next sign
// waits on; a refused session signs on and sends the sign again.
TEST_F(CRequestJobsTest, ActivitySignEndsInTheStateItsAnswerGives)
{
    // requests is 1 or 3, because a refusal uses up the three attempts just as a server error
    // does. box and prompt are null where nothing may be shown.
    struct SignCase {
        const char* name;
        ScriptedAnswer answer;
        LONG state;
        size_t requests;
        const char* box;
        const char* prompt;
    };
    const SignCase cases[] = {
        { "sent", ScriptedAnswer::Text(200, "OK", "ok"), 9, 1, nullptr, nullptr },
        { "server error", ScriptedAnswer::Text(500, "Internal Server Error", ""), 8, 3, nullptr,
            nullptr },
        { "no rights", ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "norights" } }),
            8, 3, "You have no rights to communicate with this server", nullptr },
        { "session gone, sign-on cancelled",
            ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "nosession" } }), 8, 3,
            nullptr, "Password required." },
        { "session expired, sign-on cancelled",
            ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } }), 8, 3,
            nullptr, "Password expired. Please relogin." },
    };
    for (const SignCase& c : cases) {
        server.ClearRequests();
        Answer([answer = c.answer](const RecordedRequest&, int) { return answer; });
        CScriptedDialogs boxes;
        std::string prompt;
        // Keeps the message and cancels, so a case that asks for a sign-on sends nothing further.
        // Where no sign-on comes up, this answer stays unused.
        boxes.AnswerDialog([&](QDialog& dialog) {
            if (auto* login = dynamic_cast<CLoginDlg*>(&dialog))
                prompt = login->m_message;
            return static_cast<int>(IDCANCEL);
        });
        AppLife().m_activityRequestState = 0;
        AppLife().m_userActive = TRUE;
        AppLife().SendRefreshState();
        // 7 is the state while the sign is under way; it ends in 9 when sent and 8 when not.
        ASSERT_EQ(AppLife().m_activityRequestState.load(), 7) << c.name;
        ASSERT_TRUE(WaitUntil([] { return AppLife().m_activityRequestState.load() != 7; }, 30))
            << c.name;
        EXPECT_EQ(AppLife().m_activityRequestState.load(), c.state) << c.name;
        EXPECT_EQ(server.RequestCount(), c.requests) << c.name;
        EXPECT_EQ(server.Requests().front().target, "/cases/activitysign.jsp") << c.name;
        if (c.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].text, c.box) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].caption, "Error") << c.name;
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.name;
        }
        EXPECT_EQ(prompt, c.prompt ? c.prompt : "") << c.name;
        EXPECT_EQ(g_jobCounters.requestJobs.load(), 0) << c.name; // never the busy cursor
    }
}

// A job whose sign-on copy is dropped at once (no scheduler left while the program ends)
// must not overwrite the copy's outcome with its own "still sending".
TEST_F(CRequestJobsTest, ACopyDroppedAtOnceKeepsItsOutcome)
{
    Answer([](const RecordedRequest&, int) {
        return ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "nosession" } });
    });
    // The jobs are made by hand here, so the states 7 and 13 of a request under way have to be set
    // by hand too.
    AppLife().m_activityRequestState = 7;
    auto* sign = new CActivitySignRequest(
        "r_refresh", "http", server.Host(), server.Port(), "sid", "doctor");
    auto* image = new CDcvImage;
    CDcvImageRef owner(image, false);
    image->m_sendState = 13;
    auto* upload = new CPutDicomFileRequest(image, 500);
    // Both run on this thread, where each is refused with "nosession" and so needs a sign-on. The
    // casts give the list one element type.
    for (CScheduledJob* job :
        { static_cast<CScheduledJob*>(sign), static_cast<CScheduledJob*>(upload) })
        job->Run();
    // With the manager taken out, the copies that the destructors below hand on find no scheduler
    // and are dropped. release leaves the manager itself alive, so it can be put back for the rest
    // of the program.
    CCacheManager* manager = AppJobs().m_pCacheManager.release();
    delete sign;
    delete upload;
    AppJobs().m_pCacheManager.reset(manager);
    // 8 and 14 are the failed states the dropped copies leave; 7 or 13 here would mean that a job
    // wrote over them after handing on.
    EXPECT_EQ(AppLife().m_activityRequestState.load(), 8);
    EXPECT_EQ(image->m_sendState.load(), 14);
    // Handles messages still waiting while this test's objects exist, so that they don't turn up
    // in the next one.
    CPrivateMessages::Pump();
}

} // namespace
