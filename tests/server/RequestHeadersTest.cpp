/*
 * Checks the texts the client sends along with a request: header blocks, identity and version
 * texts, cookies, and the choice of servers that may be given a session id. Tests that need a
 * session put up a stub host first and then open sessions on it. Expected strings are exact, but
 * their identity parts come from the client's own getters, so the tests do not depend on the
 * machine's names.
 */
#include "server/RequestHeaders.h"

#include "platform/InternetSession.h"
#include "server/MultipartForm.h"
#include "server/ServerClient.h"
#include "support/StubServerHost.h"
#include "tests/server/CacheTestSupport.h"

#include <gtest/gtest.h>

namespace
{

TEST(BuildRequestHeaders, FormAndMultipartBlocks)
{
    // The lines both kinds of block share, placed after the content type; the request id is the
    // one passed in.
    const std::string identity = "Pragma: no-cache\r\nCache-Control: no-cache\r\nViewerClient: "
        + GetClientIdentity() + "\r\nViewerAgent: " + GetClientAgent()
        + "\r\nViewerVersion: 05.01.06.03\r\nRequestID: 77\r\n";
    // An empty session id leaves the Cookie line out altogether. The last argument picks the
    // content type, 0 for a plain form and 1 for multipart.
    EXPECT_EQ(BuildRequestHeaders("", "77", 0),
        "Content-type: application/x-www-form-urlencoded\r\n" + identity);
    EXPECT_EQ(BuildRequestHeaders("s1", "77", 1),
        std::string("Content-Transfer-Encoding: binary\r\nContent-Type: multipart/form-data; "
                    "boundary=")
            + kFormBoundary + "\r\n" + identity + "Cookie: sessionid=s1\r\n");
}

TEST(ClientIdentity, ShapesOfTheIdentityTexts)
{
    std::string identity = GetClientIdentity();
    EXPECT_NE(identity.find('@'), std::string::npos);
    EXPECT_EQ(identity.back(), ']');
    EXPECT_NE(identity.find('['), std::string::npos);
    std::string agent = GetClientAgent();
    // The closing bracketed part is exactly 18 characters long.
    EXPECT_EQ(agent.substr(agent.size() - 18), "[5.1 (Build 06.3)]");
    EXPECT_EQ(GetClientVersion(), "05.01.06.03");
    // The four numbers are each padded to two digits and joined with dots, and missing ones become
    // 00, so "7" gives 07.00.00.00.
    EXPECT_EQ(MakeClientVersion("7.2 (Build 11.9)"), "07.02.11.09");
    EXPECT_EQ(MakeClientVersion("7"), "07.00.00.00");
    // rfind from position 0 is a test for the beginning, so any loopback address passes.
    EXPECT_EQ(GetHostAddress("localhost").rfind("127.", 0), 0u);
    std::string id = NewRequestId();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("-0123456789"), std::string::npos);
}

TEST(SessionCookieAddress, PortOnlyWhenNotTheSchemesDefault)
{
    struct Case {
        const char* scheme;
        WORD port;
        const char* address;
    };
    // The scheme is matched in any case but written back as given. A port is left out only for its
    // own scheme: 443 disappears with https and stays with http.
    const Case cases[] = {
        { "https", 443, "https://srv/" },
        { "HTTPS", 443, "HTTPS://srv/" },
        { "http", 80, "http://srv/" },
        { "http", 8080, "http://srv:8080/" },
        { "http", 443, "http://srv:443/" },
        { "https", 80, "https://srv:80/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionCookieAddress(c.scheme, "srv", c.port), c.address) << c.scheme << c.port;
}

TEST(SetSessionCookies, ThreeCookiesForTheServersRoot)
{
    CStubServerHost host;
    cachetest::OpenSessionAt("cookie-host", 8080, "abc");
    SetSessionCookies("abc", "http", "cookie-host", 8080);
    // The cookies belong to one port as well: the same host on port 80 gets none of them.
    EXPECT_EQ(CInternetSession::CookiesFor(false, "cookie-host", 8080),
        "sessionid=abc; viewerclient=" + GetClientIdentity() + "; vieweragent=" + GetClientAgent());
    EXPECT_EQ(CInternetSession::CookiesFor(false, "cookie-host", 80), "");
    // Another server gets the identity but never the session.
    SetSessionCookies("abc", "http", "other-cookie-host", 8080);
    EXPECT_EQ(CInternetSession::CookiesFor(false, "other-cookie-host", 8080),
        "viewerclient=" + GetClientIdentity() + "; vieweragent=" + GetClientAgent());
}

// The session id goes only to the server whose session it is: the one it was opened with or
// the one that issued it at sign-on, same scheme, host (in any case) and port.
TEST(SessionIdFor, OnlyTheSessionsOwnServerGetsIt)
{
    CStubServerHost host;
    CServerClient& client = host.client;
    cachetest::OpenSessionAt("study-host", 8080, "sa");
    // Opened as the second session, so both sessions are live at once and each id must be kept
    // from the other's server.
    cachetest::OpenSessionAt("second-host", 80, "sb", true);
    // This id was never opened as a session, only noted as issued by sign-host, and that alone
    // makes it sendable there.
    client.NoteIssuedSession("fresh", "https", "sign-host", 443);
    struct Case {
        const char* id;
        const char* scheme;
        const char* host;
        WORD port;
        const char* sent;
    };
    // "study-host.elsewhere" begins with the right name, so it shows that the whole host is
    // compared. An empty result means that no id is sent.
    const Case cases[] = {
        { "sa", "http", "study-host", 8080, "sa" },
        { "sa", "HTTP", "STUDY-HOST", 8080, "sa" },
        { "sa", "http", "study-host", 8081, "" },
        { "sa", "https", "study-host", 8080, "" },
        { "sa", "http", "elsewhere", 8080, "" },
        { "sa", "http", "study-host.elsewhere", 8080, "" },
        { "sa", "http", "second-host", 80, "" },
        { "sb", "http", "second-host", 80, "sb" },
        { "sb", "http", "study-host", 8080, "" },
        { "fresh", "https", "sign-host", 443, "fresh" },
        { "fresh", "http", "sign-host", 443, "" },
        { "fresh", "https", "study-host", 8080, "" },
        { "", "http", "study-host", 8080, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionIdFor(c.id, c.scheme, c.host, c.port), c.sent)
            << c.id << " to " << c.scheme << "://" << c.host << ":" << c.port;
    // A closed session's server no longer gets its id.
    client.ClearSession(false);
    EXPECT_EQ(SessionIdFor("sa", "http", "study-host", 8080), "");
    client.ClearSession(true);
}

} // namespace
