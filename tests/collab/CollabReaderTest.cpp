// A member reading what a broken or hostile server writes: the connection ends on anything
// that puts the stream out of step, before anything is allocated for a length it claims, and
// the messages accepted before stay.
#include "CollabMembers.h"

#include "platform/DialogService.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

std::vector<BYTE> Dword(DWORD value)
{
    std::vector<BYTE> bytes(4);
    WriteWireDword(bytes.data(), value);
    return bytes;
}

} // namespace

TEST(CollabReader, HostileInputEndsTheConnectionAndKeepsWhatCameBefore)
{
    const std::vector<BYTE> before
        = CFakeCollabServer::MakeUnit(5, Message(CollabKind::kViewer, "before"));
    const std::vector<BYTE> after
        = CFakeCollabServer::MakeUnit(5, Message(CollabKind::kViewer, "after"));
    std::vector<BYTE> pastItsUnit = Message(CollabKind::kViewer, "kept");
    std::vector<BYTE> cutShort = Message(CollabKind::kViewer, "lost");
    WriteWireDword(cutShort.data() + 1, 100); // claims more than the unit holds
    pastItsUnit = Join({ pastItsUnit, cutShort });

    struct Case {
        const char* what;
        std::vector<BYTE> bytes; // written after the unit "before"
        bool closeAfterWriting; // the server hangs up once the bytes are out
        bool connectionEnds;
        std::vector<std::string> delivered;
        int lastSender; // of the last delivered message
    };
    const Case cases[] = {
        { "a length of 0 with the echo mark", Join({ Dword(kEchoMark), after }), false, true,
            { "before" }, 5 },
        { "a length above the cap", Join({ Dword(kMaxUnitLength + 1), after }), false, true,
            { "before" }, 5 },
        { "a length of 2 GB", Join({ Dword(0x7FFFFFFF), after }), false, true, { "before" }, 5 },
        // The unit itself is whole: its walk ends at the broken message, the stream goes on.
        { "a message past its unit", Join({ CFakeCollabServer::MakeUnit(5, pastItsUnit), after }),
            false, false, { "before", "kept", "after" }, 5 },
        // Outside the initial state nobody speaks for another member: the unit's sender stays.
        { "a routing message outside the initial state",
            Join({ CFakeCollabServer::MakeUnit(
                6, Join({ Routing(77), Message(CollabKind::kViewer, "routed") })) }),
            false, false, { "before", "routed" }, 6 },
        { "a stream cut mid-unit", Join({ Dword(40), Dword(5), { 1, 2, 3 } }), true, true,
            { "before" }, 5 },
        { "a unit body of 4 bytes, then a good unit", Join({ Dword(4), Dword(5), after }), false,
            false, { "before", "after" }, 5 },
    };

    CFakeCollabServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScriptedDialogs dialogs;
        CTestMember member;
        ASSERT_TRUE(member.ConnectAndJoin(server));
        server.SendRaw(member.Id(), Join({ before, c.bytes }));
        if (c.closeAfterWriting)
            server.CloseMember(member.Id());
        if (c.connectionEnds) {
            ASSERT_TRUE(WaitFor([&] { return member.Session()->GetLinkState() == 0; }));
            // The error, then the end of the session that every close shows.
            ASSERT_EQ(dialogs.Boxes().size(), 2u);
            EXPECT_EQ(dialogs.Boxes()[0].text, "A fatal socket error occurred.");
            EXPECT_EQ(dialogs.Boxes()[1].text, "You have quit the collaboration.");
            EXPECT_EQ(dialogs.Boxes()[0].caption, "Collaboration");
        } else {
            ASSERT_TRUE(
                WaitFor([&] { return member.viewer.received.size() >= c.delivered.size(); }));
        }
        Settle(50);
        EXPECT_EQ(member.viewer.Texts(), c.delivered);
        ASSERT_FALSE(member.viewer.received.empty());
        EXPECT_EQ(member.viewer.received.back().sender, c.lastSender);
        EXPECT_EQ(member.Session()->HasSocket(), !c.connectionEnds);
        if (!c.connectionEnds) {
            EXPECT_TRUE(dialogs.Boxes().empty());
        }
    }
}

TEST(CollabReader, ThePeersCloseEndsTheConnectionQuietly)
{
    CFakeCollabServer server;
    CScriptedDialogs dialogs;
    CTestMember member;
    ASSERT_TRUE(member.ConnectAndJoin(server));
    server.SendRaw(
        member.Id(), CFakeCollabServer::MakeUnit(5, Message(CollabKind::kViewer, "last")));
    server.CloseMember(member.Id());
    ASSERT_TRUE(WaitFor([&] { return member.Session()->GetLinkState() == 0; }));
    EXPECT_EQ(member.viewer.Texts(), std::vector<std::string> { "last" });
    // No error: only the end of the session.
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "You have quit the collaboration.");
    EXPECT_EQ(member.Controller()->GetPhase(), 0);
}

TEST(CollabReader, AConnectionThatCannotBeMadeLeavesTheSessionIdle)
{
    CTestMember member;
    // A port nobody listens on: take one from a server that is gone.
    UINT port = 0;
    {
        CFakeCollabServer gone;
        port = gone.Port();
    }
    EXPECT_FALSE(member.Session()->Connect("127.0.0.1", port));
    EXPECT_EQ(member.Session()->GetLinkState(), 0);
    EXPECT_FALSE(member.Session()->HasSocket());
    EXPECT_FALSE(member.Session()->Connect("127.0.0.1", 0));
}
