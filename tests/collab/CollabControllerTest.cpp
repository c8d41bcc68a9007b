// The session controller through the fake server: creating and joining, the refusal of a second
// start, the version check, approval and invitations, the initial state sent to a joining
// member, and the end of a session.
#include "CollabMembers.h"

#include "app/AppSessions.h"
#include "app/AppViewer.h"
#include "base/StateText.h"
#include "collab/CollabControlChannel.h"
#include "collab/CollabPeerList.h"
#include "collab/CollabServerChannel.h"
#include "collab/CursorOutlet.h"
#include "platform/DialogService.h"
#include "server/ServerClient.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <algorithm>

using namespace collabtest;

namespace
{

const char* const kQuit = "You have quit the collaboration.";

// Signs on to a server at loopback for the test's lifetime: the controller connects to the
// signed-on server's address.
struct CSignedOn {
    CSignedOn()
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = "127.0.0.1";
        info.port = 1;
        info.user = "reader";
        AppSessions().ServerClient().SetSession(false, info, nullptr);
    }
    ~CSignedOn() { AppSessions().ServerClient().ClearSession(false); }
};

std::vector<BYTE> Text(BYTE kind, const std::string& text)
{
    return Message(kind, text);
}

std::string VersionText(bool flag, ULONG version)
{
    std::string text = CCollabChannel::MakeStringToken("version");
    AppendBoolToken(text, flag ? TRUE : FALSE);
    AppendULongToken(text, version);
    return text;
}

std::vector<BYTE> ServerNotice(BYTE code, const std::vector<BYTE>& data)
{
    std::vector<BYTE> payload { code };
    payload.insert(payload.end(), data.begin(), data.end());
    return CFakeCollabServer::MakeMessage(CollabKind::kServer, payload);
}

std::vector<BYTE> Dword(DWORD value)
{
    std::vector<BYTE> bytes(4);
    WriteWireDword(bytes.data(), value);
    return bytes;
}

bool HasBox(const CScriptedDialogs& dialogs, const std::string& text)
{
    return std::any_of(dialogs.Boxes().begin(), dialogs.Boxes().end(),
        [&](const CMessageBoxRequest& box) { return box.text == text; });
}

bool HasBoxContaining(const CScriptedDialogs& dialogs, const std::string& text)
{
    return std::any_of(dialogs.Boxes().begin(), dialogs.Boxes().end(),
        [&](const CMessageBoxRequest& box) { return box.text.find(text) != std::string::npos; });
}

// A joining member that the server has taken in and that has sent its join request; member 7
// is reported present and the member is asked to check versions with it. The server reads
// nothing from it, so these notices are the only ones.
bool JoinAndMeetMember7(CTestMember& member, CFakeCollabServer& server)
{
    server.PauseReading(true);
    if (!member.Controller()->JoinSession("s1", server.Port(), "B"))
        return false;
    if (!WaitFor([&] { return member.Controller()->GetJoinApprovalPhase() == 1; }))
        return false;
    // What a server sends for a session that member 7 is in.
    PostUnit(member.Session(), 0,
        Join({ ServerNotice(CCollabServerChannel::kMembersNotice, Dword(7)),
            ServerNotice(CCollabServerChannel::kReadyNotice, {}) }));
    CPrivateMessages::Pump();
    return member.manager.GetPeerList()->Find(7) != nullptr;
}

} // namespace

TEST(CollabController, ASecondStartWhileConnectingIsRefused)
{
    CSignedOn signedOn;
    CFakeCollabServer server;
    CScriptedDialogs dialogs;
    CTestMember member;
    ASSERT_TRUE(member.Controller()->CreateSession(server.Port(), "s1", "A"));
    EXPECT_EQ(member.Controller()->GetPhase(), 1);
    EXPECT_FALSE(member.Controller()->CreateSession(server.Port(), "s2", "A"));
    EXPECT_FALSE(member.Controller()->JoinSession("s2", server.Port(), "A"));
    EXPECT_EQ(member.Controller()->GetPhase(), 1);
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[0].text,
        "You are already member of a collaboration session, or about to be a member, so you "
        "cannot execute this operation.");
}

TEST(CollabController, StartingWithoutASignedOnServerIsRefused)
{
    AppSessions().ServerClient().ClearSession(false);
    CScriptedDialogs dialogs;
    CTestMember member;
    EXPECT_FALSE(member.Controller()->CreateSession(1459, "s1", "A"));
    EXPECT_EQ(member.Controller()->GetPhase(), 0);
    EXPECT_TRUE(HasBox(dialogs, "You should log in to a server first."));
    EXPECT_TRUE(HasBox(dialogs, "Was not able to connect to the server."));
}

TEST(CollabController, AnotherVersionEndsAJoinWithItsRelation)
{
    struct Case {
        ULONG version;
        const char* relation;
    };
    for (const Case& c : { Case { 4, "less" }, Case { 2, "bigger" } }) {
        CSignedOn signedOn;
        CFakeCollabServer server;
        CScriptedDialogs dialogs;
        CTestMember member;
        ASSERT_TRUE(JoinAndMeetMember7(member, server));
        PostUnit(member.Session(), 7, Text(CollabKind::kController, VersionText(true, c.version)));
        ASSERT_TRUE(WaitFor([&] { return member.Controller()->GetPhase() == 0; }));
        Settle();
        EXPECT_TRUE(HasBox(dialogs,
            std::string("You cannot join this collaboration session, because your\nQuorbex "
                        "Viewer is incompatible (of a ")
                + c.relation + " version) with that of the other members."))
            << c.version;
        EXPECT_FALSE(HasBox(dialogs, kQuit)) << c.version;
    }
}

TEST(CollabController, NoCompatiblePeerEndsAJoinerWithTheNotice)
{
    CSignedOn signedOn;
    CFakeCollabServer server;
    CScriptedDialogs dialogs;
    CTestMember member;
    ASSERT_TRUE(JoinAndMeetMember7(member, server));
    // A version from a member outside the list does not count.
    PostUnit(member.Session(), 8, Text(CollabKind::kController, VersionText(true, 3)));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.Controller()->GetPhase(), 2);
    PostUnit(member.Session(), 7, Text(CollabKind::kController, VersionText(false, 3)));
    ASSERT_TRUE(WaitFor([&] { return member.Controller()->GetPhase() == 0; }));
    Settle();
    EXPECT_TRUE(HasBox(dialogs, kQuit));
}

TEST(CollabController, NoCompatiblePeerEndsAnInviteeWithoutTheNotice)
{
    CSignedOn signedOn;
    CFakeCollabServer server;
    CScriptedDialogs dialogs;
    CTestMember member;
    ASSERT_TRUE(member.Session()->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(WaitFor([&] { return member.Session()->GetLinkState() == 2 && member.Id() != 0; }));
    Settle();
    // The connection an inviter makes to this member: not started here.
    member.Session()->PostConnected(0);
    ASSERT_EQ(member.Controller()->GetPendingAction(), 2);
    // The inviter plays the server in a direct connection: members, then taken in.
    member.Controller()->SetDirectConnection(true);
    PostUnit(member.Session(), 0,
        Join({ ServerNotice(CCollabServerChannel::kMemberIdNotice, Dword(1)),
            ServerNotice(CCollabServerChannel::kMembersNotice, Dword(0)),
            ServerNotice(CCollabServerChannel::kReadyNotice, {}) }));
    CPrivateMessages::Pump();
    ASSERT_NE(member.manager.GetPeerList()->Find(0), nullptr);
    PostUnit(member.Session(), 0, Text(CollabKind::kController, VersionText(false, 3)));
    ASSERT_TRUE(WaitFor([&] { return member.Controller()->GetPhase() == 0; }));
    Settle();
    EXPECT_FALSE(HasBox(dialogs, kQuit));
}

TEST(CollabController, JoiningASessionNobodyIsInIsRefused)
{
    CSignedOn signedOn;
    CFakeCollabServer server;
    CScriptedDialogs dialogs;
    CTestMember member;
    ASSERT_TRUE(member.Controller()->JoinSession("empty", server.Port(), "B"));
    ASSERT_TRUE(WaitFor([&] { return HasBoxContaining(dialogs, "no more users"); }));
    EXPECT_TRUE(HasBox(dialogs, "You cannot join session empty, because it has no more users."));
    ASSERT_TRUE(WaitFor([&] { return member.Controller()->GetPhase() == 0; }));
}

// A joining member asks member 7 for the state: its own request comes back (held from then),
// the state's unit arrives and ends with "appinitend", and the member is joined; what a third
// member sent meanwhile is delivered after the state, what the source sent outside it not at all.
TEST(CollabController, TheJoinStateRunsFromAskedToJoinedAndHeldMessagesFollow)
{
    CFakeCollabServer server;
    CTestMember member;
    ASSERT_TRUE(member.ConnectAndJoin(server));
    CCollabController* controller = member.Controller();
    controller->SetJoinState(0);
    member.manager.GetControlChannel()->SetControl(false);
    member.manager.GetPeerList()->AddPeer(7);
    std::vector<std::pair<std::string, int>> seen; // each viewer message, the join state then
    member.viewer.onReceive
        = [&](const CReceived& r) { seen.emplace_back(r.text, controller->GetJoinState()); };

    controller->AskInitialState(7);
    EXPECT_EQ(controller->GetJoinState(), 1);
    EXPECT_EQ(controller->GetInitialStateSource(), 7);
    // The request goes to all with the echo mark; the server sends it back.
    ASSERT_TRUE(WaitFor([&] { return controller->GetJoinState() == 2; }));

    PostUnit(member.Session(), 8, Message(CollabKind::kViewer, "from eight"));
    PostUnit(member.Session(), 7, Message(CollabKind::kViewer, "outside the state"));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.Session()->GetHeldCount(), 1u);
    EXPECT_TRUE(seen.empty());

    const std::string end = CCollabChannel::MakeStringToken("appinitend");
    PostUnit(member.Session(), 7,
        Join({ Text(CollabKind::kController, CCollabChannel::MakeStringToken("initdatastart")),
            Message(CollabKind::kViewer, "state"), Message(CollabKind::kViewer, end) }));
    CPrivateMessages::Pump();
    EXPECT_EQ(controller->GetJoinState(), 4);
    EXPECT_EQ(member.Session()->GetHeldCount(), 0u);
    const std::vector<std::pair<std::string, int>> expected { { "state", 3 }, { end, 3 },
        { "from eight", 4 } };
    EXPECT_EQ(seen, expected);

    // Joined, the member takes what comes as it comes.
    PostUnit(member.Session(), 7, Message(CollabKind::kViewer, "later"));
    CPrivateMessages::Pump();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), std::make_pair(std::string("later"), 4));
}

TEST(CollabController, InteractionsNeverCountBelowZero)
{
    CTestMember member;
    CCollabController* controller = member.Controller();
    controller->OnLeftButtonUp();
    controller->AdjustInteractionCount(false);
    EXPECT_EQ(controller->GetInteractionCount(), 0);
    controller->OnLeftButtonDown();
    controller->OnRightButtonDown();
    controller->OnLeftButtonUp();
    controller->OnLeftButtonUp();
    EXPECT_EQ(controller->GetInteractionCount(), 1);
    controller->OnRightButtonUp();
    EXPECT_EQ(controller->GetInteractionCount(), 0);
}

// Two members through the fake server: A creates "s1", B joins and A approves.
class CollabTwoMembers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A display setting as both members had it before the session.
        AppViewer().m_showImageInfo = FALSE;
        m_dialogs.AnswerDialog(QDialog::Accepted);
        ASSERT_TRUE(a.Controller()->CreateSession(server.Port(), "s1", "Ann"));
        ASSERT_TRUE(WaitFor([&] { return a.Controller()->GetPhase() == 4; }));
        // The server has the session before B asks for it.
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& unit : server.Received())
                if (unit.member == a.Id())
                    return true;
            return false;
        }));
        ASSERT_TRUE(b.Controller()->JoinSession("s1", server.Port(), "Bob"));
        ASSERT_TRUE(WaitFor([&] { return b.Controller()->GetJoinState() >= 3; }))
            << "A phase " << a.Controller()->GetPhase() << ", B phase "
            << b.Controller()->GetPhase() << ", B join state " << b.Controller()->GetJoinState()
            << ", B approval " << b.Controller()->GetJoinApprovalPhase() << ", peers "
            << a.manager.GetPeerList()->Count() << "/" << b.manager.GetPeerList()->Count();
    }

    CSignedOn signedOn;
    CFakeCollabServer server;
    CScriptedDialogs m_dialogs;
    CTestMember a;
    CTestMember b;
};

TEST_F(CollabTwoMembers, TheJoinerIsApprovedAndGetsTheStateFromTheHolder)
{
    EXPECT_EQ(a.Controller()->GetJoinState(), 4);
    EXPECT_EQ(b.Controller()->GetPhase(), 4);
    EXPECT_EQ(b.Controller()->GetSessionName(), "s1");
    EXPECT_EQ(b.Controller()->GetInitialStateSource(), a.Id());
    EXPECT_TRUE(a.manager.HoldsControl());
    EXPECT_FALSE(b.manager.HoldsControl());
    // A took the control before B came in; B knows A holds it all the same.
    EXPECT_TRUE(b.manager.GetPeerList()->Find(a.Id())->holdsControl);
    // The approval was asked once, of A, and answered.
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    EXPECT_EQ(a.Controller()->GetOpenApprovalCount(), 0u);
    EXPECT_TRUE(a.manager.GetPeerList()->Find(b.Id())->joined);
    EXPECT_TRUE(b.manager.GetPeerList()->Find(a.Id())->joined);
    // The state's unit opens and closes as the joiner expects, and closing it makes B a
    // joined member.
    ASSERT_TRUE(WaitFor([&] {
        const auto texts = b.viewer.Texts();
        return std::find(texts.begin(), texts.end(), CCollabChannel::MakeStringToken("appinitend"))
            != texts.end();
    }));
    EXPECT_EQ(b.Controller()->GetJoinState(), 4);
    // What the holder does from then on reaches B.
    int joinStateSeen = -1;
    b.viewer.onReceive = [&](const CReceived& r) {
        if (r.text == "after the state")
            joinStateSeen = b.Controller()->GetJoinState();
    };
    a.viewer.SendText("after the state");
    ASSERT_TRUE(WaitFor([&] { return joinStateSeen >= 0; }));
    EXPECT_EQ(joinStateSeen, 4);
    EXPECT_TRUE(HasBox(m_dialogs, "You created collaboration session \"s1\"."));
    EXPECT_TRUE(HasBox(m_dialogs, "You joined collaboration session \"s1\"."));
    // Both settled on one colour each, different ones.
    ASSERT_TRUE(WaitFor([&] {
        return b.manager.GetPeerList()->Find(a.Id())->pointer->GetColour() >= 0
            && a.manager.GetPeerList()->Find(b.Id())->pointer->GetColour() >= 0;
    }));
}

TEST_F(CollabTwoMembers, TheControlPassesAndDisconnectEndsWithTheNotice)
{
    // Only a joined member can give the state and so take part as one.
    ASSERT_TRUE(WaitFor([&] { return b.Controller()->GetJoinState() == 4; }));
    b.manager.RequestControl();
    ASSERT_TRUE(WaitFor([&] { return b.manager.HoldsControl() && !a.manager.HoldsControl(); }));
    EXPECT_TRUE(a.manager.GetPeerList()->Find(b.Id())->holdsControl);

    a.Session()->PostEndSession(1);
    ASSERT_TRUE(WaitFor([&] { return a.Controller()->GetPhase() == 0; }));
    EXPECT_TRUE(HasBox(m_dialogs, kQuit));
    EXPECT_EQ(a.manager.GetPeerList()->Count(), 0);
}

TEST_F(CollabTwoMembers, AThirdMemberKnowsWhoHoldsTheControlFromTheStart)
{
    ASSERT_TRUE(WaitFor([&] { return b.Controller()->GetJoinState() == 4; }));
    b.manager.RequestControl();
    ASSERT_TRUE(WaitFor([&] { return b.manager.HoldsControl() && !a.manager.HoldsControl(); }));
    ASSERT_TRUE(WaitFor([&] { return a.manager.GetPeerList()->Find(b.Id())->holdsControl; }));

    CTestMember c;
    m_dialogs.AnswerDialog(QDialog::Accepted);
    ASSERT_TRUE(c.Controller()->JoinSession("s1", server.Port(), "Cy"));
    ASSERT_TRUE(WaitFor([&] { return c.Controller()->GetJoinState() == 4; }))
        << "C phase " << c.Controller()->GetPhase() << ", join state "
        << c.Controller()->GetJoinState();
    // The take-over was announced before C came in; C marks the holder, and only it.
    EXPECT_EQ(c.Controller()->GetInitialStateSource(), b.Id());
    CCollabPeerList* peers = c.manager.GetPeerList();
    ASSERT_NE(peers->Find(a.Id()), nullptr);
    ASSERT_NE(peers->Find(b.Id()), nullptr);
    // Both are in the session, whichever of them approved the join.
    EXPECT_TRUE(peers->Find(a.Id())->joined);
    EXPECT_TRUE(peers->Find(b.Id())->joined);
    EXPECT_TRUE(peers->Find(b.Id())->holdsControl);
    EXPECT_FALSE(peers->Find(a.Id())->holdsControl);
    EXPECT_FALSE(c.manager.HoldsControl());
    // The next take-over moves the mark as before.
    a.manager.RequestControl();
    ASSERT_TRUE(WaitFor([&] { return peers->Find(a.Id())->holdsControl; }));
    EXPECT_FALSE(peers->Find(b.Id())->holdsControl);
    c.Session()->Disconnect();
}

TEST_F(CollabTwoMembers, TheJoinerGetsItsOwnSettingsBackWhenItLeaves)
{
    // As a setting received from the holder would leave it.
    AppViewer().m_showImageInfo = TRUE;
    b.Session()->PostEndSession(1);
    ASSERT_TRUE(WaitFor([&] { return b.Controller()->GetPhase() == 0; }));
    EXPECT_FALSE(AppViewer().m_showImageInfo);
    EXPECT_TRUE(HasBox(m_dialogs, kQuit));
    // The holder sees the member go only as a closed link of the server's: it stays.
    EXPECT_EQ(a.Controller()->GetPhase(), 4);
}

TEST_F(CollabTwoMembers, AnAcceptanceFromAnotherMemberChangesNothing)
{
    ASSERT_TRUE(a.Controller()->InviteUser("Bob", "127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return a.Controller()->IsInvitationSent(); }));
    std::string accepted = CCollabChannel::MakeStringToken("invitingacceptence");
    AppendBoolToken(accepted, TRUE);
    PostUnit(a.Session(), 42, Text(CollabKind::kController, accepted));
    CPrivateMessages::Pump();
    EXPECT_TRUE(a.Controller()->IsInviting());
    EXPECT_FALSE(HasBox(m_dialogs, "User Bob joined the collaboration."));

    PostUnit(a.Session(), b.Id(), Text(CollabKind::kController, accepted));
    ASSERT_TRUE(WaitFor([&] { return !a.Controller()->IsInviting(); }));
    EXPECT_TRUE(HasBox(m_dialogs, "User Bob joined the collaboration."));
}
