#include "support/FakeCollabServer.h"

#include "collab/CollabKinds.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace
{

void PutDword(std::vector<BYTE>& bytes, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(BYTE(value >> (8 * i)));
}

} // namespace

class CFakeCollabServer::CWorker
{
public:
    CWorker()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        Run([this] {
            m_server = new QTcpServer(&m_context);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection())
                    Admit(socket);
            });
        });
    }

    ~CWorker()
    {
        Run([this] {
            std::vector<QTcpSocket*> sockets;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (auto& [id, member] : m_members)
                    sockets.push_back(member.socket);
                m_members.clear();
            }
            // Their close notices would reach the list being emptied.
            for (QTcpSocket* socket : sockets) {
                QObject::disconnect(socket, nullptr, &m_context, nullptr);
                delete socket;
            }
            delete m_server;
        });
        m_thread.quit();
        m_thread.wait();
    }

    template <class F> void Run(F f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }

    UINT port() const { return m_port; }

    int MemberCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_members.size());
    }

    std::vector<CUnit> Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<CUnit>(m_received.begin(), m_received.end());
    }

    void PauseReading(bool paused)
    {
        Run([this, paused] {
            m_paused = paused;
            if (!paused)
                for (auto& [id, member] : m_members)
                    ReadUnits(id);
        });
    }

    void SendRaw(int id, const std::vector<BYTE>& bytes)
    {
        Run([this, id, bytes] {
            if (auto it = m_members.find(id); it != m_members.end()) {
                it->second.socket->write(
                    reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
                it->second.socket->flush();
            }
        });
    }

    void CloseMember(int id)
    {
        Run([this, id] {
            if (auto it = m_members.find(id); it != m_members.end())
                it->second.socket->disconnectFromHost();
        });
    }

private:
    struct CMember {
        QTcpSocket* socket = nullptr;
        std::vector<BYTE> pending; // read, not yet a whole unit
    };

    void Admit(QTcpSocket* socket)
    {
        const int id = m_nextId++;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_members[id].socket = socket;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A bounded buffer, so that a pause backs the member's writes up into its socket.
        socket->setReadBufferSize(64 * 1024);
        QObject::connect(socket, &QTcpSocket::readyRead, &m_context, [this, id] { ReadUnits(id); });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_context, [this, id] {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (auto it = m_members.find(id); it != m_members.end()) {
                it->second.socket->deleteLater();
                m_members.erase(it);
            }
        });
        std::vector<BYTE> notice { kIdNotice };
        PutDword(notice, static_cast<DWORD>(id));
        Write(id, MakeUnit(0, MakeMessage(CollabKind::kServer, notice)));
        Notify(id, kReadyNotice, {});
    }

    // A server notice: sub-code and data, from sender 0.
    void Notify(int id, BYTE code, const std::vector<BYTE>& data)
    {
        std::vector<BYTE> notice { code };
        notice.insert(notice.end(), data.begin(), data.end());
        Write(id, MakeUnit(0, MakeMessage(CollabKind::kServer, notice)));
    }

    static std::vector<BYTE> IdBytes(int id)
    {
        std::vector<BYTE> bytes;
        PutDword(bytes, static_cast<DWORD>(id));
        return bytes;
    }

    // Requests to the server: create, join, the member at an address.
    void Answer(int id, const BYTE* request, std::size_t length)
    {
        if (length < 1)
            return;
        const BYTE code = request[0];
        const std::string name(reinterpret_cast<const char*>(request + 1),
            strnlen(reinterpret_cast<const char*>(request + 1), length - 1));
        if (code == kCreateRequest) {
            m_sessions[name] = { id };
        } else if (code == kJoinRequest) {
            std::vector<int>& present = m_sessions[name];
            std::vector<BYTE> ids;
            for (int member : present) {
                const std::vector<BYTE> bytes = IdBytes(member);
                ids.insert(ids.end(), bytes.begin(), bytes.end());
            }
            Notify(id, kMembersNotice, ids);
            std::vector<BYTE> text(name.begin(), name.end());
            text.push_back(0);
            Notify(id, kNameNotice, text);
            Notify(id, kReadyNotice, {});
            for (int member : present)
                Notify(member, kMemberAddedNotice, IdBytes(id));
            present.push_back(id);
        } else if (code == kAddressRequest) {
            // Every member is on loopback: the first other member is the one asked for.
            for (auto& [other, member] : m_members)
                if (other != id) {
                    Notify(id, kMemberArrivedNotice, IdBytes(other));
                    break;
                }
        }
    }

    void Write(int id, const std::vector<BYTE>& bytes)
    {
        auto it = m_members.find(id);
        if (it == m_members.end())
            return;
        it->second.socket->write(
            reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }

    void ReadUnits(int id)
    {
        auto it = m_members.find(id);
        if (m_paused || it == m_members.end())
            return;
        std::vector<BYTE>& pending = it->second.pending;
        const QByteArray arrived = it->second.socket->readAll();
        pending.insert(pending.end(), arrived.begin(), arrived.end());
        std::size_t at = 0;
        while (pending.size() - at >= 4) {
            const DWORD lengthField = ReadWireDword(pending.data() + at);
            const DWORD length = lengthField & ~kEchoMark;
            if (length < 4 || length > kMaxUnitLength) {
                it->second.socket->disconnectFromHost();
                pending.clear();
                return;
            }
            if (pending.size() - at - 4 < length)
                break;
            CUnit unit;
            unit.member = id;
            unit.lengthField = lengthField;
            unit.body.assign(pending.begin() + at + 4, pending.begin() + at + 4 + length);
            at += 4 + length;
            PassOn(unit);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(std::move(unit));
        }
        pending.erase(pending.begin(), pending.begin() + at);
    }

    void PassOn(CUnit& unit)
    {
        const bool echo = (unit.lengthField & kEchoMark) != 0;
        const BYTE* messages = unit.body.data() + 4;
        const std::size_t total = unit.body.size() - 4;
        if (total >= 10 && messages[0] == CollabKind::kServer && messages[5] == kRelayToMember) {
            const DWORD length = ReadWireDword(messages + 1);
            if (length < 5 + kUnitHeader || length > total - 5)
                return;
            const int target = static_cast<int>(ReadWireDword(messages + 6));
            const BYTE* inner = messages + 10;
            const DWORD innerLength = ReadWireDword(inner);
            if (innerLength != length - 5 - 4)
                return;
            std::vector<BYTE> relayed(inner, inner + 4 + innerLength);
            WriteWireDword(relayed.data() + 4, static_cast<DWORD>(unit.member));
            Write(target, relayed);
            if (echo && target != unit.member)
                Write(unit.member, relayed);
            return;
        }
        if (total >= 5 && messages[0] == CollabKind::kServer) {
            const DWORD length = ReadWireDword(messages + 1);
            if (length <= total - 5)
                Answer(unit.member, messages + 5, length);
            return;
        }
        std::vector<BYTE> bytes;
        PutDword(bytes, unit.lengthField);
        bytes.insert(bytes.end(), unit.body.begin(), unit.body.end());
        WriteWireDword(bytes.data() + 4, static_cast<DWORD>(unit.member));
        for (auto& [id, member] : m_members)
            if (id != unit.member || echo)
                Write(id, bytes);
    }

    static constexpr BYTE kAddressRequest = 0;
    static constexpr BYTE kMemberAddedNotice = 1;
    static constexpr BYTE kMemberArrivedNotice = 2;
    static constexpr BYTE kCreateRequest = 6;
    static constexpr BYTE kJoinRequest = 7;
    static constexpr BYTE kIdNotice = 10;
    static constexpr BYTE kNameNotice = 11;
    static constexpr BYTE kReadyNotice = 12;
    static constexpr BYTE kMembersNotice = 36;

    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr;
    UINT m_port = 0;
    std::mutex m_mutex;
    std::map<int, CMember> m_members;
    std::map<std::string, std::vector<int>> m_sessions;
    std::deque<CUnit> m_received;
    int m_nextId = 1;
    bool m_paused = false;
};

CFakeCollabServer::CFakeCollabServer()
    : m_worker(std::make_unique<CWorker>())
{
}

CFakeCollabServer::~CFakeCollabServer() = default;

UINT CFakeCollabServer::Port() const
{
    return m_worker->port();
}

int CFakeCollabServer::MemberCount() const
{
    return m_worker->MemberCount();
}

std::vector<CFakeCollabServer::CUnit> CFakeCollabServer::Received() const
{
    return m_worker->Received();
}

void CFakeCollabServer::PauseReading(bool paused)
{
    m_worker->PauseReading(paused);
}

void CFakeCollabServer::SendRaw(int member, const std::vector<BYTE>& bytes)
{
    m_worker->SendRaw(member, bytes);
}

void CFakeCollabServer::CloseMember(int member)
{
    m_worker->CloseMember(member);
}

std::vector<BYTE> CFakeCollabServer::MakeUnit(
    int sender, const std::vector<BYTE>& messages, bool echoMark)
{
    std::vector<BYTE> bytes;
    PutDword(bytes, DWORD(messages.size() + 4) | (echoMark ? kEchoMark : 0));
    PutDword(bytes, static_cast<DWORD>(sender));
    bytes.insert(bytes.end(), messages.begin(), messages.end());
    return bytes;
}

std::vector<BYTE> CFakeCollabServer::MakeMessage(BYTE kind, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> bytes { kind };
    PutDword(bytes, static_cast<DWORD>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
