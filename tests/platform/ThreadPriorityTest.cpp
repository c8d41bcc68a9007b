// Worker thread priorities: the idle level is real, and lowered threads report whether they
// could come back to normal.
#include "platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <thread>

TEST(ThreadPriorityTest, IdleLevelUsesTheIdlePolicy)
{
    int policy = -1;
    bool applied = false;
    std::thread([&] {
        long id = ThreadPriority::CurrentThreadId();
        applied = ThreadPriority::Apply(id, -15);
        policy = sched_getscheduler(0);
    }).join();
    EXPECT_TRUE(applied);
    EXPECT_EQ(policy, SCHED_IDLE);
}

TEST(ThreadPriorityTest, LowerLevelsRaiseTheNiceValue)
{
    struct Case {
        int level;
        int nice;
    };
    for (Case c : { Case { -2, 10 }, Case { -1, 5 } }) {
        int nice = -100;
        bool applied = false;
        std::thread([&] {
            applied = ThreadPriority::Apply(ThreadPriority::CurrentThreadId(), c.level);
            nice = getpriority(PRIO_PROCESS, 0);
        }).join();
        EXPECT_TRUE(applied) << c.level;
        EXPECT_EQ(nice, c.nice) << c.level;
    }
}

TEST(ThreadPriorityTest, ComingBackToNormalIsReportedTruthfully)
{
    bool back = false;
    int policy = -1;
    int nice = -100;
    std::thread([&] {
        long id = ThreadPriority::CurrentThreadId();
        ThreadPriority::Apply(id, -15);
        back = ThreadPriority::Apply(id, 0);
        policy = sched_getscheduler(0);
        nice = getpriority(PRIO_PROCESS, 0);
    }).join();
    // Unprivileged threads may not leave the idle policy; the result must say so.
    EXPECT_EQ(back, policy != SCHED_IDLE && nice <= 0);
}

TEST(ThreadPriorityTest, UnknownThreadIsRefused)
{
    EXPECT_FALSE(ThreadPriority::Apply(0, 0));
}
