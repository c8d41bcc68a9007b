/*
 * Exercises CLocalService, a server that takes a topic line and then command lines over a local
 * socket, with both ends in one process. The server advances only while the test thread processes
 * Qt events, so clients that need an answer run on a second thread while the test thread keeps
 * pumping. Handlers count or record what reaches them, and the tests compare that with what the
 * client got: the number of commands accepted, or -1 when it was not served.
 */
#include "platform/LocalService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>

#include <atomic>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

class LocalServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at once apart, and the counter keeps the
        // tests of one program apart.
        folder = std::filesystem::temp_directory_path()
            / ("qb-local-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(folder);
        path = (folder / "service").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs the client on a thread while this thread serves the socket.
    int Client(const std::string& topic, const std::vector<std::string>& commands)
    {
        // The async policy is required: a deferred task would never report ready, and the loop
        // below would spin forever. Capturing by reference is sound because the result is
        // collected before this function returns.
        auto result = std::async(std::launch::async,
            [&] { return CLocalService::Execute(path, topic, commands, 3000); });
        while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            QCoreApplication::processEvents();
        // Let the server see the disconnect.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        return result.get();
    }

    // Static because GoogleTest builds a new fixture object for each test.
    static inline int counter = 0;
    std::filesystem::path folder;
    std::string path;
};

TEST_F(LocalServiceTest, CommandsAreAnsweredWithTheirResultsAfterTheyRan)
{
    CLocalService service;
    std::vector<std::string> seen;
    service.AddTopic("System",
        [&](const std::string& c) {
            seen.push_back(c);
            // True only for text that starts with "[open(", so two of the three commands below
            // count and the result is 2, though all three reach the handler.
            return c.rfind("[open(", 0) == 0;
        },
        {});
    ASSERT_TRUE(service.Listen(path));
    // The topic was added as "System": topics match whatever their case.
    EXPECT_EQ(Client("system", { "[open(\"/a b.dcm\")]", "[bogus]", "[open(\"x\")]" }), 2);
    EXPECT_EQ(
        seen, (std::vector<std::string> { "[open(\"/a b.dcm\")]", "[bogus]", "[open(\"x\")]" }));
}

TEST_F(LocalServiceTest, SocketIsPrivateToTheUser)
{
    CLocalService service;
    ASSERT_TRUE(service.Listen(path));
    struct stat st {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // No bit for group or others may be set: mode 0600 passes, 0660 leaves 060 and fails.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(LocalServiceTest, UnknownTopicIsRefused)
{
    CLocalService service;
    int runs = 0;
    service.AddTopic("system", [&](const std::string&) { return ++runs, true; }, {});
    ASSERT_TRUE(service.Listen(path));
    EXPECT_EQ(Client("other", { "[open(\"x\")]" }), -1);
    EXPECT_EQ(runs, 0);
}

TEST_F(LocalServiceTest, ClientOfAnotherUserIsDroppedUnheard)
{
    CLocalService service;
    int runs = 0;
    service.AddTopic("system", [&](const std::string&) { return ++runs, true; }, {});
    // The client thread shares this process's user id, so allowing only the next id makes it a
    // foreign user.
    service.SetAllowedUid(geteuid() + 1);
    ASSERT_TRUE(service.Listen(path));
    EXPECT_EQ(Client("system", { "[open(\"x\")]" }), -1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(service.RefusedPeers(), 1);
}

TEST_F(LocalServiceTest, DisconnectOfATopicClientIsReported)
{
    CLocalService service;
    int stops = 0;
    service.AddTopic("setupstop", {}, [&] { ++stops; });
    ASSERT_TRUE(service.Listen(path));
    EXPECT_EQ(Client("SETUPSTOP", {}), 0);
    // Relies on the extra event rounds in Client, since the client's result can be ready before
    // the server has noticed the disconnect.
    EXPECT_EQ(stops, 1);
}

TEST_F(LocalServiceTest, NoListenerGivesMinusOne)
{
    EXPECT_EQ(CLocalService::Execute(path, "system", { "[open(\"x\")]" }, 500), -1);
}

TEST_F(LocalServiceTest, LiveListenerIsNotTakenOverButAStaleSocketIs)
{
    CLocalService first;
    ASSERT_TRUE(first.Listen(path));
    CLocalService second;
    EXPECT_FALSE(second.Listen(path));
    first.Close();
    // A file left behind by a program that died.
    EXPECT_TRUE(second.Listen(path));
}

TEST_F(LocalServiceTest, AClientGoneBeforeItsAnswerEndsItsConnectionOnce)
{
    CLocalService service;
    int runs = 0, stops = 0;
    service.AddTopic(
        "system", [&](const std::string&) { return ++runs, true; }, [&] { ++stops; });
    ASSERT_TRUE(service.Listen(path));
    // The topic and two commands arrive in one piece from a client that has already closed:
    // the answer to the topic finds it gone, and nothing of that connection may be used after.
    auto sent = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (!socket.waitForConnected(2000))
            return false;
        socket.write("system\n[a]\n[b]\n");
        const bool written = socket.waitForBytesWritten(2000);
        socket.abort();
        return written;
    });
    // Blocks without processing events, so the client has written and closed before the server
    // handles anything. Connecting still works because the system queues connections for a
    // listening socket.
    ASSERT_TRUE(sent.get());
    for (int i = 0; i < 200 && stops == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(runs, 0);
}

TEST_F(LocalServiceTest, OverlongLineIsDropped)
{
    CLocalService service;
    int runs = 0;
    service.AddTopic("system", [&](const std::string&) { return ++runs, true; }, {});
    ASSERT_TRUE(service.Listen(path));
    auto done = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(path));
        if (!socket.waitForConnected(2000))
            return false;
        socket.write("system\n");
        // No newline follows, so the server can only give up on length.
        socket.write(QByteArray(CLocalService::kMaxLine + 10, 'a'));
        socket.flush();
        socket.waitForBytesWritten(2000);
        // The server closes the connection rather than wait for the end of the line.
        socket.waitForDisconnected(3000);
        // The state is checked, not the wait's result, because the wait also returns false if the
        // socket was already disconnected. This side never closes, so being unconnected means the
        // server did.
        return socket.state() == QLocalSocket::UnconnectedState;
    });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(done.get());
    EXPECT_EQ(runs, 0);
}

} // namespace
