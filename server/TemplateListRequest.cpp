/*
 * Passes the fetched text to the result window as an owned string in a posted message, with the
 * kind as wParam to tell the two answers apart.
 */
#include "server/TemplateListRequest.h"

#include "platform/PrivateMessages.h"
#include "server/RequestJob.h"

#include <memory>

CTemplateListRequest::CTemplateListRequest(int kind)
    : CTextPageRequest(kTemplateListPriority)
    , m_kind(kind)
{
}

void CTemplateListRequest::Deliver(std::string text)
{
    CPrivateMessages::PostOwned(CRequestJob::ResultTarget(), kTemplateAnswerMessage,
        static_cast<WPARAM>(m_kind), std::make_unique<std::string>(std::move(text)));
}
