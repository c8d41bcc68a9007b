/*
 * Drives the activity signs and the prefetch timer through their handlers directly, so no test
 * waits for a real timer to fire. The state step is checked as a table, the signs against a local
 * scripted HTTP server, and the prefetch cycle through its interval, pass counter and waiting
 * stop. The objects behind AppLife(), AppSessions() and the other accessors outlive a single test,
 * so the fixture resets the state it touches before and after each one. Only the sign test needs
 * the event loop, which it pumps itself.
 */
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/ProgressDlg.h"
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
        AppLife().ExitInstance();
        AppLocks().CreateLocks();
        CPrivateMessages::Open();
        ResetActivity();
    }
    // The timers stop first, so neither can tick while the session and the activity state are
    // being reset.
    void TearDown() override
    {
        AppLife().StopPrefetchTimer(FALSE, nullptr);
        AppLife().StopIdleRefreshTimer();
        AppStudyDoc().SetViewSessionId(nullptr);
        AppLife().m_prefetchEnabled = FALSE;
        AppLife().m_prefetchCycleMinutes = 0;
        AppSessions().ServerClient().ClearSession(false);
        // SignOnTo raises this count by hand, so it is put back by hand; otherwise the hold would
        // carry over into the next test.
        AppSessions().ServerClient().Session(false).useCount = 0;
        AppSessions().SetUserName("");
        ResetActivity();
    }
    static void ResetActivity()
    {
        // The state runs from -1 (idle) through 0 to 1 (active).
        AppLife().m_activityState = 0;
        AppLife().m_idleMark = FALSE;
        AppLife().m_userActive = FALSE;
        AppLife().m_signPending = FALSE;
        AppLife().m_noRefreshSigns = FALSE;
        // 0 means that no sign is under way; the tests below use 7 for one in flight.
        AppLife().m_activityRequestState = 0;
        AppLife().m_lastActivitySign.clear();
        AppLife().m_activitySignsQueued = 0;
        AppLife().m_standbyState = FALSE;
    }
    // Sets up a signed-on session without a request to the server, which is why the sign test can
    // expect its first sign to be request number 1.
    static void SignOnTo(const std::string& host, WORD port)
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = host;
        info.port = port;
        info.user = "reader";
        AppSessions().ServerClient().SetSession(false, info, nullptr);
        ++AppSessions().ServerClient().Session(false).useCount; // the open session's own hold
        AppSessions().SetUserName("reader");
    }
};

TEST_F(CQBAppTimersTest, ActivityStateTransitions)
{
    // The first five fields are the input of one step, the last two the state and idle mark
    // expected after it.
    struct Case {
        int state;
        BOOL active;
        BOOL idleMark;
        BOOL standby;
        UINT message;
        int next;
        BOOL markAfter;
    };
    // Each row ends with the mark cleared, so one mark serves one step. Activity outweighs the
    // mark (1 stays 1), and an active user drops to 0 first: reaching -1 from 1 takes two marked
    // ticks without activity.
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
        // All four inputs are set anew for each row, because the step itself changes the state and
        // the mark.
        AppLife().m_activityState = c.state;
        AppLife().m_userActive = c.active;
        AppLife().m_idleMark = c.idleMark;
        AppLife().m_standbyState = c.standby;
        AppLife().UpdateActivityState(c.message);
        EXPECT_EQ(AppLife().m_activityState, c.next)
            << c.state << " active " << c.active << " mark " << c.idleMark << " msg " << c.message;
        EXPECT_EQ(AppLife().m_idleMark, c.markAfter);
    }
}

TEST_F(CQBAppTimersTest, NoSignWhileNobodyIsSignedOnOrOneIsInFlight)
{
    AppLife().m_userActive = TRUE;
    AppLife().SendRefreshState();
    EXPECT_EQ(AppLife().m_activitySignsQueued, 0);
    EXPECT_EQ(AppLife().m_activityRequestState.load(), 0);
    EXPECT_FALSE(AppLife().m_userActive); // the minute is over all the same
    EXPECT_FALSE(AppLife().m_signPending);

    // With a sign in flight the call must return before it clears m_userActive, or the activity of
    // that minute would be lost to the next sign.
    AppLife().m_activityRequestState = 7;
    AppLife().m_userActive = TRUE;
    AppLife().SendRefreshState();
    EXPECT_TRUE(AppLife().m_userActive); // nothing happens while a sign is in flight
    EXPECT_TRUE(AppLife().m_lastActivitySign.empty());
}

TEST_F(CQBAppTimersTest, SignsReachTheServerAndReturnAfterAnIdleMinute)
{
    // The process id keeps test processes that run side by side out of each other's folder.
    const std::filesystem::path cache
        = std::filesystem::temp_directory_path() / ("qb-timers-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache);
    AppJobs().CreateJobsAndCache(cache.string(), 0, 100000000u);
    ASSERT_NE(AppJobs().m_pCacheManager.get(), nullptr);
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "ok"); });
    SignOnTo(server.Host(), server.Port());
    AppStudyDoc().SetViewSessionId("view 7");
    // Waits for the request to arrive and also for the state to leave 7: the server can count a
    // request before the client has handled the answer, and a sign sent in between would be
    // skipped. The 5000 rounds of at least 1 ms bound the wait to some seconds, so a missing sign
    // fails the next check instead of hanging.
    auto waitForSign = [&](std::size_t count) {
        for (int i = 0;
             i < 5000 && (server.RequestCount() < count || AppLife().m_activityRequestState == 7);
             ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // An idle minute: "r_no_refresh", and a sign becomes due at the next activity.
    AppLife().m_userActive = FALSE;
    AppLife().UpdateActivityState(kTimer);
    AppLife().SendRefreshState();
    waitForSign(1);
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "POST");
    EXPECT_EQ(server.Requests()[0].target, "/cases/activitysign.jsp");
    // The sign names the view session and the local moment it was sent.
    // Both values are form-encoded, the sign's word as well ('_' is "%5f").
    const std::regex form("ViewSessionID=view\\+7&r%5fno%5frefresh=ON&cLocalDate=20[0-9]{6}"
                          "&cLocalTime=[0-2][0-9][0-5][0-9][0-6][0-9]");
    // regex_match covers the whole body, so an additional or reordered field fails too.
    EXPECT_TRUE(std::regex_match(server.Requests()[0].body, form)) << server.Requests()[0].body;
    EXPECT_TRUE(AppLife().m_signPending);

    // The user comes back (input as a frame reports it): "r_refresh" at once, not a minute later.
    AppFrames().NoteActivity(kMouseMove);
    waitForSign(2);
    ASSERT_EQ(server.RequestCount(), 2u);
    // rfind from position 0 is a prefix test; the date and time that follow vary.
    EXPECT_EQ(server.Requests()[1].body.rfind("ViewSessionID=view+7&r%5frefresh=ON&", 0), 0u);
    EXPECT_FALSE(AppLife().m_signPending);

    // A session that asks for no refresh signs gets none at the user's return.
    AppLife().m_userActive = FALSE;
    AppLife().SendRefreshState(); // idle again
    waitForSign(3);
    AppLife().m_noRefreshSigns = TRUE;
    const int queued = AppLife().m_activitySignsQueued;
    AppLife().OnUserActivity(kMouseMove);
    // The queue counter shows that no sign was even started; the request count alone could miss
    // one still on its way.
    EXPECT_EQ(AppLife().m_activitySignsQueued, queued);
    EXPECT_EQ(server.RequestCount(), 3u);
    AppJobs().DestroyJobsAndCache();
    std::filesystem::remove_all(cache);
}

TEST_F(CQBAppTimersTest, PrefetchCycleNeverGetsAPeriodOfZero)
{
    // The fixture does not reset the pass counter, so the checks are relative to this value.
    const int passes = AppLife().m_prefetchPasses;
    AppLife().m_prefetchCycleMinutes = 0;
    AppLife().StartPrefetchTimer();
    ASSERT_NE(AppLife().m_pPrefetchTimer, nullptr);
    EXPECT_EQ(AppLife().m_pPrefetchTimer->interval(), 10000);
    AppLife().RunPrefetchCycle();
    EXPECT_TRUE(AppLife().m_prefetchCycleRunning);
    // A QTimer with interval 0 fires whenever the event loop is free, so zero minutes must not be
    // turned straight into milliseconds.
    EXPECT_GT(AppLife().m_pPrefetchTimer->interval(), 0);
    EXPECT_EQ(AppLife().m_prefetchPasses, passes); // the switch is off
    EXPECT_FALSE(AppLife().m_prefetchStop);
    EXPECT_TRUE(AppLife().StopPrefetchTimer(FALSE, nullptr));
    EXPECT_FALSE(AppLife().m_prefetchCycleRunning);
    EXPECT_TRUE(AppLife().m_prefetchStop);
    EXPECT_FALSE(AppLife().StopPrefetchTimer(FALSE, nullptr)); // none ran

    AppLife().m_prefetchCycleMinutes = 3;
    AppLife().StartPrefetchTimer();
    AppLife().RunPrefetchCycle();
    // 3 minutes x 60 x 1000 = 180000 ms.
    EXPECT_EQ(AppLife().m_pPrefetchTimer->interval(), 180000);
    // With the switch on a pass starts, unless prefetch work still runs.
    AppLife().m_prefetchEnabled = TRUE;
    AppLife().RunPrefetchCycle();
    EXPECT_EQ(AppLife().m_prefetchPasses, passes + 1);
    // Stands for prefetch work still running; EndPrefetchActivity below takes it back.
    ++g_jobCounters.prefetchActivities;
    AppLife().RunPrefetchCycle();
    EXPECT_EQ(AppLife().m_prefetchPasses, passes + 1);
    AppTransfers().EndPrefetchActivity();
}

TEST_F(CQBAppTimersTest, StoppingWithWaitReturnsOnlyWhenPrefetchWorkHasEnded)
{
    // Two activities end about 60 and 120 ms after the worker starts, so a stop that returned
    // after the first would find ended still false.
    g_jobCounters.prefetchActivities = 2;
    std::atomic<bool> ended {false};
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        AppTransfers().EndPrefetchActivity();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // Set before the last activity ends: once the count reaches 0, the flag is already visible
        // to the waiting thread.
        ended = true;
        AppTransfers().EndPrefetchActivity();
    });
    AppLife().StartPrefetchTimer();
    CProgressDlg progress;
    ASSERT_TRUE(progress.Create("Emptying the cache", 100));
    EXPECT_TRUE(AppLife().StopPrefetchTimer(TRUE, &progress));
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(progress.GetText(), "Stop Prefetching");
    EXPECT_LE(progress.GetPercent(), 100);
    EXPECT_EQ(AppJobs().GetPrefetchActivityCount(), 0);
    // The wait must leave the busy count balanced.
    EXPECT_EQ(AppLife().m_busyCount, 0);
    worker.join();
}

} // namespace
