// The turns in which loads read side by side file what they read.
#include "data/FilingTurns.h"
#include "data/ImageLoadJob.h"
#include "data/ImageReadJob.h"
#include "server/JobScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

namespace
{

// A job that holds the scheduler's only slot until the test opens the gate.
class CGateJob : public CScheduledJob
{
public:
    CGateJob(std::mutex& mutex, std::condition_variable& changed, bool& open)
        : CScheduledJob(CImageLoadJob::kForegroundPriority + 100)
        , m_mutex(mutex)
        , m_changed(changed)
        , m_open(open)
    {
    }
    DWORD Run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        return 0;
    }

private:
    std::mutex& m_mutex;
    std::condition_variable& m_changed;
    bool& m_open;
};

} // namespace

// The read jobs of a study wait behind other work on a one-slot scheduler, which starts
// waiting jobs of equal priority in no fixed order (its heap moves the newest to the top);
// the reads still start in the order they were queued, each with the next turn, and reads
// whose jobs were dropped still take their turns, in order.
TEST(CFilingTurns, QueuedReadsStartOldestFirstWhateverOrderTheirJobsStartIn)
{
    for (const bool dropped : { false, true }) {
        SCOPED_TRACE(dropped ? "jobs dropped" : "jobs run");
        CFilingTurns turns;
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::vector<int> reads;
        std::vector<uint64_t> taken;
        std::vector<bool> readFlags;
        {
            CJobScheduler scheduler("ReadOrderScheduler", 1, 1, 410);
            scheduler.AddJob(new CGateJob(mutex, changed, open));
            for (int i = 0; i < 6; ++i) {
                turns.QueueRead([&, i](uint64_t turn, bool read) {
                    reads.push_back(i);
                    taken.push_back(turn);
                    readFlags.push_back(read);
                });
                scheduler.AddJob(new CImageReadJob(turns, CImageLoadJob::kForegroundPriority));
            }
            ASSERT_EQ(scheduler.GetWaitingCount(), 6);
            if (dropped)
                scheduler.AbortJobs(kJobsAll);
            {
                std::lock_guard<std::mutex> lock(mutex);
                open = true;
            }
            changed.notify_all();
            // Waiting jobs would be dropped by the scheduler's end.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (scheduler.GetJobCount() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(reads, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
        EXPECT_EQ(taken, (std::vector<uint64_t> { 0, 1, 2, 3, 4, 5 }));
        EXPECT_EQ(readFlags, std::vector<bool>(6, !dropped));
        EXPECT_FALSE(turns.RunOldestRead(true));
    }
}
