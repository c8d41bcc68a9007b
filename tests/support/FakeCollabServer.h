// A collaboration server of our own on loopback, for tests of the collaboration layer. It runs
// in a thread of its own (members in the test's thread may block in a write while it reads),
// admits every member that connects, gives it the next member id (from 1) by the server
// channel's notice 10, and passes units on: a unit to the other members, also back to its
// sender when its length carries the echo mark (the mark kept as it came), and a unit relayed
// by the server channel's sub-code 0xA0 to its one target (and back with the echo mark). It
// writes the true sender into every unit it passes on. It tells a member it is taken in
// (notice 12) and keeps named sessions: a creator's name, a joiner told the members present, the
// name and taken in, the members present told of the joiner; asked for the member at an address
// it names the first other member (all are on loopback). Every unit it read is recorded as the
// member sent it, unless it is made not to keep them (a long run would only grow the record).
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <memory>
#include <vector>

class CFakeCollabServer
{
public:
    struct CUnit {
        int member = 0; // who sent it
        DWORD lengthField = 0; // as read, echo mark included
        std::vector<BYTE> body; // sender id and messages
    };

    explicit CFakeCollabServer(bool keepUnits = true);
    ~CFakeCollabServer();
    CFakeCollabServer(const CFakeCollabServer&) = delete;
    CFakeCollabServer& operator=(const CFakeCollabServer&) = delete;

    UINT Port() const;
    int MemberCount() const;
    // The units read, when the server keeps them.
    std::vector<CUnit> Received() const;
    // While paused nothing is read from the members (their writes back up).
    void PauseReading(bool paused);
    // Writes bytes to a member as they stand, or closes its connection.
    void SendRaw(int member, const std::vector<BYTE>& bytes);
    void CloseMember(int member);

    // A unit's bytes as a server writes it: length (with the mark), sender, messages.
    static std::vector<BYTE> MakeUnit(
        int sender, const std::vector<BYTE>& messages, bool echoMark = false);
    static std::vector<BYTE> MakeMessage(BYTE kind, const std::vector<BYTE>& payload);

private:
    class CWorker;
    std::unique_ptr<CWorker> m_worker;
};
