/*
 * Runs OpenServerRequest against scripted servers on loopback to check how it retries, redirects,
 * signs on at a proxy and reports failure, and checks when AskCertificateError puts a question to
 * the user. The request tests script the answers first, make the call, and then read back what the
 * server recorded. The server client, the session id and the profile belong to the whole process,
 * so the fixtures set them up before a test and clear them after it. Dialog answers have to be
 * registered before the call that opens the dialog, because that call runs it to its end.
 */
#include "server/ServerRequest.h"

#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "platform/DialogService.h"
#include "platform/InternetErrors.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "platform/PrivateMessages.h"
#include "server/ProxyAuthDlg.h"
#include "server/ServerClient.h"
#include "server/ServerErrorDlg.h"
#include "support/ScriptedHttpServer.h"
#include "tests/server/CacheTestSupport.h"
#include "tests/server/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace
{

// Plain HTTP base for the request tests: "server" stands for the session's own server. The session
// id starts empty, so a test that looks at cookies has to open a session with an id itself.
class OpenServerRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        // Started first because its host and port go into the session info below. A fatal failure
        // here also keeps the test body from running.
        ASSERT_TRUE(server.Start());
        AppSessions().SetSessionId("");
        CServerClient& client = AppSessions().ServerClient();
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = server.Host();
        info.port = server.Port();
        // Null leaves the internet session to the client; the proxy test passes one of its own
        // instead.
        client.SetSession(false, info, nullptr);
    }
    void TearDown() override
    {
        // The client outlives the fixture, so a session left behind would point the next test at a
        // server that is gone.
        AppSessions().ServerClient().ClearSession(false);
        AppSessions().SetSessionId("");
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
};

TEST_F(OpenServerRequestTest, ConnectionCloseGoesWithEveryOddAttemptCount)
{
    // Two broken answers, then a good one: attempts 6, 5, 4.
    server.Enqueue(ScriptedAnswer::Raw("junk\r\n\r\n"));
    server.Enqueue(ScriptedAnswer::Raw("junk\r\n\r\n"));
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "fine"));
    DWORD error = 0, status = 0;
    auto request
        = OpenServerRequest("/cases/a?b=1", "X-Extra: 1\r\n", nullptr, 0, error, status, 6);
    ASSERT_TRUE(request);
    EXPECT_EQ(status, 200u);
    auto seen = server.Requests();
    // Asserted rather than expected, since the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(seen.size(), 3u);
    // The count starts at 6 and falls by one with each broken answer, so only the second request,
    // sent at 5, is odd and asks for the connection to be closed.
    EXPECT_FALSE(seen[0].HasHeader("Connection"));
    EXPECT_EQ(seen[1].HeaderLine("Connection"), "Connection: Close");
    EXPECT_FALSE(seen[2].HasHeader("Connection"));
    // A repeated request has to be the same request: target, query and extra header may not get
    // lost on the way through the retries.
    for (const auto& r : seen) {
        EXPECT_EQ(r.requestLine, "GET /cases/a?b=1 HTTP/1.1");
        EXPECT_EQ(r.HeaderLine("X-Extra"), "X-Extra: 1");
        EXPECT_FALSE(r.HasHeader("Cookie")); // no session id: no cookie
    }
}

// One way for a server to fail and the numbers it must lead to. The code is expected in both the
// exception and the error out-parameter, the internet error in the exception alone.
struct FailureCase {
    const char* name;
    ScriptedAnswer answer;
    DWORD code;
    DWORD internetError;
};

// The case name in test output instead of the object's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenServerRequestFailureTest : public OpenServerRequestTest,
                                     public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(OpenServerRequestFailureTest, GivesUpWithTheCodeOfTheLastFailure)
{
    // A handler, unlike a queue of answers, fails each attempt in the same way, so no retry can
    // succeed however many are made.
    server.SetHandler([&](const RecordedRequest&) { return GetParam().answer; });
    DWORD error = 0, status = 0;
    try {
        OpenServerRequest("/x", "", nullptr, 0, error, status, 2);
        // Reached only when nothing was thrown. Without it a call that wrongly succeeds would skip
        // the checks in the catch block unnoticed.
        FAIL() << "no failure";
    } catch (const CServerRequestError& e) {
        EXPECT_EQ(e.code, GetParam().code);
        EXPECT_EQ(e.internetError, GetParam().internetError);
        // The out-parameter is filled even though the call leaves by an exception.
        EXPECT_EQ(error, GetParam().code);
    }
    EXPECT_EQ(server.RequestCount(), 3u); // the first try and two more
}

// An answer that is not HTTP and a connection dropped without an answer must stay distinguishable.
// The last argument names the test instances; such names may hold only letters, digits and
// underscores, so the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Answers, OpenServerRequestFailureTest,
    ::testing::Values(FailureCase { "InvalidAnswer", ScriptedAnswer::Raw("nonsense\r\n\r\n"),
                          kOpenInvalidAnswer, ERROR_HTTP_INVALID_SERVER_RESPONSE },
        FailureCase { "NoAnswerAtAll", ScriptedAnswer::HangUp(), kOpenSendFailed,
            ERROR_INTERNET_CONNECTION_RESET }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenServerRequestTest, RequestWithItsOwnServerGoesThereAndEmptyHostToTheSession)
{
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.Enqueue(ScriptedAnswer::Text(200, "OK", ""));
    server.Enqueue(ScriptedAnswer::Text(200, "OK", ""));
    // Takes the place of the session without an id from SetUp: the cookie checks below mean
    // something only if there is an id to send.
    cachetest::OpenSessionAt(server.Host(), server.Port(), "sid");
    RecordingRequest own;
    own.m_scheme = "http";
    own.m_host = other.Host();
    own.m_port = other.Port();
    DWORD error = 0, status = 0;
    OpenServerRequest("/own", "", &own, 0, error, status, 6);
    // No host is set on this one, so the request falls back to the session's server and carries
    // its cookie.
    RecordingRequest hostless;
    OpenServerRequest("/session", "", &hostless, 0, error, status, 6);
    // Both counts matter: a request sent to the wrong server would show up as two on one side and
    // none on the other.
    ASSERT_EQ(other.RequestCount(), 1u);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(other.Requests()[0].target, "/own");
    EXPECT_EQ(server.Requests()[0].target, "/session");
    EXPECT_EQ(server.Requests()[0].HeaderLine("Cookie"), "Cookie: sessionid=sid");
    // The other server is not the session's: it never gets the id.
    EXPECT_FALSE(other.Requests()[0].HasHeader("Cookie")) << other.Requests()[0].Header("Cookie");
}

// A session's server that sends the request on to another host: the answer comes from there,
// and the session stays behind.
TEST_F(OpenServerRequestTest, ARedirectToAnotherHostLeavesTheSessionBehind)
{
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.Enqueue(ScriptedAnswer::Text(200, "OK", "there"));
    server.Enqueue(ScriptedAnswer::Text(
        302, "Found", "", { { "Location", other.BaseUrl() + "/cases/elsewhere" } }));
    cachetest::OpenSessionAt(server.Host(), server.Port(), "sid");
    DWORD error = 0, status = 0;
    auto request = OpenServerRequest("/cases/moved", "", nullptr, 0, error, status, 6);
    ASSERT_NE(request, nullptr);
    // The caller sees the status of the final answer, not the 302 that led to it.
    EXPECT_EQ(status, 200u);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].HeaderLine("Cookie"), "Cookie: sessionid=sid");
    ASSERT_EQ(other.RequestCount(), 1u);
    EXPECT_EQ(other.Requests()[0].target, "/cases/elsewhere");
    // Only the session id is ruled out, so some other cookie in the header would not fail the
    // test.
    EXPECT_EQ(other.Requests()[0].Header("Cookie").find("sessionid"), std::string::npos)
        << other.Requests()[0].Header("Cookie");
}

TEST_F(OpenServerRequestTest, ProxyPasswordIsAskedAndTheRequestSentAgain)
{
    // Built by hand so that the scripted server can play the proxy and the prompt is in place
    // before the first request.
    auto internet = std::make_shared<CInternetSession>("agent", INTERNET_OPEN_TYPE_PRECONFIG);
    internet->SetProxy("http://127.0.0.1:" + std::to_string(server.Port()));
    internet->SetProxyPrompt(&CProxyAuthDlg::Ask);
    CServerSessionInfo info;
    info.scheme = "http";
    // Names under "invalid" are reserved and never resolve, so an answer can come only through the
    // proxy.
    info.host = "study.invalid";
    info.port = 8080;
    AppSessions().ServerClient().SetSession(false, info, internet);
    // The first request has no credentials and gets the 407; the dialog supplies them, and the
    // second request passes. That makes two requests and one dialog.
    server.SetHandler([](const RecordedRequest& r) {
        if (r.Header("Proxy-Authorization") != "Basic dTpw") // "u:p"
            return ScriptedAnswer::Text(407, "Proxy Authentication Required", "",
                { { "Proxy-Authenticate", "Basic realm=\"x\"" } });
        return ScriptedAnswer::Text(200, "OK", "through");
    });
    dialogs.AnswerDialog([](QDialog& dialog) {
        auto* ask = dynamic_cast<CProxyAuthDlg*>(&dialog);
        if (!ask)
            return static_cast<int>(IDCANCEL);
        ask->UserEdit()->setText("u");
        ask->PasswordEdit()->setText("p");
        return static_cast<int>(IDOK);
    });
    DWORD error = 0, status = 0;
    auto request = OpenServerRequest("/cases/x", "", nullptr, 0, error, status, 6);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(dialogs.DialogCount(), 1);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    // A client that talks to a proxy puts the whole address in the request line, which shows that
    // the proxy was really used.
    EXPECT_EQ(seen[0].target, "http://study.invalid:8080/cases/x");

    // A user who declines gets the 407 answer back to judge.
    AppSessions().ServerClient().SetSession(
        false, info, std::make_shared<CInternetSession>("agent", INTERNET_OPEN_TYPE_PRECONFIG));
    // A new internet session has not been given the password entered above, so the question has to
    // come again.
    auto declined = AppSessions().ServerClient().Internet(false);
    declined->SetProxy("http://127.0.0.1:" + std::to_string(server.Port()));
    declined->SetProxyPrompt(&CProxyAuthDlg::Ask);
    dialogs.AnswerDialog(IDCANCEL);
    // Declining does not throw, unlike the broken answers in the failure tests: the call returns
    // normally and the status holds the 407.
    OpenServerRequest("/cases/y", "", nullptr, 0, error, status, 6);
    EXPECT_EQ(status, 407u);
}

// Certificate questions: a self-signed server on its own port.
class CertificateQuestionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        ASSERT_TRUE(tls.Start());
        tls.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "s"); });
        AppSessions().SetSessionId("");
        // Has the "host:port" form that IsErrorDisabled expects. It is built after Start because
        // it contains the port.
        key = tls.TlsHost() + ":" + std::to_string(tls.Port());
        // Profile entries outlast a single test. A value left over from another one could silence
        // the question that a test here waits for.
        AppProfile().WriteProfileString("Local", "DisableError12045", "");
        // The request names its own server because the session set below has no host to fall back
        // on.
        request.m_scheme = "https";
        request.m_host = tls.TlsHost();
        request.m_port = tls.Port();
        // A fresh internet session: nothing accepted yet.
        AppSessions().ServerClient().SetSession(false, CServerSessionInfo {}, nullptr);
    }
    void TearDown() override
    {
        AppSessions().ServerClient().ClearSession(false);
        AppProfile().WriteProfileString("Local", "DisableError12045", "");
    }

    // Answers the certificate question; returns what it was asked.
    void Answer(int result, bool dontShowAgain, std::vector<std::string>* asked)
    {
        // Captured by value, as the handler runs after this method has returned. The vector behind
        // "asked" is only pointed to and must live until the dialog has been answered.
        dialogs.AnswerDialog([=](QDialog& dialog) {
            auto* question = dynamic_cast<CServerErrorDlg*>(&dialog);
            if (!question)
                return static_cast<int>(IDCANCEL);
            if (asked)
                asked->push_back(question->windowTitle().toStdString());
            question->CheckBox()->setChecked(dontShowAgain);
            return result;
        });
    }

    // The shared request member decides where this goes, so a test can change its port between two
    // calls. A refused certificate leaves as a CServerRequestError.
    std::unique_ptr<CInternetRequest> Open(DWORD& status)
    {
        DWORD error = 0;
        return OpenServerRequest("/img", "", &request, 0, error, status, 6);
    }

    // No known authority vouches for a self-signed certificate, which is what raises
    // ERROR_INTERNET_INVALID_CA in these tests.
    ScriptedHttpServer tls { ScriptedHttpServer::Tls::SelfSigned };
    CScriptedDialogs dialogs;
    RecordingRequest request;
    std::string key;
};

TEST_F(CertificateQuestionTest, AcceptedOnceIsRememberedForThatHostAndPort)
{
    std::vector<std::string> asked;
    Answer(IDOK, false, &asked);
    DWORD status = 0;
    EXPECT_TRUE(Open(status));
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(dialogs.DialogCount(), 1);
    // The next request to the same server is not asked about again.
    EXPECT_TRUE(Open(status));
    EXPECT_EQ(dialogs.DialogCount(), 1);
    // Accepting with the check box clear holds for this internet session but does not switch the
    // error off for the server.
    EXPECT_FALSE(AppSessions().IsErrorDisabled(key.c_str(), ERROR_INTERNET_INVALID_CA));

    // Another port of the same host is another server.
    ScriptedHttpServer second(ScriptedHttpServer::Tls::SelfSigned);
    ASSERT_TRUE(second.Start());
    request.m_port = second.Port();
    Answer(IDCANCEL, false, nullptr);
    EXPECT_THROW(Open(status), CServerRequestError);
    // A lower bound, because further attempts of the same open may ask again.
    EXPECT_GE(dialogs.DialogCount(), 2);
}

TEST_F(CertificateQuestionTest, DeclinedFailsWithTheCertificateErrorNumber)
{
    // A count of 6 allows the first try and six more, so a refusal is registered for each of the
    // seven.
    for (int i = 0; i < 7; ++i)
        Answer(IDCANCEL, true, nullptr);
    DWORD status = 0;
    try {
        Open(status);
        FAIL() << "accepted";
    } catch (const CServerRequestError& e) {
        EXPECT_EQ(e.code, kOpenSecureSendFailed);
        EXPECT_EQ(e.internetError, ERROR_INTERNET_INVALID_CA);
    }
    // The connection is given up during the TLS handshake, before any HTTP request is sent.
    EXPECT_EQ(tls.RequestCount(), 0u);
    // "Cancel" with the check box set records nothing.
    EXPECT_FALSE(AppSessions().IsErrorDisabled(key.c_str(), ERROR_INTERNET_INVALID_CA));
}

TEST_F(CertificateQuestionTest, SilencedErrorIsAcceptedWithoutAsking)
{
    Answer(IDOK, true, nullptr);
    // Called directly, without a connection: the question and its silencing depend only on host,
    // port and error number.
    EXPECT_TRUE(AppSessions().AskCertificateError(
        tls.TlsHost().c_str(), tls.Port(), ERROR_INTERNET_INVALID_CA));
    EXPECT_TRUE(AppSessions().IsErrorDisabled(key.c_str(), ERROR_INTERNET_INVALID_CA));
    // The upper-case host finds the entry made by the first call, so host names are matched
    // without regard to case and no second dialog appears.
    EXPECT_TRUE(
        AppSessions().AskCertificateError("LOCALHOST", tls.Port(), ERROR_INTERNET_INVALID_CA));
    EXPECT_EQ(dialogs.DialogCount(), 1);
    // Silenced for this port only.
    EXPECT_FALSE(AppSessions().IsErrorDisabled("localhost:1", ERROR_INTERNET_INVALID_CA));
    // Silencing is also bound to the error number: an expired certificate on the same port would
    // still be asked about.
    EXPECT_FALSE(AppSessions().IsErrorDisabled(key.c_str(), ERROR_INTERNET_SEC_CERT_DATE_INVALID));
}

TEST(CQBAppAskCertificateError, EveryCertificateErrorIsAskedAndOthersRefused)
{
    CPrivateMessages::SetGuiThread();
    struct Case {
        DWORD error;
        const char* question; // null: refused without asking
    };
    const Case cases[] = {
        { ERROR_INTERNET_SEC_CERT_DATE_INVALID, "SSL certificate is expired." },
        { ERROR_INTERNET_SEC_CERT_CN_INVALID, "SSL certificate common name is incorrect." },
        { ERROR_INTERNET_SEC_INVALID_CERT, "SSL certificate is invalid" },
        { ERROR_INTERNET_SEC_CERT_REVOKED, "SSL certificate was revoked." },
        { ERROR_INTERNET_INVALID_CA, "SSL certificate authority is not trusted." },
        { ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR,
            "The connection is being redirected to a secure server." },
        { ERROR_INTERNET_CANNOT_CONNECT, nullptr },
        { ERROR_HTTP_INVALID_SERVER_RESPONSE, nullptr },
    };
    for (const auto& c : cases) {
        // Created anew for each case so that the dialog count starts at zero.
        CScriptedDialogs dialogs;
        std::string shown;
        dialogs.AnswerDialog([&](QDialog& dialog) {
            dialog.adjustSize();
            // Joins all label texts, giving for example "host.example:443|SSL certificate is
            // expired.|". Comparing the whole string also catches a label too many.
            for (auto* label : dialog.findChildren<QLabel*>())
                shown += label->text().toStdString() + "|";
            return static_cast<int>(IDCANCEL);
        });
        // False in every case, whether the user cancels or no question is asked; the dialog count
        // below tells the two apart.
        EXPECT_FALSE(AppSessions().AskCertificateError("host.example", 443, c.error)) << c.error;
        if (c.question) {
            EXPECT_EQ(dialogs.DialogCount(), 1) << c.error;
            EXPECT_EQ(shown, std::string("host.example:443|") + c.question + "|") << c.error;
        } else {
            EXPECT_EQ(dialogs.DialogCount(), 0) << c.error;
        }
    }
}

} // namespace
