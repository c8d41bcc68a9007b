// The users signed on to the same server ("/collab/collablist.jsp"). The answer, or what became
// of the request, goes to the standby window (0xA02A): wParam 1 with the answer text, 2 when
// nothing could be fetched, 3 when the server refused the user, 4 when the request was
// cancelled.
#pragma once

#include "server/TextPageRequest.h"

#include <string>

constexpr UINT kCollabUserListMessage = 0xA02A;
constexpr LONG kCollabUserListPriority = 450;

enum CollabUserListCode {
    kUserListReceived = 1,
    kUserListFailed = 2,
    kUserListNoRights = 3,
    kUserListCancelled = 4,
};

class CCollabUserListRequest : public CTextPageRequest
{
public:
    CCollabUserListRequest();

    void OnComplete() override;

protected:
    void Deliver(std::string text) override;
    void OnNoAnswer() override;

private:
    static void Post(int code, std::string text);

    // The last answer carried "norights": the sign-on queue has told the user.
    bool m_noRights = false;
};
