/*
 * Runs both ends of a line protocol over a local socket. On the server side Listen takes the
 * socket name, OnNewConnection admits peers by uid and gives each a Connection, and OnReadyRead
 * cuts the incoming bytes into lines: the first picks the topic, the later ones go to its execute
 * handler, and each gets a one-line answer. OnDisconnected ends a connection and tells its topic.
 * Execute is the blocking client, which waits for each answer before sending the next line.
 * Handlers may run event loops or close the service, so a connection must be looked up in
 * m_connections again after each call that could have ended it.
 */
#include "platform/LocalService.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace
{

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// One admitted client, owned by m_connections; buffer holds bytes not yet cut into lines. topic
// points into m_topics, whose entries stay in place when others are added or the same name is set
// again.
struct CLocalService::Connection {
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    bool haveTopic = false;
    Topic* topic = nullptr;
};

CLocalService::CLocalService()
    : m_allowedUid(geteuid())
{
}

CLocalService::~CLocalService()
{
    Close();
}

void CLocalService::AddTopic(
    const std::string& topic, ExecuteHandler execute, DisconnectHandler disconnected)
{
    m_topics[Lower(topic)] = Topic { std::move(execute), std::move(disconnected) };
}

// A name with a slash is used as it stands. Otherwise each byte that is not a letter or digit
// becomes a dash, so "My App" and "my-app" lead to the same socket.
std::string CLocalService::PathFor(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    std::string safe;
    for (unsigned char c : name)
        safe += std::isalnum(c) ? static_cast<char>(std::tolower(c)) : '-';
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder.toStdString() + "/quorbex-" + safe;
}

bool CLocalService::Listen(const std::string& name)
{
    // An earlier listener of this object must go first, or the probe below would reach it and the
    // same name would be refused.
    Close();
    m_path = PathFor(name);
    const QString path = QString::fromStdString(m_path);
    // A live program answers a connection; a dead one left only the file. (Listening with
    // restricted access renames over an existing socket, so the check comes first.)
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            return false;
        }
    }
    QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path))
        return false;
    ::chmod(m_path.c_str(), S_IRUSR | S_IWUSR);
    QObject::connect(server.get(), &QLocalServer::newConnection, [this] { OnNewConnection(); });
    m_server = std::move(server);
    return true;
}

void CLocalService::Close()
{
    // Signals are cut before abort, which would otherwise enter OnDisconnected and erase from the
    // map being walked; so the topics' disconnect handlers do not run here. deleteLater, because
    // Close may be called from a handler running inside the socket's own signal.
    for (auto& [socket, connection] : m_connections) {
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

bool CLocalService::IsListening() const
{
    return m_server && m_server->isListening();
}

// The kernel records these credentials when the connection is made, so they do not rest on
// anything the client sends.
uid_t CLocalService::PeerUid(long long socketDescriptor)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (socketDescriptor < 0
        || getsockopt(
               static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
            != 0
        || length != sizeof(credentials))
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

void CLocalService::OnNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        uid_t peer = PeerUid(socket->socketDescriptor());
        // The "cannot be told" value is refused even if it was set as the allowed uid.
        if (peer != m_allowedUid || peer == static_cast<uid_t>(-1)) {
            ++m_refusedPeers;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        m_connections[socket] = std::move(connection);
        QObject::connect(socket, &QLocalSocket::readyRead, [this, raw] { OnReadyRead(raw); });
        QObject::connect(socket, &QLocalSocket::disconnected, [this, raw] { OnDisconnected(raw); });
        // Bytes that came before readyRead was connected would otherwise lie unread until more
        // arrived.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(raw);
    }
}

void CLocalService::OnReadyRead(Connection* connection)
{
    QLocalSocket* socket = connection->socket;
    connection->buffer += socket->readAll();
    for (;;) {
        int end = connection->buffer.indexOf('\n');
        if (end < 0) {
            // Only an unfinished line is left in the buffer here, so its size is the length of
            // that line so far.
            if (static_cast<std::size_t>(connection->buffer.size()) > kMaxLine)
                socket->abort(); // a line that never ends is not a command
            return;
        }
        std::string line = connection->buffer.left(end).toStdString();
        connection->buffer.remove(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLine) {
            // abort can enter OnDisconnected, which frees the connection, so it must not be
            // touched after this.
            socket->abort();
            return;
        }
        if (!connection->haveTopic) {
            auto it = m_topics.find(Lower(line));
            if (it == m_topics.end()) {
                socket->write("0\n");
                socket->flush();
                socket->disconnectFromServer();
                return;
            }
            connection->haveTopic = true;
            connection->topic = &it->second;
            socket->write("1\n");
            socket->flush();
            // A write can find the client gone, and its close notice ends the connection at once.
            if (!m_connections.count(socket))
                return;
            continue;
        }
        // A topic without an execute handler answers "0" to every command.
        bool result = connection->topic->execute && connection->topic->execute(line);
        // The handler may have run a nested loop that saw this socket close.
        if (!m_connections.count(socket))
            return;
        socket->write(result ? "1\n" : "0\n");
        socket->flush();
        if (!m_connections.count(socket))
            return;
    }
}

void CLocalService::OnDisconnected(Connection* connection)
{
    QLocalSocket* socket = connection->socket;
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Taken out of the map before the topic is told, so that its handler, and any OnReadyRead
    // still on the stack, finds the connection gone; the record itself lives until this function
    // returns.
    std::unique_ptr<Connection> owned = std::move(it->second);
    m_connections.erase(it);
    socket->deleteLater();
    if (owned->haveTopic && owned->topic->disconnected)
        owned->topic->disconnected();
}

// Blocks the calling thread. timeoutMs bounds each single wait, not the whole exchange, so many
// commands may take many times as long.
int CLocalService::Execute(const std::string& name, const std::string& topic,
    const std::vector<std::string>& commands, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(PathFor(name)));
    if (!socket.waitForConnected(timeoutMs))
        return -1;
    auto readAnswer = [&]() -> int {
        while (!socket.canReadLine()) {
            // Fails on a timeout as well as when the server closes the connection.
            if (!socket.waitForReadyRead(timeoutMs))
                return -1;
        }
        QByteArray line = socket.readLine().trimmed();
        return line == "1" ? 1 : 0;
    };
    socket.write(QByteArray::fromStdString(topic + "\n"));
    socket.flush();
    if (readAnswer() != 1)
        return -1;
    int done = 0;
    for (const std::string& command : commands) {
        // A line break inside a command would make two lines with two answers and put all later
        // answers out of step; an overlong one would make the server drop the connection. Such
        // commands are skipped and not counted.
        if (command.find('\n') != std::string::npos || command.size() > kMaxLine)
            continue;
        socket.write(QByteArray::fromStdString(command + "\n"));
        socket.flush();
        int answer = readAnswer();
        // Keeps what was reached: after three answers of "1" and a timeout on the fourth command,
        // the result is 3, not -1.
        if (answer < 0)
            break;
        done += answer;
    }
    socket.disconnectFromServer();
    // The socket may already be closed by now, and then there is nothing to wait for.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return done;
}
