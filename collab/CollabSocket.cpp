#include "collab/CollabSocket.h"

#include "app/AppDialogs.h"
#include "base/ResourceStrings.h"
#include "collab/CollabKinds.h"
#include "collab/CollabSession.h"
#include "platform/PrivateMessages.h"

#include <QElapsedTimer>

#include <algorithm>
#include <new>

namespace
{

constexpr UINT kCaptionCollaboration = 40100;
constexpr UINT kFatalSendError = 40125;
constexpr UINT kFatalSocketError = 40126;
// A connect or a write that makes no progress for this long has failed.
constexpr int kConnectTimeoutMs = 15000;
constexpr int kStalledWriteMs = 60000;
// Slices of the waits, between which the program's private messages are served.
constexpr int kWaitSliceMs = 10;

void ShowSocketBox(UINT text)
{
    AppDialogs().MessageBox(
        LoadResourceString(text), LoadResourceString(kCaptionCollaboration), MB_OK);
}

} // namespace

CCollabSocket::CCollabSocket(CCollabSession* session)
    : m_session(session)
{
}

CCollabSocket::~CCollabSocket()
{
    // Closing in the base's destructor would notify this half-destroyed socket.
    disconnect(this, nullptr, this, nullptr);
    abort();
}

std::unique_ptr<CCollabSocket> CCollabSocket::Create(
    CCollabSession* session, const std::string& host, UINT port)
{
    std::unique_ptr<CCollabSocket> socket(new CCollabSocket(session));
    if (!socket->Connect(host, port))
        return nullptr;
    return socket;
}

bool CCollabSocket::Connect(const std::string& host, UINT port)
{
    if (port == 0 || port > 0xFFFF)
        return false;
    connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    // Blocking, as a connect of this layer is, but the program's messages are served meanwhile.
    QElapsedTimer elapsed;
    elapsed.start();
    while (state() != ConnectedState) {
        if (state() == UnconnectedState || elapsed.elapsed() > kConnectTimeoutMs) {
            abort();
            return false;
        }
        waitForConnected(kWaitSliceMs);
        CPrivateMessages::Pump();
    }
    setSocketOption(LowDelayOption, 1);
    connect(this, &QTcpSocket::readyRead, this, [this] { OnReceive(); });
    connect(this, &QTcpSocket::disconnected, this, [this] { OnClose(); });
    return true;
}

void CCollabSocket::QueueUnit(const BYTE* bytes, std::size_t size, bool echo)
{
    auto unit = CCollabQueuedUnit::Make(bytes, size, echo);
    if (!unit || m_retired)
        return;
    if (m_sending) {
        m_queue.Append(std::move(unit));
        return;
    }
    m_session->AcquireSendLock();
    m_queue.Append(std::move(unit));
    while (auto head = m_queue.RemoveHead()) {
        m_sending = true;
        const bool sent = SendUnit(head->bytes.get(), head->length, head->echo);
        m_sending = false;
        if (!sent) {
            m_queue.FreeAll();
            // A peer that closed meanwhile has ended the connection already.
            if (!m_retired) {
                m_session->CloseSocket(1, true);
                ShowSocketBox(kFatalSendError);
            }
            break;
        }
        if (m_retired)
            break;
    }
    m_session->ReleaseSendLock();
}

bool CCollabSocket::SendUnit(BYTE* bytes, std::size_t size, bool echo)
{
    if (m_retired || state() != ConnectedState)
        return false;
    if (echo && size >= 4) {
        if (!m_session->IsDirectConnection()) {
            bytes[3] |= 0x80;
        } else if (size > 4) {
            // No server echoes a direct unit: the sender handles its own copy as received.
            std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size - 4]);
            if (copy) {
                std::copy(bytes + 4, bytes + size, copy.get());
                m_session->PostReceivedUnit(std::move(copy), size - 4);
            }
        }
    }
    if (write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(size))
        != static_cast<qint64>(size))
        return false;
    return WaitUntilWritten();
}

bool CCollabSocket::WaitUntilWritten()
{
    // Most units fit what the system takes at once: no wait then.
    flush();
    QElapsedTimer stalled;
    stalled.start();
    qint64 left = bytesToWrite();
    while (left > 0) {
        // The wait may read as well; a broken read or the peer's close retires the socket.
        waitForBytesWritten(kWaitSliceMs);
        if (m_retired || state() != ConnectedState)
            return false;
        const qint64 now = bytesToWrite();
        if (now < left)
            stalled.restart();
        else if (stalled.elapsed() > kStalledWriteMs)
            return false;
        left = now;
        CPrivateMessages::Pump();
        if (m_retired)
            return false;
    }
    return true;
}

void CCollabSocket::OnReceive()
{
    while (!m_retired) {
        if (m_pendingLength == 0) {
            if (bytesAvailable() < 4)
                return;
            BYTE field[4];
            if (read(reinterpret_cast<char*>(field), 4) != 4) {
                FailRead();
                return;
            }
            const DWORD length = ReadWireDword(field) & ~kEchoMark;
            // Refused before anything is allocated for it.
            if (length == 0 || length > kMaxUnitLength) {
                FailRead();
                return;
            }
            m_pendingLength = length;
        }
        if (bytesAvailable() < m_pendingLength)
            return;
        const DWORD length = m_pendingLength;
        std::unique_ptr<BYTE[]> body(new (std::nothrow) BYTE[length]);
        if (!body || read(reinterpret_cast<char*>(body.get()), length) != qint64(length)) {
            FailRead();
            return;
        }
        m_pendingLength = 0;
        UnitReceived(std::move(body), length);
    }
}

void CCollabSocket::OnClose()
{
    if (m_retired)
        return;
    // What arrived before the close is still read; a unit cut short breaks the stream.
    OnReceive();
    if (m_retired)
        return;
    if (m_pendingLength != 0 || bytesAvailable() > 0) {
        FailRead();
        return;
    }
    m_session->CloseSocket(0, false);
}

void CCollabSocket::FailRead()
{
    m_session->CloseSocket(1, false);
    ReadFailed();
}

void CCollabSocket::UnitReceived(std::unique_ptr<BYTE[]> body, std::size_t size)
{
    m_session->PostReceivedUnit(std::move(body), size);
}

void CCollabSocket::ReadFailed()
{
    ShowSocketBox(kFatalSocketError);
}

void CCollabSocket::Retire()
{
    if (m_retired)
        return;
    m_retired = true;
    disconnect(this, nullptr, this, nullptr);
    m_queue.FreeAll();
    abort();
    deleteLater();
}
