#include "app/DdeStopService.h"

#include "app/AppLife.h"
#include "platform/LocalService.h"

BOOL CDdeStopService::Register(CLocalService* service)
{
    if (!service)
        return m_registered;
    service->AddTopic(kTopic, {}, [this] { OnDisconnect(); });
    m_registered = TRUE;
    return m_registered;
}

void CDdeStopService::OnDisconnect()
{
    m_stopRequested = TRUE;
    // As at the end of the user's session: a running tool does not hold the exit up.
    AppLife().MarkForcedEnd();
    AppLife().RequestStopFromInstaller();
}

CDdeConversationList::~CDdeConversationList()
{
    while (!m_conversations.empty()) {
        Disconnect disconnect = std::move(m_conversations.front());
        m_conversations.pop_front();
        if (disconnect)
            disconnect();
    }
}

void CDdeConversationList::Add(Disconnect disconnect)
{
    m_conversations.push_back(std::move(disconnect));
}
