// The session's order of delivery, holding while a joining member waits for the shared state,
// deferred notices, batches, recording and replay, routing to channels and the channel base's
// send rule. Units reach the session as the socket hands them on (posted bodies).
#include "CollabMembers.h"

#include "collab/CursorOutlet.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

std::string InitDataStart()
{
    return CCollabChannel::MakeStringToken("initdatastart");
}

// A member that asked member 7 for the state and holds what arrives meanwhile.
struct CJoiningMember : CTestMember {
    CJoiningMember()
    {
        Controller()->SetPhase(4);
        Controller()->SetJoinState(2);
        Controller()->SetInitialStateSource(7);
        Session()->HoldMessages();
    }
};

} // namespace

TEST(CollabSession, WhileHoldingControlPassesViewerWaitsAndPointersDrop)
{
    CJoiningMember member;
    PostUnit(member.Session(), 9,
        Join({ Message(CollabKind::kViewer, "held"), Message(CollabKind::kControl, "ctl"),
            Message(CollabKind::kCursor, "pointer") }));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.manager.GetControlChannel()->GetReceivedCount(), 1);
    EXPECT_TRUE(member.viewer.received.empty());
    EXPECT_EQ(member.Session()->GetHeldCount(), 1u);
    EXPECT_EQ(member.manager.GetCursorOutlet()->GetReceivedCount(), 0);

    member.Session()->ReleaseHeldMessages();
    CPrivateMessages::Pump();
    EXPECT_EQ(member.viewer.Texts(), std::vector<std::string> { "held" });
    EXPECT_EQ(member.viewer.received[0].sender, 9);
}

TEST(CollabSession, TheInitialStateComesFirstThenTheHeldThenWhatWasQueued)
{
    CJoiningMember member;
    CTestChannel session255(member.Session(), CollabKind::kReserved);
    PostUnit(member.Session(), 9, Message(CollabKind::kViewer, "held while waiting"));
    // The source's own messages before its initial state are dropped.
    PostUnit(member.Session(), 7, Message(CollabKind::kViewer, "too early"));
    CPrivateMessages::Pump();
    ASSERT_EQ(member.Session()->GetHeldCount(), 1u);

    // A session-kind message passes the hold; its handling pumps messages (as a box would), and
    // meanwhile another message is queued and then the initial state arrives.
    session255.onReceive = [&](const CReceived&) {
        PostUnit(member.Session(), 9, Message(CollabKind::kViewer, "queued before"));
        PostUnit(member.Session(), 7,
            Join({ Message(CollabKind::kController, InitDataStart()),
                Message(CollabKind::kViewer, "state 1"), Routing(12),
                Message(CollabKind::kViewer, "relayed for 12") }));
        CPrivateMessages::Pump();
        EXPECT_EQ(member.Controller()->GetJoinState(), 3);
        EXPECT_TRUE(member.viewer.received.empty());
    };
    PostUnit(member.Session(), 9, Message(CollabKind::kReserved, "pump"));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.viewer.Texts(),
        (std::vector<std::string> {
            "state 1", "relayed for 12", "held while waiting", "queued before" }));
    EXPECT_FALSE(member.Session()->IsHolding());
    ASSERT_EQ(member.viewer.received.size(), 4u);
    EXPECT_EQ(member.viewer.received[0].sender, 7);
    EXPECT_EQ(member.viewer.received[1].sender, 12);
    EXPECT_EQ(member.viewer.received[2].sender, 9);
}

TEST(CollabSession, BeforeJoiningOnlySessionKindsAndTheServerPass)
{
    CTestMember member;
    CTestChannel control(member.Session(), CollabKind::kReserved);
    member.Controller()->SetPhase(3);
    PostUnit(member.Session(), 4,
        Join(
            { Message(CollabKind::kViewer, "shared"), Message(CollabKind::kReserved, "session") }));
    CPrivateMessages::Pump();
    EXPECT_TRUE(member.viewer.received.empty());
    EXPECT_EQ(control.Texts(), std::vector<std::string> { "session" });

    // Before the version check, units go aside unless a version or server message leads them.
    member.Controller()->SetPhase(2);
    member.Controller()->SetJoinState(4);
    PostUnit(member.Session(), 4, Message(CollabKind::kViewer, "aside"));
    PostUnit(member.Session(), 4,
        Join({ Message(CollabKind::kController, CCollabChannel::MakeStringToken("version")),
            Message(CollabKind::kViewer, "with the version") }));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.Session()->GetPreSetupCount(), 1u);
    EXPECT_EQ(member.viewer.Texts(), std::vector<std::string> { "with the version" });
    member.Session()->ReleasePreSetupMessages();
    EXPECT_EQ(member.viewer.Texts(), (std::vector<std::string> { "with the version", "aside" }));
}

TEST(CollabSession, ANoticeRaisedDuringADeliveryShowsAfterIt)
{
    CScriptedDialogs dialogs;
    CTestMember member;
    member.Controller()->SetPhase(4);
    member.Controller()->SetJoinState(4);
    std::size_t boxesDuringHandling = 99;
    member.viewer.onReceive = [&](const CReceived& r) {
        member.viewer.ShowNotice("notice for " + r.text, 0, true);
        member.viewer.ShowNoticeFormat("formatted %d", 7);
        boxesDuringHandling = dialogs.Boxes().size();
    };
    PostUnit(member.Session(), 3, Message(CollabKind::kViewer, "m"));
    CPrivateMessages::Pump();
    EXPECT_EQ(boxesDuringHandling, 0u);
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "notice for m");
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Collaboration");
    EXPECT_EQ(dialogs.Boxes()[1].text, "formatted 7");
    // Outside a delivery a notice shows at once.
    member.viewer.ShowNotice("now", 0, false);
    EXPECT_EQ(dialogs.Boxes().size(), 3u);
}

TEST(CollabSession, OnlyTheFirstChannelOfAKindReceives)
{
    CTestMember member;
    member.Controller()->SetPhase(4);
    member.Controller()->SetJoinState(4);
    CTestChannel second(member.Session(), CollabKind::kViewer);
    PostUnit(member.Session(), 3,
        Join({ Message(CollabKind::kViewer, "first"), Message(CollabKind::kMagnifier, "none") }));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.viewer.Texts(), std::vector<std::string> { "first" });
    EXPECT_TRUE(second.received.empty());
}

TEST(CollabSession, RoutingFollowsChannelsAddedAndRemovedAfterMessagesFlowed)
{
    CTestMember member;
    member.Controller()->SetPhase(4);
    member.Controller()->SetJoinState(4);
    CTestChannel second(member.Session(), CollabKind::kViewer);
    auto deliver = [&](BYTE kind, const std::string& text) {
        PostUnit(member.Session(), 3, Message(kind, text));
        CPrivateMessages::Pump();
    };
    constexpr BYTE kUnused = 40;
    deliver(CollabKind::kViewer, "one");
    deliver(kUnused, "dropped");

    CTestChannel late(member.Session(), kUnused);
    deliver(kUnused, "late");
    member.Session()->UnregisterChannel(&member.viewer);
    deliver(CollabKind::kViewer, "two");
    member.Session()->UnregisterChannel(&second);
    deliver(CollabKind::kViewer, "nobody");
    member.Session()->RegisterChannel(&member.viewer);
    deliver(CollabKind::kViewer, "three");

    EXPECT_EQ(member.viewer.Texts(), (std::vector<std::string> { "one", "three" }));
    EXPECT_EQ(second.Texts(), std::vector<std::string> { "two" });
    EXPECT_EQ(late.Texts(), std::vector<std::string> { "late" });
}

TEST(CollabSession, EndBatchWithoutABatchSendsNothing)
{
    CFakeCollabServer server;
    CTestMember a;
    ASSERT_TRUE(a.ConnectAndJoin(server));
    a.Session()->EndBatch(nullptr, false);
    a.Session()->BeginBatch();
    a.Session()->EndBatch(nullptr, false); // an empty batch
    a.Session()->EndBatch(nullptr, false);
    EXPECT_EQ(a.Session()->GetBatchDepth(), 0);
    a.viewer.SendText("marker");
    ASSERT_TRUE(WaitFor([&] { return !server.Received().empty(); }));
    Settle(50);
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].body.size(), 4 + 5 + 7u);
}

TEST(CollabSession, ARecordingReplaysInOrderAndANewReplayStopsTheOld)
{
    CTestMember member;
    CTestChannel magnifier(member.Session(), CollabKind::kMagnifier);
    // While recording every channel may send, connected or not, and batches do not open.
    member.Session()->StartRecording();
    member.Session()->BeginBatch();
    member.viewer.SendText("v1");
    magnifier.SendText("m1");
    member.viewer.SendText("restart");
    member.viewer.SendText("v2");
    member.Session()->EndBatch(nullptr, false);
    EXPECT_EQ(member.Session()->GetBatchDepth(), 0);
    CByteBuffer& record = member.Session()->GetRecordBuffer();
    const std::vector<BYTE> first(record.GetData(), record.GetData() + record.GetSize());
    member.Session()->StopRecording();
    EXPECT_EQ(record.GetSize(), 0u);

    const std::vector<BYTE> second = Join(
        { Message(CollabKind::kViewer, "other 1"), Message(CollabKind::kMagnifier, "other 2") });
    member.viewer.onReceive = [&](const CReceived& r) {
        if (r.text == "restart")
            member.Session()->StartReplay(second.data(), second.size());
    };
    member.Session()->StartReplay(first.data(), first.size());
    EXPECT_EQ(member.viewer.Texts(), (std::vector<std::string> { "v1", "restart", "other 1" }));
    EXPECT_EQ(magnifier.Texts(), (std::vector<std::string> { "m1", "other 2" }));
    for (const CReceived& r : member.viewer.received)
        EXPECT_EQ(r.sender, 0);
    EXPECT_FALSE(member.Session()->IsReplaying());
    EXPECT_EQ(member.Controller()->GetInteractionCount(), 0);
}

TEST(CollabSession, AReplayPausesWhileHeldAndStopsAtABrokenTail)
{
    CTestMember member;
    std::vector<BYTE> stream = Join({ Message(CollabKind::kViewer, "open study"),
        Message(CollabKind::kViewer, "after the study") });
    stream.insert(stream.end(), { CollabKind::kViewer, 50, 0, 0, 0, 'x' }); // cut short
    member.viewer.onReceive = [&](const CReceived& r) {
        if (r.text == "open study")
            member.Session()->HoldMessages();
    };
    member.Session()->StartReplay(stream.data(), stream.size());
    EXPECT_EQ(member.viewer.Texts(), std::vector<std::string> { "open study" });
    EXPECT_TRUE(member.Session()->IsReplaying());
    EXPECT_EQ(member.Controller()->GetInteractionCount(), 1);
    member.Session()->ReleaseHeldMessages();
    CPrivateMessages::Pump();
    EXPECT_EQ(
        member.viewer.Texts(), (std::vector<std::string> { "open study", "after the study" }));
    EXPECT_FALSE(member.Session()->IsReplaying());
    EXPECT_EQ(member.Controller()->GetInteractionCount(), 0);
}

TEST(CollabChannel, CanSendFollowsRecordingPhaseKindJoinStateControlAndSendAll)
{
    struct Case {
        bool recording;
        int phase;
        BYTE kind;
        int joinState;
        bool control;
        bool sendAll;
        bool expected;
    };
    const BYTE viewer = CollabKind::kViewer;
    const BYTE control = CollabKind::kControl;
    const Case cases[] = {
        { true, 0, viewer, 0, false, false, true },
        { false, 1, control, 4, true, true, false },
        { false, 2, control, 0, false, false, true },
        { false, 2, CollabKind::kController, 0, false, false, true },
        { false, 2, CollabKind::kServer, 0, false, false, true },
        { false, 4, viewer, 2, true, true, false },
        { false, 4, CollabKind::kCursor, 2, true, false, false },
        { false, 4, viewer, 3, true, false, true },
        { false, 4, viewer, 4, false, false, false },
        { false, 4, CollabKind::kCursor, 4, false, false, false },
        { false, 4, viewer, 4, false, true, true },
    };
    for (const Case& c : cases) {
        CTestMember member;
        CTestChannel channel(member.Session(), c.kind);
        if (c.recording)
            member.Session()->StartRecording();
        member.Controller()->SetPhase(c.phase);
        member.Controller()->SetJoinState(c.joinState);
        member.manager.GetControlChannel()->SetControl(c.control);
        member.Controller()->SetSendingAll(c.sendAll);
        EXPECT_EQ(channel.CanSend(), c.expected)
            << "recording " << c.recording << " phase " << c.phase << " kind " << int(c.kind)
            << " join " << c.joinState << " control " << c.control << " send-all " << c.sendAll;
    }
}

TEST(CollabChannel, AnEmptyTextSendsItsNulAndARefusedSendRecordsNothing)
{
    CTestMember member;
    member.Session()->StartRecording();
    member.viewer.SendText("");
    CByteBuffer& record = member.Session()->GetRecordBuffer();
    const std::vector<BYTE> expected { CollabKind::kViewer, 1, 0, 0, 0, 0 };
    ASSERT_EQ(record.GetSize(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record.GetData()));
    member.Session()->StopRecording();
    // Not connected: nothing goes anywhere, and SendTextIfConnected waits for the shared state.
    member.viewer.SendText("refused");
    member.viewer.SendTextIfConnected("refused too");
    EXPECT_EQ(record.GetSize(), 0u);
}
