/*
 * Carries messages between the channels and the socket. Outgoing ones go to a recording, an open
 * batch, or a unit for everyone or one member. Received units are cut into events that wait in
 * m_inbound, and ProcessEvents handles these one at a time, passing each payload to the channel of
 * its kind. Messages may first wait in m_preSetup until setup is done, or in m_held while messages
 * are held; both lists return to the front of m_inbound. A replay sends a recorded stream through
 * the same routing.
 */
#include "collab/CollabSession.h"

#include "app/AppDialogs.h"
#include "app/AppMainFrames.h"
#include "base/ResourceStrings.h"
#include "collab/CollabChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabKinds.h"
#include "collab/CollabManager.h"
#include "collab/CollabServerChannel.h"
#include "collab/CollabSocket.h"
#include "collab/CursorOutlet.h"
#include "frames/QBMasterFrm.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

constexpr UINT kCaptionCollaboration = 40100;

// A copy of a payload for an event; null when it cannot be allocated.
std::unique_ptr<BYTE[]> CopyPayload(const BYTE* bytes, std::size_t length)
{
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[length]);
    if (copy)
        std::memcpy(copy.get(), bytes, length);
    return copy;
}

// The form RelayHeldMessages writes: a zero byte, then the sender's id as a wire dword. The length
// is tested before the payload is read.
bool IsRoutingMessage(BYTE kind, DWORD length, const BYTE* payload)
{
    return kind == CollabKind::kRouting && length == 5 && payload[0] == 0;
}

} // namespace

CCollabSession::CCollabSession(CCollabManager* manager)
    : m_manager(manager)
    , m_receiver([this](CPrivateMessage& message) { return OnPrivateMessage(message); })
{
}

CCollabSession::~CCollabSession()
{
    m_receiver.Unregister();
    m_inbound.clear();
    m_held.clear();
    m_preSetup.clear();
    m_notices.clear();
    m_socket.reset();
    // A QPointer is null once its socket has been destroyed, so only the retired sockets still
    // alive are deleted.
    for (QPointer<CCollabSocket>& socket : m_retired)
        delete socket.data();
}

bool CCollabSession::IsDirectConnection() const
{
    return m_manager->GetController()->IsDirectConnection();
}

int CCollabSession::OwnMemberId() const
{
    return m_manager->GetController()->GetMemberId();
}

// ---- connection ----

bool CCollabSession::Connect(const std::string& host, UINT port)
{
    if (m_linkState != 0)
        return false;
    // The link state is 0 when closed, 1 while connecting and 2 after OnConnected; a new
    // connection starts only from 0.
    m_linkState = 1;
    if (!ConnectSocket(host, port)) {
        m_linkState = 0;
        return false;
    }
    return true;
}

bool CCollabSession::ConnectSocket(const std::string& host, UINT port)
{
    if (m_socket)
        return false;
    m_socket = CCollabSocket::Create(this, host, port);
    if (!m_socket)
        return false;
    NotifyConnected(1);
    return true;
}

void CCollabSession::CloseSocket(int argument, bool notifyNow)
{
    if (!m_socket)
        return;
    // From here m_socket is empty, so SendToAll queues nothing and a second close returns at once.
    // The retired socket stays alive, at the latest until the destructor.
    CCollabSocket* socket = m_socket.release();
    socket->Retire();
    // Drops the entries of sockets already destroyed, so the list does not grow with each
    // reconnection.
    m_retired.erase(std::remove(m_retired.begin(), m_retired.end(), nullptr), m_retired.end());
    m_retired.emplace_back(socket);
    // Either the controller hears of the close inside this call, or the notice takes its turn
    // behind the events already in m_inbound.
    if (notifyNow)
        OnClosed(argument);
    else
        PostNotice(WM_APP_COLLAB_CLOSED, argument);
}

void CCollabSession::Disconnect()
{
    if (m_linkState != 0)
        CloseSocket(1, true);
    m_inbound.clear();
    m_held.clear();
}

void CCollabSession::NotifyConnected(int argument)
{
    PostNotice(WM_APP_COLLAB_CONNECTED, argument);
}

void CCollabSession::OnConnected(int argument)
{
    m_linkState = 2;
    m_manager->GetController()->OnConnected(argument);
}

void CCollabSession::OnClosed(int argument)
{
    // Set before the controller is told, so that its handler finds the link closed.
    m_linkState = 0;
    m_manager->GetController()->OnClosed(argument);
    m_preSetup.clear();
    m_holding = false;
    m_held.clear();
}

void CCollabSession::PostNotice(UINT message, int argument)
{
    m_receiver.Post(message, static_cast<WPARAM>(argument));
}

void CCollabSession::PostReceivedUnit(std::unique_ptr<BYTE[]> body, std::size_t size)
{
    auto unit = std::make_unique<CCollabUnitBody>();
    unit->bytes = std::move(body);
    unit->size = size;
    // The body travels with the posted message, and TakePayload takes its ownership over in
    // OnPrivateMessage.
    CPrivateMessages::PostOwned(m_receiver.Target(), WM_APP_COLLAB_UNIT, size, std::move(unit));
}

LRESULT CCollabSession::OnPrivateMessage(CPrivateMessage& message)
{
    switch (message.message) {
    case WM_APP_COLLAB_UNIT:
        if (auto unit = message.TakePayload<CCollabUnitBody>())
            OnUnitReceived(std::move(unit->bytes), unit->size);
        return 0;
    case WM_APP_COLLAB_CONNECTED:
        PostConnected(static_cast<int>(message.wParam));
        return 0;
    case WM_APP_COLLAB_CLEAR:
        PostClear();
        return 0;
    case WM_APP_COLLAB_CLOSED:
        PostClosed(static_cast<int>(message.wParam));
        return 0;
    case WM_APP_COLLAB_CONTINUE:
        // One message serves both cases: it resumes a paused replay, or the live events when no
        // replay runs.
        if (m_replaying)
            ReplayRecorded();
        else
            ProcessEvents();
        return 0;
    default:
        return 0;
    }
}

namespace
{

// A notice has no payload; its argument travels in the length field, where Handle reads it.
std::unique_ptr<CCollabEvent> MakeNotice(int kind, int argument)
{
    auto event = std::make_unique<CCollabEvent>();
    event->kind = kind;
    event->length = argument;
    return event;
}

} // namespace

void CCollabSession::PostConnected(int argument)
{
    Enqueue(MakeNotice(kEventConnected, argument));
}

void CCollabSession::PostClosed(int argument)
{
    Enqueue(MakeNotice(kEventClosed, argument));
}

void CCollabSession::PostClear()
{
    Enqueue(MakeNotice(kEventClear, 0));
}

void CCollabSession::PostPointerStep()
{
    Enqueue(MakeNotice(kEventPointerStep, 0));
}

void CCollabSession::PostPointerSend()
{
    Enqueue(MakeNotice(kEventPointerSend, 0));
}

void CCollabSession::PostEndSession(int reason)
{
    Enqueue(MakeNotice(kEventEndSession, reason));
}

void CCollabSession::PostCancelInvitation()
{
    Enqueue(MakeNotice(kEventCancelInvitation, 0));
}

// ---- sending ----

void CCollabSession::Send(const BYTE* message, std::size_t length, const int* member, bool echo)
{
    // Recording comes first, so nothing goes out while it runs. Neither the recording nor the
    // batch keeps the member or echo given here; for a batch, those given to EndBatch count.
    if (m_recording)
        m_record.Append(message, length);
    else if (m_batchDepth > 0)
        m_batch.Append(message, length);
    else if (!member)
        SendToAll(message, length, echo);
    else
        m_manager->GetServerChannel()->SendToMember(message, length, *member, echo);
}

int CCollabSession::SendToAll(const BYTE* messages, std::size_t length, bool echo)
{
    // The result is 1 in every case, also when nothing was queued. The 4 bytes taken off the limit
    // are for the sender's id.
    if (!messages || length == 0 || !m_socket || length > kMaxUnitLength - 4)
        return 1;
    CByteBuffer unit;
    if (!WriteUnitHeader(unit, length))
        return 1;
    // WriteUnitHeader filled the storage only; the size must cover the header so that the messages
    // are appended behind it.
    unit.SetSize(kUnitHeader);
    unit.Append(messages, length);
    if (!unit.HasFailed())
        m_socket->QueueUnit(unit.GetData(), unit.GetSize(), echo);
    return 1;
}

bool CCollabSession::WriteUnitHeader(CByteBuffer& storage, std::size_t length)
{
    if (length > kMaxUnitLength - 4 || !storage.Reserve(kUnitHeader))
        return false;
    // The length field counts the sender's id and the messages but not itself: 100 bytes of
    // messages give 104.
    WriteWireDword(storage.GetStorage(), static_cast<DWORD>(length + 4));
    WriteWireDword(storage.GetStorage() + 4, static_cast<DWORD>(OwnMemberId()));
    return true;
}

void CCollabSession::BeginBatch()
{
    if (!m_recording)
        ++m_batchDepth;
}

void CCollabSession::EndBatch(const int* member, bool echo)
{
    if (m_recording || m_batchDepth == 0)
        return;
    // Only the outermost call sends. After two BeginBatch calls the first EndBatch brings the
    // depth to 1 and returns, and the second sends everything with its own member and echo.
    if (--m_batchDepth > 0)
        return;
    if (m_batch.GetSize() > 0 && !m_batch.HasFailed()) {
        // The batch buffer is refilled by nothing while it is sent, but a blocking write serves
        // messages: hand over a copy.
        CByteBuffer messages;
        messages.Append(m_batch.GetData(), m_batch.GetSize());
        m_batch.Reset();
        // The depth is 0 by now, so the messages go out instead of back into the batch.
        if (member)
            m_manager->GetServerChannel()->SendToMember(
                messages.GetData(), messages.GetSize(), *member, echo);
        else
            Send(messages.GetData(), messages.GetSize(), nullptr, echo);
    }
    m_batch.Reset();
}

void CCollabSession::RelayHeldMessages()
{
    // The messages are added to the open batch, so the caller must have begun one. They also stay
    // in m_held.
    if (!m_holding || m_batchDepth == 0 || m_held.empty())
        return;
    // The kind, the length 5 with its low byte first, the zero byte, then room for the sender's
    // id.
    BYTE routing[kMessageHeader + 5] = { CollabKind::kRouting, 5, 0, 0, 0, 0 };
    bool named = false;
    int lastSender = 0;
    for (const auto& event : m_held) {
        if (!event->IsMessage())
            continue;
        // A routing message is written only when the sender changes. Held messages from 3, 3 and 5
        // become routing 3, two messages, routing 5, one message.
        if (!named || event->sender != lastSender) {
            WriteWireDword(routing + kMessageHeader + 1, static_cast<DWORD>(event->sender));
            m_batch.Append(routing, sizeof routing);
            named = true;
            lastSender = event->sender;
        }
        BYTE header[kMessageHeader] = { event->channelKind };
        WriteWireDword(header + 1, static_cast<DWORD>(event->length));
        m_batch.Append(header, sizeof header);
        m_batch.Append(event->payload.get(), static_cast<std::size_t>(event->length));
    }
}

// ---- receiving ----

void CCollabSession::OnUnitReceived(std::unique_ptr<BYTE[]> body, std::size_t size)
{
    if (!body || size <= 4)
        return;
    const CCollabController* controller = m_manager->GetController();
    int sender = static_cast<int>(ReadWireDword(body.get()));
    const BYTE* messages = body.get() + 4;
    const std::size_t total = size - 4;

    EventList* target = &m_inbound;
    // Before phase 3 only version and server messages go on; the others wait for
    // ReleasePreSetupMessages.
    if (controller->GetPhase() < 3 && !CCollabController::IsVersionMessage(messages, total)
        && !IsServerChannelMessage(messages, total))
        target = &m_preSetup;

    EventList initialState;
    const bool startsInitialState = CCollabController::IsInitDataStart(messages, total)
        && controller->GetJoinState() == 2 && sender == controller->GetInitialStateSource();
    // The initial state is gathered in its own list, so that it can be put ahead of everything
    // that already waits. Join state 3 lets its messages through the tests below.
    if (startsInitialState) {
        m_manager->GetController()->SetJoinState(3);
        target = &initialState;
    }

    std::size_t at = 0;
    while (total - at > kMessageHeader) {
        const BYTE kind = messages[at];
        const DWORD length = ReadWireDword(messages + at + 1);
        // A zero length, or one beyond the end of the unit, ends the cutting; the messages before
        // it are kept. This also keeps at from passing total, so the unsigned subtraction cannot
        // wrap.
        if (length == 0 || length > total - at - kMessageHeader)
            break;
        const BYTE* payload = messages + at + kMessageHeader;
        at += kMessageHeader + length;
        if (kind == CollabKind::kRouting) {
            // Only the member that gives the initial state passes on others' messages; anywhere
            // else a member would speak for another.
            if (startsInitialState && IsRoutingMessage(kind, length, payload))
                sender = static_cast<int>(ReadWireDword(payload + 1));
            continue;
        }
        const int joinState = controller->GetJoinState();
        const bool early = PassesBeforeJoin(kind);
        if (!early && (joinState < 2 || joinState > 4))
            continue;
        // While the initial state is awaited, its source's ordinary messages are dropped, but
        // those of other members are kept.
        if (!early && joinState == 2 && sender == controller->GetInitialStateSource()
            && !startsInitialState)
            continue;
        // Cursor messages are handled live or not at all; they are not kept for later.
        if (kind == CollabKind::kCursor && (m_holding || joinState != 4))
            continue;
        auto event = std::make_unique<CCollabEvent>();
        // Each event needs its own copy, because the body is freed after the loop. A failed copy
        // loses that one message only.
        event->payload = CopyPayload(payload, length);
        if (!event->payload)
            continue;
        event->kind = kEventMessage;
        event->length = static_cast<int>(length);
        event->channelKind = kind;
        event->sender = sender;
        target->push_back(std::move(event));
    }
    body.reset();

    if (startsInitialState) {
        // The held messages move first and the initial state goes in front of them. With A and B
        // in the state, C held and D inbound, the order becomes A, B, C, D.
        if (m_holding) {
            MoveToFront(m_held);
            m_holding = false;
        }
        MoveToFront(initialState);
    }
    ProcessEvents();
}

void CCollabSession::MoveToFront(EventList& events)
{
    // Taking from the back keeps the order: 1, 2 moved before 3 gives 2, 3 and then 1, 2, 3.
    while (!events.empty()) {
        m_inbound.push_front(std::move(events.back()));
        events.pop_back();
    }
}

void CCollabSession::Enqueue(std::unique_ptr<CCollabEvent> event)
{
    m_inbound.push_back(std::move(event));
    ProcessEvents();
}

void CCollabSession::ProcessEvents()
{
    // A handler that serves messages can get here again. The nested call returns, and the outer
    // loop takes the new events after the current one.
    if (m_delivering)
        return;
    while (!m_inbound.empty()) {
        CCollabEvent& head = *m_inbound.front();
        // Only messages are held. Connection notices, and the kinds that pass before joining,
        // overtake those set aside.
        if (m_holding && head.IsMessage()) {
            if (head.channelKind == CollabKind::kCursor) {
                m_inbound.pop_front();
                continue;
            }
            if (!PassesBeforeJoin(head.channelKind)) {
                m_held.push_back(std::move(m_inbound.front()));
                m_inbound.pop_front();
                continue;
            }
        }
        // Taken off the list before it is handled, because a handler may clear m_inbound, as
        // Disconnect does.
        std::unique_ptr<CCollabEvent> event = std::move(m_inbound.front());
        m_inbound.pop_front();
        m_delivering = true;
        Handle(*event);
        m_delivering = false;
        event.reset();
        // Runs with m_delivering down again, so events that arrive while a message box is open are
        // still handled.
        ShowDeferredNotices();
    }
}

void CCollabSession::Handle(CCollabEvent& event)
{
    CCollabController* controller = m_manager->GetController();
    switch (event.kind) {
    case kEventConnected:
        OnConnected(event.length);
        break;
    case kEventClosed:
        OnClosed(event.length);
        break;
    case kEventMessage:
        Route(event.channelKind, static_cast<std::size_t>(event.length), event.payload.get(),
            event.sender);
        // The controller sees each message after its channel, also when no channel has that kind.
        controller->OnMessageHandled(
            event.channelKind, event.payload.get(), static_cast<std::size_t>(event.length));
        break;
    case kEventClear:
        m_linkState = 0;
        break;
    case kEventPointerStep:
        m_manager->GetCursorOutlet()->PointerStep();
        break;
    case kEventPointerSend:
        m_manager->GetCursorOutlet()->PointerSend();
        break;
    case kEventCancelInvitation:
        controller->CancelInvitation();
        break;
    case kEventEndSession:
        controller->EndSession(event.length);
        break;
    default:
        break;
    }
}

void CCollabSession::HoldMessages()
{
    // A replay has its own pause, which leaves live messages flowing; ReplayRecorded tests it
    // before each message.
    if (m_replaying)
        m_replayPaused = true;
    else
        m_holding = true;
}

void CCollabSession::ReleaseHeldMessages()
{
    if (m_replaying) {
        m_replayPaused = false;
    } else {
        m_holding = false;
        // Held messages are older than those in m_inbound, so they go before them.
        MoveToFront(m_held);
    }
    // Posted, not run here, since the caller may itself be inside a handler.
    PostNotice(WM_APP_COLLAB_CONTINUE, 0);
}

void CCollabSession::ClearHeldMessages()
{
    m_held.clear();
}

void CCollabSession::ReleasePreSetupMessages()
{
    MoveToFront(m_preSetup);
    // Called from within a handler, this returns at once and the loop already running takes the
    // released messages.
    ProcessEvents();
}

void CCollabSession::RegisterChannel(CCollabChannel* channel)
{
    m_channels.push_back(channel);
    m_routesKnown = false;
}

void CCollabSession::UnregisterChannel(CCollabChannel* channel)
{
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), channel), m_channels.end());
    // The table may still point to this channel; Route rebuilds it before using it again.
    m_routesKnown = false;
}

void CCollabSession::Route(BYTE kind, std::size_t length, const BYTE* payload, int sender)
{
    // A channel registers from its base constructor, before it can tell its kind, so the table
    // of first channels is made here, on the first message after the list changed.
    if (!m_routesKnown) {
        m_routes.fill(nullptr);
        for (CCollabChannel* channel : m_channels) {
            CCollabChannel*& first = m_routes[channel->GetKind()];
            if (!first)
                first = channel;
        }
        m_routesKnown = true;
    }
    // A message of a kind without a channel is dropped.
    if (CCollabChannel* channel = m_routes[kind])
        channel->OnReceive(payload, length, sender);
}

// ---- recording and replay ----

void CCollabSession::StopRecording()
{
    m_recording = false;
    m_record.Clear();
}

void CCollabSession::StartReplay(const BYTE* stream, std::size_t length)
{
    StopReplay();
    m_record.Append(stream, length);
    if (m_record.HasFailed()) {
        m_record.Reset();
        return;
    }
    m_replaying = true;
    m_replayPosition = 0;
    // Tells a ReplayRecorded loop further up the stack that its stream is gone. m_replaying alone
    // could not, since it is true again by then.
    ++m_replayGeneration;
    m_manager->GetController()->AdjustInteractionCount(true);
    ReplayRecorded();
}

void CCollabSession::ReplayRecorded()
{
    const unsigned generation = m_replayGeneration;
    while (m_replaying && !m_replayPaused) {
        const std::size_t size = m_record.GetSize();
        if (size - m_replayPosition < kMessageHeader)
            break;
        const BYTE* message = m_record.GetData() + m_replayPosition;
        const BYTE kind = message[0];
        const DWORD length = ReadWireDword(message + 1);
        if (length > size - m_replayPosition - kMessageHeader) {
            // Moving to the end makes the test after the loop stop the replay, so a message cut
            // short is not tried again.
            m_replayPosition = size;
            break;
        }
        // Moved on before the handler runs, so a replay paused by it resumes with the next
        // message.
        m_replayPosition += kMessageHeader + length;
        if (length == 0)
            continue;
        // The handler may stop this replay or start another, which frees the stream.
        std::unique_ptr<BYTE[]> payload = CopyPayload(message + kMessageHeader, length);
        if (!payload)
            continue;
        // The stream holds no sender ids, so each replayed message carries sender 0.
        Route(kind, length, payload.get(), 0);
        if (generation != m_replayGeneration)
            return;
    }
    // A pause with messages left keeps the stream for the next continue message. With less than a
    // header left the replay ends, paused or not.
    if (m_replaying && generation == m_replayGeneration
        && m_replayPosition + kMessageHeader > m_record.GetSize())
        StopReplay();
}

void CCollabSession::StopReplay()
{
    // Returning here when no replay runs keeps the controller's interaction count balanced: one
    // step down for each one up in StartReplay.
    if (!m_replaying)
        return;
    m_replaying = false;
    m_replayPosition = 0;
    m_record.Reset();
    m_replayPaused = false;
    m_manager->GetController()->AdjustInteractionCount(false);
}

// ---- notices ----

void CCollabSession::ShowNotice(const std::string& text, UINT flags, bool ownedByActiveFrame)
{
    CNotice notice { text, flags, ownedByActiveFrame };
    // A message box serves messages while it is open, and no event could be handled during a
    // delivery, so the notice waits until the handler has returned.
    if (m_delivering)
        m_notices.push_back(std::move(notice));
    else
        ShowNow(notice);
}

void CCollabSession::ShowNow(const CNotice& notice)
{
    const char* caption = LoadResourceString(kCaptionCollaboration);
    if (notice.ownedByActiveFrame)
        AppDialogs().MessageBox(notice.text.c_str(), caption, notice.flags);
    else
        AppDialogs().MessageBoxOwned(
            AppMainFrames().m_pMasterFrame, notice.text.c_str(), caption, notice.flags);
}

void CCollabSession::ShowDeferredNotices()
{
    // An open box can lead back here through ProcessEvents. The nested call leaves its notices to
    // the outer loop, which shows them one after another in order.
    if (m_showingNotices)
        return;
    while (!m_notices.empty()) {
        CNotice notice = std::move(m_notices.front());
        m_notices.pop_front();
        m_showingNotices = true;
        ShowNow(notice);
        m_showingNotices = false;
    }
}
