/*
 * Messages of the derived channels pass through here on their way to the session. SendText and
 * SendData ask CanSend, SendTextIfConnected applies its own test, and both ways end in
 * FrameAndSend, which puts the kind and length before the payload. A message that may not go out
 * is dropped without telling the caller. While the session records, both tests pass whatever the
 * controller's state.
 */
#include "collab/CollabChannel.h"

#include "base/StateText.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

CCollabChannel::CCollabChannel(CCollabSession* session)
    : m_session(session)
{
    // The derived part is not built yet, so a call to GetKind during registration would not reach
    // the derived class.
    m_session->RegisterChannel(this);
}

void CCollabChannel::SendText(const std::string& text, const int* member, bool echo)
{
    // The extra byte sends the terminating NUL, without which the text channels refuse a message.
    SendData(reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1, member, echo);
}

void CCollabChannel::SendData(const BYTE* payload, std::size_t length, const int* member, bool echo)
{
    if (CanSend())
        FrameAndSend(payload, length, member, echo);
}

void CCollabChannel::SendTextIfConnected(const std::string& text, const int* member, bool echo)
{
    // Control is not asked for here, so a joined member without it can still send.
    if (m_session->IsRecording() || m_session->GetManager()->GetController()->GetJoinState() >= 3)
        FrameAndSend(reinterpret_cast<const BYTE*>(text.c_str()), text.size() + 1, member, echo);
}

void CCollabChannel::FrameAndSend(
    const BYTE* payload, std::size_t length, const int* member, bool echo)
{
    if (!payload || length == 0 || length > kMaxUnitLength)
        return;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[length + kMessageHeader]);
    if (!block)
        return;
    block[0] = GetKind();
    WriteWireDword(block.get() + 1, static_cast<DWORD>(length));
    std::memcpy(block.get() + kMessageHeader, payload, length);
    m_session->Send(block.get(), length + kMessageHeader, member, echo);
}

bool CCollabChannel::CanSend() const
{
    if (m_session->IsRecording())
        return true;
    CCollabManager* manager = m_session->GetManager();
    const CCollabController* controller = manager->GetController();
    if (controller->GetPhase() < 2)
        return false;
    if (PassesBeforeJoin(GetKind()))
        return true;
    if (controller->GetJoinState() < 3)
        return false;
    // Once joined, a member without control sends only while the controller is sending all.
    if (manager->GetControlChannel()->HasControl())
        return true;
    return controller->IsSendingAll();
}

std::string CCollabChannel::MakeStringToken(const std::string& text)
{
    std::string token;
    AppendStringToken(token, text);
    return token;
}

void CCollabChannel::ShowNotice(const std::string& text, UINT flags, bool ownedByActiveFrame)
{
    m_session->ShowNotice(text, flags, ownedByActiveFrame);
}

void CCollabChannel::ShowNoticeFormat(const char* format, ...)
{
    // Longer notices are cut to 1020 characters and the NUL.
    char text[1021];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ShowNotice(text, 0, true);
}

int GetCollabMemberId()
{
    CCollabManager* manager = GetCollabManager();
    return manager ? manager->GetController()->GetMemberId() : 0;
}
