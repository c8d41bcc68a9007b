// The channel that talks to the collaboration server: the server's notices and the relay of a
// unit to one member.
// Least interface until the server channel is built: it relays units to one member and takes
// the member id the server gives (sub-code 10); the other notices are not read yet.
#pragma once

#include "collab/CollabChannel.h"

class CCollabServerChannel : public CCollabChannel
{
public:
    explicit CCollabServerChannel(CCollabSession* session)
        : CCollabChannel(session)
    {
    }

    static constexpr BYTE kMemberIdNotice = 10;

    BYTE GetKind() const override { return CollabKind::kServer; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    // Wraps the messages as one unit for the member and sends it through the server.
    void SendToMember(const BYTE* messages, std::size_t length, int member, bool echo);
};
