/*
 * Runs list requests through the cache manager's scheduler against a scripted HTTP server and
 * checks how each one ends: delivered, fetched again, refused or dropped. The fixture starts a
 * ListRequest as a download job, and worker callbacks record the outcome under a mutex. Meanwhile
 * the test thread pumps messages in WaitFor, so that dialogs the workers ask for can be answered.
 * Server answers and dialog replies must be set up before StartList, because the job may run as
 * soon as it is added.
 */
#include "server/HttpRequest.h"

#include "CacheTestSupport.h"
#include "HttpTestSupport.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/CacheDownload.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/SignOnAnswer.h"
#include "support/StubServerHost.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <chrono>
#include <mutex>
#include <thread>

namespace
{

// A list request as the template, plug-in and configuration lists make them.
class ListRequest : public RecordingRequest
{
public:
    // CompleteListRequest fills the text and decides the outcome. A retry leaves the request
    // unfinished, so WaitFor keeps waiting for the next completion; every other outcome finishes
    // it, with the text kept just for kListDeliver.
    void OnComplete() override
    {
        std::string text;
        ListOutcome outcome = CompleteListRequest(text);
        std::lock_guard lock(mutex);
        if (outcome == kListDeliver)
            delivered = text;
        if (outcome == kListRetry) {
            ++retries;
            return;
        }
        finished = true;
        FinishUnlessClosing();
    }
    // The base class records the error first; finishing afterwards lets WaitFor return at once
    // instead of running into its time limit.
    void OnError(DWORD e, DWORD d) override
    {
        RecordingRequest::OnError(e, d);
        std::lock_guard lock(mutex);
        finished = true;
        FinishUnlessClosing();
    }
    // Takes the lock because the callbacks set the flag while the test thread polls it.
    bool IsFinished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }

    std::mutex mutex;
    std::string delivered;
    int retries = 0;
    bool finished = false;

protected:
    int BlockMode() const override { return kMapMemoryOnly; }
};

class CHttpRequestListTest : public cachetest::ScriptedServerTest
{
protected:
    void SetUp() override
    {
        ScriptedServerTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        SetSession(false, "", "");
        host.SetUserName("doctor");
        host.SetSessionId("old");
    }

    ListRequest* StartList()
    {
        auto* request = new ListRequest;
        // Keeps the object alive after the download has let go of it, so the results can still be
        // read. The Release at the end of each test gives this hold back.
        request->AddRef(); // the test's own hold
        std::string address = server.BaseUrl() + "/cases/reportTemplateManager.jsp?cOper=list";
        request->SetAddress(address.c_str());
        request->m_scheme = "http";
        request->m_host = server.Host();
        request->m_port = server.Port();
        request->m_basePriority = 430; // the template list's
        // Added last, once the address and connection fields are set, since a worker may pick the
        // job up immediately.
        m_manager->GetScheduler()->AddJob(new CCacheDownload(request, TRUE, 4096, 0x800000, 1000));
        return request;
    }

    // Serves the GUI thread's messages (the dialogs the workers ask for) until done.
    bool WaitFor(ListRequest* request)
    {
        // A request that never finishes fails the test after 20 seconds instead of hanging it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!request->IsFinished() && std::chrono::steady_clock::now() < until) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return request->IsFinished();
    }

    CStubServerHost host;
};

TEST_F(CHttpRequestListTest, ExpiredPasswordSignsOnAndFetchesTheListAgain)
{
    // The answers are used in order: the list request is told its session timed out, the sign-on
    // gets a new session cookie, and the repeated list request gets the text.
    server.Enqueue(
        ScriptedAnswer::Text(200, "OK", "login page", { { "HVAuthentication", "timeout" } }));
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "", { { "HVSet-Cookie", "sessionid=fresh" } }));
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "alpha\nbeta\n"));
    std::string shownMessage;
    dialogs.AnswerDialog(SignOnWith("pw", &shownMessage));
    ListRequest* request = StartList();
    ASSERT_TRUE(WaitFor(request));
    EXPECT_EQ(request->errors.load(), 0) << request->error << " " << request->detail;
    EXPECT_EQ(shownMessage, "Password expired. Please relogin.");
    // Three requests reach the server but just one retry is counted, because the sign-on in
    // between is not a completion of the list request.
    EXPECT_EQ(request->retries, 1);
    EXPECT_EQ(request->delivered, "alpha\nbeta\n");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].body, "reg_user=doctor&reg_passwd=pw");
    // The second list request must carry the cookie from the sign-on and not the "old" id given in
    // SetUp.
    EXPECT_EQ(seen[2].HeaderLine("Cookie"), "Cookie: sessionid=fresh");
    request->Release();
}

TEST_F(CHttpRequestListTest, NoRightsEndsWithoutASecondAttempt)
{
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "norights" } }));
    ListRequest* request = StartList();
    ASSERT_TRUE(WaitFor(request));
    EXPECT_EQ(request->retries, 0);
    EXPECT_EQ(request->delivered, "");
    // A refusal for lack of rights shows one message box and no sign-on dialog, as a new password
    // would not help.
    EXPECT_EQ(dialogs.DialogCount(), 0);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "You have no rights to communicate with this server");
    EXPECT_EQ(server.RequestCount(), 1u);
    request->Release();
}

TEST_F(CHttpRequestListTest, ListOfAStudyClosedMeanwhileIsDropped)
{
    server.SetHandler([this](const RecordedRequest&) {
        ++host.studyGeneration; // the study closes while its list is on the way
        return ScriptedAnswer::Text(200, "OK", "alpha\nbeta\n");
    });
    ListRequest* request = StartList();
    ASSERT_TRUE(WaitFor(request));
    // Dropping the list is not an error: the request finishes normally and merely delivers
    // nothing.
    EXPECT_EQ(request->errors.load(), 0);
    EXPECT_TRUE(request->delivered.empty());
    request->Release();
}

TEST_F(CHttpRequestListTest, LongListIsFetchedRangeByRangeAndDeliveredWhole)
{
    std::string list;
    // The numbered lines make each stretch of the list different, so a lost, repeated or misplaced
    // range shows in the comparison.
    for (int i = 0; list.size() < 600000; ++i)
        list += "template " + std::to_string(i) + "\n";
    auto data = std::make_shared<const std::string>(list);
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    // Packets of a known size, whatever rate earlier transfers measured.
    host.fixedPacketSize = 256 * 1024;
    ListRequest* request = StartList();
    ASSERT_TRUE(WaitFor(request));
    EXPECT_EQ(request->errors.load(), 0) << request->error << " " << request->detail;
    EXPECT_EQ(request->delivered, list);
    EXPECT_GE(server.RequestCount(), 2u);
    // Each range but the last ends in a retry outcome, so n requests give n - 1 retries. At 262144
    // bytes a range, a list just over 600000 bytes would take three requests and two retries.
    EXPECT_EQ(request->retries, static_cast<int>(server.RequestCount()) - 1);
    request->Release();
}

} // namespace
