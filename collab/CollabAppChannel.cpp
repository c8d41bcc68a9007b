/*
 * Outgoing messages are built as a name token followed by one argument and leave through the base
 * channel's SendText. OnReceive checks that a message reads whole and counts it as accepted or
 * refused. The monitor limit is separate from the messages: setting it closes frames at once, and
 * MayOpenMonitorFrame consults it only while the controller is in phase 4.
 */
#include "collab/CollabAppChannel.h"

#include "app/AppFrames.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "base/StateText.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"

#include <algorithm>
#include <cstring>

CCollabAppChannel::CCollabAppChannel(CCollabSession* session)
    : CCollabChannel(session)
{
}

void CCollabAppChannel::SendOpen(int monitor)
{
    std::string text = MakeStringToken("open");
    AppendIntToken(text, monitor);
    SendText(text);
}

void CCollabAppChannel::SendClose(int monitor)
{
    std::string text = MakeStringToken("close");
    AppendIntToken(text, monitor);
    SendText(text);
}

std::string CCollabAppChannel::FormatState()
{
    std::string state;
    // Three records of which only the first has a frame give "ynn"; a null record also counts as
    // 'n'.
    for (const auto& info : AppMonitors().m_monitorInfos)
        state.push_back(info && info->m_pFrame ? 'y' : 'n');
    return state;
}

void CCollabAppChannel::SendState()
{
    std::string text = MakeStringToken("state");
    AppendStringToken(text, FormatState());
    SendText(text);
}

void CCollabAppChannel::ResetMonitorLimit()
{
    m_monitorLimit = static_cast<int>(AppMonitors().m_monitorInfos.size());
}

void CCollabAppChannel::SetMonitorLimit(int count)
{
    const int monitors = static_cast<int>(AppMonitors().m_monitorInfos.size());
    // With 2 monitors a count of 4 becomes 2 and closes nothing, while a count of 1 closes the
    // frame at index 1.
    m_monitorLimit = std::clamp(count, 0, monitors);
    for (int monitor = m_monitorLimit; monitor < monitors; ++monitor)
        AppFrames().CloseMonitorFrameAt(monitor, FALSE);
}

bool CCollabAppChannel::MayOpenMonitorFrame(int monitor) const
{
    return GetSession()->GetManager()->GetController()->GetPhase() != 4 || monitor < m_monitorLimit;
}

void CCollabAppChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    // The string below is built up to the first NUL, so without one inside length it would read
    // past the payload.
    const void* nul = payload ? std::memchr(payload, 0, length) : nullptr;
    if (!nul) {
        ++m_refused;
        return;
    }
    const std::string text(reinterpret_cast<const char*>(payload));
    const char* cursor = text.c_str();
    std::string name;
    std::string state;
    int monitor = 0;
    bool read = false;
    // A negative monitor or a state letter other than y and n is refused; an empty state text
    // passes.
    if (ParseStringToken(cursor, name)) {
        if (name == "open" || name == "close")
            read = ParseIntToken(cursor, monitor) && monitor >= 0;
        else if (name == "state")
            read = ParseStringToken(cursor, state)
                && state.find_first_not_of("yn") == std::string::npos;
    }
    if (read)
        ++m_accepted;
    else
        ++m_refused;
}
