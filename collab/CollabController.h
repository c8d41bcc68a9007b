// The channel of kind 3 that builds, runs and ends a collaboration session.
// Least interface until the session controller is built: it keeps the state that the session
// and the channels consult (phase, join state, initial-state source, member id, send-all and
// direct-connection flags, interaction count) and follows the connection's notices.
#pragma once

#include "collab/CollabChannel.h"

class CCollabController : public CCollabChannel
{
public:
    explicit CCollabController(CCollabSession* session);

    BYTE GetKind() const override { return CollabKind::kController; }
    void OnReceive(const BYTE*, std::size_t, int) override { }

    // 0 idle, 1 connecting, 2 transport connected, 3 versions passed, 4 in session.
    int GetPhase() const { return m_phase; }
    void SetPhase(int phase) { m_phase = phase; }
    // 0 none, 1 asked for the state, 2 announced (messages held), 3 arriving, 4 joined.
    int GetJoinState() const { return m_joinState; }
    void SetJoinState(int state) { m_joinState = state; }
    int GetInitialStateSource() const { return m_initialStateSource; }
    void SetInitialStateSource(int member) { m_initialStateSource = member; }
    int GetMemberId() const { return m_memberId; }
    void SetMemberId(int member) { m_memberId = member; }
    bool IsSendingAll() const { return m_sendAll; }
    void SetSendingAll(bool on) { m_sendAll = on; }
    bool IsDirectConnection() const { return m_direct; }
    void SetDirectConnection(bool direct) { m_direct = direct; }

    // The session's connected and closed events.
    void OnConnected(int startedHere);
    void OnClosed(int argument);
    void CancelInvitation() { }
    // Ends a running session: the connection goes.
    void EndSession(int notice);

    void AdjustInteractionCount(bool raise);
    int GetInteractionCount() const { return m_interactionCount; }

    // Tests on a raw message (kind, 32-bit length, payload) of the given total length.
    static bool IsInitDataStart(const BYTE* message, std::size_t total);
    static bool IsVersionMessage(const BYTE* message, std::size_t total);

private:
    int m_interactionCount = 0;
    int m_endNotice = 0;
    bool m_sendAll = false;
    int m_memberId = 0;
    int m_joinState = 0;
    int m_initialStateSource = 0;
    int m_phase = 0;
    bool m_direct = false;
};

// A message of the server channel's kind (at least its kind byte).
bool IsServerChannelMessage(const BYTE* message, std::size_t total);
