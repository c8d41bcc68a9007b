// The program's execute service: a local socket in the user's runtime folder, private to the
// user (mode 0600), on which a client names a topic and then hands execute strings, one a line.
// Each string is answered "1" or "0" with the real result once its handler has run. A client
// whose peer credentials name another user is dropped before it is heard.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

class CLocalService
{
public:
    using ExecuteHandler = std::function<bool(const std::string& command)>;
    using DisconnectHandler = std::function<void()>;

    CLocalService();
    ~CLocalService();
    CLocalService(const CLocalService&) = delete;
    CLocalService& operator=(const CLocalService&) = delete;

    // Topics compare without regard to case. Either handler may be empty.
    void AddTopic(const std::string& topic, ExecuteHandler execute, DisconnectHandler disconnected);

    // GUI thread. Listens on the socket of this name (a path when it holds a '/'); a socket left
    // behind by a dead program is replaced, one with a live listener is not (false).
    bool Listen(const std::string& name);
    void Close();
    bool IsListening() const;
    std::string SocketPath() const { return m_path; }

    // The socket path for a service name: the user's runtime folder and the name made safe.
    static std::string PathFor(const std::string& name);

    // Client side, any thread but the server's: connects, names the topic, hands the commands
    // and returns the number of commands answered "1"; -1 when no program listens or the topic
    // is refused.
    static int Execute(const std::string& name, const std::string& topic,
                       const std::vector<std::string>& commands, int timeoutMs = 5000);

    // The uid of the peer of a connected local socket, (uid_t)-1 when it cannot be told.
    static uid_t PeerUid(long long socketDescriptor);
    // Which user may connect; defaults to the effective uid (tests change it).
    void SetAllowedUid(uid_t uid) { m_allowedUid = uid; }
    int RefusedPeers() const { return m_refusedPeers; }

    static constexpr std::size_t kMaxLine = 4096;

private:
    struct Topic {
        ExecuteHandler execute;
        DisconnectHandler disconnected;
    };
    struct Connection;
    void OnNewConnection();
    void OnReadyRead(Connection* connection);
    void OnDisconnected(Connection* connection);

    std::unique_ptr<QLocalServer> m_server;
    std::map<std::string, Topic> m_topics; // lower-case names
    std::map<QLocalSocket*, std::unique_ptr<Connection>> m_connections;
    std::string m_path;
    uid_t m_allowedUid;
    int m_refusedPeers = 0;
};
