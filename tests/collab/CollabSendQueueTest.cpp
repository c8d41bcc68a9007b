// The send path's semaphore of count one: a second taker waits until the holder gives it back,
// from whichever thread, and the queue hands its units back first in first out.
#include "collab/CollabSendQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(CollabSemaphore, ASecondTakerWaitsUntilAnyThreadReleases)
{
    CCollabSemaphore semaphore;
    semaphore.Acquire();
    std::atomic<bool> taken { false };
    std::thread taker([&] {
        semaphore.Acquire();
        taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken);
    // Released by a thread that did not take it.
    std::thread([&] { semaphore.Release(); }).join();
    taker.join();
    EXPECT_TRUE(taken);
    semaphore.Release();
    semaphore.Acquire(); // free again after the taker's release
    semaphore.Release();
}

TEST(CollabSendQueue, UnitsLeaveInTheOrderTheyCame)
{
    CCollabSendQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(CCollabQueuedUnit::Make(nullptr, 4, false), nullptr);
    const BYTE empty[1] = { 0 };
    EXPECT_EQ(CCollabQueuedUnit::Make(empty, 0, false), nullptr);
    for (BYTE i = 1; i <= 3; ++i) {
        const BYTE bytes[2] = { i, BYTE(i * 10) };
        queue.Append(CCollabQueuedUnit::Make(bytes, sizeof bytes, i == 2));
    }
    for (BYTE i = 1; i <= 3; ++i) {
        auto unit = queue.RemoveHead();
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->length, 2u);
        EXPECT_EQ(unit->bytes[0], i);
        EXPECT_EQ(unit->bytes[1], BYTE(i * 10));
        EXPECT_EQ(unit->echo, i == 2);
    }
    EXPECT_EQ(queue.RemoveHead(), nullptr);
    const BYTE bytes[1] = { 9 };
    queue.Append(CCollabQueuedUnit::Make(bytes, 1, false));
    queue.FreeAll();
    EXPECT_TRUE(queue.IsEmpty());
}
