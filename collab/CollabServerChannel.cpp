#include "collab/CollabServerChannel.h"

#include "collab/ByteBuffer.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabSession.h"

void CCollabServerChannel::OnReceive(const BYTE* payload, std::size_t length, int)
{
    if (length >= 5 && payload[0] == kMemberIdNotice)
        GetSession()->GetManager()->GetController()->SetMemberId(
            static_cast<int>(ReadWireDword(payload + 1)));
}

void CCollabServerChannel::SendToMember(
    const BYTE* messages, std::size_t length, int member, bool echo)
{
    if (!messages || length == 0)
        return;
    CByteBuffer header;
    if (!GetSession()->WriteUnitHeader(header, length))
        return;
    CByteBuffer relay;
    BYTE target[5] = { kRelayToMember };
    WriteWireDword(target + 1, static_cast<DWORD>(member));
    relay.Append(target, sizeof target);
    relay.Append(header.GetStorage(), kUnitHeader);
    relay.Append(messages, length);
    if (!relay.HasFailed())
        SendData(relay.GetData(), relay.GetSize(), nullptr, echo);
}
