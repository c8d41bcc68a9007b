// A pool of worker slots that runs CScheduledJob objects by priority. Waiting jobs sit in
// a heap; the dispatcher starts one thread per free slot, and a finishing worker takes the
// next job itself. A worker left without a job waits a little for the next one before it
// ends. Low-priority jobs and jobs far below the running work are held back.
#pragma once

#include "platform/Mutex.h"
#include "platform/WinTypes.h"
#include "server/ScheduledJob.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

// Thread priorities in the scale the bounds map to.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Mode bits of AbortJobs and SetPriorityOfRunning.
constexpr int kJobsForeground = 1; // jobs of kind 0
constexpr int kJobsBackground = 2; // jobs of kind 1
constexpr int kJobsAll = 3;

// The thread object of a worker: lets other threads change the worker's priority.
class CJobThread
{
public:
    CJobThread() = default;
    // Records the calling thread as this object's thread and applies the pending priority.
    void Attach();
    // Returns false when the priority could not be applied (a lowered thread may not be
    // allowed to come back up).
    bool SetPriority(int priority);
    int GetPriority() const;

private:
    mutable std::mutex m_mutex;
    long m_threadId = 0; // 0 until Attach
    int m_priority = THREAD_PRIORITY_NORMAL;
    bool m_applied = true;
};

struct CJobHeapNode {
    CScheduledJob* job = nullptr;
    CJobScheduler* scheduler = nullptr;
    CJobHeapNode* parent = nullptr;
    CJobHeapNode* left = nullptr;
    CJobHeapNode* right = nullptr;
    CJobHeapNode* next = nullptr;
    CJobHeapNode* prev = nullptr;
};

class CJobScheduler
{
public:
    CJobScheduler(const std::string& name, LONG slotCount, LONG maxLowRunning, LONG lowBound);
    ~CJobScheduler();
    CJobScheduler(const CJobScheduler&) = delete;
    CJobScheduler& operator=(const CJobScheduler&) = delete;

    void AddJob(CScheduledJob* job);
    void SetJobPriority(CScheduledJob* job, LONG priority);
    // Moves a job the user waits for ahead of the others, or back among them
    // (CScheduledJob::SetUrgent); a job the scheduler does not hold is left alone.
    void SetJobUrgent(CScheduledJob* job, BOOL urgent);
    void CancelJob(CScheduledJob* job);
    void AbortJobs(int mode);
    void SetPriorityOfRunning(int mode);
    // FALSE adds a hold, TRUE removes one. A hold only keeps SetJobPriority from starting jobs.
    void Pause(BOOL release);
    // Runs the top waiting job on the calling thread.
    void Resume();
    void SetPriorityThresholds(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
        LONG highest, LONG lowBound, LONG gap);
    int ThreadPriorityFor(LONG priority) const;

    const std::string& GetName() const { return m_name; }
    CMutex* GetLock() { return m_lock.get(); }
    LONG GetJobCount() const { return m_jobCount.load(); }
    LONG GetRunningCount() const { return m_runningCount.load(); }
    LONG GetWaitingCount() const { return m_waitingCount.load(); }
    LONG GetBound(int index) const { return m_bounds[index]; }
    LONG GetLowPriorityBound() const { return m_lowBound; }
    LONG GetPriorityGap() const { return m_gap; }
    // True when the scheduler holds the job, waiting or running.
    BOOL HoldsJob(CScheduledJob* job);

private:
    friend class CScheduledJob;

    // Heap (callers hold the lock).
    void HeapInsert(CScheduledJob* job);
    void HeapRemove(CJobHeapNode* node);
    void HeapResort(CJobHeapNode* node);
    void HeapSwap(CJobHeapNode* a, CJobHeapNode* b);
    // Urgent jobs first, then higher priority; among equals the job added first.
    static bool RunsBefore(const CScheduledJob* a, const CScheduledJob* b);

    struct SlotScan {
        LONG lowRunning = 0;
        LONG highest = 0;
        int freeSlot = -1;
        int freeCount = 0;
    };
    SlotScan ScanSlots() const;
    bool MayStart(const SlotScan& scan, LONG priority) const;
    void Dispatch();
    CScheduledJob* TakeNextJob(CScheduledJob* finished, CJobThread* thread, bool threadUsable);
    static void WorkerThread(CJobScheduler* scheduler, CScheduledJob* job, CJobThread* thread);

    // A worker without a job. Jobs of a study come in a trickle, as their objects arrive: a
    // thread for each would cost more than many of the jobs.
    struct CIdleWorker {
        CJobThread* thread = nullptr;
        CScheduledJob* job = nullptr; // handed over by Dispatch
        bool released = false; // the scheduler ends
        std::condition_variable wake;
    };
    // Waits a short while for Dispatch to hand the worker a job; false when none came.
    bool WaitForHandedJob(CJobThread* thread, CScheduledJob*& job);
    // Hands the job to an idle worker, if one waits (callers hold the lock, and put the job
    // into its slot and out of the queue afterwards). False when no worker waits.
    bool HandToIdleWorker(CScheduledJob* job, LONG priority);

    CJobHeapNode* m_first = nullptr;
    CJobHeapNode* m_last = nullptr;
    std::atomic<LONG> m_waitingCount { 0 };
    std::vector<CScheduledJob*> m_slots;
    // Held for the bookkeeping alone, never across a wait for another lock or for the
    // interface thread, so every thread takes it by blocking. Served messages while the
    // interface thread waits for it could close a tile whose render job it is handing over:
    // the tile would then wait for that job for ever.
    std::unique_ptr<CMutex> m_lock;
    std::string m_name;
    LONG m_slotCount;
    LONG m_maxLowRunning;
    std::atomic<LONG> m_runningCount { 0 };
    std::atomic<LONG> m_jobCount { 0 };
    LONG m_bounds[6] = { 10, 200, 300, 500, 600, 700 };
    LONG m_lowBound;
    LONG m_gap = 60;
    LONG m_holdCount = 0;
    std::uint64_t m_queued = 0; // jobs ever added, for their order among equals
    std::atomic<LONG> m_liveThreads { 0 };
    // Every job waiting or running in a slot, by address: asking whether the scheduler holds
    // a job must not cost a walk of a long queue.
    std::unordered_set<const CScheduledJob*> m_held;
    // Idle workers and the end of the scheduler, under m_idleMutex (taken under m_lock, never
    // the other way round).
    std::mutex m_idleMutex;
    std::vector<CIdleWorker*> m_idleWorkers;
    bool m_closing = false;
};
