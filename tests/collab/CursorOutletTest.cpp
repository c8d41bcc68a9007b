// Members' pointers: the sample ring, the playback of a second's samples over ten steps, and
// the "send" messages a member receives.
#include "CollabMembers.h"

#include "base/StateText.h"
#include "collab/CollabPeerList.h"
#include "collab/CursorOutlet.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

std::vector<std::string> Samples(int count)
{
    std::vector<std::string> samples;
    for (int i = 1; i <= count; ++i)
        samples.push_back("v0 1 " + std::to_string(i) + " 0");
    return samples;
}

// The samples a pointer shows, one per step, until it idles.
std::vector<std::string> Play(CRemotePointer& pointer)
{
    std::vector<std::string> shown { pointer.GetLastShown() };
    for (int i = 0; i < 12; ++i) {
        const int step = pointer.GetStep();
        pointer.Step();
        if (pointer.GetStep() != step)
            shown.push_back(pointer.GetLastShown());
    }
    return shown;
}

} // namespace

TEST(CollabSampleRing, KeepsTheLastThirtyOldestFirst)
{
    CSampleRing ring;
    EXPECT_EQ(ring.Pop(), "");
    for (int i = 1; i <= 32; ++i)
        ring.Push(std::to_string(i));
    EXPECT_EQ(ring.Count(), 30);
    EXPECT_EQ(ring.Pop(), "3");
    EXPECT_EQ(ring.Pop(), "4");
    EXPECT_EQ(ring.Count(), 28);
}

TEST(CollabRemotePointer, PlaysASecondOfSamplesOverTenSteps)
{
    struct Case {
        const char* name;
        int count;
        bool timerRunning;
        int firstStep; // the step at which the first shown sample shows
        std::vector<int> shown; // sample numbers, in order
    };
    const Case cases[] = {
        { "four samples", 4, true, 6, { 1, 2, 3, 4 } },
        { "one sample", 1, true, 9, { 1 } },
        { "thirty-one samples keep the last thirty", 31, true, 0,
            { 2, 5, 8, 11, 14, 17, 19, 22, 25, 31 } },
        { "without the step timer the last shows at once", 5, false, 9, { 5 } },
    };
    for (const Case& c : cases) {
        CRemotePointer pointer(nullptr, nullptr);
        pointer.Receive(Samples(c.count), c.timerRunning);
        EXPECT_EQ(pointer.GetStep(), c.firstStep + 1) << c.name;
        std::vector<int> shown;
        for (const std::string& sample : Play(pointer)) {
            int page = 0, cell = 0, number = 0;
            ASSERT_EQ(std::sscanf(sample.c_str(), "v%d %d %d", &page, &cell, &number), 3);
            shown.push_back(number);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(pointer.WaitingCount(), 0) << c.name;
    }
}

TEST(CollabRemotePointer, AHideSampleHidesThePointer)
{
    CRemotePointer pointer(nullptr, nullptr);
    // No page is displayed here: a place that does not exist changes nothing.
    pointer.Receive({ "v2 1 0.5 0.5" }, false);
    EXPECT_FALSE(pointer.IsVisible());
    EXPECT_FALSE(pointer.IsChanged());
    pointer.Receive({ "h" }, false);
    EXPECT_FALSE(pointer.IsVisible());
    EXPECT_TRUE(pointer.IsChanged());
    // A sample of no known form changes nothing.
    pointer.SetChanged(false);
    pointer.Receive({ "x12" }, false);
    EXPECT_FALSE(pointer.IsChanged());
}

TEST(CollabCursorOutlet, ASendMessageMovesThePointerOfItsSender)
{
    CTestMember member;
    member.Controller()->SetPhase(4);
    member.Controller()->SetJoinState(4);
    CCollabPeer* peer = member.manager.GetPeerList()->AddPeer(2);
    std::string text = CCollabChannel::MakeStringToken("send");
    AppendStringToken(text, "v1 3 0.250000 0.500000");
    AppendStringToken(text, "h");
    PostUnit(member.Session(), 2, Message(CollabKind::kCursor, text));
    // From a member without a record: nothing.
    PostUnit(member.Session(), 9, Message(CollabKind::kCursor, text));
    CPrivateMessages::Pump();
    EXPECT_EQ(member.manager.GetCursorOutlet()->GetReceivedCount(), 2);
    // No step timer: the last sample shows at once.
    EXPECT_EQ(peer->pointer->GetLastShown(), "h");
    EXPECT_FALSE(peer->pointer->IsVisible());
}

TEST(CollabCursorOutlet, NoCursorPositionSendsNoPointer)
{
    CFakeCollabServer server;
    CTestMember member;
    ASSERT_TRUE(member.ConnectAndJoin(server));
    CCursorOutlet* outlet = member.manager.GetCursorOutlet();
    EXPECT_TRUE(outlet->IsRunning());
    outlet->OnPanelMouseMove(0, 1, 100, 150, 400, 300);
    outlet->PointerSend();
    Settle();
    for (const auto& unit : server.Received())
        for (std::size_t at = 4; at + kMessageHeader <= unit.body.size();
             at += kMessageHeader + ReadWireDword(unit.body.data() + at + 1))
            EXPECT_NE(unit.body[at], CollabKind::kCursor);
    EXPECT_EQ(outlet->GetWaitingSamples(), 0);
}
