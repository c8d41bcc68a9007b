// The turns in which loads read side by side file what they read.
#include "data/FilingTurns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

// Whatever order the turns complete in, their work is done in the order they were taken, each
// once, and a turn that completes before the one due waits for it.
TEST(CFilingTurns, WorkIsDoneInTheOrderTheTurnsWereTaken)
{
    const std::vector<std::vector<int>> orders = {
        { 0, 1, 2, 3, 4 },
        { 4, 3, 2, 1, 0 },
        { 1, 2, 3, 4, 0 },
        { 2, 0, 4, 1, 3 },
    };
    for (const std::vector<int>& order : orders) {
        CFilingTurns turns;
        std::vector<uint64_t> taken;
        for (size_t i = 0; i < order.size(); ++i)
            taken.push_back(turns.Take());
        std::vector<int> done;
        std::vector<size_t> doneWhenCompleted;
        for (int turn : order) {
            turns.Complete(taken[size_t(turn)], [&done, turn] { done.push_back(turn); });
            doneWhenCompleted.push_back(done.size());
        }
        EXPECT_EQ(done, (std::vector<int> { 0, 1, 2, 3, 4 }));
        // Nothing is done before turn 0 completes.
        const size_t first = size_t(std::find(order.begin(), order.end(), 0) - order.begin());
        for (size_t i = 0; i < first; ++i)
            EXPECT_EQ(doneWhenCompleted[i], 0u);
    }
}

// Turns completed on many threads at once: each work is done once, in order, never two at a
// time.
TEST(CFilingTurns, TurnsCompletedOnManyThreadsAreDoneOneAtATimeInOrder)
{
    constexpr int kTurns = 400;
    constexpr int kThreads = 8;
    CFilingTurns turns;
    std::vector<uint64_t> taken;
    for (int i = 0; i < kTurns; ++i)
        taken.push_back(turns.Take());
    std::vector<int> order(kTurns);
    for (int i = 0; i < kTurns; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    std::vector<int> done;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < order.size(); i = next++) {
                const int turn = order[i];
                turns.Complete(taken[size_t(turn)], [&, turn] {
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    done.push_back(turn);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(done.size(), size_t(kTurns));
    for (int i = 0; i < kTurns; ++i)
        EXPECT_EQ(done[size_t(i)], i);
}
