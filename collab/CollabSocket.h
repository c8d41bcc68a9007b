// One member's TCP connection of a collaboration: units framed as length, sender and messages,
// written whole in queue order and read whole. A length that breaks the format, a read that
// fails and any write that fails end the connection: after that the stream is out of step, and
// a unit half written must not pass for sent.
#pragma once

#include "collab/CollabSendQueue.h"
#include "platform/WinTypes.h"

#include <QTcpSocket>

#include <cstddef>
#include <memory>
#include <string>

class CCollabSession;

class CCollabSocket : public QTcpSocket
{
public:
    // A connected socket for the session, or null when the connection fails.
    static std::unique_ptr<CCollabSocket> Create(
        CCollabSession* session, const std::string& host, UINT port);
    ~CCollabSocket() override;

    bool Connect(const std::string& host, UINT port);
    // Queues a copy of a complete unit and writes what is queued, unless a write is under way
    // (its wait serves messages, so this can be re-entered): then the unit follows it.
    void QueueUnit(const BYTE* bytes, std::size_t size, bool echo);
    // Writes one unit and waits until it has left; false when the write failed.
    bool SendUnit(BYTE* bytes, std::size_t size, bool echo);

    // The session let go of the socket: it stops reading and writing and is deleted once
    // control returns to the event loop (a read or a write may still be on the stack).
    void Retire();
    bool IsRetired() const { return m_retired; }
    bool IsSending() const { return m_sending; }

protected:
    // A whole unit body was read; the receiver owns it.
    virtual void UnitReceived(std::unique_ptr<BYTE[]> body, std::size_t size);
    // Reading failed; the connection is already closed.
    virtual void ReadFailed();

private:
    explicit CCollabSocket(CCollabSession* session);

    void OnReceive();
    void OnClose();
    // Ends the connection after a broken read, keeping the units passed on before.
    void FailRead();
    bool WaitUntilWritten();

    CCollabSession* m_session;
    CCollabSendQueue m_queue;
    bool m_sending = false;
    bool m_retired = false;
    // Length of the unit being read, once its length field has arrived.
    DWORD m_pendingLength = 0;
};
