// The application's side of the jobs and the cache: creating the schedulers, the cache
// manager and the memory manager, and applying the priority bounds of the "Special" key.
#include "app/QBApp.h"

#include "app/JobCounters.h"
#include "platform/Folders.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/MemoryManager.h"

namespace
{

constexpr LONG kDefaultBounds[6] = { 10, 200, 300, 500, 600, 700 };
constexpr LONG kLowPriorityBoundValue = 410;
constexpr LONG kPriorityGap = 60;

} // namespace

void CQBApp::CreateJobsAndCache(const std::string& cacheFolder, DWORD limitHigh, DWORD limitLow)
{
    // Patients' images: the folder is the user's alone.
    Folders::CreatePrivateFolders(cacheFolder);
    m_pCacheManager = new CCacheManager(cacheFolder, limitHigh, limitLow);
    m_pMemoryManager = new CMemoryManager();
    m_pProcScheduler = new CJobScheduler("ProcScheduler", 8, 4, kLowPriorityBoundValue);
    m_pStartScheduler = new CJobScheduler("StartScheduler", 1, 1, kLowPriorityBoundValue);
    ApplyPriorityBounds();
}

void CQBApp::DestroyJobsAndCache()
{
    if (m_pCacheManager)
        m_pCacheManager->Shutdown();
    delete m_pProcScheduler;
    m_pProcScheduler = nullptr;
    delete m_pStartScheduler;
    m_pStartScheduler = nullptr;
    delete m_pCacheManager;
    m_pCacheManager = nullptr;
    delete m_pMemoryManager;
    m_pMemoryManager = nullptr;
}

void CQBApp::ApplyPriorityBounds()
{
    static const char* const loadNames[6] = { "PriorityBoundIdle", "PriorityBoundLowest",
        "PriorityBoundBelow", "PriorityBoundNormal", "PriorityBoundAbove", "PriorityBoundHighest" };
    LONG load[6];
    LONG cpu[6];
    for (int i = 0; i < 6; ++i) {
        load[i] = GetMachineInt("Special", loadNames[i], kDefaultBounds[i]);
        std::string cpuName = std::string(loadNames[i]) + "Cpu";
        cpu[i] = GetMachineInt("Special", cpuName.c_str(), kDefaultBounds[i]);
    }
    SetLoadPriorities(
        load[0], load[1], load[2], load[3], load[4], load[5], kLowPriorityBoundValue, kPriorityGap);
    SetDecompressPriorities(
        cpu[0], cpu[1], cpu[2], cpu[3], cpu[4], cpu[5], kLowPriorityBoundValue, kPriorityGap);
}

void CQBApp::SetLoadPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
    LONG highest, LONG lowBound, LONG gap)
{
    if (m_pCacheManager && m_pCacheManager->GetScheduler())
        m_pCacheManager->GetScheduler()->SetPriorityThresholds(
            idle, lowest, below, normal, above, highest, lowBound, gap);
}

void CQBApp::SetDecompressPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
    LONG highest, LONG lowBound, LONG gap)
{
    for (CJobScheduler* scheduler : { m_pProcScheduler, m_pStartScheduler })
        if (scheduler)
            scheduler->SetPriorityThresholds(
                idle, lowest, below, normal, above, highest, lowBound, gap);
}

LONG CQBApp::GetPrefetchActivityCount() const
{
    return g_jobCounters.prefetchActivities.load();
}

void CQBApp::AddToCacheCounter(BOOL, unsigned long long) { }

void CQBApp::SetStatusText(int, const char*, int) { }

BOOL CQBApp::StopPrefetchTimer()
{
    return FALSE;
}

void CQBApp::StartPrefetchTimer() { }
