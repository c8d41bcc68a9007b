// The application's side of the jobs and the cache: creating the schedulers, the cache
// manager and the memory manager, and applying the priority bounds of the "Special" key.
#include "app/QBApp.h"

#include "base/JobCounters.h"
#include "base/LockHolder.h"
#include "data/ReleaseWorker.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/MemoryManager.h"
#include "server/ServerClient.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

constexpr LONG kDefaultBounds[6] = { 10, 200, 300, 500, 600, 700 };
constexpr LONG kLowPriorityBoundValue = 410;
constexpr LONG kPriorityGap = 60;
constexpr UINT kPacketSizeMessage = 0xA00A;
constexpr DWORD kAutoPacketCompressed = 0x40000;
constexpr DWORD kAutoPacketPlain = 0x4000;

// Guards the transfer totals while the named lock does not exist yet (before start-up).
std::mutex g_rateMutex;

} // namespace

void CQBApp::CreateJobsAndCache(const std::string& cacheFolder, DWORD limitHigh, DWORD limitLow)
{
    // Patients' images: the folder is the user's alone.
    Folders::CreatePrivateFolders(cacheFolder);
    m_pCacheManager = std::make_unique<CCacheManager>(cacheFolder, limitHigh, limitLow);
    m_pMemoryManager = std::make_unique<CMemoryManager>();
    m_pProcScheduler
        = std::make_unique<CJobScheduler>("ProcScheduler", 8, 4, kLowPriorityBoundValue);
    // Several workers: one object whose server has gone quiet must not hold the rest of the
    // study (prefetch still gets one worker at a time).
    m_pStartScheduler
        = std::make_unique<CJobScheduler>("StartScheduler", 4, 1, kLowPriorityBoundValue);
    ApplyPriorityBounds();
    const int fixed = GetMachineInt("Special", "PacketSize", 0);
    m_fixedPacketSize = fixed > 0 ? static_cast<DWORD>(fixed) : 0;
    // Sessions of the server client go through the system's proxy unless this is off.
    ServerClient().proxySetting = GetMachineInt("Special", "UseProxy", 1) != 0 ? 1 : 0;
}

void CQBApp::DestroyJobsAndCache()
{
    // Pixel buffers of closed studies still being freed report to the managers.
    CReleaseWorker::Instance().WaitIdle();
    if (m_pCacheManager)
        m_pCacheManager->Shutdown();
    m_pProcScheduler.reset();
    m_pStartScheduler.reset();
    m_pCacheManager.reset();
    m_pMemoryManager.reset();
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
    for (CJobScheduler* scheduler : { m_pProcScheduler.get(), m_pStartScheduler.get() })
        if (scheduler)
            scheduler->SetPriorityThresholds(
                idle, lowest, below, normal, above, highest, lowBound, gap);
}

LONG CQBApp::GetPrefetchActivityCount() const
{
    return g_jobCounters.prefetchActivities.load();
}

LONG CAppJobs::RunningJobSum()
{
    const CJobCounters& c = g_jobCounters;
    return c.foregroundDownloads.load() + c.foregroundDecodeJobs.load() + c.frameDecodeTurns.load()
        + c.requestJobs.load() + c.signOnJobs.load();
}

void CQBApp::ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta)
{
    counter += delta;
    const LONG sum = RunningJobSum();
    // From a worker the refresh is queued to the GUI thread, which owns the cursor.
    if ((delta > 0 && sum == 1) || (delta < 0 && sum == 0))
        RefreshCursor(0);
}

void CQBApp::AddTransferSample(DWORD bytes, DWORD milliseconds)
{
    std::lock_guard fallback(g_rateMutex);
    CAppLockHolder lock(m_pPacketSizeMutex);
    m_transferBytes = m_transferBytes * 0.5 + bytes;
    m_transferMs = m_transferMs * 0.5 + milliseconds;
}

DWORD CQBApp::ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind)
{
    // Read once: the settings may change it while a download asks.
    const DWORD fixed = m_fixedPacketSize.load();
    double size;
    if (fixed) {
        size = fixed;
    } else {
        double rate = 0;
        {
            std::lock_guard fallback(g_rateMutex);
            CAppLockHolder lock(m_pPacketSizeMutex);
            if (m_transferMs > 0)
                rate = std::floor(m_transferBytes * 1000.0 / m_transferMs) + 1;
        }
        if (rate > 0)
            size = std::floor(rate * milliseconds / 1000.0) + 1;
        else
            size = m_packetCompression[kind == 1 ? 1 : 0] ? kAutoPacketCompressed
                                                          : kAutoPacketPlain;
    }
    size = std::max(size, static_cast<double>(minimum));
    size = std::min(size, static_cast<double>(maximum));
    // Never a range of 0 bytes, and never one past what a 32-bit offset can name.
    const DWORD result = static_cast<DWORD>(std::clamp(size, 1.0, 2147483647.0));
    if (fixed)
        return result;
    if (kind == 1) {
        m_currentPacketSize[1] = static_cast<LONG>(result);
    } else {
        if (m_currentPacketSize[0].exchange(static_cast<LONG>(result))
            != static_cast<LONG>(result)) {
            // The tiles show the packet size; they are told on the GUI thread. Posted: the
            // download need not wait for them.
            unsigned long long target
                = m_packetSizeReceiver ? m_packetSizeReceiver : GetStandbyTarget();
            if (target)
                CPrivateMessages::Post(target, kPacketSizeMessage, 0, 0);
        }
    }
    return result;
}

DWORD CQBApp::GetPacketSizeSetting(LONG kind)
{
    if (const DWORD fixed = m_fixedPacketSize.load())
        return fixed;
    LONG current = m_currentPacketSize[kind == 1 ? 1 : 0];
    if (current == -1)
        return m_packetCompression[kind == 1 ? 1 : 0] ? kAutoPacketCompressed : kAutoPacketPlain;
    return static_cast<DWORD>(current);
}

void CQBApp::ResetTransferStatistics()
{
    for (LONG& counter : m_connectionCounters)
        counter = 0;
}
