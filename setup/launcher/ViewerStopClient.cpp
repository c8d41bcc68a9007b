#include "setup/launcher/ViewerStopClient.h"

#include "platform/LocalService.h"

namespace
{

constexpr int kAnswerWaitMs = 5000;

} // namespace

int CViewerStopClient::Initialize()
{
    m_servicePath = CLocalService::PathFor(kService);
    return m_servicePath.empty() ? 0 : 1;
}

int CViewerStopClient::SendStopRequest()
{
    if (m_servicePath.empty())
        return -1;
    // No execute string: the conversation itself, and its end, is the request.
    return CLocalService::Execute(m_servicePath, kTopic, {}, kAnswerWaitMs) >= 0 ? 1 : 0;
}
