// Floor control, the peer list and the server channel's notices: who may take the control, how
// many monitors a session uses, how a member without a poll answers, and which senders the
// server's notices are taken from.
#include "CollabMembers.h"

#include "collab/CollabPeerList.h"
#include "collab/CollabServerChannel.h"
#include "collab/CursorOutlet.h"
#include "platform/DialogService.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

// A floor-control message: poll id, question flag, from-poll flag, sequence, data.
std::vector<BYTE> ControlMessage(
    BYTE poll, bool question, bool fromPoll, DWORD sequence, const std::vector<BYTE>& data)
{
    // The seven bytes before the data are poll id, question flag, from-poll flag and four zeros
    // that keep room for the sequence, so the data starts at offset 7 of the payload.
    std::vector<BYTE> payload { poll, BYTE(question ? 'y' : 'n'), BYTE(fromPoll ? 'y' : 'n'), 0, 0,
        0, 0 };
    WriteWireDword(payload.data() + 3, sequence);
    payload.insert(payload.end(), data.begin(), data.end());
    return CFakeCollabServer::MakeMessage(CollabKind::kControl, payload);
}

// Gives the value in wire order, lowest byte first: 9 becomes 9, 0, 0, 0.
std::vector<BYTE> Dword(DWORD value)
{
    std::vector<BYTE> bytes(4);
    WriteWireDword(bytes.data(), value);
    return bytes;
}

// Unlike a control message, a notice has a single code byte before its data, with no flags or
// sequence.
std::vector<BYTE> ServerNotice(BYTE code, const std::vector<BYTE>& data)
{
    std::vector<BYTE> payload { code };
    payload.insert(payload.end(), data.begin(), data.end());
    return CFakeCollabServer::MakeMessage(CollabKind::kServer, payload);
}

// The kind-6 payloads a member sent through the server, with the member each was relayed to
// (-1 for all).
struct CSentControl {
    // Held without the message header, so [1] is the question flag, [2] the from-poll flag and [7]
    // the first data byte.
    std::vector<BYTE> payload;
    int target = -1;
};

// Walks every unit the server received from the member and keeps the control messages in sending
// order. A relay prefix at the front of a unit sets the target for all the messages in that unit.
std::vector<CSentControl> ControlSentBy(const CFakeCollabServer& server, int member)
{
    std::vector<CSentControl> sent;
    for (const CFakeCollabServer::CUnit& unit : server.Received()) {
        if (unit.member != member)
            continue;
        // The messages start after the four bytes that open a unit body. The body must hold at
        // least those four, because the unsigned subtraction below would wrap otherwise.
        const BYTE* messages = unit.body.data() + 4;
        std::size_t total = unit.body.size() - 4;
        int target = -1;
        // A relay prefix is 18 bytes: the five-byte header, the code at 5, the target member at 6
        // and eight more that are passed over. Without the prefix the target stays -1.
        if (total >= 18 && messages[0] == CollabKind::kServer && messages[5] == kRelayToMember) {
            target = static_cast<int>(ReadWireDword(messages + 6));
            messages += 18;
            total -= 18;
        }
        // The difference is unsigned, so it relies on the position never passing the total; the
        // length check below keeps it so.
        for (std::size_t at = 0; total - at >= kMessageHeader;) {
            const DWORD length = ReadWireDword(messages + at + 1);
            // Comparing with what is left, rather than adding the length to the position, cannot
            // overflow. A message cut short ends the walk of this unit, and those before it are
            // kept.
            if (length > total - at - kMessageHeader)
                break;
            if (messages[at] == CollabKind::kControl)
                sent.push_back(
                    { std::vector<BYTE>(messages + at + 5, messages + at + 5 + length), target });
            at += kMessageHeader + length;
        }
    }
    return sent;
}

// A member in session (phase 4, joined) with no connection: what it sends goes nowhere, what
// it receives comes as units from the socket would.
struct CSessionMember : CTestMember {
    CSessionMember()
    {
        // The member itself is 1, which is why the peers in these tests are numbered from 2.
        Controller()->SetMemberId(1);
        Controller()->SetPhase(4);
        Controller()->SetJoinState(4);
    }

    // Sets the flags directly, since no join goes over a connection here. The polls then wait for
    // an answer from this peer.
    CCollabPeer* AddJoinedPeer(int id)
    {
        CCollabPeer* peer = manager.GetPeerList()->AddPeer(id);
        peer->joined = true;
        peer->counted = true;
        return peer;
    }
};

} // namespace

TEST(CollabFloorControl, AMemberAloneTakesTheControlWithoutAQuestion)
{
    CFakeCollabServer server;
    CTestMember member;
    ASSERT_TRUE(member.ConnectAndJoin(server));
    // ConnectAndJoin leaves the member holding the control. It is dropped here so that holding it
    // below can only come from the request.
    member.manager.GetControlChannel()->SetControl(false);

    member.manager.RequestControl();
    EXPECT_TRUE(member.manager.HoldsControl());
    ASSERT_TRUE(WaitFor([&] { return !ControlSentBy(server, member.Id()).empty(); }));
    // The wait ends at the first message. Running the loop a little longer lets a second one, such
    // as a question, arrive and fail the count.
    Settle();
    const std::vector<CSentControl> sent = ControlSentBy(server, member.Id());
    ASSERT_EQ(sent.size(), 1u);
    // The one message is the announcement (an answer carrying 4), never a question.
    EXPECT_EQ(sent[0].payload[1], 'n');
    EXPECT_EQ(sent[0].payload[7], 4);
}

TEST(CollabFloorControl, WithJoinedPeersTheControlWaitsForEveryAnswer)
{
    CSessionMember member;
    member.AddJoinedPeer(2);
    member.AddJoinedPeer(3);
    member.manager.RequestControl();
    EXPECT_FALSE(member.manager.HoldsControl());

    // Peer 2 answers the running request, whose sequence is 0. Peer 3 is still silent, so the
    // control must not be taken yet.
    PostUnit(member.Session(), 2,
        ControlMessage(CCollabControlChannel::kControlPoll, false, true, 0, { 0 }));
    CPrivateMessages::Pump();
    EXPECT_FALSE(member.manager.HoldsControl());
    // An answer to another run counts for nothing.
    PostUnit(member.Session(), 3,
        ControlMessage(CCollabControlChannel::kControlPoll, false, true, 5, { 0 }));
    CPrivateMessages::Pump();
    EXPECT_FALSE(member.manager.HoldsControl());
    // The same peer now answers with the right sequence. Its earlier answer with sequence 5
    // neither completed the request nor used up its turn.
    PostUnit(member.Session(), 3,
        ControlMessage(CCollabControlChannel::kControlPoll, false, true, 0, { 0 }));
    CPrivateMessages::Pump();
    EXPECT_TRUE(member.manager.HoldsControl());

    // Another member announcing it takes the control from here and marks it as the holder.
    PostUnit(member.Session(), 3,
        ControlMessage(CCollabControlChannel::kControlPoll, false, true, 0, { 4 }));
    CPrivateMessages::Pump();
    EXPECT_FALSE(member.manager.HoldsControl());
    EXPECT_TRUE(member.manager.GetPeerList()->Find(3)->holdsControl);
    EXPECT_FALSE(member.manager.GetPeerList()->Find(2)->holdsControl);
}

TEST(CollabFloorControl, TakingTheControlWhileHoldingMessagesEndsTheRequest)
{
    CSessionMember member;
    // The member has no peers, so no missing answer can explain the refusal: holding messages
    // alone must keep it from the control.
    member.Session()->HoldMessages();
    member.manager.RequestControl();
    EXPECT_FALSE(member.manager.HoldsControl());
}

TEST(CollabFloorControl, AJoinerTakesTheHolderFromTheInitialStateAnswers)
{
    struct Sent {
        int sender;
        std::vector<BYTE> message;
    };
    // Initial-state answers: able (1) or able and holding the control (2), and a rank.
    const auto answer = [](BYTE state, DWORD sequence, bool fromPoll = true) {
        // The data is a zero byte, the state, then the rank as four bytes. The holder's answer
        // carries rank 2, the others rank 1.
        std::vector<BYTE> data { 0, state };
        const std::vector<BYTE> rank = Dword(state == 2 ? 2 : 1);
        data.insert(data.end(), rank.begin(), rank.end());
        return ControlMessage(
            CCollabControlChannel::kInitialStatePoll, false, fromPoll, sequence, data);
    };
    const std::vector<BYTE> notice
        = ControlMessage(CCollabControlChannel::kControlPoll, false, true, 0, { 4 });
    struct Case {
        const char* name;
        std::vector<Sent> sent;
        int holder; // 0: none marked
    };
    // A take-over notice from member 2 outweighs member 3's answer that it holds the control,
    // whichever comes first. An answer with sequence 7, or one not flagged as from the poll, marks
    // nobody.
    const Case cases[] = {
        { "the holder's answer", { { 2, answer(1, 0) }, { 3, answer(2, 0) } }, 3 },
        { "a take-over announced before",
            { { 2, notice }, { 3, answer(2, 0) }, { 2, answer(1, 0) } }, 2 },
        { "a take-over announced after",
            { { 3, answer(2, 0) }, { 2, notice }, { 2, answer(1, 0) } }, 2 },
        { "an answer to another run", { { 3, answer(2, 7) } }, 0 },
        { "a member without the poll", { { 3, answer(2, 0, false) } }, 0 },
    };
    for (const Case& c : cases) {
        CSessionMember member;
        // The constructor set the joined state. It is taken back before the poll starts, so that
        // the member is still joining when the answers arrive.
        member.Controller()->SetJoinState(0);
        member.AddJoinedPeer(2);
        member.AddJoinedPeer(3);
        member.manager.GetControlChannel()->StartInitialStatePoll(5);
        for (const Sent& sent : c.sent)
            PostUnit(member.Session(), sent.sender, sent.message);
        // All messages are queued first and handled in one go, in the order posted, which is the
        // order the case lists.
        CPrivateMessages::Pump();
        // A holder of 0 matches neither id, so both peers are then expected to be unmarked.
        for (int id : { 2, 3 })
            EXPECT_EQ(member.manager.GetPeerList()->Find(id)->holdsControl, id == c.holder)
                << c.name << ", member " << id;
        EXPECT_FALSE(member.manager.HoldsControl()) << c.name;
    }
}

TEST(CollabFloorControl, TheMonitorPollTakesTheSmallestCountAnsweredYes)
{
    struct Answer {
        bool fromPoll;
        DWORD count;
    };
    struct Case {
        const char* name;
        std::vector<Answer> answers; // from peers 2, 3, ...
        int expected; // 0: still waiting
    };
    // The count here is 4 and takes part in the minimum. Answers 2 and 3 give 2; 0 and 3 give 3,
    // as the 0 is ignored; an unflagged 1 and a 5 give 4, as the 1 is ignored and 5 is above the
    // local count.
    const Case cases[] = {
        { "two and three", { { true, 2 }, { true, 3 } }, 2 },
        { "a count below one is no answer", { { true, 0 }, { true, 3 } }, 3 },
        { "a member without the poll", { { false, 1 }, { true, 5 } }, 4 },
        { "more than here", { { true, 6 } }, 4 },
        { "one still to answer", { { true, 2 } }, 0 },
    };
    for (const Case& c : cases) {
        CSessionMember member;
        member.manager.GetControlChannel()->SetLocalMonitorCount(4);
        // There is one peer for each answer, but at least two when the poll should still be
        // waiting. The last case thus has one answer from two peers, and the count stays 0.
        const std::size_t peers = std::max<std::size_t>(c.answers.size(), c.expected ? 0 : 2);
        for (std::size_t i = 0; i < peers; ++i)
            member.AddJoinedPeer(static_cast<int>(i) + 2);
        member.manager.GetControlChannel()->StartMonitorPoll();
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // A zero byte comes before the count, so the count sits at offset 8 of the payload.
            std::vector<BYTE> data { 0 };
            const std::vector<BYTE> count = Dword(c.answers[i].count);
            data.insert(data.end(), count.begin(), count.end());
            PostUnit(member.Session(), static_cast<int>(i) + 2,
                ControlMessage(
                    CCollabControlChannel::kMonitorPoll, false, c.answers[i].fromPoll, 0, data));
        }
        CPrivateMessages::Pump();
        EXPECT_EQ(member.manager.GetControlChannel()->GetSessionMonitorCount(), c.expected)
            << c.name;
    }
}

TEST(CollabFloorControl, AQuestionForAnUnknownPollIsAnsweredNoToTheAskerOnly)
{
    CFakeCollabServer server;
    CTestMember asker;
    CTestMember other;
    ASSERT_TRUE(asker.ConnectAndJoin(server));
    ASSERT_TRUE(other.ConnectAndJoin(server));

    // A question of poll 99 with sequence 0x01020304, and one too short to be a poll message.
    const std::vector<BYTE> question = ControlMessage(99, true, true, 0x01020304, { 7 });
    // Five bytes end before the sequence is complete. It is flagged as a question so that a reply
    // to it would show up as a second message below.
    const std::vector<BYTE> shortOne = CFakeCollabServer::MakeMessage(
        CollabKind::kControl, std::vector<BYTE> { 98, 'y', 'y', 0, 0 });
    server.SendRaw(
        other.Id(), CFakeCollabServer::MakeUnit(asker.Id(), Join({ question, shortOne })));
    ASSERT_TRUE(WaitFor([&] { return !ControlSentBy(server, other.Id()).empty(); }));
    Settle();
    const std::vector<CSentControl> sent = ControlSentBy(server, other.Id());
    ASSERT_EQ(sent.size(), 1u);
    // A target of -1 would mean the answer went to everyone.
    EXPECT_EQ(sent[0].target, asker.Id());
    // The answer repeats the poll id and the sequence, sets both flags to no and carries no data.
    // The sequence 0x01020304 appears lowest byte first.
    EXPECT_EQ(sent[0].payload, (std::vector<BYTE> { 99, 'n', 'n', 4, 3, 2, 1 }));
}

TEST(CollabFloorControl, TheLeastUsedColourWinsTheLowestFirst)
{
    struct Case {
        int own;
        std::vector<int> peers;
        int expected;
    };
    // The member's own colour counts as used, and -1 means it has none. In the last case 0 and 1
    // are used twice and 2 to 7 once each, so the lowest of the least used is 2. With 0 to 7 used
    // once each, the choice starts again at 0.
    const Case cases[] = {
        { -1, {}, 0 },
        { 0, {}, 1 },
        { 0, { 1, 2 }, 3 },
        { -1, { 0, 1, 2, 3, 4, 5, 6, 7 }, 0 },
        { 7, { 0, 1, 2, 3, 4, 5, 6, 0, 1 }, 2 },
    };
    for (const Case& c : cases) {
        CSessionMember member;
        CCursorOutlet* outlet = member.manager.GetCursorOutlet();
        outlet->SetOwnColour(c.own);
        int id = 2;
        for (int colour : c.peers)
            member.AddJoinedPeer(id++)->pointer->SetColour(colour);
        EXPECT_EQ(outlet->ChooseColour(), c.expected) << c.own << " with " << c.peers.size();
    }
}

TEST(CollabFloorControl, TheColourPollAnnouncesAColourOthersDoNotUse)
{
    CSessionMember member;
    member.AddJoinedPeer(2);
    member.manager.GetControlChannel()->StartColourPoll();
    // The peer has not answered yet, so no colour may be chosen.
    EXPECT_EQ(member.manager.GetCursorOutlet()->GetOwnColour(), -1);
    const std::string green = "green";
    // The answer's data is a zero byte and then the colour's name with its closing NUL.
    std::vector<BYTE> data { 0 };
    data.insert(data.end(), green.begin(), green.end());
    data.push_back(0);
    PostUnit(member.Session(), 2,
        ControlMessage(CCollabControlChannel::kColourPoll, false, true, 0, data));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.manager.GetPeerList()->Find(2)->pointer->GetColour(), 0);
    // The name green stands for colour 0, so the lowest colour not in use is 1.
    EXPECT_EQ(member.manager.GetCursorOutlet()->GetOwnColour(), 1);
}

TEST(CollabServerNotices, CountOnlyFromTheServer)
{
    struct Case {
        const char* name;
        int sender;
        bool direct;
        bool counts;
    };
    const Case cases[] = {
        { "the server", 0, false, true },
        { "a peer", 5, false, false },
        { "the creator of a direct connection", 0, true, true },
    };
    for (const Case& c : cases) {
        CTestMember member;
        member.Controller()->SetDirectConnection(c.direct);
        // A known id to start from: a refused notice must leave 3 in place, while an accepted one
        // changes it to 9.
        member.Controller()->SetMemberId(3);
        const std::string name = "other";
        std::vector<BYTE> text(name.begin(), name.end());
        text.push_back(0);
        // All four notices travel in one unit and so share its sender, which decides whether they
        // count.
        PostUnit(member.Session(), c.sender,
            Join({ ServerNotice(CCollabServerChannel::kMemberIdNotice, Dword(9)),
                ServerNotice(CCollabServerChannel::kMembersNotice, Join({ Dword(4), Dword(6) })),
                ServerNotice(CCollabServerChannel::kSessionNameNotice, text),
                ServerNotice(CCollabServerChannel::kMemberAdded, Dword(8)) }));
        CPrivateMessages::Pump();
        CCollabPeerList* peers = member.manager.GetPeerList();
        EXPECT_EQ(member.Id(), c.counts ? 9 : 3) << c.name;
        // The three peers are 4 and 6 from the members notice and 8 from the added notice.
        EXPECT_EQ(peers->Count(), c.counts ? 3 : 0) << c.name;
        EXPECT_EQ(member.Controller()->GetSessionName(), c.counts ? name : "") << c.name;
        // A refused unit leaves the list empty, so there is no peer to look up. Members from the
        // members notice are marked as listed, the one added afterwards is not.
        if (c.counts) {
            EXPECT_TRUE(peers->Find(4)->listed);
            EXPECT_TRUE(peers->Find(6)->listed);
            EXPECT_FALSE(peers->Find(8)->listed);
        }
    }
}
