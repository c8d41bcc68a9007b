// Job order, limits, holds, aborts and pools of CJobScheduler.
#include "server/JobScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// What the jobs of one test did, shared between them and the test.
struct Probe {
    // Held for each change to the fields below, which worker threads and the test both touch.
    // Tests read them without it only once no job can change them any more.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    std::vector<std::string> aborted;
    std::vector<std::string> discarded;
    std::vector<std::string> destroyed;
    std::set<long> threads; // by the system's thread id, which an ended thread does not pass on at once
    std::set<std::string> released;
    bool releaseAll = false;
    int running = 0;
    int maxRunning = 0;

    // The name is kept, so a job released before it starts does not block at all.
    void Release(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        released.insert(name);
        changed.notify_all();
    }
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> guard(mutex);
        releaseAll = true;
        changed.notify_all();
    }
    // The predicate runs with the mutex held, so it must read the fields directly: calling Started
    // or Release from it would lock the same mutex twice. Gives false after 10 seconds, so a
    // scheduler that hangs fails the test instead of stopping it.
    template <class F> bool WaitFor(F predicate)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), predicate);
    }
    // Takes the mutex itself, so it belongs in WaitUntil or a plain check, not in a WaitFor
    // predicate.
    bool Started(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::find(started.begin(), started.end(), name) != started.end();
    }
};

// A job that reports each stage of its life to a Probe under the job's name. The probe is not
// owned and is written to even by the destructor, so tests declare it before the scheduler that
// deletes the jobs.
class ProbeJob : public CScheduledJob
{
public:
    // A blocking job runs until the test releases it or it is aborted.
    ProbeJob(Probe* probe, std::string name, LONG priority, bool blocking, LONG kind = 0)
        : CScheduledJob(priority)
        , m_probe(probe)
        , m_name(std::move(name))
        , m_blocking(blocking)
    {
        SetKind(kind);
    }
    ~ProbeJob() override
    {
        std::lock_guard<std::mutex> guard(m_probe->mutex);
        m_probe->destroyed.push_back(m_name);
        m_probe->changed.notify_all();
    }
    DWORD Run() override
    {
        std::unique_lock<std::mutex> lock(m_probe->mutex);
        m_probe->started.push_back(m_name);
        m_probe->threads.insert(long(syscall(SYS_gettid)));
        // Counted under the mutex, so maxRunning is the true peak of jobs running at once.
        m_probe->maxRunning = std::max(m_probe->maxRunning, ++m_probe->running);
        m_probe->changed.notify_all();
        if (m_blocking)
            m_probe->changed.wait(lock, [this] {
                // The wait gives up the mutex while it blocks, and looks at this condition before
                // it first sleeps. Release, ReleaseAll and Abort each notify, so any of them ends
                // the job.
                return m_probe->releaseAll || m_probe->released.count(m_name) || IsAborted();
            });
        --m_probe->running;
        m_probe->changed.notify_all();
        return 0;
    }
    void Abort() override
    {
        // The flag is set before the mutex is taken and the waiters are notified. A blocked Run
        // therefore either sees it when it checks its condition or is already asleep and gets
        // woken; notifying first could lose the wake-up.
        CScheduledJob::Abort();
        std::lock_guard<std::mutex> guard(m_probe->mutex);
        m_probe->aborted.push_back(m_name);
        m_probe->changed.notify_all();
    }
    void Discard() override
    {
        CScheduledJob::Discard();
        std::lock_guard<std::mutex> guard(m_probe->mutex);
        // Its owner is told while the job still lives.
        if (std::find(m_probe->destroyed.begin(), m_probe->destroyed.end(), m_name)
            == m_probe->destroyed.end())
            m_probe->discarded.push_back(m_name);
        m_probe->changed.notify_all();
    }

private:
    Probe* m_probe;
    std::string m_name;
    bool m_blocking;
};

// Polls every 2 ms for up to 10 seconds. It serves conditions on the scheduler's own counts, which
// notify nobody here, and holds no lock, so the condition may call methods that take one.
bool WaitUntil(const std::function<bool()>& condition)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Keeps the thresholds and the low-priority bound of 410 fixed and varies just the gap. A gap of
// 1000 is wider than the distance between any two priorities used here, so it switches that rule
// off for tests about something else.
void SetGap(CJobScheduler& s, LONG gap)
{
    s.SetPriorityThresholds(10, 200, 300, 500, 600, 700, 410, gap);
}

} // namespace

TEST(CJobSchedulerTest, WaitingJobsStartByPriorityAndEqualOnesKeepTheirParentOrder)
{
    // Outlives the scheduler's scope below. Once that scope has ended no worker is left, and
    // started can be read without the mutex.
    Probe probe;
    {
        CJobScheduler s("OrderScheduler", 1, 1, 410);
        SetGap(s, 1000);
        // Takes the only slot, so the jobs added next pile up and are put in order before any of
        // them can start. Waiting until it runs matters: otherwise one of them might get the slot
        // first.
        s.AddJob(new ProbeJob(&probe, "blocker", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        const std::pair<const char*, LONG> jobs[] = { { "p450", 450 }, { "p700", 700 },
            { "p500a", 500 }, { "p420", 420 }, { "p500b", 500 }, { "p650", 650 } };
        for (auto [name, priority] : jobs)
            s.AddJob(new ProbeJob(&probe, name, priority, false));
        EXPECT_EQ(s.GetWaitingCount(), 6);
        EXPECT_EQ(s.GetJobCount(), 7);
        probe.Release("blocker");
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    }
    std::vector<std::string> expected
        = { "blocker", "p700", "p650", "p500a", "p500b", "p450", "p420" };
    EXPECT_EQ(probe.started, expected);
}

// Equal priorities start in the order the jobs came, however the heap placed them: a study's
// loads are queued in its order, and the first of them must not be left to the last.
TEST(CJobSchedulerTest, EqualPrioritiesStartInTheOrderTheyCame)
{
    Probe probe;
    std::vector<std::string> expected = { "blocker" };
    {
        CJobScheduler s("ArrivalScheduler", 1, 1, 410);
        SetGap(s, 1000);
        s.AddJob(new ProbeJob(&probe, "blocker", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        std::vector<std::string> later;
        // Indexes 3, 7 and so on to 23 make six jobs of priority 442, and the other 18 get 441.
        // Expected are the six in arrival order, then the 18 in theirs.
        for (int i = 0; i < 24; ++i) {
            // Every fourth job is of a higher priority: it goes first, in its own order.
            const bool high = i % 4 == 3;
            const std::string name = (high ? "high" : "equal") + std::to_string(i);
            s.AddJob(new ProbeJob(&probe, name, high ? 442 : 441, false));
            (high ? expected : later).push_back(name);
        }
        expected.insert(expected.end(), later.begin(), later.end());
        probe.Release("blocker");
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    }
    EXPECT_EQ(probe.started, expected);
}

// A job raised and lowered again keeps its place among its equals.
TEST(CJobSchedulerTest, AReprioritisedJobKeepsItsArrivalAmongEquals)
{
    Probe probe;
    {
        CJobScheduler s("KeptOrderScheduler", 1, 1, 410);
        SetGap(s, 1000);
        s.AddJob(new ProbeJob(&probe, "blocker", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        std::vector<ProbeJob*> jobs;
        for (const char* name : { "a", "b", "c", "d", "e" }) {
            jobs.push_back(new ProbeJob(&probe, name, 450, false));
            s.AddJob(jobs.back());
        }
        // Up to 700 and back to 450 must leave "d" between "c" and "e", not behind "e" as if it
        // had just come. "b" is lowered for good and goes last.
        s.SetJobPriority(jobs[3], 700);
        s.SetJobPriority(jobs[3], 450);
        s.SetJobPriority(jobs[1], 420);
        probe.Release("blocker");
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    }
    std::vector<std::string> expected = { "blocker", "a", "c", "d", "e", "b" };
    EXPECT_EQ(probe.started, expected);
}

TEST(CJobSchedulerTest, ReprioritisedWaitingJobMovesInTheHeap)
{
    Probe probe;
    {
        CJobScheduler s("ResortScheduler", 1, 1, 410);
        SetGap(s, 1000);
        s.AddJob(new ProbeJob(&probe, "blocker", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        // These pointers stay valid for the priority changes because the blocker keeps the jobs
        // from running and being deleted.
        auto* low = new ProbeJob(&probe, "low", 420, false);
        auto* high = new ProbeJob(&probe, "high", 700, false);
        auto* mid = new ProbeJob(&probe, "mid", 500, false);
        s.AddJob(low);
        s.AddJob(high);
        s.AddJob(mid);
        s.SetJobPriority(low, 750); // up past the root
        s.SetJobPriority(high, 430); // down below the others
        probe.Release("blocker");
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    }
    std::vector<std::string> expected = { "blocker", "low", "mid", "high" };
    EXPECT_EQ(probe.started, expected);
}

TEST(CJobSchedulerTest, StartLimitsOfGapAndLowPriority)
{
    struct Case {
        const char* what;
        LONG slotCount, maxLow, gap;
        LONG running;
        LONG waiting;
        bool starts;
    };
    // The gap is running minus waiting priority: 600 - 540 = 60 holds back, 600 - 541 = 59 does
    // not. The low-priority rows allow one such job at a time. A waiting job counts as low at 410
    // or less, a running one only below 410, so a running 410 leaves room for a waiting 300.
    const Case cases[] = {
        { "gap of exactly 60 holds back", 4, 4, 60, 600, 540, false },
        { "gap of 59 lets start", 4, 4, 60, 600, 541, true },
        { "410 is subject to the low-priority limit", 4, 1, 1000, 300, 410, false },
        { "411 is not", 4, 1, 1000, 300, 411, true },
        { "a running 410 is not low-priority", 4, 1, 1000, 410, 300, true },
        { "priority 0 never starts", 4, 4, 1000, 450, 0, false },
        { "negative never starts", 4, 4, 1000, 450, -5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        {
            CJobScheduler s("LimitScheduler", c.slotCount, c.maxLow, 410);
            SetGap(s, c.gap);
            s.AddJob(new ProbeJob(&probe, "running", c.running, true));
            ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
            s.AddJob(new ProbeJob(&probe, "waiting", c.waiting, true));
            if (c.starts) {
                EXPECT_TRUE(probe.WaitFor([&] { return probe.running == 2; }));
                EXPECT_EQ(s.GetWaitingCount(), 0);
            } else {
                // That nothing starts can only be shown by giving it time to happen.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                EXPECT_FALSE(probe.Started("waiting"));
                EXPECT_EQ(s.GetWaitingCount(), 1);
                EXPECT_EQ(s.GetRunningCount(), 1);
            }
            probe.ReleaseAll();
            // Waits for the running count and not for all jobs, since a job of priority 0 or less
            // stays in the queue and the total would not reach 0.
            ASSERT_TRUE(WaitUntil([&] { return s.GetRunningCount() == 0; }));
        }
        // The destructor deletes what still waits, without aborting it.
        EXPECT_EQ(probe.destroyed.size(), 2u);
        EXPECT_TRUE(probe.aborted.empty());
    }
}

TEST(CJobSchedulerTest, FinishingWorkerStartsTheHeldBackJob)
{
    Probe probe;
    CJobScheduler s("GapScheduler", 4, 4, 410);
    SetGap(s, 60);
    s.AddJob(new ProbeJob(&probe, "high", 600, true));
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
    // 600 - 500 = 100 is over the gap of 60, so three free slots do not help. No call to the
    // scheduler follows the release of "high": the worker that ends must itself look for the next
    // job.
    s.AddJob(new ProbeJob(&probe, "low", 500, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(probe.Started("low"));
    probe.Release("high");
    EXPECT_TRUE(probe.WaitFor([&] {
        // Searches the list directly, as WaitFor already holds the mutex that Started would take.
        return std::find(probe.started.begin(), probe.started.end(), "low") != probe.started.end();
    }));
    probe.ReleaseAll();
    EXPECT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
}

TEST(CJobSchedulerTest, ReleaseOfHoldStartsJobsRaisedMeanwhileUpToTheLowPriorityLimit)
{
    Probe probe;
    CJobScheduler s("ProcScheduler", 8, 4, 410);
    SetGap(s, 60);
    std::vector<ProbeJob*> jobs;
    for (int i = 0; i < 8; ++i) {
        // Priority 0 keeps the jobs from starting when added, so that only the later raise and the
        // release of the hold can start them.
        jobs.push_back(new ProbeJob(&probe, "job" + std::to_string(i), 0, true));
        s.AddJob(jobs.back());
    }
    // FALSE sets a hold and TRUE releases it. While it lasts, raising a waiting job's priority
    // does not start it.
    s.Pause(FALSE);
    for (ProbeJob* job : jobs)
        s.SetJobPriority(job, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.GetRunningCount(), 0);
    EXPECT_TRUE(probe.started.empty());

    s.Pause(TRUE);
    // All eight have priority 100, under the bound of 410, so the low-priority limit of 4 applies
    // and four of the eight slots stay empty.
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 4; }));
    EXPECT_EQ(s.GetRunningCount(), 4);
    EXPECT_EQ(s.GetWaitingCount(), 4);
    probe.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    // The other four started as the first ones ended, and the limit held through that too.
    EXPECT_EQ(probe.maxRunning, 4);
}

TEST(CJobSchedulerTest, NestedHoldsStartNothingUntilTheLastRelease)
{
    Probe probe;
    CJobScheduler s("HoldScheduler", 2, 2, 410);
    SetGap(s, 60);
    auto* job = new ProbeJob(&probe, "job", 0, false);
    s.AddJob(job);
    s.Pause(FALSE);
    s.Pause(FALSE);
    s.SetJobPriority(job, 450);
    // Two holds were set and one is left, so the job must still wait although its 450 would let it
    // start.
    s.Pause(TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(probe.Started("job"));
    s.Pause(TRUE);
    EXPECT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    EXPECT_TRUE(probe.Started("job"));
}

TEST(CJobSchedulerTest, AddJobStartsWorkDespiteAHold)
{
    Probe probe;
    CJobScheduler s("HoldAddScheduler", 2, 2, 410);
    SetGap(s, 60);
    s.Pause(FALSE);
    s.AddJob(new ProbeJob(&probe, "job", 450, false));
    // Waited for while the hold is still set, so the start can only come from AddJob. A hold
    // covers starts caused by a priority change, not those caused by a new job.
    EXPECT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    s.Pause(TRUE);
}

TEST(CJobSchedulerTest, AbortByModeDeletesSelectedWaitingJobsAndTellsSelectedRunningOnes)
{
    Probe probe;
    CJobScheduler s("AbortScheduler", 2, 2, 410);
    SetGap(s, 1000);
    // The last argument is the job's kind: 0 counts as foreground, 1 as background. These two fill
    // both slots, so the four that follow must wait.
    s.AddJob(new ProbeJob(&probe, "run-fg", 800, true, 0));
    s.AddJob(new ProbeJob(&probe, "run-bg", 800, true, 1));
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 2; }));
    s.AddJob(new ProbeJob(&probe, "wait-fg1", 500, true, 0));
    s.AddJob(new ProbeJob(&probe, "wait-bg1", 450, true, 1));
    s.AddJob(new ProbeJob(&probe, "wait-fg2", 600, true, 0));
    s.AddJob(new ProbeJob(&probe, "wait-bg2", 700, true, 1));
    EXPECT_EQ(s.GetJobCount(), 6);

    s.AbortJobs(kJobsForeground);
    {
        std::lock_guard<std::mutex> guard(probe.mutex);
        // A multiset, because the order of the aborts is not fixed but a job aborted twice must
        // still show.
        std::multiset<std::string> aborted(probe.aborted.begin(), probe.aborted.end());
        EXPECT_EQ(aborted, (std::multiset<std::string> { "wait-fg1", "wait-fg2", "run-fg" }));
        // Deleted at once; the running foreground job may have ended and gone meanwhile.
        std::set<std::string> destroyed(probe.destroyed.begin(), probe.destroyed.end());
        EXPECT_EQ(destroyed.count("wait-fg1"), 1u);
        EXPECT_EQ(destroyed.count("wait-fg2"), 1u);
        EXPECT_EQ(destroyed.count("run-bg"), 0u);
    }
    // The running foreground job sees its flag and ends; the background ones go on in order.
    ASSERT_TRUE(WaitUntil([&] { return probe.Started("wait-bg2"); }));
    // Not before "wait-bg2" has started: "run-bg" still blocks its slot until then, so a single
    // slot is free and the order 700 before 450 is certain. With both slots free the two jobs
    // could start side by side.
    probe.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    // Skips the first two entries, the jobs that filled the slots, whose order between them is
    // open.
    std::vector<std::string> later(probe.started.begin() + 2, probe.started.end());
    EXPECT_EQ(later, (std::vector<std::string> { "wait-bg2", "wait-bg1" }));
    EXPECT_EQ(probe.aborted.size(), 3u);
    // Only the jobs dropped before they ran were discarded, each once and before it went.
    std::multiset<std::string> discarded(probe.discarded.begin(), probe.discarded.end());
    EXPECT_EQ(discarded, (std::multiset<std::string> { "wait-fg1", "wait-fg2" }));
}

TEST(CJobSchedulerTest, EveryModeDiscardsTheWaitingJobsItDropsOnce)
{
    struct Case {
        int mode;
        std::multiset<std::string> discarded;
    } cases[] = {
        { kJobsForeground, { "fg" } },
        { kJobsBackground, { "bg" } },
        { kJobsAll, { "fg", "bg" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Probe probe;
        // One slot, so "fg" and "bg" are both still waiting when the abort comes and the mode
        // alone decides which is dropped.
        CJobScheduler s("DiscardScheduler", 1, 1, 410);
        SetGap(s, 1000);
        s.AddJob(new ProbeJob(&probe, "running", 800, true, 0));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        s.AddJob(new ProbeJob(&probe, "fg", 500, true, 0));
        s.AddJob(new ProbeJob(&probe, "bg", 500, true, 1));
        s.AbortJobs(c.mode);
        {
            std::lock_guard<std::mutex> guard(probe.mutex);
            std::multiset<std::string> discarded(probe.discarded.begin(), probe.discarded.end());
            EXPECT_EQ(discarded, c.discarded);
        }
        // Aborting again finds nothing more to drop.
        s.AbortJobs(c.mode);
        probe.ReleaseAll();
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
        std::lock_guard<std::mutex> guard(probe.mutex);
        std::multiset<std::string> discarded(probe.discarded.begin(), probe.discarded.end());
        EXPECT_EQ(discarded, c.discarded);
    }
}

TEST(CJobSchedulerTest, ADroppedJobsOwnerMayAskTheSchedulerFromAnotherThread)
{
    // The owner of a job takes its own lock when told of the drop; another of its threads may
    // hold that lock while asking the scheduler. Told under the scheduler's lock, they would
    // wait on each other.
    struct Asker {
        std::mutex mutex;
        std::condition_variable changed;
        // Set under the mutex by the asking thread once the scheduler has answered it.
        bool answered = false;
        bool answeredInTime = false; // while the scheduler was still in the call
        std::thread thread;
    };
    class AskingJob : public CScheduledJob
    {
    public:
        AskingJob(CJobScheduler& scheduler, Asker& asker)
            : CScheduledJob(500)
            , m_scheduler(scheduler)
            , m_asker(asker)
        {
        }
        DWORD Run() override { return 0; }
        void Discard() override
        {
            CScheduledJob::Discard();
            // Scheduler and asker are captured by reference from outside the job, because the job
            // may be deleted once Discard returns while this thread still runs.
            m_asker.thread = std::thread([this, &scheduler = m_scheduler, &asker = m_asker] {
                scheduler.SetJobPriority(this, 600); // by address only: it holds the job no more
                std::lock_guard<std::mutex> guard(asker.mutex);
                asker.answered = true;
                asker.changed.notify_all();
            });
            std::unique_lock<std::mutex> lock(m_asker.mutex);
            // Blocks inside the scheduler's call, giving up only the asker's mutex. If the
            // scheduler held its own lock here, SetJobPriority could not return, the 2 seconds
            // would run out and answeredInTime would stay false.
            m_asker.answeredInTime = m_asker.changed.wait_for(
                lock, std::chrono::seconds(2), [this] { return m_asker.answered; });
        }

    private:
        CJobScheduler& m_scheduler;
        Asker& m_asker;
    };

    // The three ways a waiting job is dropped: by AbortJobs, by CancelJob and by the scheduler's
    // destructor. Each must call Discard without holding the scheduler's lock.
    for (const std::string drop : { "abort", "cancel", "end" }) {
        SCOPED_TRACE(drop);
        Probe probe;
        auto s = std::make_unique<CJobScheduler>("OwnerScheduler", 1, 1, 410);
        SetGap(*s, 1000);
        s->AddJob(new ProbeJob(&probe, "running", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        Asker asker;
        auto* job = new AskingJob(*s, asker);
        s->AddJob(job);
        if (drop == "cancel") {
            s->CancelJob(job);
        } else if (drop == "abort") {
            s->AbortJobs(kJobsAll);
        } else {
            // The scheduler's end waits for the running job: released once the owner was told.
            std::thread releaser([&] {
                std::unique_lock<std::mutex> lock(asker.mutex);
                asker.changed.wait_for(
                    lock, std::chrono::seconds(10), [&] { return asker.answered; });
                lock.unlock();
                probe.ReleaseAll();
            });
            s.reset();
            releaser.join();
        }
        // Joined before the asker goes out of scope: destroying a std::thread that is still
        // joinable ends the program.
        if (asker.thread.joinable())
            asker.thread.join();
        EXPECT_TRUE(asker.answeredInTime);
        probe.ReleaseAll();
        // Empty in the "end" case, where the scheduler is already gone.
        if (s) {
            ASSERT_TRUE(WaitUntil([&] { return s->GetJobCount() == 0; }));
        }
    }
}

TEST(CJobSchedulerTest, AbortRaisesAWaitingJobToTheAbortedPriority)
{
    Probe probe;
    // Lives on the stack and is not given to a scheduler, so the calls show what the job does by
    // itself: Abort sets its flag and replaces the priority of 100.
    ProbeJob job(&probe, "alone", 100, false);
    job.Abort();
    EXPECT_TRUE(job.IsAborted());
    EXPECT_EQ(job.GetPriority(), kAbortedJobPriority);
    job.Discard();
    EXPECT_TRUE(job.IsDiscarded());
}

TEST(CJobSchedulerTest, CancelDeletesWaitingJobsAbortsRunningOnesAndIgnoresStrangers)
{
    Probe probe;
    CJobScheduler s("CancelScheduler", 1, 1, 410);
    SetGap(s, 1000);
    auto* running = new ProbeJob(&probe, "running", 800, true);
    s.AddJob(running);
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
    auto* waiting = new ProbeJob(&probe, "waiting", 450, true);
    s.AddJob(waiting);
    // On the stack and not added: a scheduler that acted on any pointer it is given would abort
    // it, and deleting it would be an error.
    ProbeJob stranger(&probe, "stranger", 450, false);

    s.CancelJob(&stranger);
    EXPECT_FALSE(stranger.IsAborted());
    s.CancelJob(waiting);
    // The cancelled waiting job is deleted within the call, so its pointer must not be followed
    // from here on; only "running" is left.
    EXPECT_EQ(s.GetJobCount(), 1);
    // A running job is only told. It stays with the scheduler until its Run sees the flag and
    // returns, hence the wait.
    s.CancelJob(running);
    ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    std::lock_guard<std::mutex> guard(probe.mutex);
    EXPECT_EQ(probe.aborted, (std::vector<std::string> { "waiting", "running" }));
    EXPECT_EQ(std::count(probe.started.begin(), probe.started.end(), "waiting"), 0);
    // The waiting job never ran: its owner is told once; the running one ended as jobs do.
    EXPECT_EQ(probe.discarded, (std::vector<std::string> { "waiting" }));
}

TEST(CJobSchedulerTest, ResumeRunsTheTopJobOnTheCallingThread)
{
    Probe probe;
    CJobScheduler s("ResumeScheduler", 1, 1, 410);
    auto* job = new ProbeJob(&probe, "top", 0, false); // never started by a worker
    // Workers do not start a job of priority 0 or less, so both jobs stay queued until Resume
    // takes the top one, 0 before -1.
    s.AddJob(job);
    s.AddJob(new ProbeJob(&probe, "second", -1, false));
    s.Resume();
    EXPECT_TRUE(probe.Started("top"));
    // The set holds this thread's id alone, so no worker took part. By the time Resume returns,
    // the job has also been deleted.
    EXPECT_EQ(probe.threads, (std::set<long> { long(syscall(SYS_gettid)) }));
    EXPECT_EQ(s.GetJobCount(), 1);
    EXPECT_EQ(probe.destroyed, (std::vector<std::string> { "top" }));
}

TEST(CJobSchedulerTest, BoundsAreClampedAndMapPrioritiesToThreadLevels)
{
    CJobScheduler s("BoundScheduler", 1, 1, 410);
    s.SetPriorityThresholds(10, 200, 300, 900, 1000, 700, 410, 60);
    // 900 and 1000 are cut to 800, and 700 is lifted to the bound before it, which is 800 by then.
    const LONG expected[6] = { 10, 200, 300, 800, 800, 800 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.GetBound(i), expected[i]) << i;

    s.SetPriorityThresholds(-5, -10, 300, 200, 500, 900, 400, 30);
    // Negative bounds become 0, 200 is lifted to the 300 before it, and 900 is cut to 800, so the
    // bounds do not fall from one to the next.
    const LONG raised[6] = { 0, 0, 300, 300, 500, 800 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.GetBound(i), raised[i]) << i;
    EXPECT_EQ(s.GetLowPriorityBound(), 400);
    EXPECT_EQ(s.GetPriorityGap(), 30);

    s.SetPriorityThresholds(10, 200, 300, 500, 600, 700, 410, 60);
    // A bound belongs to the level above it: 199 is still lowest and 200 already below normal; 499
    // is normal and 500 above normal.
    const std::pair<LONG, int> levels[] = { { 9, THREAD_PRIORITY_IDLE },
        { 10, THREAD_PRIORITY_LOWEST }, { 199, THREAD_PRIORITY_LOWEST },
        { 200, THREAD_PRIORITY_BELOW_NORMAL }, { 300, THREAD_PRIORITY_NORMAL },
        { 499, THREAD_PRIORITY_NORMAL }, { 500, THREAD_PRIORITY_ABOVE_NORMAL },
        { 600, THREAD_PRIORITY_HIGHEST }, { 700, THREAD_PRIORITY_TIME_CRITICAL } };
    for (auto [priority, level] : levels)
        EXPECT_EQ(s.ThreadPriorityFor(priority), level) << priority;
}

TEST(CJobSchedulerTest, AllThreePoolsFillToTheirSlotsAndReuseTheirThreads)
{
    struct Pool {
        const char* name;
        LONG slotCount, maxLow;
    };
    const Pool pools[]
        = { { "CacheScheduler", 4, 1 }, { "ProcScheduler", 8, 4 }, { "StartScheduler", 1, 1 } };
    // Declared before the schedulers and so destroyed after them, since jobs report to a probe
    // until they are deleted.
    Probe probes[3];
    std::vector<std::unique_ptr<CJobScheduler>> schedulers;
    const int jobsPerPool = 40;
    for (int p = 0; p < 3; ++p) {
        schedulers.push_back(std::make_unique<CJobScheduler>(
            pools[p].name, pools[p].slotCount, pools[p].maxLow, 410));
        SetGap(*schedulers[p], 60);
        // 450 lies above the low-priority bound of 410 and equal priorities have a gap of 0, so
        // neither rule holds a job back and only the slots limit the pool. With 8 slots, 8 jobs
        // run and 32 wait.
        for (int i = 0; i < jobsPerPool; ++i)
            schedulers[p]->AddJob(new ProbeJob(&probes[p], std::to_string(i), 450, true));
    }
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(pools[p].name);
        ASSERT_TRUE(probes[p].WaitFor([&] { return probes[p].running == pools[p].slotCount; }));
        EXPECT_EQ(schedulers[p]->GetRunningCount(), pools[p].slotCount);
        EXPECT_EQ(schedulers[p]->GetWaitingCount(), jobsPerPool - pools[p].slotCount);
    }
    for (Probe& probe : probes)
        probe.ReleaseAll();
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(pools[p].name);
        ASSERT_TRUE(WaitUntil([&] { return schedulers[p]->GetJobCount() == 0; }));
        EXPECT_EQ(probes[p].maxRunning, pools[p].slotCount);
        EXPECT_EQ(probes[p].started.size(), size_t(jobsPerPool));
        // A finishing worker takes the next job itself instead of a new thread per job.
        EXPECT_LE(probes[p].threads.size(), size_t(pools[p].slotCount));
    }
}

// Jobs that come one at a time, each after the one before has ended (the objects of a study
// as they arrive), run on the worker that is left, not on a thread each.
TEST(CJobSchedulerTest, JobsOfATrickleRunOnTheWorkerThatIsLeft)
{
    Probe probe;
    auto s = std::make_unique<CJobScheduler>("TrickleScheduler", 4, 4, 410);
    const int jobs = 10;
    for (int i = 0; i < jobs; ++i) {
        const std::string name = std::to_string(i);
        s->AddJob(new ProbeJob(&probe, name, 450, false));
        // Waits for the job's destructor, not just for its start, so that the next job is not
        // added while this one still occupies a worker.
        ASSERT_TRUE(probe.WaitFor([&] {
            return std::find(probe.destroyed.begin(), probe.destroyed.end(), name)
                != probe.destroyed.end();
        }));
        // The destructor reports a little before the worker is free again; this gives it time to
        // go back to waiting for work.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard<std::mutex> guard(probe.mutex);
        EXPECT_EQ(probe.started.size(), size_t(jobs));
        EXPECT_EQ(probe.threads.size(), 1u);
    }
}

TEST(CJobSchedulerTest, DestructorWaitsForRunningJobsAndDiscardsWaitingOnes)
{
    // The running job adds a job that may never start (priority 0) as it ends: it is still
    // waiting once the workers have left.
    class AddingJob : public ProbeJob
    {
    public:
        explicit AddingJob(Probe* probe)
            : ProbeJob(probe, "running", 450, true)
            , m_probe(probe)
        {
        }
        DWORD Run() override
        {
            ProbeJob::Run();
            // Runs after the test has released the job, while the scheduler's destructor is
            // waiting for it. AddJob must therefore still work at that point.
            GetScheduler()->AddJob(new ProbeJob(m_probe, "late", 0, false));
            return 0;
        }

    private:
        // A pointer of its own, as the one in ProbeJob is private.
        Probe* m_probe;
    };

    Probe probe;
    auto s = std::make_unique<CJobScheduler>("EndScheduler", 1, 1, 410);
    SetGap(*s, 1000);
    s->AddJob(new AddingJob(&probe));
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
    s->AddJob(new ProbeJob(&probe, "waiting", 450, false));
    std::thread releaser([&] {
        // Gives reset time to begin, so that the destructor most likely meets a job that is still
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        probe.ReleaseAll();
    });
    s.reset();
    releaser.join();
    std::lock_guard<std::mutex> guard(probe.mutex);
    EXPECT_EQ(probe.running, 0);
    std::multiset<std::string> destroyed(probe.destroyed.begin(), probe.destroyed.end());
    EXPECT_EQ(destroyed, (std::multiset<std::string> { "running", "waiting", "late" }));
    // The end of the running job frees the slot, yet "waiting" is not started in it: a scheduler
    // that is ending starts nothing new.
    EXPECT_EQ(probe.started, (std::vector<std::string> { "running" }));
    // Jobs that never ran are told once, before they go; the one that ran ended as jobs do.
    std::multiset<std::string> discarded(probe.discarded.begin(), probe.discarded.end());
    EXPECT_EQ(discarded, (std::multiset<std::string> { "waiting", "late" }));
}

TEST(CJobSchedulerTest, HoldsAJobWhileItWaitsOrRunsAndNotOnceItIsGone)
{
    Probe probe;
    CJobScheduler s("HoldScheduler", 1, 1, 410);
    SetGap(s, 1000);
    ProbeJob stranger(&probe, "stranger", 450, false);
    EXPECT_FALSE(s.HoldsJob(nullptr));
    EXPECT_FALSE(s.HoldsJob(&stranger));

    auto* running = new ProbeJob(&probe, "running", 800, true);
    s.AddJob(running);
    ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
    EXPECT_TRUE(s.HoldsJob(running));

    // Many waiting jobs, as a long stack queues its renders; one is cancelled, some aborted.
    std::vector<ProbeJob*> waiting;
    for (int i = 0; i < 50; ++i) {
        // Even indexes are foreground and odd ones background, 25 of each.
        waiting.push_back(new ProbeJob(&probe, "w" + std::to_string(i), 450, false, i % 2));
        s.AddJob(waiting.back());
    }
    for (ProbeJob* job : waiting)
        EXPECT_TRUE(s.HoldsJob(job));
    s.CancelJob(waiting[0]);
    EXPECT_FALSE(s.HoldsJob(waiting[0]));
    s.AbortJobs(kJobsBackground); // the odd ones
    // Some of these pointers now lead to deleted jobs. HoldsJob may be asked all the same because
    // it goes by the address alone, and no job is added later that could reuse one.
    for (size_t i = 1; i < waiting.size(); ++i)
        EXPECT_EQ(s.HoldsJob(waiting[i]), i % 2 == 0 ? TRUE : FALSE) << i;

    // A job run by Resume leaves the scheduler when it is taken.
    s.Resume();
    // 50 less the cancelled one, the 25 background jobs and the one Resume ran leaves 23.
    EXPECT_EQ(s.GetWaitingCount(), 23);
    EXPECT_EQ(std::count_if(
                  waiting.begin(), waiting.end(), [&](ProbeJob* job) { return s.HoldsJob(job); }),
        23);

    // A priority given to a job no longer held changes nothing.
    s.SetJobPriority(waiting[1], 900);
    EXPECT_EQ(s.GetWaitingCount(), 23);

    probe.ReleaseAll();
    ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    EXPECT_FALSE(s.HoldsJob(running));
    for (ProbeJob* job : waiting)
        EXPECT_FALSE(s.HoldsJob(job));
}

TEST(CJobSchedulerTest, UrgentJobsGoBeforeOthersAndKeepTheirPriorityOrder)
{
    Probe probe;
    ProbeJob stranger(&probe, "stranger", 450, false);
    {
        CJobScheduler s("UrgentScheduler", 1, 1, 410);
        SetGap(s, 1000);
        s.AddJob(new ProbeJob(&probe, "blocker", 800, true));
        ASSERT_TRUE(probe.WaitFor([&] { return probe.running == 1; }));
        // Urgency and priority are separate: with priority 5 this job would otherwise come last of
        // all.
        auto* shown = new ProbeJob(&probe, "urgent5", 5, false);
        shown->SetUrgent(TRUE); // before it is added
        s.AddJob(new ProbeJob(&probe, "p8", 8, false));
        s.AddJob(shown);
        s.AddJob(new ProbeJob(&probe, "p7", 7, false));
        auto* later = new ProbeJob(&probe, "urgent390", 390, false);
        s.AddJob(later);
        auto* dropped = new ProbeJob(&probe, "wasUrgent9", 9, false);
        dropped->SetUrgent(TRUE);
        s.AddJob(dropped);
        s.AddJob(new ProbeJob(&probe, "p700", 700, false));
        // The change must reorder jobs already queued. "urgent390" then passes "urgent5", as
        // urgent jobs are sorted by priority among themselves.
        s.SetJobUrgent(later, TRUE); // moved up while it waits
        s.SetJobUrgent(dropped, FALSE); // and back among the others
        s.SetJobUrgent(&stranger, TRUE); // not held: left alone
        EXPECT_FALSE(stranger.IsUrgent());
        probe.Release("blocker");
        ASSERT_TRUE(WaitUntil([&] { return s.GetJobCount() == 0; }));
    }
    // First the urgent jobs, 390 before 5, then the rest by priority: 700, 9, 8, 7. "wasUrgent9"
    // keeps no advantage from its earlier mark.
    std::vector<std::string> expected
        = { "blocker", "urgent390", "urgent5", "p700", "wasUrgent9", "p8", "p7" };
    EXPECT_EQ(probe.started, expected);
}
