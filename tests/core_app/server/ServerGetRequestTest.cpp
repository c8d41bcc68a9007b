/*
 * Checks the job that fetches a study descriptor over HTTP and posts its text to a receiver. The
 * job picks its address from the study document's this, next and previous addresses, and most
 * tests call Run() directly and compare its result with what a scripted server saw. Posted text
 * arrives only when the message queue is pumped, which DescriptorSink does while it waits.
 * Resetting the job also matters: its completion is what queues a new sign-on after an expired
 * session.
 */
#include "server/ServerGetRequest.h"

#include "app/AppJobs.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "support/SignOnAnswer.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <chrono>
#include <thread>

namespace
{

// Collects the descriptor texts that reach the standby window's place.
class DescriptorSink
{
public:
    // The handler runs from Pump(), not at the moment a job posts its text. Messages of another
    // kind, or without a payload, add nothing to texts.
    DescriptorSink()
        : m_receiver([this](CPrivateMessage& message) -> LRESULT {
            if (message.message == kDescriptorTextMessage)
                if (auto text = message.TakePayload<std::string>())
                    texts.push_back(*text);
            return 0;
        })
    {
        CServerGetRequest::SetReceiver(m_receiver.Target());
    }
    // The receiver is set for the whole job class, so it is taken back here; a later job would
    // otherwise post to a target that is gone.
    ~DescriptorSink() { CServerGetRequest::SetReceiver(0); }

    // Serves the queue until a text arrived or the time is up.
    bool WaitForText(int ms = 10000)
    {
        // Only the sleeps are counted, in steps of 10 ms, so the default 10000 allows up to 1000
        // rounds and the real wait can be somewhat longer.
        for (int waited = 0; texts.empty() && waited < ms; waited += 10) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Picks up a text that was posted during the last sleep, and any others already waiting
        // behind the first.
        CPrivateMessages::Pump();
        return !texts.empty();
    }

    std::vector<std::string> texts;

private:
    // Declared after texts, so it is destroyed first and its handler cannot run on a vector that
    // is already gone.
    CMessageReceiver m_receiver;
};

class CServerGetRequestTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        ASSERT_TRUE(server.Start());
        // The address is put together after Start(), so that it holds the port the server really
        // listens on.
        base = "http://" + server.Host() + ":" + std::to_string(server.Port());
        SetAddresses("", "", "");
        // The jobs' session "sid" is the scripted server's.
        cachetest::OpenSessionAt(server.Host(), server.Port(), "sid");
    }
    void TearDown() override
    {
        AppSessions().ServerClient().ClearSession(false);
        AppSessions().SetSessionId("");
        server.Stop();
        SetAddresses("", "", "");
        CacheFolderTest::TearDown();
    }

    // The study document is shared by the whole process, so SetUp and TearDown both empty the
    // three addresses to keep one test's study out of the next.
    static void SetAddresses(
        const std::string& thisUrl, const std::string& next, const std::string& prev)
    {
        AppStudyDoc().SetThisUrl(thisUrl.c_str());
        AppStudyDoc().SetNextUrl(next.c_str());
        AppStudyDoc().SetPrevUrl(prev.c_str());
    }

    // The caller owns the job. Host, port and "sid" are those of the session opened in SetUp,
    // which is what lets the job send its session cookie.
    CServerGetRequest* MakeJob(LONG direction)
    {
        return new CServerGetRequest(
            "http", server.Host().c_str(), server.Port(), "sid", "doc", direction);
    }

    ScriptedHttpServer server;
    std::string base;
    CScriptedDialogs dialogs;
    DescriptorSink sink;
};

TEST_F(CServerGetRequestTest, DirectionChoosesTheDescriptorAddress)
{
    struct Case {
        const char* name;
        const char* thisUrl;
        const char* next;
        const char* prev;
        LONG direction;
        const char* object;
    };
    // Only the sign of the direction counts: 0 takes this study, 1 the next, -3 the previous. With
    // direction 2 and no next address the choice falls back to this study. The result has lost
    // scheme, host and port and gained the cDontCheckLock parameter; with no address at all it
    // stays empty.
    const Case cases[] = {
        { "this", "/cases/study.jsp?f=1", "/cases/study.jsp?f=2", "/cases/study.jsp?f=0", 0,
            "/cases/study.jsp?f=1&cDontCheckLock=true" },
        { "next", "/cases/study.jsp?f=1", "/cases/study.jsp?f=2", "", 1,
            "/cases/study.jsp?f=2&cDontCheckLock=true" },
        { "previous", "/cases/study.jsp?f=1", "", "/cases/study.jsp?f=0", -3,
            "/cases/study.jsp?f=0&cDontCheckLock=true" },
        { "no next: this again", "/cases/study.jsp?f=1", "", "", 2,
            "/cases/study.jsp?f=1&cDontCheckLock=true" },
        { "nothing at all", "", "", "", 0, "" },
    };
    for (const Case& c : cases) {
        // An empty page must stay empty: with base put before it, a missing address would look
        // like one that is set.
        auto host = [&](const char* page) { return *page ? base + page : std::string(); };
        SetAddresses(host(c.thisUrl), host(c.next), host(c.prev));
        std::unique_ptr<CServerGetRequest> job(MakeJob(c.direction));
        EXPECT_EQ(job->ChooseObject(), c.object) << c.name;
    }
}

TEST_F(CServerGetRequestTest, FetchedDescriptorGoesToTheStandbyWindow)
{
    const std::string descriptor = "#SessionID: sid\n#Compression: j2k\n";
    server.Enqueue(ScriptedAnswer::Text(200, "OK", descriptor));
    SetAddresses(base + "/cases/study.jsp?f=1", "", "");
    // The counter is global, so the test compares with its value beforehand. It rises by one when
    // the job is made and falls back when the job is destroyed, not when Run() returns.
    const LONG before = g_jobCounters.requestJobs.load();
    std::unique_ptr<CServerGetRequest> job(MakeJob(0));
    EXPECT_EQ(g_jobCounters.requestJobs.load(), before + 1);
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetDone);
    job.reset();
    EXPECT_EQ(g_jobCounters.requestJobs.load(), before);
    ASSERT_TRUE(sink.WaitForText());
    EXPECT_EQ(sink.texts[0], descriptor);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /cases/study.jsp?f=1&cDontCheckLock=true HTTP/1.1");
    EXPECT_EQ(seen[0].HeaderLine("Cookie"), "Cookie: sessionid=sid");
    EXPECT_EQ(seen[0].Header("User-Agent"), "Quorbex Version 5.1 (Build 06.3)");
    EXPECT_TRUE(seen[0].HasHeader("ViewerClient"));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CServerGetRequestTest, WithoutAddressNothingIsAsked)
{
    // Direction 1 finds no next address and falls back to this study's, which SetUp left empty
    // too, so Run() ends before any request.
    std::unique_ptr<CServerGetRequest> job(MakeJob(1));
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetNoAddress);
    job.reset();
    EXPECT_EQ(server.RequestCount(), 0u);
    CPrivateMessages::Pump();
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CServerGetRequestTest, AddressOfAnotherHostStillGoesToTheJobsServer)
{
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "#x: y\n"));
    // Only path and query of this address are used. Its host and port are dropped, and the request
    // still arrives at the server the job was made for.
    SetAddresses("http://elsewhere.invalid:81/cases/study.jsp?f=7", "", "");
    std::unique_ptr<CServerGetRequest> job(MakeJob(0));
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetDone);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/cases/study.jsp?f=7&cDontCheckLock=true");
}

// A job made for a server that is not the session's fetches without the session, neither
// in its header block nor as a stored cookie.
TEST_F(CServerGetRequestTest, AJobForAnotherServerCarriesNoSession)
{
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.Enqueue(ScriptedAnswer::Text(200, "OK", "#x: y\n"));
    SetAddresses(base + "/cases/study.jsp?f=3", "", "");
    // The job is given the valid "sid" on purpose: the other port alone must be enough to keep the
    // session out of the request.
    std::unique_ptr<CServerGetRequest> job(
        new CServerGetRequest("http", other.Host().c_str(), other.Port(), "sid", "doc", 0));
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetDone);
    job.reset();
    auto seen = other.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("Cookie").find("sessionid"), std::string::npos)
        << seen[0].Header("Cookie");
    // The header shows what was sent; this looks at the cookie store, from which a later request
    // to that server could still pick the session up.
    EXPECT_EQ(CInternetSession::CookiesFor(false, other.Host(), other.Port()).find("sessionid"),
        std::string::npos);
    other.Stop();
}

// A refusal on one attempt followed by the descriptor on the next: the fetch succeeded, so
// no sign-on follows and the study is not fetched a second time.
TEST_F(CServerGetRequestTest, LaterSuccessForgetsAnEarlierRefusal)
{
    // The refusal is carried by a header on a 200 answer with an empty body, so the status alone
    // does not tell it from a success. The queued answers are used in order, one for each attempt.
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } }));
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "#a: b\n"));
    SetAddresses(base + "/cases/study.jsp?f=1", "", "");
    std::unique_ptr<CServerGetRequest> job(MakeJob(0));
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetDone);
    EXPECT_TRUE(job->GetErrorText().empty());
    job.reset();
    EXPECT_EQ(dialogs.DialogCount(), 0);
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_TRUE(sink.WaitForText());
}

TEST_F(CServerGetRequestTest, NoRightsIsToldAndNotRetried)
{
    server.SetHandler([](const RecordedRequest&) {
        return ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "norights" } });
    });
    SetAddresses(base + "/cases/study.jsp?f=1", "", "");
    std::unique_ptr<CServerGetRequest> job(MakeJob(0));
    // An expired session ends with this same code. What follows depends on the header's value:
    // "norights" gives one error box and no sign-on dialog, "timeout" leads to the sign-on.
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetAuthentication);
    job.reset();
    EXPECT_EQ(server.RequestCount(), 3u); // three attempts
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "You have no rights to communicate with this server");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Error");
    EXPECT_EQ(dialogs.DialogCount(), 0);
    CPrivateMessages::Pump();
    EXPECT_TRUE(sink.texts.empty());
}

// An expired session: the user signs on again and the same descriptor is fetched under the
// new session.
TEST_F(CServerGetRequestTest, ExpiredSessionSignsOnAndFetchesAgain)
{
    // The sign-on and the second fetch are queued and not run by the Run() call below, so the job
    // machinery has to be started first.
    Start();
    // Atomic because the handler runs away from the test thread, which is blocked in Run() while
    // the first requests are answered.
    std::atomic<bool> signedOn { false };
    server.SetHandler([&](const RecordedRequest& r) {
        if (r.target == "/main/login.jsp") {
            signedOn = true;
            return ScriptedAnswer::Text(200, "OK", "", { { "HVSet-Cookie", "sessionid=new" } });
        }
        if (!signedOn)
            return ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } });
        return ScriptedAnswer::Text(200, "OK", "#fresh: 1\n");
    });
    std::string prompt;
    // Queued before the job runs, since the sign-on dialog appears only later, while WaitForText()
    // pumps the messages. The text it shows is left in prompt.
    dialogs.AnswerDialog(SignOnWith("pw", &prompt));
    SetAddresses(base + "/cases/study.jsp?f=1", "", "");
    std::unique_ptr<CServerGetRequest> job(MakeJob(0));
    EXPECT_EQ(job->Run(), CServerGetRequest::kGetAuthentication);
    job.reset(); // the completion queues the sign-on with a copy of the job
    ASSERT_TRUE(sink.WaitForText(20000));
    EXPECT_EQ(sink.texts[0], "#fresh: 1\n");
    EXPECT_EQ(prompt, "Password expired. Please relogin.");
    auto seen = server.Requests();
    // Requests 0 to 2 are the refused attempts of the first job, 3 is the sign-on and 4 the
    // repeated fetch. More than five are accepted, so only these positions are checked.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[3].target, "/main/login.jsp");
    EXPECT_EQ(seen[4].target, "/cases/study.jsp?f=1&cDontCheckLock=true");
    AppSessions().SetSessionId("");
    // TearDown clears the session id but not the user name, so the name left by the sign-on is
    // removed here.
    AppSessions().SetUserName("");
}

TEST_F(CServerGetRequestTest, StartServerGetNeedsTheStudySession)
{
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "#again: 1\n"); });
    SetAddresses(base + "/cases/study.jsp?f=1", "", "");
    AppJobs().m_pProcScheduler.reset(new CJobScheduler("ProcScheduler", 1, 1, 410));
    AppSessions().CloseRawSession();
    AppSessions().StartServerGet(0); // no session: nothing
    EXPECT_EQ(server.RequestCount(), 0u);
    ASSERT_TRUE(AppSessions().OpenStudySession(
        "http", server.Host().c_str(), server.Port(), "doc", "sid", 0));
    // Opening the session may itself have sent requests; they are forgotten so that the count of
    // one below is the descriptor fetch alone.
    server.ClearRequests();
    AppSessions().StartServerGet(0);
    // An EXPECT and not an ASSERT, so that the scheduler and the raw session are still taken down
    // when no text arrives.
    EXPECT_TRUE(sink.WaitForText());
    AppJobs().m_pProcScheduler.reset();
    AppSessions().CloseRawSession();
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
}

} // namespace
