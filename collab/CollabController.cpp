#include "collab/CollabController.h"

#include "base/StateText.h"
#include "collab/CollabSession.h"

#include <algorithm>
#include <string>

namespace
{

// The first token of a kind-3 text message; empty when the message is no such text.
std::string FirstToken(const BYTE* message, std::size_t total)
{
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

} // namespace

CCollabController::CCollabController(CCollabSession* session)
    : CCollabChannel(session)
{
}

void CCollabController::OnConnected(int)
{
    m_phase = 2;
    m_sendAll = false;
    m_interactionCount = 0;
    m_endNotice = 1;
}

void CCollabController::OnClosed(int)
{
    m_joinState = 0;
    m_phase = 0;
}

void CCollabController::EndSession(int notice)
{
    if (m_phase < 2)
        return;
    m_endNotice = notice;
    GetSession()->Disconnect();
}

void CCollabController::AdjustInteractionCount(bool raise)
{
    m_interactionCount = std::max(0, m_interactionCount + (raise ? 1 : -1));
}

bool CCollabController::IsInitDataStart(const BYTE* message, std::size_t total)
{
    return FirstToken(message, total) == "initdatastart";
}

bool CCollabController::IsVersionMessage(const BYTE* message, std::size_t total)
{
    const std::string name = FirstToken(message, total);
    return name == "version" || name == "readversionedpeers";
}

bool IsServerChannelMessage(const BYTE* message, std::size_t total)
{
    return message && total >= 1 && message[0] == CollabKind::kServer;
}
