#include "app/ProgressDlg.h"
#include "app/QBApp.h"
#include "base/JobCounters.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"

#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

constexpr UINT kTimer = 0x0113;
constexpr UINT kMouseMove = 0x0200;

class CQBAppTimersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_app.ExitInstance();
        g_app.CreateLocks();
        CPrivateMessages::Open();
        ResetActivity();
    }
    void TearDown() override
    {
        g_app.StopPrefetchTimer(FALSE, nullptr);
        g_app.StopIdleRefreshTimer();
        g_app.SetViewSessionId(nullptr);
        g_app.m_prefetchEnabled = FALSE;
        g_app.m_prefetchCycleMinutes = 0;
        g_app.ServerClient().ClearSession(false);
        g_app.ServerClient().Session(false).useCount = 0;
        g_app.SetUserName("");
        ResetActivity();
    }
    static void ResetActivity()
    {
        g_app.m_activityState = 0;
        g_app.m_idleMark = FALSE;
        g_app.m_userActive = FALSE;
        g_app.m_signPending = FALSE;
        g_app.m_noRefreshSigns = FALSE;
        g_app.m_activityRequestState = 0;
        g_app.m_lastActivitySign.clear();
        g_app.m_activitySignsQueued = 0;
        g_app.m_standbyState = FALSE;
    }
    static void SignOnTo(const std::string& host, WORD port)
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = host;
        info.port = port;
        info.user = "reader";
        g_app.ServerClient().SetSession(false, info, nullptr);
        ++g_app.ServerClient().Session(false).useCount; // the open session's own hold
        g_app.SetUserName("reader");
    }
};

TEST_F(CQBAppTimersTest, ActivityStateTransitions)
{
    struct Case {
        int state;
        BOOL active;
        BOOL idleMark;
        BOOL standby;
        UINT message;
        int next;
        BOOL markAfter;
    };
    const Case cases[] = {
        {-1, TRUE, TRUE, FALSE, kMouseMove, 1, FALSE}, // back from idle: active at once
        {-1, TRUE, TRUE, FALSE, kTimer, 0, FALSE},     // a tick is no user action
        {-1, FALSE, FALSE, FALSE, kMouseMove, 0, FALSE},
        {0, TRUE, FALSE, FALSE, kTimer, 1, FALSE},
        {0, FALSE, TRUE, FALSE, kTimer, -1, FALSE},   // idle
        {0, FALSE, TRUE, TRUE, kTimer, 0, FALSE},     // never idle in standby
        {0, FALSE, FALSE, FALSE, kTimer, 0, FALSE},
        {1, FALSE, TRUE, FALSE, kTimer, 0, FALSE},
        {1, TRUE, TRUE, FALSE, kTimer, 1, FALSE},
    };
    for (const Case& c : cases) {
        g_app.m_activityState = c.state;
        g_app.m_userActive = c.active;
        g_app.m_idleMark = c.idleMark;
        g_app.m_standbyState = c.standby;
        g_app.UpdateActivityState(c.message);
        EXPECT_EQ(g_app.m_activityState, c.next)
            << c.state << " active " << c.active << " mark " << c.idleMark << " msg " << c.message;
        EXPECT_EQ(g_app.m_idleMark, c.markAfter);
    }
}

TEST_F(CQBAppTimersTest, NoSignWhileNobodyIsSignedOnOrOneIsInFlight)
{
    g_app.m_userActive = TRUE;
    g_app.SendRefreshState();
    EXPECT_EQ(g_app.m_activitySignsQueued, 0);
    EXPECT_EQ(g_app.m_activityRequestState.load(), 0);
    EXPECT_FALSE(g_app.m_userActive); // the minute is over all the same
    EXPECT_FALSE(g_app.m_signPending);

    g_app.m_activityRequestState = 7;
    g_app.m_userActive = TRUE;
    g_app.SendRefreshState();
    EXPECT_TRUE(g_app.m_userActive); // nothing happens while a sign is in flight
    EXPECT_TRUE(g_app.m_lastActivitySign.empty());
}

TEST_F(CQBAppTimersTest, SignsReachTheServerAndReturnAfterAnIdleMinute)
{
    const std::filesystem::path cache
        = std::filesystem::temp_directory_path() / ("qb-timers-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache);
    g_app.CreateJobsAndCache(cache.string(), 0, 100000000u);
    ASSERT_NE(g_app.m_pCacheManager.get(), nullptr);
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "ok"); });
    SignOnTo(server.Host(), server.Port());
    g_app.SetViewSessionId("view 7");
    auto waitForSign = [&](std::size_t count) {
        for (int i = 0; i < 5000 && (server.RequestCount() < count || g_app.m_activityRequestState == 7); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // An idle minute: "r_no_refresh", and a sign becomes due at the next activity.
    g_app.m_userActive = FALSE;
    g_app.UpdateActivityState(kTimer);
    g_app.SendRefreshState();
    waitForSign(1);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].target, "/cases/activitysign.jsp");
    // The sign names the view session and the local moment it was sent.
    // Both values are form-encoded, the sign's word as well ('_' is "%5f").
    const std::regex form("ViewSessionID=view\\+7&r%5fno%5frefresh=ON&cLocalDate=20[0-9]{6}"
                          "&cLocalTime=[0-2][0-9][0-5][0-9][0-6][0-9]");
    EXPECT_TRUE(std::regex_match(server.Requests()[0].body, form)) << server.Requests()[0].body;
    EXPECT_TRUE(g_app.m_signPending);

    // The user comes back (input as a frame reports it): "r_refresh" at once, not a minute later.
    g_app.NoteActivity(kMouseMove);
    waitForSign(2);
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.Requests()[1].body.rfind("ViewSessionID=view+7&r%5frefresh=ON&", 0), 0u);
    EXPECT_FALSE(g_app.m_signPending);

    // A session that asks for no refresh signs gets none at the user's return.
    g_app.m_userActive = FALSE;
    g_app.SendRefreshState(); // idle again
    waitForSign(3);
    g_app.m_noRefreshSigns = TRUE;
    const int queued = g_app.m_activitySignsQueued;
    g_app.OnUserActivity(kMouseMove);
    EXPECT_EQ(g_app.m_activitySignsQueued, queued);
    EXPECT_EQ(server.RequestCount(), 3u);
    g_app.DestroyJobsAndCache();
    std::filesystem::remove_all(cache);
}

TEST_F(CQBAppTimersTest, PrefetchCycleNeverGetsAPeriodOfZero)
{
    const int passes = g_app.m_prefetchPasses;
    g_app.m_prefetchCycleMinutes = 0;
    g_app.StartPrefetchTimer();
    ASSERT_NE(g_app.m_pPrefetchTimer, nullptr);
    EXPECT_EQ(g_app.m_pPrefetchTimer->interval(), 10000);
    g_app.RunPrefetchCycle();
    EXPECT_TRUE(g_app.m_prefetchCycleRunning);
    EXPECT_GT(g_app.m_pPrefetchTimer->interval(), 0);
    EXPECT_EQ(g_app.m_prefetchPasses, passes); // the switch is off
    EXPECT_FALSE(g_app.m_prefetchStop);
    EXPECT_TRUE(g_app.StopPrefetchTimer(FALSE, nullptr));
    EXPECT_FALSE(g_app.m_prefetchCycleRunning);
    EXPECT_TRUE(g_app.m_prefetchStop);
    EXPECT_FALSE(g_app.StopPrefetchTimer(FALSE, nullptr)); // none ran

    g_app.m_prefetchCycleMinutes = 3;
    g_app.StartPrefetchTimer();
    g_app.RunPrefetchCycle();
    EXPECT_EQ(g_app.m_pPrefetchTimer->interval(), 180000);
    // With the switch on a pass starts, unless prefetch work still runs.
    g_app.m_prefetchEnabled = TRUE;
    g_app.RunPrefetchCycle();
    EXPECT_EQ(g_app.m_prefetchPasses, passes + 1);
    ++g_jobCounters.prefetchActivities;
    g_app.RunPrefetchCycle();
    EXPECT_EQ(g_app.m_prefetchPasses, passes + 1);
    g_app.EndPrefetchActivity();
}

TEST_F(CQBAppTimersTest, StoppingWithWaitReturnsOnlyWhenPrefetchWorkHasEnded)
{
    g_jobCounters.prefetchActivities = 2;
    std::atomic<bool> ended {false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        g_app.EndPrefetchActivity();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ended = true;
        g_app.EndPrefetchActivity();
    });
    g_app.StartPrefetchTimer();
    CProgressDlg progress;
    ASSERT_TRUE(progress.Create("Emptying the cache", 100));
    EXPECT_TRUE(g_app.StopPrefetchTimer(TRUE, &progress));
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(progress.GetText(), "Stop Prefetching");
    EXPECT_LE(progress.GetPercent(), 100);
    EXPECT_EQ(g_app.GetPrefetchActivityCount(), 0);
    EXPECT_EQ(g_app.m_busyCount, 0);
    worker.join();
}

} // namespace
