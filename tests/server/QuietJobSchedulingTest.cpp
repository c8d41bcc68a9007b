// A running job that waits on a quiet server holds no waiting job back: neither through the
// limit of low-priority jobs nor through the priority gap. Running jobs that are not waiting
// still do.
#include "server/JobScheduler.h"
#include "server/JobWaiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace
{

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int started = 0;
};

// Runs until the gate opens (or it is aborted); counts its start.
class GatedJob : public CScheduledJob
{
public:
    GatedJob(Gate* gate, LONG priority)
        : CScheduledJob(priority)
        , m_gate(gate)
    {
    }
    DWORD Run() override
    {
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        ++m_gate->started;
        m_gate->changed.notify_all();
        m_gate->changed.wait(lock, [this] { return m_gate->open || IsAborted(); });
        return 0;
    }
    void Abort() override
    {
        CScheduledJob::Abort();
        std::lock_guard<std::mutex> guard(m_gate->mutex);
        m_gate->changed.notify_all();
    }

private:
    Gate* m_gate;
};

bool WaitForStarts(Gate& gate, int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(gate.mutex);
    return gate.changed.wait_for(lock, limit, [&] { return gate.started >= count; });
}

} // namespace

TEST(CQuietJobSchedulingTest, AJobWaitingOnAQuietServerHoldsNoWaitingJobBack)
{
    struct Case {
        const char* name;
        LONG running; // priority of the job that runs first
        LONG waiting; // priority of the job added after it
        bool quiet; // the running job waits on a quiet server
        bool starts; // the added job starts while the first still runs
    };
    // Low bound 410, one low job at a time, gap 60.
    const Case cases[] = {
        { "two low jobs, the first quiet", 250, 250, true, true },
        { "two low jobs, the first busy", 250, 250, false, false },
        { "a low job 150 below a quiet one", 400, 250, true, true },
        { "a low job 150 below a busy one", 400, 250, false, false },
        { "a job 200 below a quiet one", 700, 500, true, true },
        { "a job 200 below a busy one", 700, 500, false, false },
        { "a job 20 below a busy one", 520, 500, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        {
            CJobScheduler scheduler("QuietScheduler", 4, 1, 410);
            scheduler.SetPriorityThresholds(10, 200, 300, 500, 600, 700, 410, 60);
            auto* first = new GatedJob(&gate, c.running);
            scheduler.AddJob(first);
            ASSERT_TRUE(WaitForStarts(gate, 1, std::chrono::seconds(10)));
            if (c.quiet)
                SetJobWaitingOnPeer(first, true);
            scheduler.AddJob(new GatedJob(&gate, c.waiting));
            if (c.starts)
                EXPECT_TRUE(WaitForStarts(gate, 2, std::chrono::seconds(10)));
            else
                EXPECT_FALSE(WaitForStarts(gate, 2, std::chrono::milliseconds(300)));
            if (c.quiet)
                SetJobWaitingOnPeer(first, false);
            {
                std::lock_guard<std::mutex> guard(gate.mutex);
                gate.open = true;
                gate.changed.notify_all();
            }
            // Both run to their end before the scheduler goes.
            EXPECT_TRUE(WaitForStarts(gate, 2, std::chrono::seconds(10)));
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (scheduler.GetJobCount() > 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}
