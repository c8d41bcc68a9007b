// Base class of every piece of background work. A job is handed to a CJobScheduler, which
// owns it from then on, runs it on one of its worker threads and deletes it afterwards.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>

class CJobScheduler;
class CJobThread;
struct CJobHeapNode;

constexpr LONG kAbortedJobPriority = 490;

class CScheduledJob
{
public:
    explicit CScheduledJob(LONG priority);
    virtual ~CScheduledJob();
    CScheduledJob(const CScheduledJob&) = delete;
    CScheduledJob& operator=(const CScheduledJob&) = delete;

    // The work; its result is the worker thread's exit code when it is the thread's last job.
    virtual DWORD Run() = 0;
    // Sets the aborted flag and raises the priority so that a waiting job starts soon and
    // ends at once. Overrides call the base.
    virtual void Abort();
    // Called on a job that will be deleted without ever running.
    virtual void Discard();

    void SetPriority(LONG priority);

    LONG GetPriority() const { return m_priority.load(std::memory_order_relaxed); }
    // A job that the user waits to see goes before every waiting job that is not, whatever
    // their priorities; among themselves both kinds go by priority. Set before the job is
    // added, or through CJobScheduler::SetJobUrgent.
    void SetUrgent(BOOL urgent);
    BOOL IsUrgent() const { return m_urgent.load(std::memory_order_relaxed) ? TRUE : FALSE; }
    BOOL IsAborted() const { return m_aborted.load() ? TRUE : FALSE; }
    BOOL IsDiscarded() const { return m_stop.load() ? TRUE : FALSE; }
    BOOL IsRunning() const { return m_running.load() ? TRUE : FALSE; }
    LONG GetKind() const { return m_kind.load(); }
    void SetKind(LONG kind) { m_kind = kind; }
    CJobScheduler* GetScheduler() const { return m_scheduler; }
    CJobThread* GetWorker() const { return m_worker.load(); }

private:
    friend class CJobScheduler;

    std::atomic<LONG> m_aborted { 0 };
    std::atomic<LONG> m_stop { 0 };
    std::atomic<LONG> m_kind { 0 }; // 0 foreground study, 1 background (prefetch or preload)
    std::atomic<LONG> m_priority;
    std::atomic<bool> m_urgent { false };
    std::atomic<CJobThread*> m_worker { nullptr };
    std::atomic<LONG> m_running { 0 };
    CJobScheduler* m_scheduler = nullptr;
    CJobHeapNode* m_heapNode = nullptr;
    std::uint64_t m_queueOrder = 0; // when it was added to its scheduler
};
