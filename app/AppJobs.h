// Jobs, schedulers, the disk cache and the running-job counters.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>

class CCacheManager;
class CJobScheduler;
class CMemoryManager;

class CAppJobs
{
public:
    // ---- Server client, downloads and cache (subsystem 3) ----
    // Jobs, schedulers and the disk cache (app/QBAppServer.cpp).
    std::unique_ptr<class CCacheManager> m_pCacheManager; // owns "CacheScheduler"
    std::unique_ptr<class CMemoryManager> m_pMemoryManager;
    std::unique_ptr<class CJobScheduler> m_pProcScheduler; // "ProcScheduler"
    std::unique_ptr<class CJobScheduler> m_pStartScheduler; // "StartScheduler"
    // Creates the cache manager over an existing folder, then the memory manager and the two
    // schedulers of the application, and applies the priority bounds.
    virtual void CreateJobsAndCache(const std::string& cacheFolder, DWORD limitHigh, DWORD limitLow)
        = 0;
    // Stops and deletes them again (the cache manager's shutdown first).
    virtual void DestroyJobsAndCache() = 0;
    virtual void ApplyPriorityBounds() = 0;
    virtual void SetLoadPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
        LONG highest, LONG lowBound, LONG gap)
        = 0;
    virtual void SetDecompressPriorities(LONG idle, LONG lowest, LONG below, LONG normal,
        LONG above, LONG highest, LONG lowBound, LONG gap)
        = 0;
    // What the cache asks of the application.
    virtual LONG GetPrefetchActivityCount() const = 0;
    virtual void AddToCacheCounter(BOOL which, unsigned long long amount) = 0;
    // Shows the text in the given status pane of every main frame.
    virtual void SetStatusText(int pane, const char* text, int flag) = 0;
    // The running-job counters and the cursor (app/QBAppServer.cpp). A change that makes the
    // sum of the foreground and request counters 1 or 0 refreshes the cursor.
    virtual void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) = 0;
    static LONG RunningJobSum();
    // 0 pauses, 1 resumes the start, processing and cache schedulers.
    virtual void HoldSchedulers(int release) = 0;
    int m_schedulerHoldDepth = 0;
    int m_schedulerHoldPeriods = 0; // times the schedulers went from free to held

protected:
    CAppJobs() = default;
    ~CAppJobs() = default;
    CAppJobs(const CAppJobs&) = delete;
    CAppJobs& operator=(const CAppJobs&) = delete;
};

extern CAppJobs& g_appJobs;
inline CAppJobs& AppJobs()
{
    return g_appJobs;
}
