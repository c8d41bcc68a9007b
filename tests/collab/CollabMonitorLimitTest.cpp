// The monitors a session may use: the monitor poll's count limits the frames this member keeps
// and opens while in session, and taking the machine's count again lets a frame open.
#include "CollabMembers.h"

#include "app/AppMainFrames.h"
#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"
#include "collab/CollabAppChannel.h"
#include "collab/CollabPeerList.h"

#include <gtest/gtest.h>

using namespace collabtest;

namespace
{

// An answer to this member's monitor poll: the count the peer can show.
std::vector<BYTE> MonitorAnswer(DWORD count)
{
    std::vector<BYTE> payload { CCollabControlChannel::kMonitorPoll, 'n', 'y', 0, 0, 0, 0, 0 };
    payload.resize(payload.size() + 4);
    WriteWireDword(payload.data() + 8, count);
    return CFakeCollabServer::MakeMessage(CollabKind::kControl, payload);
}

class CollabMonitorLimit : public ::testing::Test
{
protected:
    // Two monitors side by side, each with its main frame.
    void SetUp() override
    {
        AppMonitors().m_usedMonitors.clear();
        AppMonitors().m_debugMonitors = 0;
        AppMonitors().m_splitColumns = 1;
        AppMonitors().m_splitRows = 1;
        AppMonitors().m_multiMonitor = TRUE;
        AppMainFrames().m_testScreens = { { RECT { 0, 0, 1600, 1200 }, RECT { 0, 0, 1600, 1160 } },
            { RECT { 1600, 0, 3200, 1200 }, RECT { 1600, 0, 3200, 1160 } } };
        ASSERT_TRUE(AppMainFrames().CreateMainFrames(TRUE));
        ASSERT_NE(AppMainFrames().GetMainFrame(1), nullptr);
    }
    void TearDown() override
    {
        SetCollabManager(nullptr);
        AppMainFrames().CloseAllStudies();
        AppMainFrames().m_testScreens.clear();
    }
};

TEST_F(CollabMonitorLimit, ThePollsCountKeepsFramesFromOpeningUntilTheLimitIsTakenAgain)
{
    struct Case {
        const char* name;
        DWORD answered; // by the one peer
        int limit;
        bool secondFrame; // monitor 1 keeps or gets its frame
    };
    const Case cases[] = {
        { "a peer with one monitor", 1, 1, false },
        { "a peer with two", 2, 2, true },
        { "a peer with more than here", 3, 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!AppMainFrames().GetMainFrame(1)) {
            ASSERT_TRUE(AppMainFrames().OpenMonitorFrameAt(1, TRUE, FALSE));
        }
        CFakeCollabServer server;
        CTestMember member;
        ASSERT_TRUE(member.ConnectAndJoin(server));
        SetCollabManager(&member.manager);
        CCollabAppChannel* app = member.manager.GetAppChannel();
        // Connecting took this machine's count.
        EXPECT_EQ(app->GetMonitorLimit(), 2);

        CCollabPeer* peer = member.manager.GetPeerList()->AddPeer(7);
        peer->joined = true;
        member.manager.GetControlChannel()->StartMonitorPoll();
        PostUnit(member.Session(), 7, MonitorAnswer(c.answered));
        ASSERT_TRUE(WaitFor(
            [&] { return member.manager.GetControlChannel()->GetSessionMonitorCount() > 0; }));
        EXPECT_EQ(app->GetMonitorLimit(), c.limit);
        EXPECT_EQ(AppMainFrames().GetMainFrame(1) != nullptr, c.secondFrame);
        // The program asks before it opens a frame.
        EXPECT_EQ(AppMainFrames().OpenMonitorFrameAt(1, TRUE, FALSE) != FALSE, c.secondFrame);
        EXPECT_EQ(AppMainFrames().GetMainFrame(1) != nullptr, c.secondFrame);

        app->ResetMonitorLimit();
        EXPECT_EQ(app->GetMonitorLimit(), 2);
        EXPECT_TRUE(AppMainFrames().OpenMonitorFrameAt(1, TRUE, FALSE));
        EXPECT_NE(AppMainFrames().GetMainFrame(1), nullptr);
        SetCollabManager(nullptr);
        member.Session()->Disconnect();
    }
}

} // namespace
