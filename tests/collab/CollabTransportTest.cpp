// Members talking through the fake collaboration server on loopback: units as they travel, the
// echo mark, direct mode, relays to one member, the send queue under a blocking write, and a
// write that fails.
#include "CollabMembers.h"

#include "platform/DialogService.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

// The messages of a unit body (after the sender id) as kind and text pairs.
std::vector<std::pair<int, std::string>> MessagesOf(const std::vector<BYTE>& body)
{
    // Each message is a kind byte, a four-byte length and the text, after the four bytes of the
    // sender id. The body must hold at least that id, since the subtraction in the loop is
    // unsigned.
    std::vector<std::pair<int, std::string>> messages;
    std::size_t at = 4;
    while (body.size() - at > kMessageHeader) {
        const DWORD length = ReadWireDword(body.data() + at + 1);
        // A length that reaches past the body ends the walk, and the messages read so far are
        // returned.
        if (length > body.size() - at - kMessageHeader)
            break;
        std::string text(reinterpret_cast<const char*>(body.data()) + at + 5, length);
        // The length on the wire counts the closing zero, so "one" travels as 4 bytes. It is
        // dropped here to let the tests compare plain texts.
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        messages.emplace_back(body[at], text);
        at += kMessageHeader + length;
    }
    return messages;
}

// Picks one member's units in the order the server recorded them, because other members' units
// stand in the same record.
std::vector<CFakeCollabServer::CUnit> UnitsFrom(const CFakeCollabServer& server, int member)
{
    std::vector<CFakeCollabServer::CUnit> units;
    for (auto& unit : server.Received())
        if (unit.member == member)
            units.push_back(unit);
    return units;
}

} // namespace

TEST(CollabTransport, ABatchOfThreeTravelsAsOneUnit)
{
    CFakeCollabServer server;
    CTestMember a, b;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));
    EXPECT_NE(a.Id(), b.Id());

    a.Session()->BeginBatch();
    a.viewer.SendText("one");
    a.Session()->BeginBatch(); // nested: only the outer end sends
    a.viewer.SendText("two");
    a.Session()->EndBatch(nullptr, false);
    a.viewer.SendText("three");
    a.Session()->EndBatch(nullptr, false);
    ASSERT_TRUE(WaitFor([&] { return b.viewer.received.size() == 3; }));

    const auto units = UnitsFrom(server, a.Id());
    ASSERT_EQ(units.size(), 1u);
    // The unit's body opens with the id of its sender, which is how receivers know whom each
    // message came from.
    EXPECT_EQ(ReadWireDword(units[0].body.data()), DWORD(a.Id()));
    const std::vector<std::pair<int, std::string>> expected { { CollabKind::kViewer, "one" },
        { CollabKind::kViewer, "two" }, { CollabKind::kViewer, "three" } };
    EXPECT_EQ(MessagesOf(units[0].body), expected);
    EXPECT_EQ(b.viewer.Texts(), (std::vector<std::string> { "one", "two", "three" }));
    for (const CReceived& r : b.viewer.received)
        EXPECT_EQ(r.sender, a.Id());
    // Without echo the sender does not hear itself.
    Settle();
    EXPECT_TRUE(a.viewer.received.empty());
}

TEST(CollabTransport, AnEchoUnitComesBackToItsSenderWithTheMarkMasked)
{
    CFakeCollabServer server;
    CTestMember a, b;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));

    // The null target means every other member, and the last argument asks for the echo.
    a.viewer.SendText("echoed", nullptr, true);
    ASSERT_TRUE(WaitFor([&] { return !a.viewer.received.empty() && !b.viewer.received.empty(); }));
    const auto units = UnitsFrom(server, a.Id());
    ASSERT_EQ(units.size(), 1u);
    // On the wire the length carries the mark; both members read the same body.
    EXPECT_EQ(units[0].lengthField, DWORD(units[0].body.size()) | kEchoMark);
    EXPECT_EQ(a.viewer.Texts(), std::vector<std::string> { "echoed" });
    EXPECT_EQ(a.viewer.received[0].sender, a.Id());
    EXPECT_EQ(b.viewer.Texts(), std::vector<std::string> { "echoed" });
    // The echoed unit has passed through the sender's own reading by now, and the link is still
    // up.
    EXPECT_EQ(a.Session()->GetLinkState(), 2);
}

TEST(CollabTransport, InDirectModeTheSenderHandlesItsOwnCopy)
{
    CFakeCollabServer server; // stands in for the one peer of a direct connection
    CTestMember a, b;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));
    // Only the sender is switched to direct mode. The echo it asks for must then be delivered
    // inside its own session and not be requested on the wire.
    a.Controller()->SetDirectConnection(true);

    a.viewer.SendText("direct", nullptr, true);
    ASSERT_TRUE(WaitFor([&] { return !a.viewer.received.empty() && !b.viewer.received.empty(); }));
    const auto units = UnitsFrom(server, a.Id());
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].lengthField, DWORD(units[0].body.size())); // no mark
    EXPECT_EQ(a.viewer.Texts(), std::vector<std::string> { "direct" });
    EXPECT_EQ(a.viewer.received[0].sender, a.Id());
    // Gives a second copy time to arrive; without the wait the count below could pass too early.
    Settle();
    EXPECT_EQ(a.viewer.received.size(), 1u); // the copy, not a server echo as well
}

TEST(CollabTransport, AUnitForOneMemberReachesOnlyThatMember)
{
    CFakeCollabServer server;
    CTestMember a, b, c;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));
    ASSERT_TRUE(c.ConnectAndJoin(server));

    // SendText and EndBatch take the target by address, where null stands for all.
    const int target = c.Id();
    a.viewer.SendText("just you", &target);
    a.Session()->BeginBatch();
    a.viewer.SendText("batch 1");
    a.viewer.SendText("batch 2");
    // The target is named at the end of the batch and holds for the whole unit; the texts inside
    // were sent without one.
    a.Session()->EndBatch(&target, false);
    ASSERT_TRUE(WaitFor([&] { return c.viewer.received.size() == 3; }));
    EXPECT_EQ(c.viewer.Texts(), (std::vector<std::string> { "just you", "batch 1", "batch 2" }));
    for (const CReceived& r : c.viewer.received)
        EXPECT_EQ(r.sender, a.Id());
    // A wrongly relayed unit could still be on its way when c has its three messages, so the
    // checks for silence come after a pause.
    Settle();
    EXPECT_TRUE(b.viewer.received.empty());
    EXPECT_TRUE(a.viewer.received.empty());
}

// The benchmark's server keeps no record; it must pass units on all the same.
TEST(CollabTransport, AServerThatKeepsNoUnitsRelaysToAllAndToOne)
{
    // With false the server records nothing, so UnitsFrom would be empty and the test judges only
    // by what the members receive.
    CFakeCollabServer server(false);
    CTestMember a, b, c;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));
    ASSERT_TRUE(c.ConnectAndJoin(server));

    a.viewer.SendText("all");
    const int target = c.Id();
    a.viewer.SendText("to c, echoed", &target, true);
    ASSERT_TRUE(WaitFor([&] { return c.viewer.received.size() == 2; }));
    // The echo to a and the copy to c travel on separate connections, so neither arrival says
    // anything about the other.
    ASSERT_TRUE(WaitFor([&] { return a.viewer.received.size() == 1; }));
    EXPECT_EQ(c.viewer.Texts(), (std::vector<std::string> { "all", "to c, echoed" }));
    EXPECT_EQ(a.viewer.Texts(), std::vector<std::string> { "to c, echoed" });
    for (const CReceived& r : c.viewer.received)
        EXPECT_EQ(r.sender, a.Id());
    EXPECT_EQ(a.viewer.received[0].sender, a.Id());
    Settle();
    // b must have the first text but not the one meant for c. Likewise a has only the echo it
    // asked for, not its own "all".
    EXPECT_EQ(b.viewer.Texts(), std::vector<std::string> { "all" });
    EXPECT_EQ(a.viewer.received.size(), 1u);
    EXPECT_TRUE(server.Received().empty());
}

TEST(CollabTransport, AUnitQueuedDuringAWriteFollowsIt)
{
    CFakeCollabServer server;
    CTestMember a, b;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));

    // The server stops reading, so the big unit's write waits and serves messages meanwhile;
    // one of them sends again.
    server.PauseReading(true);
    bool queuedDuringWrite = false;
    // Runs from the message queue while SendText(big) is still writing. It has to let the server
    // read again, or the waiting write could not finish.
    CMessageReceiver sender([&](CPrivateMessage&) {
        queuedDuringWrite = true;
        a.viewer.SendText("second");
        server.PauseReading(false);
        return LRESULT(0);
    });
    // Posted before the big send, so the message is already waiting when the blocked write starts
    // to serve the queue.
    sender.Post(WM_APP + 0x700);
    // 16 MiB is meant to be far more than the socket buffers take while the server is not reading,
    // so that the write really has to wait.
    const std::string big(16 * 1024 * 1024, 'b');
    a.viewer.SendText(big);
    // Checked straight after SendText returns, with no wait between: the handler can only have run
    // inside that call.
    EXPECT_TRUE(queuedDuringWrite);
    ASSERT_TRUE(WaitFor([&] { return b.viewer.received.size() == 2; }, 30000));
    // One more than the text, for the closing zero that travels with it.
    EXPECT_EQ(b.viewer.received[0].length, big.size() + 1);
    EXPECT_EQ(b.viewer.received[1].text, "second");
    const auto units = UnitsFrom(server, a.Id());
    // The second text is a unit of its own after the big one; bytes mixed into the unfinished
    // write would have broken both.
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(MessagesOf(units[1].body).at(0).second, "second");
}

TEST(CollabTransport, AWriteThatFailsEndsTheConnectionAndDropsTheQueue)
{
    CFakeCollabServer server;
    CTestMember a, b;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    ASSERT_TRUE(b.ConnectAndJoin(server));
    CScriptedDialogs dialogs;

    server.PauseReading(true);
    // The id is kept while the connection stands, since the handler and the last check use it when
    // the connection is ending or gone.
    const int aId = a.Id();
    // The order matters: "never" must be in the queue behind the unfinished write before the
    // server closes the connection and makes that write fail.
    CMessageReceiver closer([&](CPrivateMessage&) {
        a.viewer.SendText("never");
        server.CloseMember(aId);
        return LRESULT(0);
    });
    closer.Post(WM_APP + 0x701);
    a.viewer.SendText(std::string(16 * 1024 * 1024, 'x'));
    ASSERT_TRUE(WaitFor([&] { return a.Session()->GetLinkState() == 0; }));
    EXPECT_FALSE(a.Session()->HasSocket());
    // The failure reaches the controller too, not just the socket: its phase is back at 0.
    EXPECT_EQ(a.Controller()->GetPhase(), 0);
    // The server reads again so that anything that did get out would now reach b and be seen.
    server.PauseReading(false);
    Settle();
    for (const CReceived& r : b.viewer.received)
        EXPECT_NE(r.text, "never");
    // Nothing is written on a connection that has ended.
    a.viewer.SendText("after");
    Settle();
    // At most the big unit may have been recorded; "never" and "after" would each have added
    // another.
    EXPECT_TRUE(UnitsFrom(server, aId).size() <= 1u);
}
