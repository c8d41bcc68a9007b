/*
 * Leads one collaboration from the connection to its end, for a member that creates a session,
 * joins one or answers an invitation. m_phase is the backbone: 0 idle, 1 connecting, 2 connected
 * and checking versions, 3 version accepted, 4 in the session; m_joinState follows the transfer of
 * the shared state up to 4, when it is complete. m_pendingAction selects the path in OnServerReady
 * and EnterSession. Messages are text whose first token names them, and OnReceive hands the rest
 * to a handler by that name. The polls of the control channel run between these steps and call
 * back here with their results, and OnClosed brings the phases back to 0.
 */
#include "collab/CollabController.h"

#include "app/AppDialogs.h"
#include "app/AppSessions.h"
#include "app/IPAddress.h"
#include "base/StateText.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabCardPanelChannel.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabDialog.h"
#include "collab/CollabMagnifierChannel.h"
#include "collab/CollabManager.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabReportChannel.h"
#include "collab/CollabServerChannel.h"
#include "collab/CollabSession.h"
#include "collab/CollabSettingsChannel.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CollabViewerChannel.h"
#include "collab/CursorOutlet.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

const char* const kAlreadyMember = "You are already member of a collaboration session, or about "
                                   "to be a member, so you cannot execute this operation.";
const char* const kCaption = "Collaboration";

// The cards whose channels follow the session: info, study and monitor cards.
constexpr BYTE kSessionCards[]
    = { CollabKind::kInfoPanel, CollabKind::kSeriesPanels, CollabKind::kMonitorPanel };

// The first token of a kind-3 text message; empty when the message is no such text.
std::string FirstToken(const BYTE* message, std::size_t total)
{
    // A framed message is the kind byte, a 32-bit payload length and the payload from byte 5 on.
    // The stated length is capped by the bytes present, so 20 bytes in total give at most 15 of
    // payload.
    if (!message || total <= kMessageHeader || message[0] != CollabKind::kController)
        return {};
    // The names looked for are short: the head of the payload is enough.
    const std::size_t length
        = std::min<std::size_t>({ ReadWireDword(message + 1), total - 5, std::size_t(64) });
    // The token reader needs an end: copy it with a NUL behind it.
    const std::string payload(reinterpret_cast<const char*>(message + 5), length);
    const char* cursor = payload.c_str();
    std::string name;
    return ParseStringToken(cursor, name) ? name : std::string();
}

// The format has to hold exactly one %s. Names typed by users go in as the argument, so a percent
// sign in them is copied as it is. Text beyond 1099 characters is cut.
std::string Format(const char* format, const std::string& a)
{
    char text[1100];
    std::snprintf(text, sizeof text, format, a.c_str());
    return text;
}

std::string Format(const char* format, const std::string& a, const std::string& b)
{
    char text[1100];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// Leaves the flag untouched when no token can be read, so callers set it beforehand.
bool ReadFlag(const char*& cursor, bool& flag)
{
    BOOL value = FALSE;
    if (!ParseBoolToken(cursor, value))
        return false;
    flag = value != FALSE;
    return true;
}

} // namespace

CCollabController::CCollabController(CCollabSession* session)
    : CCollabChannel(session)
{
}

CCollabController::~CCollabController() = default;

// ---- starting ----

void CCollabController::Reset()
{
    // Clears what one attempt has gathered. It has to run before the starting methods store their
    // names and action, which it would wipe out.
    m_phase = 0;
    m_pendingAction = kNone;
    m_inviteAfterCreate = false;
    m_inviting = false;
    m_direct = false;
    m_joinApprovalPhase = 0;
    m_requestedName.clear();
    m_ownUserName.clear();
    m_inviteeName.clear();
    m_inviteeAddress.clear();
    m_serverHost.clear();
    m_joinReadyCount = 0;
    m_reachedSession = false;
}

// Being idle is not enough: link states 1 and 2, which the connecting methods also refuse, mean
// that a connection is already under way or open.
bool CCollabController::CanStart() const
{
    const int link = GetSession()->GetLinkState();
    return m_phase == 0 && link != 1 && link != 2;
}

bool CCollabController::CreateSession(
    UINT port, const std::string& sessionName, const std::string& userName)
{
    return StartSession(kCreate, port, sessionName, userName);
}

bool CCollabController::JoinSession(
    const std::string& sessionName, UINT port, const std::string& userName)
{
    return StartSession(kJoin, port, sessionName, userName);
}

bool CCollabController::StartSession(
    int action, UINT port, const std::string& sessionName, const std::string& userName)
{
    if (!CanStart()) {
        AppDialogs().MessageBox(kAlreadyMember, nullptr, MB_OK);
        return false;
    }
    // The action and the names are stored before the connection is tried, because OnConnected and
    // OnServerReady read them to choose their path.
    Reset();
    m_phase = 1;
    m_pendingAction = action;
    m_requestedName = sessionName;
    m_ownUserName = userName;
    if (!ConnectToServer(port)) {
        // Back to idle, or CanStart would refuse the next attempt.
        m_phase = 0;
        AppDialogs().MessageBox("Was not able to connect to the server.", kCaption, MB_OK);
        return false;
    }
    return true;
}

bool CCollabController::ConnectToServer(UINT port)
{
    CCollabSession* session = GetSession();
    if (session->GetLinkState() == 1 || session->GetLinkState() == 2) {
        ShowNotice(
            "Cannot execute, because a collaboration is about to be built with you.", 0, true);
        return false;
    }
    const std::string host = AppSessions().GetServerHost();
    if (host.empty()) {
        ShowNotice("You should log in to a server first.", 0, true);
        return false;
    }
    std::string address;
    QHostAddress literal;
    // A literal IPv4 address needs no lookup. For another host text the lookup blocks until it
    // ends, and the first IPv4 result is taken, so a host with IPv6 addresses alone counts as not
    // found.
    if (literal.setAddress(QString::fromStdString(host))
        && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        address = literal.toString().toStdString();
    } else {
        const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
        for (const QHostAddress& candidate : info.addresses())
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate.toString().toStdString();
                break;
            }
    }
    if (address.empty()) {
        ShowNotice("Was not able to retreive the server's IP address,\nthe collaboration attempt "
                   "is unsuccessful.",
            0, true);
        return false;
    }
    CIPAddress parsed;
    parsed.Parse(address.c_str());
    if (!session->Connect(parsed.Format(), port))
        return false;
    // Stored after the connection has succeeded, so a failed attempt leaves the host name empty.
    m_serverHost = host;
    return true;
}

bool CCollabController::ConnectDirect(const std::string& addressText)
{
    CCollabSession* session = GetSession();
    if (session->GetLinkState() == 1 || session->GetLinkState() == 2) {
        ShowNotice(
            "Cannot execute, because a collaboration is about to be built with you.", 0, true);
        return false;
    }
    CIPAddress address;
    if (!address.Parse(addressText.c_str())) {
        ShowNotice("Incorrect IP number read, could not connect.", 0, true);
        return false;
    }
    // A direct connection uses the fixed kDirectPort, not the port the caller gave for the server.
    return session->Connect(address.Format(), kDirectPort);
}

// Tries the preferred route first and offers the other when it fails, so at most two connections
// are attempted. The calling window is closed before a question or notice and opened again for the
// second attempt. m_direct has to match the route being tried.
bool CCollabController::CreateAndInvite(const std::string& userName, const std::string& inviteeName,
    const std::string& inviteeAddress, bool directFirst, UINT port, const std::string& sessionName)
{
    if (!CanStart()) {
        AppDialogs().MessageBox(kAlreadyMember, nullptr, MB_OK);
        return false;
    }
    Reset();
    m_phase = 1;
    m_pendingAction = kCreate;
    m_inviteAfterCreate = true;
    m_requestedName = sessionName;
    m_inviteeName = inviteeName;
    m_inviteeAddress = inviteeAddress;
    m_ownUserName = userName;
    ShowCallingWindow();
    bool connected = false;
    if (directFirst) {
        // Set before connecting: OnConnected reads it to decide whether this member starts the
        // session itself, without a server.
        m_direct = true;
        connected = ConnectDirect(inviteeAddress);
        if (!connected) {
            HideCallingWindow();
            const std::string question = Format(
                "Could not connect directly to %s. Try connecting via server?", inviteeName);
            if (AppDialogs().MessageBox(question.c_str(), kCaption, MB_YESNO) == IDYES) {
                // Cleared before the second route is tried, or OnConnected would start a direct
                // session over the server's connection.
                m_direct = false;
                ShowCallingWindow();
                connected = ConnectToServer(port);
                if (!connected) {
                    HideCallingWindow();
                    ShowNotice("Could not connect via server either, because your computer could "
                               "not establish connection with the server.",
                        0, true);
                }
            }
        }
    } else {
        connected = ConnectToServer(port);
        if (!connected) {
            HideCallingWindow();
            const std::string question = Format(
                "Could not create collaboration, because your computer could not establish "
                "connection with the server.\nTry connecting directly to user %s? (for a "
                "two-member collaboration)",
                inviteeName);
            if (AppDialogs().MessageBox(question.c_str(), kCaption, MB_YESNO) == IDYES) {
                m_direct = true;
                ShowCallingWindow();
                connected = ConnectDirect(inviteeAddress);
                if (!connected) {
                    HideCallingWindow();
                    ShowNotice("Could not connect directly either.", 0, true);
                }
            }
        }
    }
    if (!connected) {
        m_phase = 0;
        return false;
    }
    return true;
}

bool CCollabController::InviteUser(
    const std::string& inviteeName, const std::string& inviteeAddress)
{
    // m_direct keeps its value after a close until the next Reset, so it counts only together with
    // a phase other than 0.
    if (m_phase != 0 && m_direct) {
        AppDialogs().MessageBox(
            "This is a two-member collaboration, you cannot invite other users.", kCaption, MB_OK);
        return false;
    }
    if (m_phase != 4) {
        AppDialogs().MessageBox(
            "You only can invite others when you completed building the connection.", kCaption,
            MB_OK);
        return false;
    }
    // The invitee's name, address and member id are single fields, so a second invitation would
    // overwrite those of the first.
    if (m_inviting) {
        AppDialogs().MessageBox(
            "You already started to invite another user, cannot invite a new user "
            "until the current invitation terminates.",
            nullptr, MB_OK);
        return false;
    }
    m_inviting = true;
    m_inviteeName = inviteeName;
    m_inviteeAddress = inviteeAddress;
    // With the id unknown and nothing sent, OnInvitationOutcome ignores answers until
    // OnInviteeMemberId has filled in both.
    m_inviteeMemberId = -1;
    m_invitationSent = false;
    if (!m_callingWindow || !m_callingWindow->IsOpen())
        ShowCallingWindow();
    CIPAddress address;
    address.Parse(inviteeAddress.c_str());
    const BYTE bytes[4] = { address.a, address.b, address.c, address.d };
    // The invitation needs a member id, and just the address is known here. The message itself is
    // sent from OnInviteeMemberId.
    GetSession()->GetManager()->GetServerChannel()->AskMemberAtAddress(bytes);
    return true;
}

void CCollabController::OnInviteeMemberId(int member)
{
    // The invitation may have been cancelled while the id was being looked up; then nothing is
    // sent.
    if (!m_inviting)
        return;
    m_inviteeMemberId = member;
    m_invitationSent = true;
    SendInvitation();
}

void CCollabController::SendInvitation()
{
    // The order of the tokens has to match OnInvitingMessage: inviter, session name, direct flag,
    // invitee. The last one becomes the receiver's own user name.
    std::string text = MakeStringToken("invitingmessage");
    AppendStringToken(text, m_ownUserName);
    AppendStringToken(text, m_sessionName);
    AppendBoolToken(text, m_direct ? TRUE : FALSE);
    AppendStringToken(text, m_inviteeName);
    SendText(text, &m_inviteeMemberId);
}

void CCollabController::ShowCallingWindow()
{
    if (!m_callingWindow)
        m_callingWindow = std::make_unique<CCollabCallingDlg>(this);
    m_callingWindow->SetText(Format("Calling %s ...", m_inviteeName));
    m_callingWindow->Open();
}

void CCollabController::HideCallingWindow()
{
    if (m_callingWindow)
        m_callingWindow->Close();
}

void CCollabController::UpdateDialog()
{
    if (CCollabDialog* dialog = GetSession()->GetManager()->GetDialog())
        dialog->UpdateControls();
}

// ---- connection and version check ----

void CCollabController::OnConnected(int startedHere)
{
    CCollabManager* manager = GetSession()->GetManager();
    // A connection opened by the other side finds no attempt prepared here, so the old data is
    // cleared and this member takes the part of the invited one. For a connection started here the
    // stored action and names must survive.
    if (!startedHere) {
        Reset();
        m_pendingAction = kAnswerInvitation;
    }
    m_phase = 2;
    m_sendAll = false;
    m_interactionCount = 0;
    m_leftButton = false;
    m_rightButton = false;
    m_endNotice = 1;
    AppSessions().SendProfile(TRUE);
    // Answers, the control and the sequence numbers of an earlier connection must not count in
    // this one.
    manager->GetControlChannel()->ResetPolls();
    manager->GetPeerList()->Clear();
    manager->GetSettingsChannel()->OnConnected();
    manager->GetCursorOutlet()->Start();
    for (BYTE kind : kSessionCards)
        if (CCollabCardPanelChannel* card = manager->GetCardChannel(kind))
            card->Reset();
    manager->GetMagnifierChannel()->OnConnected();
    manager->GetAppChannel()->ResetMonitorLimit();
    // Comes last because it enters the session and takes the control at once; ResetPolls above
    // would drop that control again if it ran afterwards.
    if (m_direct && m_pendingAction == kCreate)
        StartDirectSession();
}

// Without a server this member plays its part: it takes id 0, gives the other side id 1 and sends
// it the member list, the session name and the ready message that a server would send.
void CCollabController::StartDirectSession()
{
    CCollabManager* manager = GetSession()->GetManager();
    CCollabServerChannel* server = manager->GetServerChannel();
    m_memberId = 0;
    // Has to precede SendSessionName below, since OnServerReady copies the requested name into
    // m_sessionName.
    OnServerReady();
    // OnServerReady skips InviteUser for a direct session, so the state of a running invitation is
    // set here.
    m_inviting = true;
    m_inviteeMemberId = -1;
    m_invitationSent = false;
    ShowCallingWindow();
    server->SendMemberId(1);
    server->SendMembers({ 0 });
    server->SendSessionName(m_sessionName);
    server->SendReady();
    // The other member is added after the session has been entered, when its arrival can lead to
    // the version message and the invitation.
    server->OnMemberAdded(1);
    server->OnMemberArrived(1);
}

void CCollabController::OnServerReady()
{
    CCollabManager* manager = GetSession()->GetManager();
    switch (m_pendingAction) {
    case kCreate:
        if (!m_direct)
            manager->GetServerChannel()->CreateSession(m_requestedName);
        // Set before EnterSession, which shows this name in its notice.
        m_sessionName = m_requestedName;
        EnterSession();
        if (m_inviteAfterCreate && !m_direct) {
            // Copies, because InviteUser writes the members that its reference parameters would
            // otherwise refer to.
            const std::string name = m_inviteeName;
            const std::string address = m_inviteeAddress;
            InviteUser(name, address);
        }
        break;
    case kAnswerInvitation:
        m_phase = 2;
        SendVersion(nullptr);
        break;
    case kJoin:
        m_phase = 2;
        // The join path comes here twice. The first time the session is asked for by name and the
        // waiting window opens; the second time the version goes out and the approval poll looks
        // for a member to ask.
        if (++m_joinReadyCount == 1) {
            manager->GetServerChannel()->JoinSession(m_requestedName);
            m_joinApprovalPhase = 1;
            if (!m_waitingWindow)
                m_waitingWindow = std::make_unique<CCollabWaitingDlg>();
            m_waitingWindow->Open();
        } else {
            SendVersion(nullptr);
            manager->GetControlChannel()->StartApprovalPoll();
        }
        break;
    default:
        break;
    }
    UpdateDialog();
}

void CCollabController::SendVersion(const int* member)
{
    // A message to everybody in phase 2 begins a new check, so the marks go back to 0, meaning no
    // version received yet.
    if (m_phase == 2 && !member)
        for (const auto& peer : GetSession()->GetManager()->GetPeerList()->All())
            peer->versionMark = 0;
    std::string text = MakeStringToken("version");
    // The flag says whether the sender has passed its own version check. A receiver in phase 2
    // relies on a version sent with TRUE and on no other.
    AppendBoolToken(text, m_phase > 2 ? TRUE : FALSE);
    AppendULongToken(text, kProtocolVersion);
    SendText(text, member);
}

void CCollabController::OnNewPeer(CCollabPeer* peer)
{
    // A member past its own check sends its version unasked, because in phases 3 and 4 OnVersion
    // drops the version message of the newcomer.
    if (peer && (m_phase == 3 || m_phase == 4))
        SendVersion(&peer->memberId);
}

void CCollabController::OnVersion(const char* cursor, int sender)
{
    if (m_phase != 2)
        return;
    CCollabPeer* peer = GetSession()->GetManager()->GetPeerList()->Find(sender);
    if (!peer)
        return;
    bool flag = false;
    ULONG version = 0;
    // A sender still being checked itself, or an unreadable message, gives -1: it has answered but
    // cannot vouch for a version. Otherwise 1 stands for the same version and 2 for a different
    // one.
    if (!ReadFlag(cursor, flag) || !flag || !ParseUIntToken(cursor, version)) {
        peer->versionMark = -1;
    } else {
        peer->versionMark = version == kProtocolVersion ? 1 : 2;
        m_peerVersion = version;
    }
    EvaluateVersions();
}

// The first peer in the list with mark 1 or 2 decides. Marks -1 and 0 mean waiting on; -1 and 1
// lead to phase 3. If every peer is at -1, nobody can confirm the version and the session ends.
void CCollabController::EvaluateVersions()
{
    CCollabPeerList* peers = GetSession()->GetManager()->GetPeerList();
    if (peers->Count() == 0) {
        EndSession(1);
        return;
    }
    bool waiting = false;
    for (const auto& peer : peers->All()) {
        if (peer->versionMark == 1) {
            // The phase changes before SendVersion, so the message carries TRUE and members still
            // in phase 2 can rely on it. The messages held back until the check are released after
            // that.
            m_phase = 3;
            SendVersion(nullptr);
            GetSession()->ReleasePreSetupMessages();
            return;
        }
        if (peer->versionMark == 2) {
            // Describes the version here as seen from the peer's: with a higher number there, this
            // one is "less".
            const std::string relation = m_peerVersion > kProtocolVersion ? "less" : "bigger";
            // An invited member leaves the explanation to the inviter. The flag is TRUE when the
            // version here is the lower one, and OnInvitationOutcome turns it into the same
            // wording.
            if (m_pendingAction == kAnswerInvitation) {
                std::string text = MakeStringToken("versionfailed");
                AppendBoolToken(text, m_peerVersion > kProtocolVersion ? TRUE : FALSE);
                SendText(text);
                EndSession(1);
            } else {
                ShowNotice(Format("You cannot join this collaboration session, because "
                                  "your\nQuorbex Viewer is incompatible (of a %s version) with "
                                  "that of the other members.",
                               relation),
                    0, true);
                EndSession(0);
            }
            return;
        }
        waiting = waiting || peer->versionMark == 0;
    }
    if (!waiting)
        EndSession(1);
}

// ---- receiving ----

void CCollabController::OnReceive(const BYTE* payload, std::size_t length, int sender)
{
    if (!payload || length == 0)
        return;
    // The copy supplies the NUL that the token readers need at the end; the payload itself need
    // not have one.
    const std::string text(reinterpret_cast<const char*>(payload), length);
    const char* cursor = text.c_str();
    std::string name;
    if (!ParseStringToken(cursor, name))
        return;
    if (name == "version")
        OnVersion(cursor, sender);
    else if (name == "readversionedpeers")
        SendVersion(&sender);
    else if (name == "askinitstate")
        OnAskInitState(cursor, sender);
    else if (name == "invitingmessage")
        OnInvitingMessage(cursor, sender);
    else if (name == "invitingacceptence" || name == "joinedanothersession"
        || name == "versionfailed")
        OnInvitationOutcome(name, cursor, sender);
    else if (name == "invitingcancel") {
        // Once this member is in the session, the inviter's cancel comes too late and is ignored.
        if (m_phase != 4)
            EndSession(0);
    } else if (name == "joinaskforapproval")
        OnJoinAskForApproval(cursor, sender);
    else if (name == "joinapproved")
        OnJoinApproved(cursor, sender);
}

void CCollabController::OnInvitationOutcome(const std::string& name, const char* cursor, int sender)
{
    // Outcomes count while an invitation is out, and only from the member it went to, so a late or
    // foreign answer cannot end another invitation.
    if (!m_inviting || !m_invitationSent || sender != m_inviteeMemberId)
        return;
    bool flag = false;
    const bool hasFlag = ReadFlag(cursor, flag);
    if (name == "invitingacceptence" && hasFlag && flag) {
        m_inviting = false;
        // The session now has its second member and no longer depends on the invitation, so a
        // later failed one must not end it.
        m_inviteAfterCreate = false;
        ShowNotice(Format("User %s joined the collaboration.", m_inviteeName), 0, true);
        HideCallingWindow();
        return;
    }
    if (name == "invitingacceptence") {
        ShowNotice(Format("User %s refused your invitation.", m_inviteeName), 0, true);
    } else if (name == "joinedanothersession") {
        ShowNotice(Format(m_inviteAfterCreate
                           ? "User %s cannot be invited to collaborate, because he is member "
                             "of another collaboration session. Ask him to invite you."
                           : "User %s cannot be invited to collaborate, because he is member "
                             "of another collaboration session.",
                       m_inviteeName),
            0, true);
    } else {
        ShowNotice(Format("You cannot invite user %s to this collaboration session, because "
                          "he/she is using a Quorbex Viewer incompatible (of a %s version) whith "
                          "yours.",
                       m_inviteeName, hasFlag && flag ? "less" : "bigger"),
            0, true);
    }
    EndInvitation(false);
}

void CCollabController::EndInvitation(bool notice)
{
    if (!m_inviting)
        return;
    HideCallingWindow();
    // Remembered before the flag is cleared, since it decides whether the session, created just
    // for this invitation, ends with it.
    const bool createdForIt = m_inviteAfterCreate;
    m_inviting = false;
    m_inviteAfterCreate = false;
    if (createdForIt)
        EndSession(0);
    if (notice)
        ShowNotice(Format("Could not invite user %s.", m_inviteeName), 0, true);
}

void CCollabController::CancelInvitation()
{
    // Before the invitation has gone out nobody else knows of it, and ending it here is enough.
    // Afterwards the cancel message has to be sent before EndSession closes the connection.
    if (m_inviting && m_invitationSent) {
        SendText(MakeStringToken("invitingcancel"));
        if (m_inviteAfterCreate) {
            HideCallingWindow();
            m_inviting = false;
            m_inviteAfterCreate = false;
            EndSession(0);
            return;
        }
    }
    EndInvitation(false);
}

void CCollabController::OnInvitingMessage(const char* cursor, int sender)
{
    std::string inviter;
    std::string sessionName;
    bool direct = false;
    std::string ownName;
    // Each reader moves the cursor on, so the order of the tests is the order of the tokens. If
    // one is missing the connection is ended.
    if (!ParseStringToken(cursor, inviter) || !ParseStringToken(cursor, sessionName)
        || !ReadFlag(cursor, direct) || !ParseStringToken(cursor, ownName)) {
        EndSession(0);
        return;
    }
    m_inviterMemberId = sender;
    m_direct = direct;
    // An invited member has not entered a name here, so it goes by the one the inviter used.
    m_ownUserName = ownName;
    std::string text;
    if (!inviter.empty())
        text = Format("User %s has invited you to a collaboration session.", inviter);
    else if (!m_sessionName.empty())
        text = Format("You have been invited to the collaboration session %s.", m_sessionName);
    else
        text = "You have been invited to a collaboration session.";
    if (!m_inviteWindow)
        m_inviteWindow = std::make_unique<CCollabInviteDlg>();
    m_inviteWindow->SetText(text);
    m_inviteWindow->Open();
}

void CCollabController::ShowPendingInvitation()
{
    if (m_inviteWindow && m_inviteWindow->IsOpen())
        m_inviteWindow->Open();
}

// ---- join approval ----

void CCollabController::AskJoinApproval(int member)
{
    // Phase and approver are stored before the request goes out, as OnJoinApproved accepts an
    // answer in phase 2 from this member alone.
    m_joinApprovalPhase = 2;
    m_approver = member;
    std::string text = MakeStringToken("joinaskforapproval");
    AppendStringToken(text, m_ownUserName);
    SendText(text, &member);
}

void CCollabController::OnJoinAskForApproval(const char* cursor, int sender)
{
    std::string name;
    // An unreadable name does not drop the request: the dialog is shown with an empty one, so the
    // joining member can still get an answer.
    if (!ParseStringToken(cursor, name))
        name.clear();
    m_approvalDialogs.push_back(std::make_unique<CCollabJoinDlg>(this));
    // The answer may come at once (a scripted answer) and delete the dialog.
    m_approvalDialogs.back()->Show(name, sender);
}

void CCollabController::SendJoinApproval(CCollabJoinDlg* dialog, bool approved)
{
    auto it = std::find_if(m_approvalDialogs.begin(), m_approvalDialogs.end(),
        [dialog](const auto& open) { return open.get() == dialog; });
    // A dialog that has already answered is no longer in the list, so a second answer from it
    // sends nothing.
    if (it == m_approvalDialogs.end())
        return;
    // Read before the dialog is handed over for deletion, because the message at the end still
    // needs the member id.
    int member = dialog->GetMember();
    // Deleted later: the answer comes from the dialog's own button.
    it->release()->deleteLater();
    m_approvalDialogs.erase(it);
    std::string text = MakeStringToken("joinapproved");
    AppendBoolToken(text, approved ? TRUE : FALSE);
    SendText(text, &member);
}

void CCollabController::OnJoinApproved(const char* cursor, int sender)
{
    if (m_joinApprovalPhase != 2 || sender != m_approver)
        return;
    if (m_waitingWindow)
        m_waitingWindow->Close();
    bool approved = false;
    // A message without a readable flag counts as a refusal.
    if (!ReadFlag(cursor, approved) || !approved)
        approved = false;
    FinishJoinApproval(approved,
        approved ? std::string() : "You are not allowed to join this collaboration session.");
}

void CCollabController::FinishJoinApproval(bool approved, const std::string& notice)
{
    if (!notice.empty())
        ShowNotice(notice, 0, true);
    m_joinApprovalPhase = 0;
    // Closed here too, because a failed approval poll calls this method directly, without passing
    // through OnJoinApproved.
    if (m_waitingWindow)
        m_waitingWindow->Close();
    if (approved)
        GetSession()->GetManager()->GetControlChannel()->StartJoinPoll();
    else
        EndSession(0);
}

void CCollabController::OnJoinPollDone()
{
    // The echo of the join notice leads into the session only if the version check has already
    // reached phase 3.
    if (m_pendingAction == kJoin && m_phase == 3)
        EnterSession();
}

// ---- in session ----

void CCollabController::EnterSession()
{
    CCollabManager* manager = GetSession()->GetManager();
    CCollabControlChannel* control = manager->GetControlChannel();
    m_phase = 4;
    m_reachedSession = true;
    // The creator's own state is the shared state, so its transfer counts as complete and it
    // requests the control. A member coming in has to find one that can give it the state, with up
    // to five tries.
    if (m_pendingAction == kCreate) {
        m_joinState = 4;
        control->RequestControl();
    } else {
        control->StartInitialStatePoll(5);
    }
    control->StartMonitorPoll();
    control->StartColourPoll();
    UpdateDialog();
    if (m_pendingAction == kCreate && !m_inviteAfterCreate)
        ShowNotice(Format("You created collaboration session \"%s\".", m_sessionName), 0, true);
    else if (m_pendingAction == kJoin)
        ShowNotice(Format("You joined collaboration session \"%s\".", m_sessionName), 0, true);
}

// The text names the source but goes to everybody, with echo. Its return to this member marks the
// place in the order of messages from which later ones have to be held.
void CCollabController::AskInitialState(int member)
{
    m_joinState = 1;
    m_initialStateSource = member;
    std::string text = MakeStringToken("askinitstate");
    AppendULongToken(text, static_cast<ULONG>(member));
    SendText(text, nullptr, true);
}

void CCollabController::OnAskInitState(const char* cursor, int sender)
{
    ULONG member = 0;
    if (!ParseUIntToken(cursor, member))
        return;
    // If member 2 asks member 0, member 0 sends its state, member 2 begins to hold messages on
    // reading its own request, and the others do nothing.
    if (static_cast<int>(member) == m_memberId && sender != m_memberId) {
        SendInitialStateTo(sender);
    } else if (sender == m_memberId && m_joinState == 1) {
        m_joinState = 2;
        // Cleared before holding begins, so messages left from an earlier attempt are not applied
        // on top of the new state.
        GetSession()->ClearHeldMessages();
        GetSession()->HoldMessages();
    }
}

void CCollabController::SendInitialStateTo(int member)
{
    CCollabSession* session = GetSession();
    CCollabViewerChannel* viewer = session->GetManager()->GetViewerChannel();
    // The state is collected as one batch between a start and an end message and sent to the
    // asking member alone. The messages held here follow the state, since they change what it
    // describes, and "appinitend" has to be last because it completes the receiver's transfer.
    session->BeginBatch();
    m_sendAll = true;
    SendText(MakeStringToken("initdatastart"));
    viewer->SendInitialState();
    session->RelayHeldMessages();
    viewer->SendAppInitEnd();
    m_sendAll = false;
    session->EndBatch(&member, false);
}

void CCollabController::OnMessageHandled(BYTE kind, const BYTE* payload, std::size_t length)
{
    // No sender test: the messages relayed inside the state name their own senders, and the
    // end follows them without naming the source again.
    if (m_joinState != 3 || kind != CollabKind::kViewer || !payload || length == 0)
        return;
    const std::string text(reinterpret_cast<const char*>(payload), length);
    const char* cursor = text.c_str();
    std::string name;
    // Join state 4 makes this member able to answer state polls and to pass the state on itself.
    if (ParseStringToken(cursor, name) && name == "appinitend")
        m_joinState = 4;
}

void CCollabController::OnControlChanged(int member)
{
    CCollabManager* manager = GetSession()->GetManager();
    // The peer list is updated before the channels are told, so they find the new holder there.
    manager->GetPeerList()->SetControlHolder(member);
    manager->GetMagnifierChannel()->OnControlChanged();
    for (BYTE kind : kSessionCards)
        if (CCollabCardPanelChannel* card = manager->GetCardChannel(kind))
            card->OnControlChanged();
    manager->GetReportChannel()->OnControlChanged();
}

// ---- ending ----

void CCollabController::EndSession(int notice)
{
    // Below phase 2 there is no established connection to end. The same test makes a second call
    // after the close harmless.
    if (m_phase < 2)
        return;
    // Stored before Disconnect because OnClosed reads it to decide on the closing notice.
    m_endNotice = notice;
    // The members that follow a study this member shared close it as the session ends.
    CCollabManager* manager = GetSession()->GetManager();
    if (m_joinState == 4 && CCollabViewerChannel::IsCollaborationStudy()
        && !manager->GetStudyChannel()->IsConnected())
        manager->GetStudyChannel()->SendCloseSecurity();
    GetSession()->Disconnect();
}

void CCollabController::OnClosed(int)
{
    CCollabManager* manager = GetSession()->GetManager();
    if (m_inviteWindow)
        m_inviteWindow->Close();
    HideCallingWindow();
    // The dialogs are released to Qt for later deletion, as one may still be running its own code;
    // the clear below then finds empty pointers.
    for (auto& dialog : m_approvalDialogs)
        dialog.release()->deleteLater();
    m_approvalDialogs.clear();
    if (m_waitingWindow)
        m_waitingWindow->Close();
    // A member that was invited but never got into the session has nothing to quit, so the notice
    // is dropped.
    if (m_pendingAction == kAnswerInvitation && !m_reachedSession)
        m_endNotice = 0;
    manager->GetCursorOutlet()->Stop();
    manager->GetSettingsChannel()->OnClosed();
    manager->GetPeerList()->Clear();
    manager->GetControlChannel()->ResetColourPoll();
    manager->GetMagnifierChannel()->OnClosed();
    manager->GetViewerChannel()->ResetImagePanelLinks();
    for (BYTE kind : kSessionCards)
        if (CCollabCardPanelChannel* card = manager->GetCardChannel(kind))
            card->RestoreTopmost();
    manager->GetReportChannel()->RestoreTopmost();
    // Both states return to 0 before the notice and the dialog update, which then find this member
    // idle.
    m_joinState = 0;
    m_phase = 0;
    if (m_endNotice)
        ShowNotice("You have quit the collaboration.", 0, true);
    UpdateDialog();
}

// ---- interactions ----

void CCollabController::AdjustInteractionCount(bool raise)
{
    // Kept from going below 0, so a lowering without a matching raise does not cancel out the next
    // interaction.
    m_interactionCount = std::max(0, m_interactionCount + (raise ? 1 : -1));
}

void CCollabController::OnLeftButtonDown()
{
    m_leftButton = true;
    AdjustInteractionCount(true);
}

void CCollabController::OnLeftButtonUp()
{
    // A release without a press noted here, such as one whose press came before the connection
    // reset the flags, leaves the count alone.
    if (m_leftButton)
        AdjustInteractionCount(false);
    m_leftButton = false;
}

void CCollabController::OnRightButtonDown()
{
    m_rightButton = true;
    AdjustInteractionCount(true);
}

void CCollabController::OnRightButtonUp()
{
    if (m_rightButton)
        AdjustInteractionCount(false);
    m_rightButton = false;
}

// ---- filters ----

bool CCollabController::IsInitDataStart(const BYTE* message, std::size_t total)
{
    // Works on the framed message, header included, so a message can be recognised before it is
    // routed to a channel.
    return FirstToken(message, total) == "initdatastart";
}

bool CCollabController::IsVersionMessage(const BYTE* message, std::size_t total)
{
    // Both names belong to the version check, the version itself and the request for it.
    const std::string name = FirstToken(message, total);
    return name == "version" || name == "readversionedpeers";
}

bool IsServerChannelMessage(const BYTE* message, std::size_t total)
{
    return message && total >= 1 && message[0] == CollabKind::kServer;
}
