// The channel that talks to the collaboration server (kind 2): creating and joining named
// sessions, asking for a member by address, relaying a unit to one member, and the server's
// notices (this member's id, the members present, the session's name, taken in, a member added,
// the invited member arrived).
#pragma once

#include "collab/CollabChannel.h"

#include <string>
#include <vector>

class CCollabServerChannel : public CCollabChannel
{
public:
    explicit CCollabServerChannel(CCollabSession* session)
        : CCollabChannel(session)
    {
    }

    // Sub-codes: requests to the server, then what the server sends a member.
    static constexpr BYTE kAskMemberAtAddress = 0;
    static constexpr BYTE kMemberAdded = 1;
    static constexpr BYTE kMemberArrived = 2;
    static constexpr BYTE kCreateSession = 6;
    static constexpr BYTE kJoinSession = 7;
    static constexpr BYTE kMemberIdNotice = 10;
    static constexpr BYTE kSessionNameNotice = 11;
    static constexpr BYTE kReadyNotice = 12;
    static constexpr BYTE kMembersNotice = 36;
    // The sender id of what the server itself sends; in a direct connection the creating member
    // plays the server with the same id.
    static constexpr int kServerSender = 0;

    BYTE GetKind() const override { return CollabKind::kServer; }
    void OnReceive(const BYTE* payload, std::size_t length, int sender) override;

    void AskMemberAtAddress(const BYTE address[4]);
    void CreateSession(const std::string& name);
    void JoinSession(const std::string& name);
    // What a server sends a member it takes in, sent by the creator of a direct connection.
    void SendMemberId(int member);
    void SendMembers(const std::vector<int>& members);
    void SendSessionName(const std::string& name);
    void SendReady();

    // Wraps the messages as one unit for the member and sends it through the server.
    void SendToMember(const BYTE* messages, std::size_t length, int member, bool echo);

    // The notices that only the server may give, handled as from it.
    void OnMemberAdded(int member);
    void OnMemberArrived(int member);

private:
    // Whether a notice comes from the server: from sender 0, and never in a direct connection
    // this member created (it plays the server there).
    bool IsFromServer(int sender) const;
    void SendSubCode(BYTE code, const std::string& data);
};
