/*
 * Runs the sign-on and sign-off jobs directly on the test's thread against a scripted HTTP server
 * on loopback, with scripted dialogs in place of the user. Server and dialog answers are queued
 * first, since the job consumes them in order while it runs. The outcome is read afterwards from
 * the shared session state (session id, user name, signOnState), the requests the server recorded
 * and the boxes shown. That state belongs to the application and not to the fixture, so the tests
 * have to reset it around themselves. The last test checks the sign-on dialog's fields without a
 * server.
 */
#include "server/LoginRequest.h"

#include "app/AppSessions.h"
#include "platform/DialogService.h"
#include "platform/InternetRequest.h"
#include "platform/PrivateMessages.h"
#include "server/LoginDlg.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerRequest.h"
#include "server/SignOffRequest.h"
#include "support/ScriptedHttpServer.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QLabel>
#include <QLineEdit>

namespace
{

// Answers the sign-on dialog with a name and password, remembering what it showed.
struct DialogSeen {
    std::string name;
    std::string message;
    bool nameEnabled = false;
};

class CLoginRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        // The session state outlives a test, so id, user name and signOnState are reset here. An
        // id left over could go out as a Cookie header, which the first test expects to be absent.
        AppSessions().SetSessionId("");
        CPrivateMessages::SetGuiThread(); // boxes and dialogs run here, scripted
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        AppSessions().SetUserName("");
        AppSessions().ServerClient().signOnState = 0;
    }
    void TearDown() override
    {
        server.Stop();
        AppSessions().SetSessionId("");
        AppSessions().SetUserName("");
    }

    void AnswerSignOn(const std::string& name, const std::string& password)
    {
        // The answer runs later, when a dialog opens, so name and password are captured by value.
        // Each call queues one answer: a sign-on that is refused and asked again takes the next
        // one.
        dialogs.AnswerDialog([this, name, password](QDialog& dialog) {
            auto* login = dynamic_cast<CLoginDlg*>(&dialog);
            if (!login)
                return static_cast<int>(IDCANCEL);
            seen.push_back({ login->NameEdit()->text().toStdString(), login->m_message,
                login->NameEdit()->isEnabled() });
            login->NameEdit()->setText(QString::fromStdString(name));
            login->PasswordEdit()->setText(QString::fromStdString(password));
            return static_cast<int>(IDOK);
        });
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
    std::vector<DialogSeen> seen;
};

TEST_F(CLoginRequestTest, RefusedThenAcceptedSignOnCarriesTheSessionCookieAfterwards)
{
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "failed" } }));
    // Accepted, with the cookie a balancer in front of the server routes the session by.
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "welcome",
        { { "HVSet-Cookie", "sessionid=abc" }, { "Set-Cookie", "route=r7; Path=/; HttpOnly" } }));
    AnswerSignOn("doctor", "wrong");
    AnswerSignOn("doctor", "p&ss w=rd");
    {
        // The inner scope destroys the job before the shared state is checked, so effects of its
        // destructor are included.
        CLoginRequest job("Password required.", nullptr, nullptr, "http", server.Host().c_str(),
            server.Port(), "", FALSE);
        EXPECT_EQ(job.Run(), 0u);
        EXPECT_TRUE(job.IsSignedOn());
    }
    EXPECT_EQ(AppSessions().ServerClient().signOnState.load(), 3);
    EXPECT_EQ(AppSessions().GetSessionId(), "abc");
    EXPECT_EQ(AppSessions().GetCurrentUser(), "doctor");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, "Password required.");
    EXPECT_EQ(seen[1].message, "Login failed! Please try again.");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& accepted = requests[1];
    EXPECT_EQ(accepted.requestLine, "POST /main/login.jsp HTTP/1.1");
    // The password shows the form encoding: & becomes %26, the space + and = %3D, so its own & and
    // = can't be read as field separators.
    EXPECT_EQ(accepted.body, "reg_user=doctor&reg_passwd=p%26ss+w%3Drd");
    EXPECT_EQ(
        accepted.HeaderLine("Content-type"), "Content-type: application/x-www-form-urlencoded");
    EXPECT_EQ(accepted.HeaderLine("ViewerClient"), "ViewerClient: " + GetClientIdentity());
    EXPECT_EQ(accepted.HeaderLine("ViewerAgent"), "ViewerAgent: " + GetClientAgent());
    EXPECT_EQ(accepted.HeaderLine("ViewerVersion"), "ViewerVersion: 05.01.06.03");
    EXPECT_EQ(accepted.HeaderLine("RequestID"), requests[0].HeaderLine("RequestID"));
    // The session id is still empty at sign-on, so no cookie is sent; those of this answer first
    // show in the request after it.
    EXPECT_FALSE(accepted.HasHeader("Cookie"));

    // The next request carries the session, and the server's own cookie as WinInet returns it.
    // Its answer takes the cookie back: another test's server may have this port later.
    server.Enqueue(
        ScriptedAnswer::Text(200, "OK", "data", { { "Set-Cookie", "route=; Max-Age=0; Path=/" } }));
    CServerClient& client = AppSessions().ServerClient();
    CServerSessionInfo info;
    info.scheme = "http";
    info.host = server.Host();
    info.port = server.Port();
    client.SetSession(false, info, nullptr);
    DWORD error = 0, status = 0;
    auto next = OpenServerRequest("/cases/x", "", nullptr, 0, error, status, 6);
    EXPECT_EQ(status, 200u);
    requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The application's own sessionid comes first, then the route cookie by its bare name and
    // value, without the Path and HttpOnly attributes.
    EXPECT_EQ(requests[2].HeaderLine("Cookie"), "Cookie: sessionid=abc; route=r7");
    client.ClearSession(false);
}

// One server answer to a sign-on made while session "old" is open, with what must be left
// afterwards: sessionId stays "old" unless the answer brought a new id.
struct AnswerCase {
    const char* name;
    ScriptedAnswer answer;
    bool signedOn;
    std::string sessionId;
    const char* box = nullptr; // the message shown, if any
};

// The case name in test output instead of the object's raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class CLoginRequestAnswerTest : public CLoginRequestTest,
                                public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(CLoginRequestAnswerTest, OnlyAPlainAcceptanceSignsOn)
{
    // The session that ran out is this server's.
    cachetest::OpenSessionAt(server.Host(), server.Port(), "old");
    server.Enqueue(GetParam().answer);
    // In the accepted cases this first dialog ends the job, and the cancel queued after it stays
    // unused.
    AnswerSignOn("doctor", "secret");
    // A refused answer shows the dialog again; the second time the user cancels.
    dialogs.AnswerDialog(IDCANCEL);
    {
        CLoginRequest job("Password required.", nullptr, nullptr, "http", server.Host().c_str(),
            server.Port(), "doctor", FALSE);
        job.Run();
        EXPECT_EQ(job.IsSignedOn() != 0, GetParam().signedOn);
    }
    // 3 is the state after an accepted sign-on, 2 after one given up. Without a follow-up job the
    // sign-on writes it in either case.
    EXPECT_EQ(AppSessions().ServerClient().signOnState.load(), GetParam().signedOn ? 3 : 2);
    EXPECT_EQ(AppSessions().GetSessionId(), GetParam().sessionId);
    EXPECT_EQ(server.Requests().at(0).HeaderLine("Cookie"), "Cookie: sessionid=old");
    std::vector<std::string> shown;
    for (const CMessageBoxRequest& box : dialogs.Boxes())
        shown.push_back(box.text);
    EXPECT_EQ(shown,
        GetParam().box ? std::vector<std::string> { GetParam().box } : std::vector<std::string> {});
    AppSessions().ServerClient().ClearSession(false);
}

// "sessionid= new1" must yield "new1" without the space, while "session=zz" is a cookie of another
// name and leaves "old" in place though the sign-on counts. The names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, CLoginRequestAnswerTest,
    ::testing::Values(
        AnswerCase { "Accepted",
            ScriptedAnswer::Text(200, "OK", "", { { "HVSet-Cookie", "sessionid= new1" } }), true,
            "new1" },
        AnswerCase { "CookieOfAnotherName",
            ScriptedAnswer::Text(200, "OK", "", { { "HVSet-Cookie", "session=zz" } }), true,
            "old" },
        AnswerCase { "ServerErrorWithoutAuthenticationHeader",
            ScriptedAnswer::Text(500, "Internal Server Error", "oops"), false, "old" },
        AnswerCase { "Refused",
            ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "norights" } }), false,
            "old" },
        // Sent on to the first page with the session it opened, and back to the sign-on page.
        AnswerCase { "RedirectWithASession",
            ScriptedAnswer::Text(302, "Found", "",
                { { "HVSet-Cookie", "sessionid=new2" }, { "Location", "/main/index.jsp" } }),
            true, "new2" },
        AnswerCase { "RedirectWithoutASession",
            ScriptedAnswer::Text(302, "Found", "", { { "Location", "/main/login.jsp?e=1" } }),
            false, "old" },
        // Reported, then judged by its (absent) headers: no refusal.
        AnswerCase { "BareStatusLine", ScriptedAnswer::Raw("HTTP/1.0 200 OK\r\n\r\n"), true, "old",
            "nternet Error\nError Code : 666" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CLoginRequestTest, CancelEndsWithoutAnyExchange)
{
    dialogs.AnswerDialog(IDCANCEL);
    {
        CLoginRequest job("Password required.", nullptr, nullptr, "http", server.Host().c_str(),
            server.Port(), "", FALSE);
        // Run returns nonzero when the user gives up, against 0 for the accepted sign-on above.
        EXPECT_NE(job.Run(), 0u);
    }
    EXPECT_EQ(AppSessions().ServerClient().signOnState.load(), 2);
    EXPECT_EQ(AppSessions().ServerClient().notSignedOn.load(), 1);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(CLoginRequestTest, NameTooLongOnceEncodedIsAskedAgain)
{
    // Each & becomes %26, so 11 typed characters make 33 in the form. The name is refused before a
    // request is sent, and the dialog that opens again takes the cancel.
    AnswerSignOn(std::string(11, '&'), "pw"); // 33 characters encoded
    dialogs.AnswerDialog(IDCANCEL);
    {
        CLoginRequest job("Password required.", nullptr, nullptr, "http", server.Host().c_str(),
            server.Port(), "", TRUE);
        job.Run();
    }
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Name error\n[Error code is: 122]");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Sign On");
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(CLoginRequestTest, ReSignOnWithFollowUpLeavesTheApplicationStateAlone)
{
    // Stands for the job waiting for the sign-on. Discard records its call in a flag outside the
    // job, and that flag must outlive it.
    struct FollowUp : CScheduledJob {
        explicit FollowUp(bool* discarded)
            : CScheduledJob(100)
            , discarded(discarded)
        {
        }
        DWORD Run() override { return 0; }
        void Discard() override { *discarded = true; }
        bool* discarded;
    };
    bool discarded = false;
    // Starts as signed on. A cancelled sign-on without a follow-up ends in state 2, so the 3 found
    // afterwards shows that this one left it as it was.
    AppSessions().ServerClient().signOnState = 3;
    dialogs.AnswerDialog(IDCANCEL);
    {
        CLoginRequest job("Password expired. Please relogin.", new FollowUp(&discarded), nullptr,
            "http", server.Host().c_str(), server.Port(), "doctor", FALSE);
        job.Run();
    }
    EXPECT_TRUE(discarded);
    EXPECT_EQ(AppSessions().ServerClient().signOnState.load(), 3);
}

TEST_F(CLoginRequestTest, UnreachableServerIsReportedOnTheLastAttempt)
{
    WORD port = server.Port();
    server.Stop();
    // The message is for a sign-on that opened its own session: none is left open by others.
    AppSessions().ServerClient().ClearSession(false);
    // Three answers for three attempts: a failed connection brings the dialog back, and the single
    // box expected below belongs to the third.
    for (int i = 0; i < 3; ++i)
        AnswerSignOn("doctor", "pw");
    {
        CLoginRequest job(
            "Password required.", nullptr, nullptr, "http", "127.0.0.1", port, "", FALSE);
        job.Run();
        EXPECT_FALSE(job.IsSignedOn());
    }
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Could not connect to server \"127.0.0.1\".");
    EXPECT_EQ(dialogs.DialogCount(), 3);
    EXPECT_EQ(AppSessions().ServerClient().signOnState.load(), 2);
}

TEST_F(CLoginRequestTest, SignOffPostsAndEndsTheSession)
{
    CServerClient& client = AppSessions().ServerClient();
    CServerSessionInfo info;
    info.scheme = "HTTP";
    info.host = server.Host();
    info.port = server.Port();
    info.sessionId = "s9";
    client.SetSession(false, info, nullptr);
    AppSessions().SetSessionId("s9");
    AppSessions().SetUserName("doctor");
    // Signed off, and sent on to the sign-on page.
    server.Enqueue(ScriptedAnswer::Text(302, "Found", "", { { "Location", "/main/login.jsp" } }));
    {
        CSignOffRequest job;
        job.Run();
        EXPECT_TRUE(job.IsSignedOff());
    }
    // 33 is the state after a sign-off that went through, for this redirect as well as for the
    // plain 200 below; a refusal gives 32.
    EXPECT_EQ(client.signOnState.load(), 33);
    client.SetSession(false, info, nullptr);
    AppSessions().SetSessionId("s9");
    AppSessions().SetUserName("doctor");
    server.ClearRequests();
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "bye"));
    {
        CSignOffRequest job;
        job.Run();
        EXPECT_TRUE(job.IsSignedOff());
    }
    EXPECT_EQ(client.signOnState.load(), 33);
    EXPECT_EQ(AppSessions().GetCurrentUser(), "");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /main/signoff.jsp HTTP/1.1");
    EXPECT_EQ(requests[0].body, "rg_off=true");
    EXPECT_EQ(requests[0].HeaderLine("Cookie"), "Cookie: sessionid=s9");

    // Signing off released the session; the next sign-off has one again.
    client.SetSession(false, info, nullptr);
    // A handler answers however many requests come, so a retry would show in the count: the second
    // sign-off's POST and this one make 2.
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(403, "No", ""); });
    {
        CSignOffRequest job;
        job.Run();
    }
    EXPECT_EQ(client.signOnState.load(), 32);
    // An answer, even a refusal, is not tried again.
    EXPECT_EQ(server.Requests().size(), 2u);
    ASSERT_FALSE(dialogs.Boxes().empty());
    EXPECT_EQ(dialogs.Boxes().back().caption, "Sign Off");
    client.ClearSession(false);
}

// The first four fields go into the dialog, the last three are what it must show.
struct DialogCase {
    std::string host;
    WORD port;
    std::string user;
    BOOL editable;
    std::string shownServer;
    std::string shownName;
    bool nameEnabled;
};

TEST(CLoginDlg, ShowsServerAndNameAsGiven)
{
    // Port 80 is left out of the server label, while 8080 and 443 are shown. Underscores in a user
    // name appear as spaces, and the name field is locked when a name is given and editing is not
    // allowed.
    const DialogCase cases[] = {
        { "srv", 80, "john_q_public", FALSE, "srv", "john q public", false },
        { "srv", 8080, "", FALSE, "srv:8080", "", true },
        { "srv", 443, "ann", TRUE, "srv:443", "ann", true },
    };
    for (const auto& c : cases) {
        CLoginDlg dialog(c.host, "msg", c.port, c.user, c.editable);
        EXPECT_EQ(dialog.ServerLabel()->text().toStdString(), c.shownServer);
        EXPECT_EQ(dialog.NameEdit()->text().toStdString(), c.shownName);
        EXPECT_EQ(dialog.NameEdit()->isEnabled(), c.nameEnabled);
    }
}

} // namespace
