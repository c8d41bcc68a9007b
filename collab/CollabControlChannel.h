// The floor-control channel (kind 6): polls in which a member asks every other member and
// decides on the answers. They settle who holds the control, how many monitors the session
// uses, each member's pointer colour, who gives a joining member the shared state, and who
// approves a join.
//
// Every message: poll id, 'y' for a question or 'n' for an answer or notice, 'y' from a poll or
// 'n' from a member without that poll, the run's 32-bit sequence number, then the poll's data.
#pragma once

#include "collab/CollabChannel.h"

#include <memory>
#include <string>
#include <vector>

struct CCollabPeer;
class CCollabControlChannel;
class CCollabManager;
class CCollabPeerList;

class CCollabPoll
{
public:
    explicit CCollabPoll(CCollabControlChannel* channel);
    virtual ~CCollabPoll() = default;
    CCollabPoll(const CCollabPoll&) = delete;
    CCollabPoll& operator=(const CCollabPoll&) = delete;

    virtual void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data,
        std::size_t length, int sender)
        = 0;
    virtual BYTE GetId() const = 0;
    virtual void OnPeerAdded(CCollabPeer*) { }
    virtual void Reset()
    {
        m_running = false;
        m_sequence = -1;
    }
    bool IsRunning() const { return m_running; }

protected:
    void Advance() { m_sequence = m_sequence == -1 ? 0 : m_sequence + 1; }
    void Send(
        bool question, const std::string& data, const int* member = nullptr, bool echo = false);
    // An answer to a question: it carries the question's sequence, to the asker alone.
    void Reply(DWORD sequence, const std::string& data, int asker);
    CCollabManager* Manager() const;
    CCollabPeerList* Peers() const;

    CCollabControlChannel* m_channel;
    int m_sequence = -1;
    bool m_running = false;
};

class CControlPoll;
class CMonitorPoll;
class CColourPoll;
class CInitialStatePoll;
class CJoinPoll;
class CApprovalPoll;

class CCollabControlChannel : public CCollabChannel
{
public:
    // Poll ids on the wire.
    enum : BYTE {
        kControlPoll = 1,
        kMonitorPoll = 2,
        kColourPoll = 3,
        kInitialStatePoll = 4,
        kJoinPoll = 5,
        kApprovalPoll = 6,
    };

    explicit CCollabControlChannel(CCollabSession* session);
    ~CCollabControlChannel() override;

    BYTE GetKind() const override { return CollabKind::kControl; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    bool HasControl() const;
    // Takes or gives up the control here without a poll (the creator of a session takes it).
    void SetControl(bool holds);
    void RequestControl();
    int GetRequestCount() const { return m_requests; }
    int GetReceivedCount() const { return m_received; }

    void StartMonitorPoll();
    void StartColourPoll();
    void StartInitialStatePoll(int tries);
    void StartJoinPoll();
    void StartApprovalPoll();

    // The monitors this member has, and the number the session settled on (0 before).
    void SetLocalMonitorCount(int count) { m_localMonitors = count; }
    int GetLocalMonitorCount() const;
    int GetSessionMonitorCount() const;
    // The application uses no more monitors than the session settled on.
    void SetSessionMonitorCount(int count);

    void OnPeerAdded(CCollabPeer* peer);
    // A new connection: every poll starts afresh.
    void ResetPolls();
    void ResetColourPoll();

    CCollabManager* Manager() const;

private:
    std::vector<std::unique_ptr<CCollabPoll>> m_polls;
    CControlPoll* m_control = nullptr;
    CMonitorPoll* m_monitor = nullptr;
    CColourPoll* m_colour = nullptr;
    CInitialStatePoll* m_initialState = nullptr;
    CJoinPoll* m_join = nullptr;
    CApprovalPoll* m_approval = nullptr;
    int m_requests = 0;
    int m_received = 0;
    int m_localMonitors = 0;
    int m_sessionMonitors = 0;
};
