#include "server/JobScheduler.h"

#include "platform/ThreadPriority.h"
#include "server/JobWaiting.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace
{

constexpr LONG kMaxBound = 800;
// How long a worker without a job waits for the next one before it ends.
constexpr auto kIdleWorkerWait = std::chrono::milliseconds(100);

bool Selected(int mode, LONG kind)
{
    if (mode == kJobsAll)
        return true;
    return ((mode & kJobsForeground) && kind == 0) || ((mode & kJobsBackground) && kind == 1);
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A job dropped before it ran tells its owner (Discard) before it goes. Both happen after the
// scheduler's lock is let go, as for a job that ran: owners take their own locks there, and
// they take the scheduler's lock under those.
void DiscardJobs(const std::vector<CScheduledJob*>& dropped)
{
    for (CScheduledJob* job : dropped) {
        job->Discard();
        delete job;
    }
}

} // namespace

// ---- CJobThread ----

void CJobThread::Attach()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_threadId = ThreadPriority::CurrentThreadId();
    if (!m_applied)
        m_applied = ThreadPriority::Apply(m_threadId, m_priority);
}

bool CJobThread::SetPriority(int priority)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A worker keeps the priority of one job for the next as a rule: no call to the system.
    if (m_applied && m_priority == priority)
        return true;
    m_priority = priority;
    if (m_threadId == 0) {
        m_applied = false; // applied by Attach
        return true;
    }
    m_applied = ThreadPriority::Apply(m_threadId, priority);
    return m_applied;
}

int CJobThread::GetPriority() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_priority;
}

// ---- CJobScheduler ----

CJobScheduler::CJobScheduler(
    const std::string& name, LONG slotCount, LONG maxLowRunning, LONG lowBound)
    : m_slots(slotCount > 0 ? slotCount : 0, nullptr)
    , m_lock(std::make_unique<CMutex>(name))
    , m_name(name)
    , m_slotCount(slotCount > 0 ? slotCount : 0)
    , m_maxLowRunning(maxLowRunning)
    , m_lowBound(lowBound)
{
}

CJobScheduler::~CJobScheduler()
{
    // Waiting jobs end as cancelled ones do: their owners are told (Discard), so that a request
    // whose download will never run finishes and lets its block go instead of waiting forever.
    auto dropWaiting = [this] {
        std::vector<CScheduledJob*> dropped;
        {
            CSingleLock lock(m_lock.get(), true);
            while (m_first) {
                CScheduledJob* job = m_first->job;
                HeapRemove(m_first);
                m_held.erase(job);
                dropped.push_back(job);
            }
        }
        DiscardJobs(dropped);
        m_jobCount -= LONG(dropped.size());
        return !dropped.empty();
    };
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_closing = true;
        for (CIdleWorker* idle : m_idleWorkers) {
            idle->released = true;
            idle->wake.notify_one();
        }
        m_idleWorkers.clear();
    }
    dropWaiting();
    // Workers still use the lock, the slots and the counts until they have left. The last of
    // them, or an owner told of a drop, may add jobs meanwhile: those go the same way.
    do {
        while (m_runningCount.load() > 0 || m_liveThreads.load() > 0) {
            // A worker may be waiting in a Send to the GUI thread.
            if (JobHost().IsGuiThread())
                JobHost().PumpMessages(WM_APP, 0xFFFF);
            SleepMs(10);
        }
    } while (dropWaiting());
}

BOOL CJobScheduler::HoldsJob(CScheduledJob* job)
{
    if (!job)
        return FALSE;
    CSingleLock lock(m_lock.get(), true);
    // Looked up by address only: the job may be gone already, so it is never dereferenced.
    return m_held.count(job) ? TRUE : FALSE;
}

void CJobScheduler::AddJob(CScheduledJob* job)
{
    if (!job)
        return;
    CSingleLock lock(m_lock.get(), true);
    job->m_scheduler = this;
    // Jobs of equal priority start in the order they came: a study's loads go in its order.
    job->m_queueOrder = ++m_queued;
    m_held.insert(job);
    HeapInsert(job);
    ++m_jobCount;
    Dispatch();
}

void CJobScheduler::SetJobPriority(CScheduledJob* job, LONG priority)
{
    CSingleLock lock(m_lock.get(), true);
    if (!HoldsJob(job))
        return;
    job->SetPriority(priority);
    if (m_holdCount == 0 && job->m_heapNode)
        Dispatch();
}

void CJobScheduler::SetJobUrgent(CScheduledJob* job, BOOL urgent)
{
    CSingleLock lock(m_lock.get(), true);
    if (!HoldsJob(job))
        return;
    job->SetUrgent(urgent);
    if (m_holdCount == 0 && job->m_heapNode)
        Dispatch();
}

void CJobScheduler::CancelJob(CScheduledJob* job)
{
    std::vector<CScheduledJob*> dropped;
    {
        CSingleLock lock(m_lock.get(), true);
        if (!HoldsJob(job))
            return;
        job->Abort();
        if (job->m_heapNode) {
            HeapRemove(job->m_heapNode);
            m_held.erase(job);
            dropped.push_back(job);
        }
    }
    DiscardJobs(dropped);
    m_jobCount -= LONG(dropped.size());
}

void CJobScheduler::AbortJobs(int mode)
{
    std::vector<CScheduledJob*> dropped;
    {
        CSingleLock lock(m_lock.get(), true);
        std::vector<CScheduledJob*> waiting;
        for (CJobHeapNode* node = m_first; node; node = node->next)
            waiting.push_back(node->job);
        while (m_last)
            HeapRemove(m_last);

        std::vector<CScheduledJob*> kept;
        for (CScheduledJob* job : waiting) {
            if (Selected(mode, job->GetKind())) {
                job->Abort();
                m_held.erase(job);
                dropped.push_back(job);
            } else {
                kept.push_back(job);
            }
        }
        for (CScheduledJob* job : kept)
            HeapInsert(job);

        for (CScheduledJob* job : m_slots)
            if (job && Selected(mode, job->GetKind()))
                job->Abort();
    }
    DiscardJobs(dropped);
    m_jobCount -= LONG(dropped.size());
}

void CJobScheduler::SetPriorityOfRunning(int mode)
{
    CSingleLock lock(m_lock.get(), true);
    for (CScheduledJob* job : m_slots) {
        if (!job || !Selected(mode, job->GetKind()))
            continue;
        if (CJobThread* worker = job->m_worker.load())
            worker->SetPriority(THREAD_PRIORITY_HIGHEST);
    }
}

void CJobScheduler::Pause(BOOL release)
{
    CSingleLock lock(m_lock.get(), true);
    if (!release) {
        ++m_holdCount;
        return;
    }
    if (m_holdCount > 0)
        --m_holdCount;
    if (m_holdCount == 0 && m_first)
        Dispatch();
}

void CJobScheduler::Resume()
{
    CScheduledJob* job = nullptr;
    CJobThread self;
    {
        CSingleLock lock(m_lock.get(), true);
        if (!m_first)
            return;
        job = m_first->job;
        HeapRemove(m_first);
        m_held.erase(job);
        --m_jobCount;
        job->m_worker = &self;
        job->m_running = 1;
    }
    try {
        job->Run();
    } catch (...) {
    }
    job->m_worker = nullptr;
    job->m_running = 0;
    delete job;
    CSingleLock lock(m_lock.get(), true);
    Dispatch();
}

void CJobScheduler::SetPriorityThresholds(LONG idle, LONG lowest, LONG below, LONG normal,
    LONG above, LONG highest, LONG lowBound, LONG gap)
{
    CSingleLock lock(m_lock.get(), true);
    LONG given[6] = { idle, lowest, below, normal, above, highest };
    m_bounds[0] = given[0] < 0 ? 0 : (given[0] > kMaxBound ? kMaxBound : given[0]);
    for (int i = 1; i < 6; ++i) {
        LONG b = given[i];
        if (b < m_bounds[i - 1])
            b = m_bounds[i - 1];
        if (b > kMaxBound)
            b = kMaxBound;
        m_bounds[i] = b;
    }
    m_lowBound = lowBound;
    m_gap = gap;
}

int CJobScheduler::ThreadPriorityFor(LONG priority) const
{
    static const int levels[7] = { THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST,
        THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
        THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL };
    for (int i = 0; i < 6; ++i)
        if (priority < m_bounds[i])
            return levels[i];
    return levels[6];
}

// ---- Heap: a complete binary tree, largest priority at the root, linked in level order ----

void CJobScheduler::HeapInsert(CScheduledJob* job)
{
    auto* node = new CJobHeapNode;
    node->job = job;
    node->scheduler = this;
    job->m_heapNode = node;
    if (!m_first) {
        m_first = m_last = node;
    } else {
        CJobHeapNode* old = m_last;
        old->next = node;
        node->prev = old;
        m_last = node;
        CJobHeapNode* parent;
        if (old == m_first) {
            parent = m_first;
            parent->left = node;
        } else if (old->parent->right) {
            parent = old->parent->next;
            parent->left = node;
        } else {
            parent = old->parent;
            parent->right = node;
        }
        node->parent = parent;
    }
    ++m_waitingCount;
    HeapResort(node);
}

void CJobScheduler::HeapSwap(CJobHeapNode* a, CJobHeapNode* b)
{
    std::swap(a->job, b->job);
    a->job->m_heapNode = a;
    b->job->m_heapNode = b;
}

bool CJobScheduler::RunsBefore(const CScheduledJob* a, const CScheduledJob* b)
{
    const bool urgentA = a->IsUrgent();
    const bool urgentB = b->IsUrgent();
    if (urgentA != urgentB)
        return urgentA;
    const LONG pa = a->GetPriority();
    const LONG pb = b->GetPriority();
    return pa != pb ? pa > pb : a->m_queueOrder < b->m_queueOrder;
}

void CJobScheduler::HeapResort(CJobHeapNode* node)
{
    if (node->parent && RunsBefore(node->job, node->parent->job)) {
        while (node->parent && RunsBefore(node->job, node->parent->job)) {
            HeapSwap(node, node->parent);
            node = node->parent;
        }
        return;
    }
    for (;;) {
        CJobHeapNode* left = node->left;
        CJobHeapNode* right = node->right;
        CJobHeapNode* child = left;
        if (!left || (right && RunsBefore(right->job, left->job)))
            child = right;
        if (!child || !RunsBefore(child->job, node->job))
            return;
        HeapSwap(node, child);
        node = child;
    }
}

void CJobScheduler::HeapRemove(CJobHeapNode* node)
{
    node->job->m_heapNode = nullptr;
    node->job = nullptr;
    --m_waitingCount;

    CJobHeapNode* last = m_last;
    if (node != last) {
        node->job = last->job;
        node->job->m_heapNode = node;
        last->job = nullptr;
    }
    m_last = last->prev;
    if (m_last)
        m_last->next = nullptr;
    else
        m_first = nullptr;
    if (CJobHeapNode* parent = last->parent) {
        if (parent->left == last)
            parent->left = nullptr;
        else
            parent->right = nullptr;
    }
    delete last;
    if (node != last)
        HeapResort(node);
}

// ---- Jobs waiting on a quiet server ----

namespace
{

std::mutex g_waitingGuard;
std::unordered_set<const CScheduledJob*>& WaitingJobs()
{
    static auto* jobs = new std::unordered_set<const CScheduledJob*>;
    return *jobs;
}

bool IsWaitingOnPeer(const CScheduledJob* job)
{
    std::lock_guard<std::mutex> guard(g_waitingGuard);
    return WaitingJobs().count(job) > 0;
}

} // namespace

void SetJobWaitingOnPeer(CScheduledJob* job, bool waiting)
{
    if (!job)
        return;
    {
        std::lock_guard<std::mutex> guard(g_waitingGuard);
        if (waiting)
            WaitingJobs().insert(job);
        else
            WaitingJobs().erase(job);
    }
    // A hold released runs the dispatch: a job the waiting one held back may start now.
    CJobScheduler* scheduler = job->GetScheduler();
    if (waiting && scheduler) {
        scheduler->Pause(FALSE);
        scheduler->Pause(TRUE);
    }
}

// ---- Dispatch and workers ----

CJobScheduler::SlotScan CJobScheduler::ScanSlots() const
{
    SlotScan scan;
    for (int i = 0; i < m_slotCount; ++i) {
        CScheduledJob* job = m_slots[i];
        if (!job) {
            if (scan.freeSlot < 0)
                scan.freeSlot = i;
            ++scan.freeCount;
            continue;
        }
        // A job that waits on a quiet server keeps its worker, but neither its share of the
        // low-priority limit nor its priority holds the waiting jobs back.
        if (IsWaitingOnPeer(job))
            continue;
        LONG p = job->GetPriority();
        if (p < m_lowBound)
            ++scan.lowRunning;
        if (p > scan.highest)
            scan.highest = p;
    }
    return scan;
}

bool CJobScheduler::MayStart(const SlotScan& scan, LONG priority) const
{
    if (priority < 1)
        return false;
    if (priority <= m_lowBound && scan.lowRunning >= m_maxLowRunning)
        return false;
    if (scan.highest - priority >= m_gap)
        return false;
    return true;
}

void CJobScheduler::Dispatch()
{
    while (m_runningCount.load() < m_slotCount && m_first) {
        SlotScan scan = ScanSlots();
        if (scan.freeSlot < 0)
            return;
        CScheduledJob* job = m_first->job;
        LONG priority = job->GetPriority();
        if (!MayStart(scan, priority))
            return;
        // The worker handed the job reaches the slots only through the lock, held here.
        if (HandToIdleWorker(job, priority)) {
            ++m_runningCount;
            m_slots[scan.freeSlot] = job;
            HeapRemove(m_first);
            continue;
        }
        auto* thread = new CJobThread;
        thread->SetPriority(ThreadPriorityFor(priority));
        ++m_liveThreads;
        // Recorded before the thread starts: a short job may end before this returns.
        job->m_worker = thread;
        job->m_running = 1;
        try {
            std::thread(&CJobScheduler::WorkerThread, this, job, thread).detach();
        } catch (...) {
            job->m_worker = nullptr;
            job->m_running = 0;
            --m_liveThreads;
            delete thread;
            return; // the job keeps waiting
        }
        ++m_runningCount;
        m_slots[scan.freeSlot] = job;
        HeapRemove(m_first);
    }
}

bool CJobScheduler::HandToIdleWorker(CScheduledJob* job, LONG priority)
{
    std::lock_guard<std::mutex> guard(m_idleMutex);
    if (m_idleWorkers.empty())
        return false;
    CIdleWorker* idle = m_idleWorkers.back();
    m_idleWorkers.pop_back();
    idle->thread->SetPriority(ThreadPriorityFor(priority));
    job->m_worker = idle->thread;
    job->m_running = 1;
    idle->job = job;
    // Under the lock: the worker, once it sees its job, leaves and its record goes with it.
    idle->wake.notify_one();
    return true;
}

bool CJobScheduler::WaitForHandedJob(CJobThread* thread, CScheduledJob*& job)
{
    CIdleWorker idle;
    idle.thread = thread;
    std::unique_lock<std::mutex> guard(m_idleMutex);
    if (m_closing)
        return false;
    m_idleWorkers.push_back(&idle);
    idle.wake.wait_for(guard, kIdleWorkerWait, [&] { return idle.job || idle.released; });
    if (!idle.job) {
        auto it = std::find(m_idleWorkers.begin(), m_idleWorkers.end(), &idle);
        if (it != m_idleWorkers.end())
            m_idleWorkers.erase(it);
        return false;
    }
    job = idle.job;
    return true;
}

CScheduledJob* CJobScheduler::TakeNextJob(
    CScheduledJob* finished, CJobThread* thread, bool threadUsable)
{
    bool found = false;
    CScheduledJob* next = nullptr;
    {
        CSingleLock lock(m_lock.get(), true);
        for (auto& slot : m_slots) {
            if (slot == finished) {
                slot = nullptr;
                m_held.erase(finished);
                found = true;
                break;
            }
        }
        SlotScan scan = ScanSlots();
        if (threadUsable && scan.freeSlot >= 0 && m_first
            && MayStart(scan, m_first->job->GetPriority())) {
            next = m_first->job;
            next->m_worker = thread;
            next->m_running = 1;
            m_slots[scan.freeSlot] = next;
            HeapRemove(m_first);
            if (scan.freeCount >= 2)
                Dispatch();
        } else {
            --m_runningCount;
            // A thread that could not get its priority back ends; a fresh one takes over.
            if (!threadUsable)
                Dispatch();
        }
    }
    if (found) {
        delete finished;
        --m_jobCount;
    }
    if (next)
        thread->SetPriority(ThreadPriorityFor(next->GetPriority()));
    return next;
}

void CJobScheduler::WorkerThread(CJobScheduler* scheduler, CScheduledJob* job, CJobThread* thread)
{
    thread->Attach();
    while (job) {
        try {
            job->Run();
        } catch (...) {
            // Jobs report their own failures; nothing may escape the worker.
        }
        const bool usable = thread->SetPriority(THREAD_PRIORITY_NORMAL);
        job->m_worker = nullptr;
        job->m_running = 0;
        job = scheduler->TakeNextJob(job, thread, usable);
        // A thread that could not get its priority back ends.
        if (!job && usable)
            scheduler->WaitForHandedJob(thread, job);
    }
    delete thread;
    --scheduler->m_liveThreads; // the last touch of the scheduler
}
