#include "server/ScheduledJob.h"

#include "server/JobScheduler.h"

CScheduledJob::CScheduledJob(LONG priority)
    : m_priority(priority)
{
}

CScheduledJob::~CScheduledJob() = default;

void CScheduledJob::Abort()
{
    m_aborted = 1;
    SetPriority(kAbortedJobPriority);
}

void CScheduledJob::Discard()
{
    m_stop = 1;
}

void CScheduledJob::SetPriority(LONG priority)
{
    if (priority == m_priority.load())
        return;
    CJobScheduler* scheduler = m_scheduler;
    if (!scheduler) {
        m_priority = priority;
        return;
    }
    // The heap position and the worker's thread priority follow the number, both under
    // the scheduler's lock (re-entrant, so callers that hold it may call in).
    CSingleLock lock(scheduler->GetLock(), true);
    m_priority = priority;
    CJobThread* worker = m_worker.load();
    if (m_running.load() && worker)
        worker->SetPriority(scheduler->ThreadPriorityFor(priority));
    else if (m_heapNode)
        scheduler->HeapResort(m_heapNode);
}

void CScheduledJob::SetUrgent(BOOL urgent)
{
    const bool value = urgent != FALSE;
    if (value == m_urgent.load())
        return;
    CJobScheduler* scheduler = m_scheduler;
    if (!scheduler) {
        m_urgent = value;
        return;
    }
    CSingleLock lock(scheduler->GetLock(), true);
    m_urgent = value;
    if (!m_running.load() && m_heapNode)
        scheduler->HeapResort(m_heapNode);
}
