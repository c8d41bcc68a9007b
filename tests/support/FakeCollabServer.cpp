/*
 * Runs a small collaboration server on loopback in a thread of its own, which numbers its members,
 * answers their session requests and passes their units on. The public calls forward to the
 * worker, and those that touch sockets go through Run, which queues a task for the server's thread
 * and waits for it. Incoming bytes are cut into units by ReadUnits; PassOn then relays each one,
 * answers it or sends it to the other members, and FlushWritten pushes out what the pass wrote. A
 * unit is a 4-byte length field, a 4-byte sender id and messages; a message is a kind byte, a
 * 4-byte payload length and the payload.
 */
#include "support/FakeCollabServer.h"

#include "collab/CollabKinds.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace
{

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutDword(std::vector<BYTE>& bytes, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(BYTE(value >> (8 * i)));
}

} // namespace

// Owns the thread, the listening server and the members' sockets. Its public methods are for other
// threads: Run called from the server's own thread would wait for a task that only this thread can
// run.
class CFakeCollabServer::CWorker
{
public:
    explicit CWorker(bool keepUnits)
        : m_context(this)
        , m_keepUnits(keepUnits)
    {
        m_thread.start();
        // Must come before Run. An event for an object still belonging to the constructing thread
        // would wait there, while that thread itself waits in Run.
        m_context.moveToThread(&m_thread);
        Run([this] {
            m_server = new QTcpServer(&m_context);
            // Port 0 lets the system pick a free port. Run returns after the task, so m_port is
            // set before the constructor ends.
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, &m_context, [this] {
                // One signal may stand for several waiting connections, so the queue is emptied
                // each time.
                while (QTcpSocket* socket = m_server->nextPendingConnection())
                    Admit(socket);
            });
        });
    }

    ~CWorker()
    {
        // Sockets and server belong to the server's thread and are deleted there, while its event
        // loop still runs; only then is the thread told to quit.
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
            // As a child of m_context it would otherwise be deleted later, in the thread that
            // destroys the worker.
            delete m_server;
        });
        m_thread.quit();
        m_thread.wait();
        // The thread looked at the task queue under the lock once more before it ended; taking
        // the lock orders that look before the queue goes.
        std::lock_guard<std::mutex> lock(m_taskMutex);
    }

    // Runs the task in the server's thread and returns when it has run. The task and its end
    // pass through our own queue under our own lock; the event posted to the thread only
    // wakes it and carries nothing.
    void Run(std::function<void()> task)
    {
        // The task's place in the queue. Tasks run in order, so with ticket 2 the wait ends once
        // m_finished reaches 2, when this task and the one before it have run.
        std::uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_taskMutex);
            m_tasks.push_back(std::move(task));
            ticket = ++m_posted;
        }
        QCoreApplication::postEvent(&m_context, new QEvent(QEvent::User));
        std::unique_lock<std::mutex> lock(m_taskMutex);
        // The condition is tested before sleeping, so a task that ended before this line is not
        // missed.
        m_taskDone.wait(lock, [&] { return m_finished >= ticket; });
    }

    // Needs no lock: the port is written once, by the task the constructor waits for.
    UINT port() const { return m_port; }

    // A member counts from its admission until its socket reports the disconnection.
    int MemberCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_members.size());
    }

    // A copy in the order of arrival; empty unless the server was made to keep units.
    std::vector<CUnit> Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<CUnit>(m_received.begin(), m_received.end());
    }

    void PauseReading(bool paused)
    {
        Run([this, paused] {
            m_paused = paused;
            // Bytes that arrived during the pause may bring no further readyRead, so each member's
            // socket is read here on resuming.
            if (!paused)
                for (auto& [id, member] : m_members)
                    ReadUnits(id);
        });
    }

    // Sends the bytes exactly as given, with no header added, so a test can send half a unit or a
    // wrong length. An unknown id does nothing.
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

    // Data still to be written goes out first, so the member may remain in the count for a while
    // after this returns.
    void CloseMember(int id)
    {
        Run([this, id] {
            if (auto it = m_members.find(id); it != m_members.end())
                it->second.socket->disconnectFromHost();
        });
    }

private:
    // The object the server's sockets live with; any event it gets runs the waiting tasks.
    class CContext : public QObject
    {
    public:
        explicit CContext(CWorker* worker)
            : m_worker(worker)
        {
        }

        bool event(QEvent* event) override
        {
            // An event may find the queue empty, for instance because an earlier one ran several
            // tasks; RunTasks then returns at once.
            m_worker->RunTasks();
            return QObject::event(event);
        }

    private:
        CWorker* const m_worker;
    };

    // Takes tasks one at a time from the front, the order the tickets in Run rely on.
    void RunTasks()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_taskMutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs outside the lock, so that other threads can queue tasks meanwhile.
            task();
            // Notified under the lock: the waiter may destroy the server as soon as it can
            // take the lock again.
            std::lock_guard<std::mutex> lock(m_taskMutex);
            ++m_finished;
            m_taskDone.notify_all();
        }
    }

    // Apart from their number, which other threads may ask for, members are used in the server's
    // thread alone.
    struct CMember {
        QTcpSocket* socket = nullptr;
        std::vector<BYTE> pending; // read, not yet a whole unit
        bool written = false; // written to since the last flush
    };

    void Admit(QTcpSocket* socket)
    {
        // Ids start at 1, as 0 is the server's own sender id, and are not used again after a
        // member leaves.
        const int id = m_nextId++;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The entry must exist before the notices below, because Write drops what is meant for
            // an unknown id.
            m_members[id].socket = socket;
        }
        // Small units leave without waiting to be joined with later ones.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A bounded buffer, so that a pause backs the member's writes up into its socket.
        socket->setReadBufferSize(64 * 1024);
        QObject::connect(socket, &QTcpSocket::readyRead, &m_context, [this, id] { ReadUnits(id); });
        QObject::connect(socket, &QTcpSocket::disconnected, &m_context, [this, id] {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (auto it = m_members.find(id); it != m_members.end()) {
                // The socket is still emitting this signal, so its deletion waits for the event
                // loop.
                it->second.socket->deleteLater();
                m_members.erase(it);
            }
        });
        // For member 1 the payload is 5 bytes (code 10, then 01 00 00 00), the message 10 bytes
        // and the unit's length field 14, so 18 bytes go out.
        std::vector<BYTE> notice { kIdNotice };
        PutDword(notice, static_cast<DWORD>(id));
        Write(id, MakeUnit(0, MakeMessage(CollabKind::kServer, notice)));
        Notify(id, kReadyNotice, {});
        FlushWritten();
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
        // The name ends at its first zero byte or, without one, at the end of the request.
        const std::string name(reinterpret_cast<const char*>(request + 1),
            strnlen(reinterpret_cast<const char*>(request + 1), length - 1));
        if (code == kCreateRequest) {
            // Creating a session under a name in use replaces its list with the creator alone.
            m_sessions[name] = { id };
        } else if (code == kJoinRequest) {
            // An unknown name gives a new, empty session, and the newcomer then gets an empty
            // member list.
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
            // Added last, so the newcomer is neither in the list it receives nor told of itself.
            // If 3 joins {1, 2}, it gets ids 1 and 2, both of them get 3, and the list becomes {1,
            // 2, 3}.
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

    // Queues the bytes and marks the member for the next FlushWritten; a member that has left is
    // skipped.
    void Write(int id, const std::vector<BYTE>& bytes)
    {
        auto it = m_members.find(id);
        if (it == m_members.end())
            return;
        it->second.socket->write(
            reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        it->second.written = true;
    }

    // What a pass wrote leaves at once, not on the next turn of the loop, in one write a member.
    void FlushWritten()
    {
        for (auto& [id, member] : m_members)
            if (member.written) {
                member.written = false;
                member.socket->flush();
            }
    }

    void ReadUnits(int id)
    {
        auto it = m_members.find(id);
        // While paused, bytes stay in the socket's bounded buffer.
        if (m_paused || it == m_members.end())
            return;
        QTcpSocket* socket = it->second.socket;
        std::vector<BYTE>& pending = it->second.pending;
        const std::size_t kept = pending.size();
        // New bytes go behind an unfinished unit: with 3 kept and 20 waiting, the buffer grows to
        // 23 and reading starts at offset 3.
        pending.resize(kept + static_cast<std::size_t>(socket->bytesAvailable()));
        const qint64 read = socket->read(
            reinterpret_cast<char*>(pending.data() + kept), qint64(pending.size() - kept));
        // A failed read gives -1, which counts as 0 and leaves just the kept bytes.
        pending.resize(kept + static_cast<std::size_t>(std::max<qint64>(read, 0)));
        std::size_t at = 0;
        while (pending.size() - at >= 4) {
            const DWORD lengthField = ReadWireDword(pending.data() + at);
            const DWORD length = lengthField & ~kEchoMark;
            // The body starts with the 4-byte sender id, which PassOn subtracts from the size; a
            // smaller length would wrap there.
            if (length < 4 || length > kMaxUnitLength) {
                socket->disconnectFromHost();
                pending.clear();
                return;
            }
            // The rest comes with a later read. A length of 14 needs 18 bytes in all: with 17
            // there, 13 is less than 14 and the unit waits.
            if (pending.size() - at - 4 < length)
                break;
            const BYTE* body = pending.data() + at + 4;
            // Passed on before it is recorded, so a unit seen in Received has already been
            // handled.
            PassOn(id, lengthField, body, length);
            if (m_keepUnits) {
                CUnit unit;
                unit.member = id;
                unit.lengthField = lengthField;
                unit.body.assign(body, body + length);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back(std::move(unit));
            }
            // The length field does not count its own 4 bytes.
            at += 4 + length;
        }
        // Whole units are removed together after the loop, since body points into this buffer
        // during it.
        pending.erase(pending.begin(), pending.begin() + at);
        FlushWritten();
    }

    // A unit as the server passes it on: its length field, the true sender, its messages.
    void WriteUnit(int id, DWORD lengthField, int sender, const BYTE* messages, std::size_t count)
    {
        auto it = m_members.find(id);
        if (it == m_members.end())
            return;
        BYTE header[kUnitHeader];
        WriteWireDword(header, lengthField);
        // Receivers get the id the server gave the member, whatever sender the member wrote
        // itself.
        WriteWireDword(header + 4, static_cast<DWORD>(sender));
        it->second.socket->write(reinterpret_cast<const char*>(header), sizeof header);
        it->second.socket->write(
            reinterpret_cast<const char*>(messages), static_cast<qint64>(count));
        it->second.written = true;
    }

    // body: the sender id as the member wrote it and the messages.
    void PassOn(int from, DWORD lengthField, const BYTE* body, std::size_t size)
    {
        const bool echo = (lengthField & kEchoMark) != 0;
        const BYTE* messages = body + 4;
        const std::size_t total = size - 4;
        // The first message decides for the whole unit. The 10 bytes are kind, length (4),
        // sub-code and target id (4); the unit to be relayed follows them.
        if (total >= 10 && messages[0] == CollabKind::kServer && messages[5] == kRelayToMember) {
            const DWORD length = ReadWireDword(messages + 1);
            // The payload must hold sub-code, target and at least a unit header, and must lie
            // within the received bytes, before the inner header is read.
            if (length < 5 + kUnitHeader || length > total - 5)
                return;
            const int target = static_cast<int>(ReadWireDword(messages + 6));
            const BYTE* inner = messages + 10;
            const DWORD innerLength = ReadWireDword(inner);
            // Both lengths must agree: 6 bytes of inner messages make an inner length of 10 and a
            // payload length of 1 + 4 + 4 + 10 = 19, and 19 - 5 - 4 is 10.
            if (innerLength != length - 5 - 4)
                return;
            WriteUnit(target, innerLength, from, inner + kUnitHeader, innerLength - 4);
            // With the echo mark the sender gets a copy too, but not a second one when it is the
            // target itself.
            if (echo && target != from)
                WriteUnit(from, innerLength, from, inner + kUnitHeader, innerLength - 4);
            return;
        }
        if (total >= 5 && messages[0] == CollabKind::kServer) {
            const DWORD length = ReadWireDword(messages + 1);
            // Requests end here and are not shown to other members; one whose length runs past the
            // unit gets no answer.
            if (length <= total - 5)
                Answer(from, messages + 5, length);
            return;
        }
        // Goes to the connected members whatever session they joined, and back to the sender only
        // with the echo mark.
        for (auto& [id, member] : m_members)
            if (id != from || echo)
                WriteUnit(id, lengthField, from, messages, total);
    }

    // The first payload byte of a server message: requests come from members, notices go to them.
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
    CContext m_context;
    // Guards the task queue and both counters, apart from the lock for members and kept units.
    std::mutex m_taskMutex;
    std::condition_variable m_taskDone;
    std::deque<std::function<void()>> m_tasks;
    std::uint64_t m_posted = 0;
    std::uint64_t m_finished = 0;
    QTcpServer* m_server = nullptr;
    UINT m_port = 0;
    // Guards m_received and changes to m_members. The server's thread alone changes the members,
    // so it reads them without the lock; other threads must take it.
    std::mutex m_mutex;
    std::map<int, CMember> m_members;
    // Session name to member ids in the order of joining; used in the server's thread alone, hence
    // without a lock.
    std::map<std::string, std::vector<int>> m_sessions;
    std::deque<CUnit> m_received;
    int m_nextId = 1;
    bool m_paused = false;
    const bool m_keepUnits;
};

// The server has a port to connect to once this returns.
CFakeCollabServer::CFakeCollabServer(bool keepUnits)
    : m_worker(std::make_unique<CWorker>(keepUnits))
{
}

// Defined here because destroying the worker needs the full definition of CWorker.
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
    // Counts the sender id and the messages but not itself, so a unit without messages has length
    // 4.
    PutDword(bytes, DWORD(messages.size() + 4) | (echoMark ? kEchoMark : 0));
    PutDword(bytes, static_cast<DWORD>(sender));
    bytes.insert(bytes.end(), messages.begin(), messages.end());
    return bytes;
}

std::vector<BYTE> CFakeCollabServer::MakeMessage(BYTE kind, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> bytes { kind };
    // Counts the payload alone: 5 payload bytes make a message of 10.
    PutDword(bytes, static_cast<DWORD>(payload.size()));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
