// The channel of kind 3 that builds, runs and ends a collaboration session: connecting to the
// collaboration server or directly to one viewer, creating or joining a named session, inviting
// a user, approving a joining member, comparing the members' versions, having the shared state
// sent to a joining member, and ending with the right notice. It also counts the local
// interactions that incoming messages wait for.
#pragma once

#include "collab/CollabChannel.h"

#include <memory>
#include <string>
#include <vector>

struct CCollabPeer;
class CCollabCallingDlg;
class CCollabInviteDlg;
class CCollabJoinDlg;
class CCollabWaitingDlg;

class CCollabController : public CCollabChannel
{
public:
    explicit CCollabController(CCollabSession* session);
    ~CCollabController() override;

    // The version of the messages this viewer speaks; members must speak the same.
    static constexpr ULONG kProtocolVersion = 3;
    // Port of a direct connection between two members.
    static constexpr UINT kDirectPort = 1459;

    BYTE GetKind() const override { return CollabKind::kController; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    // Started from the collaboration dialog; true when under way.
    bool CreateSession(UINT port, const std::string& sessionName, const std::string& userName);
    bool JoinSession(const std::string& sessionName, UINT port, const std::string& userName);
    bool CreateAndInvite(const std::string& userName, const std::string& inviteeName,
        const std::string& inviteeAddress, bool directFirst, UINT port,
        const std::string& sessionName);
    bool InviteUser(const std::string& inviteeName, const std::string& inviteeAddress);

    // The session's connected and closed events.
    void OnConnected(int startedHere);
    void OnClosed(int argument);
    void OnServerReady();
    void OnInviteeMemberId(int member);
    void OnNewPeer(CCollabPeer* peer);
    void AskInitialState(int member);
    void AskJoinApproval(int member);
    void FinishJoinApproval(bool approved, const std::string& notice);
    // The answer of an approval dialog: the dialog goes and the asking member hears it.
    void SendJoinApproval(CCollabJoinDlg* dialog, bool approved);
    // The join poll ended with this member's notice come back: it enters the session.
    void OnJoinPollDone();
    void CancelInvitation();
    void EndInvitation(bool notice);
    // Ends a running session: the connection goes.
    void EndSession(int notice);
    void OnControlChanged(int member);
    void ShowPendingInvitation();
    void EnterSession();
    void SendInitialStateTo(int member);
    // A message has been handled: the viewer's "appinitend" closes the initial state of a
    // joining member, which is then joined.
    void OnMessageHandled(BYTE kind, const BYTE* payload, std::size_t length);

    void AdjustInteractionCount(bool raise);
    int GetInteractionCount() const { return m_interactionCount; }
    void OnLeftButtonDown();
    void OnLeftButtonUp();
    void OnRightButtonDown();
    void OnRightButtonUp();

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
    // This member's connection is for creating a session.
    bool IsCreator() const { return m_pendingAction == kCreate; }
    const std::string& GetSessionName() const { return m_sessionName; }
    void SetSessionName(const std::string& name) { m_sessionName = name; }
    int GetPendingAction() const { return m_pendingAction; }
    bool IsInviting() const { return m_inviting; }
    bool IsInvitationSent() const { return m_invitationSent; }
    int GetJoinApprovalPhase() const { return m_joinApprovalPhase; }
    ULONG GetPeerVersion() const { return m_peerVersion; }
    const std::string& GetOwnUserName() const { return m_ownUserName; }
    std::size_t GetOpenApprovalCount() const { return m_approvalDialogs.size(); }

    // Tests on a raw message (kind, 32-bit length, payload) of the given total length.
    static bool IsInitDataStart(const BYTE* message, std::size_t total);
    static bool IsVersionMessage(const BYTE* message, std::size_t total);

private:
    enum { kNone = 0, kCreate = 1, kAnswerInvitation = 2, kJoin = 3 };

    void Reset();
    bool CanStart() const;
    // Create or join: the checks, the pending action and the connection both share.
    bool StartSession(
        int action, UINT port, const std::string& sessionName, const std::string& userName);
    bool ConnectToServer(UINT port);
    bool ConnectDirect(const std::string& address);
    void StartDirectSession();
    void SendVersion(const int* member);
    void EvaluateVersions();
    void SendInvitation();
    void HideCallingWindow();
    void ShowCallingWindow();
    void UpdateDialog();

    void OnVersion(const char* cursor, int sender);
    void OnInvitationOutcome(const std::string& name, const char* cursor, int sender);
    void OnInvitingMessage(const char* cursor, int sender);
    void OnAskInitState(const char* cursor, int sender);
    void OnJoinAskForApproval(const char* cursor, int sender);
    void OnJoinApproved(const char* cursor, int sender);

    int m_interactionCount = 0;
    int m_endNotice = 0;
    bool m_leftButton = false;
    bool m_rightButton = false;
    bool m_sendAll = false;
    std::string m_ownUserName;
    int m_memberId = 0;
    int m_joinState = 0;
    int m_initialStateSource = 0;
    ULONG m_peerVersion = 0;
    int m_phase = 0;
    std::string m_sessionName;
    int m_pendingAction = kNone;
    bool m_inviteAfterCreate = false;
    std::string m_requestedName;
    std::string m_serverHost;
    bool m_inviting = false;
    std::string m_inviteeName;
    std::string m_inviteeAddress;
    bool m_invitationSent = false;
    int m_inviteeMemberId = -1;
    int m_inviterMemberId = -1;
    std::unique_ptr<CCollabCallingDlg> m_callingWindow;
    std::unique_ptr<CCollabInviteDlg> m_inviteWindow;
    bool m_direct = false;
    int m_joinApprovalPhase = 0;
    int m_approver = -1;
    std::unique_ptr<CCollabWaitingDlg> m_waitingWindow;
    std::vector<std::unique_ptr<CCollabJoinDlg>> m_approvalDialogs;
    // The server's ready notices seen for a join: the first sends the request, the second
    // starts the check.
    int m_joinReadyCount = 0;
    bool m_reachedSession = false;
};

// A message of the server channel's kind (at least its kind byte).
bool IsServerChannelMessage(const BYTE* message, std::size_t total);
