#include "collab/CollabUserListRequest.h"

#include "platform/PrivateMessages.h"
#include "server/RequestJob.h"

#include <memory>

CCollabUserListRequest::CCollabUserListRequest()
    : CTextPageRequest(kCollabUserListPriority)
{
}

void CCollabUserListRequest::OnComplete()
{
    // Read before the completion runs: a refusal's word is used up by the sign-on it starts.
    m_noRights = m_resultWord == "norights";
    CTextPageRequest::OnComplete();
}

void CCollabUserListRequest::Deliver(std::string text)
{
    Post(kUserListReceived, std::move(text));
}

void CCollabUserListRequest::OnNoAnswer()
{
    if (IsCancelled())
        Post(kUserListCancelled, {});
    else
        Post(m_noRights ? kUserListNoRights : kUserListFailed, {});
}

void CCollabUserListRequest::Post(int code, std::string text)
{
    // Nobody to tell without the standby window.
    const MsgTarget target = CRequestJob::ResultTarget();
    if (!target)
        return;
    CPrivateMessages::PostOwned(target, kCollabUserListMessage, static_cast<WPARAM>(code),
        std::make_unique<std::string>(std::move(text)));
}
