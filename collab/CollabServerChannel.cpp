/*
 * Builds the requests and notices of the server channel and turns received notices into calls on
 * the controller and the peer list. The first payload byte is a sub-code; after it come member ids
 * as wire dwords, zero-terminated names, a raw address or a wrapped unit. Received notices pass
 * one sender test before their sub-code is looked at, and unknown sub-codes are ignored.
 */
#include "collab/CollabServerChannel.h"

#include "collab/ByteBuffer.h"
#include "collab/CollabController.h"
#include "collab/CollabManager.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabSession.h"

#include <cstring>

namespace
{

std::string Dword(DWORD value)
{
    BYTE bytes[4];
    WriteWireDword(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
}

} // namespace

bool CCollabServerChannel::IsFromServer(int sender) const
{
    if (sender != kServerSender)
        return false;
    const CCollabController* controller = GetSession()->GetManager()->GetController();
    return !(controller->IsDirectConnection() && controller->IsCreator());
}

void CCollabServerChannel::OnReceive(const BYTE* payload, std::size_t length, int sender)
{
    if (!payload || length < 1)
        return;
    CCollabManager* manager = GetSession()->GetManager();
    CCollabController* controller = manager->GetController();
    const BYTE code = payload[0];
    const BYTE* data = payload + 1;
    const std::size_t size = length - 1;
    // Another member could otherwise give this one an id, members or a session.
    if (!IsFromServer(sender))
        return;
    switch (code) {
    case kMemberIdNotice:
        if (size >= 4)
            controller->SetMemberId(static_cast<int>(ReadWireDword(data)));
        break;
    case kMembersNotice:
        // Only whole ids are read: 10 bytes give the members at 0 and 4, and the last two bytes
        // are left out.
        for (std::size_t at = 0; at + 4 <= size; at += 4)
            manager->GetPeerList()->AddPeer(static_cast<int>(ReadWireDword(data + at)));
        manager->GetPeerList()->MarkAllListed();
        break;
    case kSessionNameNotice:
        // The creator keeps the name it has. strnlen stops at the end of the data, so a name
        // without its zero byte is not read past the payload.
        if (!controller->IsCreator())
            controller->SetSessionName(std::string(reinterpret_cast<const char*>(data),
                strnlen(reinterpret_cast<const char*>(data), size)));
        break;
    case kReadyNotice:
        controller->OnServerReady();
        break;
    case kMemberAdded:
        if (size >= 4)
            OnMemberAdded(static_cast<int>(ReadWireDword(data)));
        break;
    case kMemberArrived:
        if (size >= 4)
            OnMemberArrived(static_cast<int>(ReadWireDword(data)));
        break;
    default:
        break;
    }
}

void CCollabServerChannel::OnMemberAdded(int member)
{
    GetSession()->GetManager()->GetPeerList()->AddPeer(member);
}

void CCollabServerChannel::OnMemberArrived(int member)
{
    // The member is put on the list before the controller hears of it.
    GetSession()->GetManager()->GetPeerList()->AddPeer(member);
    GetSession()->GetManager()->GetController()->OnInviteeMemberId(member);
}

void CCollabServerChannel::SendSubCode(BYTE code, const std::string& data)
{
    std::string message(1, static_cast<char>(code));
    message += data;
    SendData(reinterpret_cast<const BYTE*>(message.data()), message.size());
}

void CCollabServerChannel::AskMemberAtAddress(const BYTE address[4])
{
    // The length is given because an address byte may be zero, which would end a plain C string.
    SendSubCode(kAskMemberAtAddress, std::string(reinterpret_cast<const char*>(address), 4));
}

void CCollabServerChannel::CreateSession(const std::string& name)
{
    // The zero byte is added as a counted string, since appending the literal "\0" would add
    // nothing.
    SendSubCode(kCreateSession, name + std::string(1, '\0'));
}

void CCollabServerChannel::JoinSession(const std::string& name)
{
    SendSubCode(kJoinSession, name + std::string(1, '\0'));
}

void CCollabServerChannel::SendMemberId(int member)
{
    SendSubCode(kMemberIdNotice, Dword(static_cast<DWORD>(member)));
}

void CCollabServerChannel::SendMembers(const std::vector<int>& members)
{
    std::string data;
    for (int member : members)
        data += Dword(static_cast<DWORD>(member));
    SendSubCode(kMembersNotice, data);
}

void CCollabServerChannel::SendSessionName(const std::string& name)
{
    SendSubCode(kSessionNameNotice, name + std::string(1, '\0'));
}

void CCollabServerChannel::SendReady()
{
    SendSubCode(kReadyNotice, {});
}

void CCollabServerChannel::SendToMember(
    const BYTE* messages, std::size_t length, int member, bool echo)
{
    if (!messages || length == 0)
        return;
    CByteBuffer header;
    // Refuses a length too great for a unit. It writes into the storage without setting the size
    // itself, so the header is copied below from GetStorage.
    if (!GetSession()->WriteUnitHeader(header, length))
        return;
    CByteBuffer relay;
    // The relay is the sub-code, the member's id, then a complete unit. For 20 bytes of messages
    // the inner unit's length field reads 24.
    BYTE target[5] = { kRelayToMember };
    WriteWireDword(target + 1, static_cast<DWORD>(member));
    relay.Append(target, sizeof target);
    relay.Append(header.GetStorage(), kUnitHeader);
    relay.Append(messages, length);
    // No member is named here, because CCollabSession::Send hands a message for a named member to
    // this method.
    if (!relay.HasFailed())
        SendData(relay.GetData(), relay.GetSize(), nullptr, echo);
}
