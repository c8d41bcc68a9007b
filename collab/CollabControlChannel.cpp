/*
 * Runs the polls by which the members of a session settle shared questions: one member asks, the
 * others reply with the asker's sequence number, and the asker decides when no awaited answer is
 * missing. Received payloads enter at OnReceive, which picks the poll by the id byte and passes on
 * the data behind the seven header bytes. A run's state is in the poll, but the answers are kept
 * in the peer objects of the shared peer list, where 0 means still awaited. Results go to the
 * controller, the application channel or the cursor outlet, and notices tell the other members.
 */
#include "collab/CollabControlChannel.h"

#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabSession.h"
#include "collab/CursorOutlet.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace
{

// Data bytes of the polls' answers and notices.
constexpr BYTE kAnswer = 0;
// These values are read after the id byte has selected the poll, so the colour and the join notice
// can both be 1. None of them may be 0, which marks an answer.
constexpr BYTE kColourNotice = 1;
constexpr BYTE kJoinedNotice = 1;
constexpr BYTE kMonitorNotice = 2;
constexpr BYTE kControlNotice = 4;

// Initial-state answers: able (1, or 2 while holding the control), busy joining (3), unable.
constexpr BYTE kStateAble = 1;
// The first three codes have to stay consecutive: the asker accepts the range from kStateAble to
// kStateBusy and treats a code outside it as unable.
constexpr BYTE kStateAbleHolder = 2;
constexpr BYTE kStateBusy = 3;
constexpr BYTE kStateUnable = 4;

// The explicit length of 4 keeps zero bytes in the string; without it a value such as 1 would be
// cut at its first zero byte.
std::string Dword(DWORD value)
{
    BYTE bytes[4];
    WriteWireDword(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

int OwnId(CCollabManager* manager)
{
    return manager->GetController()->GetMemberId();
}

} // namespace

// ---- poll base ----

CCollabPoll::CCollabPoll(CCollabControlChannel* channel)
    : m_channel(channel)
{
}

CCollabManager* CCollabPoll::Manager() const
{
    return m_channel->Manager();
}

CCollabPeerList* CCollabPoll::Peers() const
{
    return Manager()->GetPeerList();
}

namespace
{

// Builds the seven header bytes and the data behind them. The third byte is 'y' because the sender
// has this poll, and empty data becomes a single zero byte, so a message has at least 8 bytes. A
// join question in run 0 is 5, 'y', 'y', four zero bytes and one zero data byte.
std::string PollMessage(BYTE id, bool question, DWORD sequence, const std::string& data)
{
    std::string message;
    message.push_back(static_cast<char>(id));
    message.push_back(question ? 'y' : 'n');
    message.push_back('y');
    message += Dword(sequence);
    message += data.empty() ? std::string(1, '\0') : data;
    return message;
}

} // namespace

// The sequence is the asker's, not m_sequence, which counts the runs started here; the asker drops
// an answer from another run by comparing it.
void CCollabPoll::Reply(DWORD sequence, const std::string& data, int asker)
{
    const std::string message = PollMessage(GetId(), false, sequence, data);
    m_channel->SendData(
        reinterpret_cast<const BYTE*>(message.data()), message.size(), &asker, false);
}

// Before the first Advance m_sequence is -1, which travels as 4294967295 and turns back into -1 in
// the receiver's cast to int.
void CCollabPoll::Send(bool question, const std::string& data, const int* member, bool echo)
{
    const std::string message
        = PollMessage(GetId(), question, static_cast<DWORD>(m_sequence), data);
    m_channel->SendData(
        reinterpret_cast<const BYTE*>(message.data()), message.size(), member, echo);
}

// ---- control ----

class CControlPoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kControlPoll; }

    void Request()
    {
        if (m_holds)
            return;
        const std::vector<CCollabPeer*> joined = Peers()->Joined();
        // With no joined peer no answer would ever arrive to trigger Decide, so the control is
        // taken at once.
        if (joined.empty()) {
            Take();
            return;
        }
        // The new sequence number makes Handle ignore late answers to an earlier request, which
        // would otherwise fill in the answers cleared below.
        Advance();
        m_pending = true;
        for (CCollabPeer* peer : joined)
            peer->controlAnswer = 0;
        Send(true, std::string(1, '\0'));
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        // The holder answers like the others and cannot refuse. It gives up the control when the
        // requester's notice arrives, not when the question does.
        if (question) {
            Reply(sequence, std::string(1, char(kAnswer)), sender);
            return;
        }
        // Handled before the sequence test because a notice carries the sender's own run number,
        // which need not match the one here.
        if (length >= 1 && data[0] == kControlNotice) {
            m_holds = false;
            Manager()->GetController()->OnControlChanged(sender);
            return;
        }
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || !m_pending || static_cast<int>(sequence) != m_sequence)
            return;
        // A member without this poll gives -1, which counts as answered: Decide waits for 0 alone,
        // so such a member does not block the request.
        peer->controlAnswer = fromPoll ? 1 : -1;
        Decide();
    }

    void Reset() override
    {
        CCollabPoll::Reset();
        m_pending = false;
        m_holds = false;
    }

    bool m_holds = false;

private:
    void Decide()
    {
        for (CCollabPeer* peer : Peers()->Joined())
            if (peer->controlAnswer == 0)
                return;
        Take();
    }

    // The notice goes out without echo, so the controller here is told directly, with this
    // member's own id as the new holder.
    void Take()
    {
        m_pending = false;
        // Messages set aside for a joining member's state would be applied after a change
        // made now: the request ends.
        if (Manager()->GetSession()->IsHolding())
            return;
        m_holds = true;
        Send(false, std::string(1, char(kControlNotice)));
        Manager()->GetController()->OnControlChanged(OwnId(Manager()));
    }

    bool m_pending = false;
};

// ---- monitor count ----

class CMonitorPoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kMonitorPoll; }

    void Start()
    {
        // m_running is set before the shortcut for a member on its own, and Decide clears it again
        // on both paths.
        Advance();
        m_running = true;
        const std::vector<CCollabPeer*> joined = Peers()->Joined();
        if (joined.empty()) {
            Decide();
            return;
        }
        for (CCollabPeer* peer : joined)
            peer->monitorAnswer = 0;
        Send(true, std::string(1, '\0'));
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        if (question) {
            // The data is five bytes, the answer byte and the 32-bit count, which is why the asker
            // tests for a length of at least 5.
            Reply(sequence,
                std::string(1, char(kAnswer))
                    + Dword(static_cast<DWORD>(m_channel->GetLocalMonitorCount())),
                sender);
            return;
        }
        if (length >= 5 && data[0] == kMonitorNotice) {
            m_channel->SetSessionMonitorCount(static_cast<int>(ReadWireDword(data + 1)));
            return;
        }
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || !m_running || static_cast<int>(sequence) != m_sequence)
            return;
        // An answer too short for a count, or one from a member without the poll, is stored as -1:
        // it ends the wait for that member but has no say in the count.
        peer->monitorCount = length >= 5 ? static_cast<int>(ReadWireDword(data + 1)) : 0;
        peer->monitorAnswer = fromPoll && length >= 5 ? 1 : -1;
        // A count below 1 is no usable vote, so it is turned into an answer without one.
        if (peer->monitorAnswer == 1 && peer->monitorCount < 1)
            peer->monitorAnswer = -1;
        Decide();
    }

private:
    // Takes the smallest count, so that no voting member is asked for more monitors than it has.
    // With 3 here and answers of 2 and 4 the result is 2; a peer stored as -1 is passed over.
    // While one joined peer is still at 0 the method returns, and the next answer calls it again.
    void Decide()
    {
        const std::vector<CCollabPeer*> joined = Peers()->Joined();
        int count = m_channel->GetLocalMonitorCount();
        for (CCollabPeer* peer : joined) {
            if (peer->monitorAnswer == 0)
                return;
            if (peer->monitorAnswer == 1)
                count = std::min(count, peer->monitorCount);
        }
        // The session needs at least one monitor, whatever the local count says.
        count = std::max(count, 1);
        m_running = false;
        m_channel->SetSessionMonitorCount(count);
        Send(false, std::string(1, char(kMonitorNotice)) + Dword(static_cast<DWORD>(count)));
    }
};

// ---- pointer colour ----

class CColourPoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kColourPoll; }

    void Start()
    {
        m_running = true;
        // The own colour is given up before the others are asked, and Decide picks a new one after
        // their answers.
        Outlet()->SetOwnColour(-1);
        bool asked = false;
        // The question goes to all members, but answers are awaited from counted peers; with none
        // of them there is nothing to wait for.
        for (const auto& peer : Peers()->All())
            if (peer->counted) {
                peer->colourAnswer = 0;
                asked = true;
            }
        if (!asked) {
            Decide();
            return;
        }
        Send(true, std::string(1, '\0'));
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        if (question) {
            // The data is the answer byte, the colour's name and a NUL. Names travel instead of
            // table indexes, and the receiver looks the index up in its own table.
            std::string answer(1, char(kAnswer));
            answer += CCursorOutlet::ColourName(Outlet()->GetOwnColour());
            answer.push_back('\0');
            Reply(sequence, answer, sender);
            return;
        }
        // The length test also protects the subtraction below: length - 1 on an empty message
        // would wrap around to a huge value.
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || length < 1)
            return;
        const std::string name = ReadName(data + 1, length - 1);
        if (data[0] == kColourNotice) {
            // A name not in the table draws as the first colour.
            peer->pointer->SetColour(std::max(CCursorOutlet::ColourIndex(name), 0));
            return;
        }
        (void)sequence;
        // Start does not advance the sequence in this poll, so m_running is what tells an awaited
        // answer from a late one.
        if (!m_running)
            return;
        // An unknown name gives -1: the member counts as answered, but its pointer keeps the
        // colour it had.
        const int colour = CCursorOutlet::ColourIndex(name);
        peer->colourAnswer = fromPoll && colour >= 0 ? 1 : -1;
        if (colour >= 0)
            peer->pointer->SetColour(colour);
        Decide();
    }

    // Also gives up the own colour, which belongs to one connection; ResetColourPoll uses this
    // alone when the connection closes.
    void Reset() override
    {
        CCollabPoll::Reset();
        Outlet()->SetOwnColour(-1);
    }

private:
    // Stops at the NUL or at the end of the data, whichever comes first, so a name without a
    // terminator is not read past the message.
    static std::string ReadName(const BYTE* data, std::size_t length)
    {
        const char* text = reinterpret_cast<const char*>(data);
        return std::string(text, strnlen(text, length));
    }

    CCursorOutlet* Outlet() const { return Manager()->GetCursorOutlet(); }

    // Waits for peers that are both joined and counted. Their colours were put on their pointers
    // as the answers came in, before ChooseColour runs here.
    void Decide()
    {
        for (CCollabPeer* peer : Peers()->Joined())
            if (peer->counted && peer->colourAnswer == 0)
                return;
        m_running = false;
        const int colour = Outlet()->ChooseColour();
        Outlet()->SetOwnColour(colour);
        std::string notice(1, char(kColourNotice));
        notice += CCursorOutlet::ColourName(colour);
        notice.push_back('\0');
        Send(false, notice);
    }
};

// ---- initial state ----

class CInitialStatePoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kInitialStatePoll; }

    // One call is one question. Decide calls it again with one try less while the others are busy,
    // so a start with 5 asks at most five times before the session is ended.
    void Start(int tries)
    {
        Advance();
        m_running = true;
        m_tries = tries;
        m_retry = false;
        // Here m_retry is still false, so Decide cannot start another run. With no tries left it
        // does not wait for missing answers either and judges by the ones already stored.
        if (tries <= 0 || Peers()->Count() == 0) {
            Decide();
            return;
        }
        for (CCollabPeer* peer : Peers()->Joined())
            peer->initialStateAnswer = 0;
        m_retry = true;
        Send(true, std::string(1, '\0'), nullptr, true);
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        CCollabController* controller = Manager()->GetController();
        if (question) {
            if (sender == controller->GetMemberId())
                return; // our own question, come back
            // Join state 4 means this member has the complete shared state and can pass it on, 1
            // to 3 that it is still getting it, and 0 that it has not begun.
            const int joinState = controller->GetJoinState();
            const bool holds = m_channel->HasControl();
            BYTE answer = kStateUnable;
            if (joinState == 4)
                answer = holds ? kStateAbleHolder : kStateAble;
            else if (joinState >= 1)
                answer = kStateBusy;
            // Six data bytes: the answer byte, the state code and a 32-bit rank, 2 for the holder
            // of the control and 1 otherwise. The asker prefers the higher rank.
            Reply(sequence, std::string(1, char(kAnswer)) + char(answer) + Dword(holds ? 2u : 1u),
                sender);
            return;
        }
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || !m_running || static_cast<int>(sequence) != m_sequence)
            return;
        const BYTE answer = fromPoll && length >= 2 ? data[1] : kStateUnable;
        // A code outside the range is stored as -1 rather than as it came, because a stored 0
        // would look like an answer still awaited.
        peer->initialStateAnswer = answer >= kStateAble && answer <= kStateBusy ? answer : -1;
        peer->initialStateRank = length >= 6 ? static_cast<int>(ReadWireDword(data + 2)) : 0;
        // A take-over before this member came in was announced without it: the holder's answer
        // is how it learns who holds the control. A holder already named by a notice is as new
        // as any answer (a holder's notice comes before its answers), so an answer then is old.
        if (answer == kStateAbleHolder && !HolderKnown())
            controller->OnControlChanged(sender);
        Decide();
    }

private:
    // The control may be held here or by a peer, and both places have to be looked at: the peer
    // list's flag is read for the others, HasControl for this member.
    bool HolderKnown() const
    {
        if (m_channel->HasControl())
            return true;
        for (const auto& peer : Peers()->All())
            if (peer->holdsControl)
                return true;
        return false;
    }

    // Picks the able member with the highest rank once no joined peer is awaited. With ranks 1, 2
    // and 1 the second is asked for the state; between equal ranks the first in the list stays.
    void Decide()
    {
        CCollabPeer* best = nullptr;
        bool busy = false;
        for (CCollabPeer* peer : Peers()->Joined()) {
            const int answer = peer->initialStateAnswer;
            if (answer == 0 && m_tries > 0)
                return;
            if ((answer == kStateAble || answer == kStateAbleHolder)
                && (!best || peer->initialStateRank > best->initialStateRank))
                best = peer;
            busy = busy || answer == kStateBusy;
        }
        if (best) {
            m_running = false;
            Manager()->GetController()->AskInitialState(best->memberId);
            return;
        }
        // Nobody can give the state yet, but a busy member may soon be able to, so the question is
        // asked again under a new sequence number.
        if (m_retry && busy && m_tries > 1) {
            Start(m_tries - 1);
            return;
        }
        m_running = false;
        Manager()->GetController()->EndSession(1);
    }

    int m_tries = 0;
    bool m_retry = false;
};

// ---- join ----

class CJoinPoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kJoinPoll; }

    void Start()
    {
        Advance();
        m_running = true;
        // Failed answers are cleared for the new run, but a 1 stays: a member known to be in the
        // session is not awaited again.
        for (const auto& peer : Peers()->All())
            if (peer->joinAnswer == -1 || peer->joinAnswer == -2)
                peer->joinAnswer = 0;
        if (Peers()->Count() == 0) {
            Decide();
            return;
        }
        Send(true, std::string(1, '\0'));
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        CCollabController* controller = Manager()->GetController();
        if (question) {
            const bool joined = controller->GetJoinState() == 4;
            Reply(sequence, std::string(1, char(kAnswer)) + (joined ? 'y' : 'n'), sender);
            return;
        }
        // The echo of this member's own notice completes its entry. The same notice from another
        // member marks that peer as joined, so the polls here count it from then on.
        if (length >= 1 && data[0] == kJoinedNotice) {
            if (sender == controller->GetMemberId()) {
                controller->OnJoinPollDone();
            } else if (CCollabPeer* peer = Peers()->Find(sender)) {
                peer->joined = true;
                peer->counted = true;
            }
            return;
        }
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || !m_running || static_cast<int>(sequence) != m_sequence)
            return;
        peer->joinAnswer = fromPoll && length >= 2 && data[1] == 'y' ? 1 : -1;
        // Every member answers this poll, and one that says it is in the session takes part in
        // the polls here (the approval poll stops at its first approver).
        if (peer->joinAnswer == 1) {
            peer->joined = true;
            peer->counted = true;
        }
        Decide();
    }

private:
    // Goes through all peers, not just the joined ones, because who is in the session is what this
    // poll finds out.
    void Decide()
    {
        for (const auto& peer : Peers()->All())
            if (peer->joinAnswer == 0)
                return;
        m_running = false;
        // With echo: back here, it orders the entry after every answer before it.
        Send(false, std::string(1, char(kJoinedNotice)), nullptr, true);
    }
};

// ---- join approval ----

class CApprovalPoll : public CCollabPoll
{
public:
    using CCollabPoll::CCollabPoll;
    BYTE GetId() const override { return CCollabControlChannel::kApprovalPoll; }

    void Start()
    {
        m_running = true;
        // Peers already known as joined count as approvers, so Decide may finish before a question
        // is sent. The test of m_running below sees that and leaves the question out.
        for (const auto& peer : Peers()->All())
            peer->approvalAnswer = peer->joined ? 1 : 0;
        Decide();
        if (m_running) {
            Advance();
            Send(true, std::string(1, '\0'));
        }
    }

    void Handle(bool question, bool fromPoll, DWORD sequence, const BYTE* data, std::size_t length,
        int sender) override
    {
        if (question) {
            const bool joined = Manager()->GetController()->GetJoinState() == 4;
            Reply(sequence, std::string(1, char(kAnswer)) + (joined ? 'y' : 'n'), sender);
            return;
        }
        CCollabPeer* peer = Peers()->Find(sender);
        if (!peer || !m_running || static_cast<int>(sequence) != m_sequence)
            return;
        // One 'y' is enough. Decide clears m_running on it, and later answers are dropped by the
        // test above.
        if (fromPoll && length >= 2 && data[1] == 'y') {
            // A member of the running session: it takes part in the polls from now on.
            peer->joined = true;
            peer->counted = true;
            peer->approvalAnswer = 1;
        } else {
            peer->approvalAnswer = -1;
        }
        Decide();
    }

private:
    // Asks the first joined peer that said 'y', even if others are still at 0. With answers 0 and
    // -1 it waits; with -1 throughout, or with no peers at all, the join fails with a notice.
    void Decide()
    {
        bool waiting = false;
        for (const auto& peer : Peers()->All()) {
            if (peer->joined && peer->approvalAnswer == 1) {
                m_running = false;
                Manager()->GetController()->AskJoinApproval(peer->memberId);
                return;
            }
            waiting = waiting || peer->approvalAnswer == 0;
        }
        if (waiting)
            return;
        m_running = false;
        // A longer text is cut to 1099 characters and a NUL by snprintf.
        char text[1100];
        std::snprintf(text, sizeof text,
            "You cannot join session %s, because it has no more users.",
            Manager()->GetController()->GetSessionName().c_str());
        Manager()->GetController()->FinishJoinApproval(false, text);
    }
};

// ---- channel ----

CCollabControlChannel::CCollabControlChannel(CCollabSession* session)
    : CCollabChannel(session)
{
    auto control = std::make_unique<CControlPoll>(this);
    auto monitor = std::make_unique<CMonitorPoll>(this);
    auto colour = std::make_unique<CColourPoll>(this);
    auto initialState = std::make_unique<CInitialStatePoll>(this);
    auto join = std::make_unique<CJoinPoll>(this);
    auto approval = std::make_unique<CApprovalPoll>(this);
    // The typed pointers are taken before the moves below empty the local unique_ptrs. They stay
    // valid because m_polls owns the same objects as long as the channel exists.
    m_control = control.get();
    m_monitor = monitor.get();
    m_colour = colour.get();
    m_initialState = initialState.get();
    m_join = join.get();
    m_approval = approval.get();
    m_polls.push_back(std::move(control));
    m_polls.push_back(std::move(monitor));
    m_polls.push_back(std::move(colour));
    m_polls.push_back(std::move(initialState));
    m_polls.push_back(std::move(join));
    m_polls.push_back(std::move(approval));
}

CCollabControlChannel::~CCollabControlChannel() = default;

CCollabManager* CCollabControlChannel::Manager() const
{
    return GetSession()->GetManager();
}

void CCollabControlChannel::OnReceive(const BYTE* payload, std::size_t length, int sender)
{
    // Counts what arrives before the checks, so empty and unknown messages are included.
    ++m_received;
    if (!payload || length <= 1)
        return;
    for (const auto& poll : m_polls) {
        if (poll->GetId() != payload[0])
            continue;
        // Data may be empty here, with the pointer just past the payload, so the handlers test the
        // length before they read.
        if (length >= 7)
            poll->Handle(payload[1] == 'y', payload[2] == 'y', ReadWireDword(payload + 3),
                payload + 7, length - 7, sender);
        return;
    }
    // A question for an unknown poll is answered with 'n' in the third byte and the asker's
    // sequence copied back. The asker then stores a failed answer for this member instead of
    // waiting for it; answers and notices get no reply.
    if (length >= 7 && payload[1] == 'y') {
        const BYTE answer[7]
            = { payload[0], 'n', 'n', payload[3], payload[4], payload[5], payload[6] };
        SendData(answer, sizeof answer, &sender);
    }
}

bool CCollabControlChannel::HasControl() const
{
    return m_control->m_holds;
}

// Changes the flag alone: no notice is sent and OnControlChanged is not called, unlike when the
// control is taken through a request.
void CCollabControlChannel::SetControl(bool holds)
{
    m_control->m_holds = holds;
}

void CCollabControlChannel::RequestControl()
{
    ++m_requests;
    // Outside a connection there is nobody to ask and nothing to hold.
    if (Manager()->GetController()->GetPhase() >= 2)
        m_control->Request();
}

void CCollabControlChannel::StartMonitorPoll()
{
    m_monitor->Start();
}

void CCollabControlChannel::StartColourPoll()
{
    m_colour->Start();
}

void CCollabControlChannel::StartInitialStatePoll(int tries)
{
    m_initialState->Start(tries);
}

void CCollabControlChannel::StartJoinPoll()
{
    m_join->Start();
}

void CCollabControlChannel::StartApprovalPoll()
{
    m_approval->Start();
}

// A count set explicitly wins, then the program's own monitor list, then the screens Qt reports.
// The result is at least 1.
int CCollabControlChannel::GetLocalMonitorCount() const
{
    if (m_localMonitors > 0)
        return m_localMonitors;
    // The monitors the program makes frames for, which the limit counts too.
    if (!AppMonitors().m_monitorInfos.empty())
        return static_cast<int>(AppMonitors().m_monitorInfos.size());
    const int screens = static_cast<int>(QGuiApplication::screens().size());
    return std::max(screens, 1);
}

void CCollabControlChannel::SetSessionMonitorCount(int count)
{
    // A count of 0 is stored as not settled and leaves the application's limit as it was.
    m_sessionMonitors = count;
    if (count > 0)
        Manager()->GetAppChannel()->SetMonitorLimit(count);
}

int CCollabControlChannel::GetSessionMonitorCount() const
{
    return m_sessionMonitors;
}

void CCollabControlChannel::OnPeerAdded(CCollabPeer* peer)
{
    for (const auto& poll : m_polls)
        poll->OnPeerAdded(peer);
}

void CCollabControlChannel::ResetPolls()
{
    for (const auto& poll : m_polls)
        poll->Reset();
    // Written directly, since SetSessionMonitorCount ignores 0 for the limit; the controller
    // resets the limit itself when a connection opens.
    m_sessionMonitors = 0;
}

void CCollabControlChannel::ResetColourPoll()
{
    m_colour->Reset();
}
