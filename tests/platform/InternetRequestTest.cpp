#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"

#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr DWORD kGetFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

std::string ReadAll(CInternetRequest& request, DWORD chunk, bool* failed = nullptr)
{
    std::string out;
    std::string buffer(chunk, '\0');
    for (;;) {
        DWORD got = 0;
        if (!request.Read(buffer.data(), chunk, got)) {
            if (failed)
                *failed = true;
            return out;
        }
        if (got == 0)
            return out;
        out.append(buffer.data(), got);
    }
}

std::shared_ptr<const std::string> Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return std::make_shared<const std::string>(std::move(data));
}

class CInternetRequestTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    std::unique_ptr<CInternetRequest> Open(
        const std::string& verb, const std::string& path, DWORD flags = kGetFlags)
    {
        return session.OpenRequest(server.Host(), server.Port(), verb, path, flags);
    }

    ScriptedHttpServer server;
    CInternetSession session { "TestAgent/1.0", INTERNET_OPEN_TYPE_DIRECT };
};

TEST_F(CInternetRequestTest, SendsHeadersAsGivenAndReadsTheRawHeaderBlock)
{
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "hello", { { "HVLock", "OK" } }));
    auto request = Open("GET", "/cases/frame.jsp?x=1");
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->AddHeaders("ViewerClient: a@b[1.2.3.4]\r\nRequestID: 1\r\n"));
    ASSERT_TRUE(request->AddHeaders("RequestID: 2\r\n")); // replaces
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(request->StatusCode(), 200u);
    EXPECT_EQ(request->RawHeaders(),
        "HTTP/1.1 200 OK\r\nHVLock: OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
    DWORD length = 0;
    ASSERT_TRUE(request->QueryContentLength(length));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(ReadAll(*request, 2), "hello");

    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /cases/frame.jsp?x=1 HTTP/1.1");
    EXPECT_EQ(seen[0].HeaderLine("ViewerClient"), "ViewerClient: a@b[1.2.3.4]");
    EXPECT_EQ(seen[0].HeaderLine("RequestID"), "RequestID: 2");
    EXPECT_EQ(seen[0].Header("User-Agent"), "TestAgent/1.0");
}

TEST_F(CInternetRequestTest, PostsTheBodyAndAnswerWithoutLengthIsReadToItsEnd)
{
    auto data = Pattern(100000);
    ScriptedAnswer answer;
    answer.body = data;
    answer.addContentLength = false;
    server.Enqueue(answer);
    auto request = Open("POST", "/main/login.jsp");
    ASSERT_TRUE(request);
    const std::string body = "reg_user=a&reg_passwd=b";
    ASSERT_TRUE(request->Send(
        "Content-type: application/x-www-form-urlencoded\r\n", body.data(), body.size()));
    DWORD length = 0;
    EXPECT_FALSE(request->QueryContentLength(length));
    EXPECT_EQ(ReadAll(*request, 16383), *data);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(
        seen[0].HeaderLine("Content-type"), "Content-type: application/x-www-form-urlencoded");
    EXPECT_FALSE(seen[0].HasHeader("Expect"));
}

TEST_F(CInternetRequestTest, BareStatusLineReadsExactly)
{
    server.Enqueue(ScriptedAnswer::Raw("HTTP/1.0 200 OK\r\n\r\n", "body"));
    auto request = Open("GET", "/");
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(request->RawHeaders(), "HTTP/1.0 200 OK\r\n\r\n");
    EXPECT_EQ(ReadAll(*request, 100), "body");
}

TEST_F(CInternetRequestTest, PullReadsReassembleALargeBody)
{
    auto data = Pattern(1 << 20);
    server.Enqueue([&] {
        ScriptedAnswer a;
        a.body = data;
        return a;
    }());
    auto request = Open("GET", "/big");
    ASSERT_TRUE(request->Send());
    std::string got;
    for (;;) {
        DWORD available = 0;
        ASSERT_TRUE(request->QueryDataAvailable(available));
        if (available == 0)
            break;
        std::string chunk(std::min<DWORD>(available, 7001), '\0');
        DWORD read = 0;
        ASSERT_TRUE(request->Read(chunk.data(), static_cast<DWORD>(chunk.size()), read));
        got.append(chunk.data(), read);
    }
    EXPECT_EQ(got, *data);
}

struct GarbageCase {
    const char* name;
    std::string head;
};

// The case name in test output instead of the object's raw bytes.
void PrintTo(const GarbageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CInternetRequestGarbageTest : public CInternetRequestTest,
                                    public ::testing::WithParamInterface<GarbageCase>
{
};

TEST_P(CInternetRequestGarbageTest, FailsAsAnInvalidServerResponse)
{
    server.Enqueue(ScriptedAnswer::Raw(GetParam().head, "0123456789"));
    auto request = Open("GET", "/");
    EXPECT_FALSE(request->Send());
    EXPECT_EQ(request->LastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    EXPECT_EQ(request->StatusCode(), 0u);
    DWORD read = 0;
    char c;
    EXPECT_FALSE(request->Read(&c, 1, read));
}

INSTANTIATE_TEST_SUITE_P(Answers, CInternetRequestGarbageTest,
    ::testing::Values(GarbageCase { "NoStatusLine", "hello there\r\nX: y\r\n\r\n" },
        GarbageCase { "HeaderWithoutColon", "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n" },
        GarbageCase { "BadStatusCode", "HTTP/1.1 2x0 OK\r\n\r\n" },
        GarbageCase { "NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" },
        GarbageCase {
            "HugeLength", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n" }),
    [](const auto& info) { return std::string(info.param.name); });

// However the caller pulls (asking what waits first or not, in reads smaller or larger than
// what arrives at once), the body comes out whole and in order.
TEST_F(CInternetRequestTest, EveryWayOfPullingGivesTheWholeBody)
{
    struct Case {
        const char* name;
        bool askFirst;
        std::vector<DWORD> sizes; // read lengths, in turn
    };
    const Case cases[] = {
        { "tiny reads", false, { 1, 3, 4096 } },
        { "asked, uneven reads", true, { 7001, 1, 150000 } },
        { "large reads", false, { 3u << 20 } },
        { "asked, mixed", true, { 1u << 20, 17, 65536 } },
    };
    auto data = Pattern(3 << 20);
    for (const Case& c : cases) {
        server.Enqueue([&] {
            ScriptedAnswer a;
            a.body = data;
            return a;
        }());
        auto request = Open("GET", "/pull");
        ASSERT_TRUE(request->Send()) << c.name;
        std::string got;
        for (size_t turn = 0;; ++turn) {
            if (c.askFirst) {
                DWORD available = 0;
                ASSERT_TRUE(request->QueryDataAvailable(available)) << c.name;
                if (available == 0)
                    break;
            }
            std::string chunk(c.sizes[turn % c.sizes.size()], '\0');
            DWORD read = 0;
            ASSERT_TRUE(request->Read(chunk.data(), static_cast<DWORD>(chunk.size()), read))
                << c.name;
            if (read == 0)
                break;
            got.append(chunk.data(), read);
        }
        EXPECT_TRUE(got == *data) << c.name << ": " << got.size() << " bytes";
    }
}

TEST_F(CInternetRequestTest, ContentLengthBeyondTwoGigabytesIsNotASize)
{
    server.Enqueue(
        ScriptedAnswer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", "x"));
    auto request = Open("GET", "/");
    if (request->Send()) {
        DWORD length = 0;
        EXPECT_FALSE(request->QueryContentLength(length));
    } else {
        EXPECT_EQ(request->LastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
}

TEST_F(CInternetRequestTest, BodyBrokenOffFailsTheRead)
{
    ScriptedAnswer answer;
    answer.body = Pattern(50000);
    answer.cutAfter = 20000;
    server.Enqueue(answer);
    auto request = Open("GET", "/");
    ASSERT_TRUE(request->Send());
    bool failed = false;
    std::string got = ReadAll(*request, 4096, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(request->LastError(), ERROR_INTERNET_CONNECTION_RESET);
    EXPECT_EQ(got, answer.body->substr(0, got.size()));
    EXPECT_LE(got.size(), 20000u);
}

TEST_F(CInternetRequestTest, DelayedAnswerArrives)
{
    ScriptedAnswer answer = ScriptedAnswer::Text(200, "OK", "late");
    answer.delayMs = 300;
    server.Enqueue(answer);
    auto request = Open("GET", "/");
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(ReadAll(*request, 64), "late");
}

TEST(CInternetRequestErrors, ClosedPortIsCannotConnect)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    WORD port = server.Port();
    server.Stop();
    CInternetSession session("a", INTERNET_OPEN_TYPE_DIRECT);
    auto request = session.OpenRequest("127.0.0.1", port, "GET", "/", kGetFlags);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->Send());
    EXPECT_EQ(request->LastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(CInternetRequestTest, SessionCookiesGoToTheirOriginOnlyAndAnExplicitHeaderWins)
{
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", ""); });
    std::string origin = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    ASSERT_TRUE(session.SetCookie(origin, "sessionid", "s1"));
    ASSERT_TRUE(session.SetCookie(origin, "viewerclient", "me"));
    ASSERT_TRUE(session.SetCookie(origin, "sessionid", "s2"));
    ASSERT_TRUE(session.SetCookie("http://127.0.0.1:1/", "other", "x"));

    auto first = Open("GET", "/a");
    ASSERT_TRUE(first->Send());
    auto second = Open("GET", "/b");
    ASSERT_TRUE(second->Send("Cookie: sessionid=abc\r\n"));
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].HeaderLine("Cookie"), "Cookie: sessionid=s2; viewerclient=me");
    EXPECT_EQ(seen[1].HeaderLine("Cookie"), "Cookie: sessionid=abc");
}

TEST_F(CInternetRequestTest, ProxyAskingForCredentialsGetsThemOnTheNextSend)
{
    CInternetSession proxied("a", INTERNET_OPEN_TYPE_PRECONFIG);
    proxied.SetProxy("http://127.0.0.1:" + std::to_string(server.Port()));
    int asked = 0;
    proxied.SetProxyPrompt([&](std::string& user, std::string& password) {
        ++asked;
        user = "proxyuser";
        password = "secret";
        return true;
    });
    server.SetHandler([](const RecordedRequest& r) {
        if (r.Header("Proxy-Authorization") != "Basic cHJveHl1c2VyOnNlY3JldA==")
            return ScriptedAnswer::Text(407, "Proxy Authentication Required", "",
                { { "Proxy-Authenticate", "Basic realm=\"p\"" } });
        return ScriptedAnswer::Text(200, "OK", "through");
    });
    auto request = proxied.OpenRequest("server.invalid", 8080, "GET", "/x", kGetFlags);
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(request->StatusCode(), 407u);
    EXPECT_EQ(proxied.AskProxyCredentials(), ERROR_INTERNET_FORCE_RETRY);
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(request->StatusCode(), 200u);
    EXPECT_EQ(ReadAll(*request, 64), "through");
    EXPECT_EQ(asked, 1);
    auto seen = server.Requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "http://server.invalid:8080/x");
    EXPECT_FALSE(seen[0].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(seen.back().Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnNlY3JldA==");
}

TEST(CInternetRequestProxy, DeclinedPromptDoesNotRetry)
{
    CInternetSession session("a", INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_EQ(session.AskProxyCredentials(), 0u);
    session.SetProxyPrompt([](std::string&, std::string&) { return false; });
    EXPECT_EQ(session.AskProxyCredentials(), 0u);
    EXPECT_FALSE(session.HasProxyCredentials());
}

struct TlsCase {
    const char* name;
    ScriptedHttpServer::Tls tls;
    DWORD error;
};

class CInternetRequestTlsTest : public ::testing::TestWithParam<TlsCase>
{
};

TEST_P(CInternetRequestTlsTest, CertificateErrorsHaveTheirNumbersAndFlagsRelaxThem)
{
    ScriptedHttpServer server(GetParam().tls);
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "s"); });
    CInternetSession session("a", INTERNET_OPEN_TYPE_DIRECT);
    session.SetCaFile(server.CaFile());
    const DWORD flags = kGetFlags | INTERNET_FLAG_SECURE;
    auto request = session.OpenRequest(server.TlsHost(), server.Port(), "GET", "/", flags);
    if (GetParam().error == 0) {
        ASSERT_TRUE(request->Send());
        EXPECT_EQ(ReadAll(*request, 16), "s");
        return;
    }
    ASSERT_FALSE(request->Send());
    EXPECT_EQ(request->LastError(), GetParam().error);

    request->SetSecurityFlags(0x3380);
    ASSERT_TRUE(request->Send());
    EXPECT_EQ(ReadAll(*request, 16), "s");

    // Remembered for this host and port only.
    session.RememberSecurityFlags(server.TlsHost(), server.Port(), 0x3380);
    auto again = session.OpenRequest(server.TlsHost(), server.Port(), "GET", "/", flags);
    EXPECT_TRUE(again->Send());
    auto otherHost = session.OpenRequest("127.0.0.1", server.Port(), "GET", "/", flags);
    EXPECT_FALSE(otherHost->Send());
}

INSTANTIATE_TEST_SUITE_P(Certificates, CInternetRequestTlsTest,
    ::testing::Values(TlsCase { "Trusted", ScriptedHttpServer::Tls::Trusted, 0 },
        TlsCase { "SelfSigned", ScriptedHttpServer::Tls::SelfSigned, ERROR_INTERNET_INVALID_CA },
        TlsCase {
            "Expired", ScriptedHttpServer::Tls::Expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID },
        TlsCase {
            "WrongName", ScriptedHttpServer::Tls::WrongName, ERROR_INTERNET_SEC_CERT_CN_INVALID }),
    [](const auto& info) { return std::string(info.param.name); });

struct CrackCase {
    std::string url;
    bool ok;
    std::string scheme, host;
    WORD port;
    std::string path;
};

TEST(CrackInternetUrl, SplitsAddresses)
{
    const CrackCase cases[] = {
        { "http://srv/cases/frame.jsp?a=1", true, "http", "srv", 80, "/cases/frame.jsp?a=1" },
        { "https://srv", true, "https", "srv", 443, "/" },
        { "HTTPS://srv:8443/x", true, "HTTPS", "srv", 8443, "/x" },
        { "http://srv:8080?q", true, "http", "srv", 8080, "/?q" },
        { "file://c:/data/a.dcm", false, "", "", 0, "" }, // "c" is no port
        { "file:///tmp/a.dcm", true, "file", "", 0, "/tmp/a.dcm" },
        { "srv/cases", false, "", "", 0, "" },
        { "http://srv:0/", false, "", "", 0, "" },
        { "http://srv:70000/", false, "", "", 0, "" },
        { "http://srv:/", false, "", "", 0, "" },
    };
    for (const auto& c : cases) {
        std::string scheme = "-", host = "-", path = "-";
        WORD port = 7;
        EXPECT_EQ(CrackInternetUrl(c.url, scheme, host, port, path), c.ok ? TRUE : FALSE) << c.url;
        if (c.ok) {
            EXPECT_EQ(scheme, c.scheme) << c.url;
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_EQ(path, c.path) << c.url;
        } else {
            EXPECT_EQ(host, "-") << c.url;
        }
    }
}

TEST(FormEncode, EncodesEverythingButLettersDigitsAndMarks)
{
    EXPECT_EQ(FormEncode("Ab9-_.*"), "Ab9-_.*");
    EXPECT_EQ(FormEncode("a b&c=d%+"), "a+b%26c%3Dd%25%2B");
    EXPECT_EQ(FormEncode(std::string("\xe9\x01", 2)), "%E9%01");
    std::string out = "unchanged";
    DWORD error = 0;
    EXPECT_TRUE(FormEncode(std::string(30, 'a'), out, 31, &error));
    EXPECT_FALSE(FormEncode(std::string(31, 'a'), out, 31, &error));
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(FormEncode(std::string(11, '&'), out, 31, &error)); // 33 once encoded
}

} // namespace

// A GET is led on by a redirect to the answer it points at, head and body of that one answer,
// and the session's cookie stays with its own server; a written body is never carried to
// another address (a redirected report is no stored report), so a POST sees the redirect itself.
TEST_F(CInternetRequestTest, AGetFollowsRedirectsAndAWriteSeesItsRedirect)
{
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.SetHandler([](const RecordedRequest& r) {
        return ScriptedAnswer::Text(200, "OK", "other " + r.target, { { "X-Side", "other" } });
    });
    server.SetHandler([&](const RecordedRequest& r) {
        if (r.target == "/here")
            return ScriptedAnswer::Text(200, "OK", "here", { { "X-Side", "here" } });
        const std::string to = r.target == "/away" ? other.BaseUrl() + "/there" : "/here";
        return ScriptedAnswer::Text(
            r.target == "/away" ? 301 : 302, "Moved", "<html>moved</html>", { { "Location", to } });
    });
    session.SetCookie(
        "http://127.0.0.1:" + std::to_string(server.Port()) + "/", "sessionid", "secret");
    struct Case {
        const char* verb;
        const char* path;
        DWORD status;
        std::string body;
        std::string side; // the X-Side header of the answer read
        size_t otherRequests;
    };
    const Case cases[] = {
        { "GET", "/near", 200, "here", "here", 0 },
        { "GET", "/away", 200, "other /there", "other", 1 },
        { "POST", "/near", 302, "<html>moved</html>", "", 0 },
        { "POST", "/away", 301, "<html>moved</html>", "", 0 },
    };
    for (const Case& c : cases) {
        other.ClearRequests();
        auto request = Open(c.verb, c.path);
        ASSERT_TRUE(request->Send({}, "a=1", 3)) << c.verb << c.path;
        EXPECT_EQ(request->StatusCode(), c.status) << c.verb << c.path;
        std::string side;
        request->QueryHeader("X-Side", side);
        EXPECT_EQ(side, c.side) << c.verb << c.path;
        EXPECT_EQ(request->RawHeaders().rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u)
            << request->RawHeaders();
        EXPECT_EQ(ReadAll(*request, 7), c.body) << c.verb << c.path;
        auto seen = other.Requests();
        ASSERT_EQ(seen.size(), c.otherRequests) << c.verb << c.path;
        if (!seen.empty()) {
            EXPECT_FALSE(seen[0].HasHeader("Cookie"));
        }
    }
}

// A secure request is never led on in clear.
TEST(CInternetRequestRedirect, ASecureRequestIsNotLedToAPlainAddress)
{
    ScriptedHttpServer plain;
    ASSERT_TRUE(plain.Start());
    plain.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "x"); });
    ScriptedHttpServer secure(ScriptedHttpServer::Tls::Trusted);
    ASSERT_TRUE(secure.Start());
    secure.SetHandler([&](const RecordedRequest&) {
        return ScriptedAnswer::Text(302, "Found", "", { { "Location", plain.BaseUrl() + "/" } });
    });
    CInternetSession session("a", INTERNET_OPEN_TYPE_DIRECT);
    session.SetCaFile(secure.CaFile());
    auto request = session.OpenRequest(
        secure.TlsHost(), secure.Port(), "GET", "/", kGetFlags | INTERNET_FLAG_SECURE);
    EXPECT_FALSE(request->Send());
    EXPECT_EQ(request->LastError(), DWORD(ERROR_HTTP_INVALID_SERVER_RESPONSE));
    EXPECT_EQ(plain.RequestCount(), 0u);
}

// Cookies a server sets come back to it with every later request under their path, after the
// cookies the caller gives (whose names win), until the server takes them back; another
// server never sees them, and a cookie meant for secure links only is not kept from a plain one.
TEST_F(CInternetRequestTest, CookiesAServerSetsComeBackToItOnly)
{
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    other.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", ""); });
    std::vector<std::pair<std::string, std::string>> setNext;
    server.SetHandler([&](const RecordedRequest&) {
        auto answer = ScriptedAnswer::Text(200, "OK", "");
        for (const auto& header : setNext)
            answer.headers.push_back(header);
        return answer;
    });
    struct Step {
        const char* verb;
        const char* path;
        std::string explicitCookie; // a Cookie header the caller adds
        std::vector<std::pair<std::string, std::string>> set; // the answer's Set-Cookie lines
        std::string cookie; // the Cookie header the server then sees
    };
    const Step steps[] = {
        { "POST", "/main/login.jsp", "",
            { { "Set-Cookie", "JSESSIONID=J1; Path=/; HttpOnly" },
                { "set-cookie", "route=a; Path=/cases" }, { "Set-Cookie", "page=p" },
                { "Set-Cookie", "sec=1; Secure" }, { "Set-Cookie", "gone=x; Max-Age=0" } },
            "" },
        { "GET", "/cases/frame.jsp?a=1", "sessionid=abc", {},
            "sessionid=abc; route=a; JSESSIONID=J1" },
        { "GET", "/main/index.jsp", "", { { "Set-Cookie", "JSESSIONID=J2; Path=/" } },
            "page=p; JSESSIONID=J1" },
        { "GET", "/casesx", "JSESSIONID=mine",
            { { "Set-Cookie", "page=; Path=/main; Expires=Thu, 01 Jan 1970 00:00:00 GMT" } },
            "JSESSIONID=mine" },
        // The server takes back what it set: another test's server may have this port later.
        { "GET", "/main/index.jsp", "",
            { { "Set-Cookie", "JSESSIONID=; Max-Age=0; Path=/" },
                { "Set-Cookie", "route=; Max-Age=0; Path=/cases" } },
            "JSESSIONID=J2" },
        { "GET", "/cases/frame.jsp", "", {}, "" },
    };
    for (const Step& step : steps) {
        setNext = step.set;
        server.ClearRequests();
        auto request = Open(step.verb, step.path);
        if (!step.explicitCookie.empty())
            request->AddHeaders("Cookie: " + step.explicitCookie + "\r\n");
        ASSERT_TRUE(request->Send({}, "a=1", 3)) << step.path;
        ReadAll(*request, 64);
        EXPECT_EQ(server.Requests().at(0).Header("Cookie"), step.cookie) << step.path;
    }
    auto elsewhere = session.OpenRequest(other.Host(), other.Port(), "GET", "/", kGetFlags);
    ASSERT_TRUE(elsewhere->Send());
    EXPECT_FALSE(other.Requests().at(0).HasHeader("Cookie"));
}
