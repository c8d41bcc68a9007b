// A member's end of a collaboration: the connection, framed sends to all members or to one,
// batches that travel as one unit, received units and connection notices turned into events
// delivered in order on the user-interface thread, messages held while a joining member waits
// for the shared state, recording and replay, and the layer's notices shown at safe moments.
//
// The session's notices to itself (a received unit, connected, cleared, closed, continue) are
// private messages 0xA02B to 0xA02F to a receiver of its own, so they are ordered with the
// messages they follow and every session of a process gets its own.
#pragma once

#include "collab/ByteBuffer.h"
#include "collab/CollabEvent.h"
#include "collab/CollabSendQueue.h"
#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"

#include <QPointer>

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CCollabChannel;
class CCollabManager;
class CCollabSocket;

constexpr UINT WM_APP_COLLAB_UNIT = 0xA02B;
constexpr UINT WM_APP_COLLAB_CONNECTED = 0xA02C;
constexpr UINT WM_APP_COLLAB_CLEAR = 0xA02D;
constexpr UINT WM_APP_COLLAB_CLOSED = 0xA02E;
constexpr UINT WM_APP_COLLAB_CONTINUE = 0xA02F;

// A received unit body on its way to the session.
struct CCollabUnitBody {
    std::unique_ptr<BYTE[]> bytes;
    std::size_t size = 0;
};

class CCollabSession
{
public:
    explicit CCollabSession(CCollabManager* manager);
    virtual ~CCollabSession();
    CCollabSession(const CCollabSession&) = delete;
    CCollabSession& operator=(const CCollabSession&) = delete;

    CCollabManager* GetManager() const { return m_manager; }
    MsgTarget Target() const { return m_receiver.Target(); }

    // Connection. Link state: 0 idle, 1 connecting, 2 connected.
    bool Connect(const std::string& host, UINT port);
    bool ConnectSocket(const std::string& host, UINT port);
    void CloseSocket(int argument, bool notifyNow);
    void Disconnect();
    int GetLinkState() const { return m_linkState; }
    bool HasSocket() const { return m_socket != nullptr; }
    virtual void NotifyConnected(int argument);
    virtual void OnConnected(int argument);
    virtual void OnClosed(int argument);
    void PostConnected(int argument);
    void PostClosed(int argument);
    void PostClear();
    void PostPointerStep();
    void PostPointerSend();
    void PostEndSession(int reason);
    void PostCancelInvitation();

    // Sending: framed messages; member null for all members.
    void Send(const BYTE* message, std::size_t length, const int* member, bool echo);
    int SendToAll(const BYTE* messages, std::size_t length, bool echo);
    bool WriteUnitHeader(CByteBuffer& storage, std::size_t length);
    void BeginBatch();
    void EndBatch(const int* member, bool echo);
    int GetBatchDepth() const { return m_batchDepth; }
    void RelayHeldMessages();

    // Receiving and delivery.
    void OnUnitReceived(std::unique_ptr<BYTE[]> body, std::size_t size);
    void ProcessEvents();
    void HoldMessages();
    void ReleaseHeldMessages();
    void ClearHeldMessages();
    void ReleasePreSetupMessages();
    bool IsHolding() const { return m_holding; }
    std::size_t GetHeldCount() const { return m_held.size(); }
    std::size_t GetPreSetupCount() const { return m_preSetup.size(); }
    void RegisterChannel(CCollabChannel* channel);
    void UnregisterChannel(CCollabChannel* channel);
    void Route(BYTE kind, std::size_t length, const BYTE* payload, int sender);

    // Recording and replay.
    void StartRecording() { m_recording = true; }
    CByteBuffer& GetRecordBuffer() { return m_record; }
    void StopRecording();
    bool IsRecording() const { return m_recording; }
    void StartReplay(const BYTE* stream, std::size_t length);
    void ReplayRecorded();
    void StopReplay();
    bool IsReplaying() const { return m_replaying; }

    // Notices: shown at once, or after the event being delivered.
    void ShowNotice(const std::string& text, UINT flags, bool ownedByActiveFrame);

    // What the socket asks of its session.
    void AcquireSendLock() { m_sendLock.Acquire(); }
    void ReleaseSendLock() { m_sendLock.Release(); }
    bool IsDirectConnection() const;
    void PostReceivedUnit(std::unique_ptr<BYTE[]> body, std::size_t size);

private:
    struct CNotice {
        std::string text;
        UINT flags = 0;
        bool ownedByActiveFrame = false;
    };
    using EventList = std::deque<std::unique_ptr<CCollabEvent>>;

    LRESULT OnPrivateMessage(CPrivateMessage& message);
    void Enqueue(std::unique_ptr<CCollabEvent> event);
    void PostNotice(UINT message, int argument);
    void Handle(CCollabEvent& event);
    void ShowDeferredNotices();
    void ShowNow(const CNotice& notice);
    // Moves the events of the list, in order, to the front of the inbound queue.
    void MoveToFront(EventList& events);
    int OwnMemberId() const;

    CCollabManager* m_manager;
    std::unique_ptr<CCollabSocket> m_socket;
    // Sockets let go while a read or write of theirs may still be on the stack.
    std::vector<QPointer<CCollabSocket>> m_retired;
    CCollabSemaphore m_sendLock;
    int m_linkState = 0;
    std::vector<CCollabChannel*> m_channels;
    // The first registered channel of every kind, made again after the list changes.
    std::array<CCollabChannel*, 256> m_routes {};
    bool m_routesKnown = false;
    CByteBuffer m_batch;
    int m_batchDepth = 0;
    bool m_holding = false;
    CByteBuffer m_record;
    bool m_recording = false;
    bool m_replaying = false;
    std::size_t m_replayPosition = 0;
    bool m_replayPaused = false;
    // Advanced by every replay start, so a replay that routing replaced stops walking.
    unsigned m_replayGeneration = 0;
    EventList m_inbound;
    EventList m_held;
    EventList m_preSetup;
    bool m_delivering = false;
    std::deque<CNotice> m_notices;
    bool m_showingNotices = false;
    CMessageReceiver m_receiver;
};
