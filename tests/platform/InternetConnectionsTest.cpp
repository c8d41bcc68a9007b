// Connections kept between the requests of a session: reused while the server keeps them,
// never reused half-read, never handed across sessions or proxy settings, and replaced
// without the caller noticing when the server has closed them.
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"

#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr DWORD kGetFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

std::string ReadAll(CInternetRequest& request, bool* failed = nullptr)
{
    std::string out;
    std::string buffer(16384, '\0');
    for (;;) {
        DWORD got = 0;
        if (!request.Read(buffer.data(), DWORD(buffer.size()), got)) {
            if (failed)
                *failed = true;
            return out;
        }
        if (got == 0)
            return out;
        out.append(buffer.data(), got);
    }
}

// An answer that leaves the connection open for the next request.
ScriptedAnswer Kept(const std::string& body)
{
    ScriptedAnswer answer = ScriptedAnswer::Text(200, "OK", body);
    answer.closeAfter = false;
    return answer;
}

// Every request is answered with its own target, on a connection kept open.
ScriptedAnswer EchoTarget(const RecordedRequest& request)
{
    return Kept(request.target);
}

class CInternetConnectionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // One whole exchange; the body read, or "failed: <error>".
    std::string Fetch(CInternetSession& through, const std::string& path,
        const std::string& verb = "GET", const std::string& body = {})
    {
        auto request = through.OpenRequest(server.Host(), server.Port(), verb, path, kGetFlags);
        if (!request)
            return "no request";
        if (!request->Send({}, body.data(), body.size()))
            return "failed: " + std::to_string(request->LastError());
        bool failed = false;
        std::string text = ReadAll(*request, &failed);
        return failed ? "failed: " + std::to_string(request->LastError()) : text;
    }

    std::vector<int> ConnectionsSeen() const
    {
        std::vector<int> connections;
        for (const RecordedRequest& request : server.Requests())
            connections.push_back(request.connection);
        return connections;
    }

    ScriptedHttpServer server;
    CInternetSession session { "TestAgent/1.0", INTERNET_OPEN_TYPE_DIRECT };
};

TEST_F(CInternetConnectionsTest, RequestsInARowGoOverOneConnection)
{
    server.SetHandler(EchoTarget);
    EXPECT_EQ(Fetch(session, "/a"), "/a");
    EXPECT_EQ(Fetch(session, "/b", "POST", "form=1"), "/b");
    EXPECT_EQ(Fetch(session, "/c"), "/c");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 1, 1 }));
    EXPECT_EQ(server.Requests()[1].body, "form=1");
}

TEST_F(CInternetConnectionsTest, AConnectionTheServerClosesIsNotReused)
{
    server.SetHandler([](const RecordedRequest& request) {
        ScriptedAnswer answer = request.target == "/closing"
            ? ScriptedAnswer::Text(200, "OK", "closing")
            : Kept(request.target);
        answer.closeAfter = request.target == "/closing";
        return answer;
    });
    EXPECT_EQ(Fetch(session, "/closing"), "closing");
    EXPECT_EQ(Fetch(session, "/next"), "/next");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 2 }));
}

// How a request may end before its answer was read whole.
enum class Leave { AfterTheHeaders, AfterPartOfTheBody, AfterAStop };

class CInternetConnectionsLeftTest : public CInternetConnectionsTest,
                                     public ::testing::WithParamInterface<Leave>
{
};

TEST_P(CInternetConnectionsLeftTest, AnAnswerLeftMidwayTakesItsConnectionAlong)
{
    // The rest of a large answer would be read as the next answer if its connection were
    // handed on. Larger than what a request reads ahead, so that it cannot arrive whole.
    const auto large = std::make_shared<const std::string>(std::string(32 << 20, 'x'));
    server.SetHandler([&](const RecordedRequest& request) {
        if (request.target != "/large")
            return Kept(request.target);
        ScriptedAnswer answer = ScriptedAnswer::Text(200, "OK", "");
        answer.body = large;
        answer.closeAfter = false;
        if (GetParam() == Leave::AfterAStop)
            answer.delayMs = 300;
        return answer;
    });
    {
        auto request
            = session.OpenRequest(server.Host(), server.Port(), "GET", "/large", kGetFlags);
        if (GetParam() == Leave::AfterAStop) {
            // Stopped while it waits for the answer.
            CInternetStopScope stop([&] { return server.RequestCount() > 0; });
            ASSERT_FALSE(request->Send());
            EXPECT_EQ(request->LastError(), DWORD(ERROR_INTERNET_OPERATION_CANCELLED));
        } else {
            ASSERT_TRUE(request->Send());
            if (GetParam() == Leave::AfterPartOfTheBody) {
                char part[1000];
                DWORD got = 0;
                ASSERT_TRUE(request->Read(part, sizeof part, got));
                EXPECT_GT(got, 0u);
            }
        }
        request->Close();
    }
    EXPECT_EQ(Fetch(session, "/after"), "/after");
    const std::vector<int> connections = ConnectionsSeen();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_NE(connections[0], connections[1]);
}

INSTANTIATE_TEST_SUITE_P(Ways, CInternetConnectionsLeftTest,
    ::testing::Values(Leave::AfterTheHeaders, Leave::AfterPartOfTheBody, Leave::AfterAStop),
    [](const auto& info) {
        switch (info.param) {
        case Leave::AfterTheHeaders:
            return std::string("AfterTheHeaders");
        case Leave::AfterPartOfTheBody:
            return std::string("AfterPartOfTheBody");
        default:
            return std::string("AfterAStop");
        }
    });

TEST_F(CInternetConnectionsTest, AKeptConnectionTheServerDroppedIsReplacedUnnoticed)
{
    // Dropped while idle: the answer said nothing of closing.
    server.SetHandler([](const RecordedRequest& request) {
        ScriptedAnswer answer = Kept(request.target);
        answer.dropAfter = request.target == "/first";
        return answer;
    });
    EXPECT_EQ(Fetch(session, "/first"), "/first");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Fetch(session, "/second"), "/second");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 2 }));
}

TEST_F(CInternetConnectionsTest, AKeptConnectionClosedOnTheNextRequestIsRetriedOnceOnANewOne)
{
    // The server closes the kept connection just as the next request arrives on it.
    server.SetHandler([](const RecordedRequest& request) {
        if (request.target == "/second" && request.connection == 1)
            return ScriptedAnswer::HangUp();
        return Kept(request.target);
    });
    EXPECT_EQ(Fetch(session, "/first"), "/first");
    EXPECT_EQ(Fetch(session, "/second"), "/second");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 1, 2 }));
}

TEST_F(CInternetConnectionsTest, AServerThatHangsUpOnEveryConnectionStillFails)
{
    // The retry is made once: a fresh connection that also gets nothing is an error.
    server.SetHandler([](const RecordedRequest& request) {
        if (request.target == "/first")
            return Kept(request.target);
        return ScriptedAnswer::HangUp();
    });
    EXPECT_EQ(Fetch(session, "/first"), "/first");
    EXPECT_EQ(
        Fetch(session, "/second"), "failed: " + std::to_string(ERROR_INTERNET_CONNECTION_RESET));
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 1, 2 }));
}

TEST_F(CInternetConnectionsTest, SessionsDoNotShareConnections)
{
    server.SetHandler(EchoTarget);
    CInternetSession other("TestAgent/1.0", INTERNET_OPEN_TYPE_DIRECT);
    EXPECT_EQ(Fetch(session, "/a"), "/a");
    EXPECT_EQ(Fetch(other, "/b"), "/b");
    EXPECT_EQ(Fetch(session, "/c"), "/c");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 2, 1 }));
}

TEST_F(CInternetConnectionsTest, NewProxyCredentialsOrAnotherProxyTakeNewConnections)
{
    // The scripted server is the proxy here: it sees the whole address on the request line.
    server.SetHandler(EchoTarget);
    ScriptedHttpServer secondProxy;
    ASSERT_TRUE(secondProxy.Start());
    secondProxy.SetHandler(EchoTarget);
    CInternetSession proxied("a", INTERNET_OPEN_TYPE_PRECONFIG);
    proxied.SetProxy("http://127.0.0.1:" + std::to_string(server.Port()));
    auto fetch = [&](const std::string& path) {
        auto request = proxied.OpenRequest("server.invalid", 8080, "GET", path, kGetFlags);
        return request->Send() ? ReadAll(*request) : "failed";
    };
    EXPECT_EQ(fetch("/a"), "http://server.invalid:8080/a");
    EXPECT_EQ(fetch("/b"), "http://server.invalid:8080/b");
    proxied.SetProxyCredentials("proxyuser", "secret");
    EXPECT_EQ(fetch("/c"), "http://server.invalid:8080/c");
    proxied.SetProxyCredentials("proxyuser", "secret"); // unchanged: the connection stays
    EXPECT_EQ(fetch("/d"), "http://server.invalid:8080/d");
    EXPECT_EQ(ConnectionsSeen(), (std::vector<int> { 1, 1, 2, 2 }));
    const auto seen = server.Requests();
    EXPECT_FALSE(seen[1].HasHeader("Proxy-Authorization"));
    EXPECT_EQ(seen[2].Header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnNlY3JldA==");

    proxied.SetProxy("http://127.0.0.1:" + std::to_string(secondProxy.Port()));
    EXPECT_EQ(fetch("/e"), "http://server.invalid:8080/e");
    EXPECT_EQ(server.RequestCount(), 4u);
    EXPECT_EQ(secondProxy.RequestCount(), 1u);
}

TEST(CInternetConnectionsTls, AVerifyingRequestDoesNotRideARelaxedConnection)
{
    ScriptedHttpServer server(ScriptedHttpServer::Tls::SelfSigned);
    ASSERT_TRUE(server.Start());
    server.SetHandler(EchoTarget);
    CInternetSession session("a", INTERNET_OPEN_TYPE_DIRECT);
    const DWORD flags = kGetFlags | INTERNET_FLAG_SECURE;
    auto relaxed = session.OpenRequest(server.TlsHost(), server.Port(), "GET", "/r", flags);
    relaxed->SetSecurityFlags(0x3380);
    ASSERT_TRUE(relaxed->Send());
    EXPECT_EQ(ReadAll(*relaxed), "/r");
    relaxed.reset();
    auto again = session.OpenRequest(server.TlsHost(), server.Port(), "GET", "/r2", flags);
    again->SetSecurityFlags(0x3380);
    ASSERT_TRUE(again->Send());
    EXPECT_EQ(ReadAll(*again), "/r2");
    again.reset();
    auto strict = session.OpenRequest(server.TlsHost(), server.Port(), "GET", "/v", flags);
    EXPECT_FALSE(strict->Send());
    EXPECT_EQ(strict->LastError(), DWORD(ERROR_INTERNET_INVALID_CA));
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].connection, seen[1].connection);
}

TEST_F(CInternetConnectionsTest, ThreadsOfOneSessionEachFindAConnection)
{
    server.SetHandler(EchoTarget);
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
                if (Fetch(session, path) != path)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    const std::vector<int> connections = ConnectionsSeen();
    EXPECT_EQ(connections.size(), size_t(kThreads * kEach));
    // Never more connections than requests at once.
    EXPECT_LE(std::set<int>(connections.begin(), connections.end()).size(), size_t(kThreads));
}

} // namespace
