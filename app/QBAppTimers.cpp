// Periodic work on the GUI thread: the hourly task, the marker-line phase, the activity sign
// and the prefetch cycle.
#include "app/ProgressDlg.h"
#include "app/QBApp.h"
#include "base/JobCounters.h"
#include "frames/StudyPanel.h"
#include "server/ActivitySignRequest.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "viewer/ImageTile.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace {

constexpr int kHourlyPeriodMs = 3600000;
constexpr int kMarkerPeriodMs = 200;
constexpr int kActivityPeriodMs = 60000;
constexpr int kPrefetchFirstTickMs = 10000;
constexpr UINT kTimerMessage = 0x0113; // WM_TIMER
constexpr int kStopDownloadsBackground = 2;

QTimer* StartTimer(std::unique_ptr<QTimer>& timer, int periodMs, std::function<void()> tick)
{
    timer.reset();
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
    timer->start(periodMs);
    return timer.get();
}

void StopTimer(std::unique_ptr<QTimer>& timer)
{
    timer.reset();
}

} // namespace

void CQBApp::StartHourlyTimer()
{
    StartTimer(m_pHourlyTimer, kHourlyPeriodMs, [this] { RunHourlyTask(); });
    RunHourlyTask();
}

void CQBApp::StopHourlyTimer()
{
    StopTimer(m_pHourlyTimer);
}

void CQBApp::RunHourlyTask()
{
    ++m_hourlyRuns;
    if (m_purgeCache && m_pCacheManager)
        m_pCacheManager->PurgeOlderThan(m_purgeDays);
}

void CQBApp::StartMarkerAnimation()
{
    m_markerPhase = 0;
    StartTimer(m_pMarkerTimer, kMarkerPeriodMs, [this] {
        if (m_studiesClosing)
            return;
        m_markerPhase = (m_markerPhase + 1) % 4;
        // The thumbnails frame what the marked tile shows now: it may have been zoomed or
        // moved since, or its panel may show another tile (or be gone).
        UpdateMarkedTile();
        for (CStudyPanel* panel : m_pStudyPanels)
            if (panel) {
                panel->SetHotItem(m_pMarkedTile);
                // With the animated line the frame's dots move on with the phase.
                if (CImageTile* hot = panel->GetHotTile())
                    hot->SetNavigationPattern(m_antMarker ? m_markerPhase : 0);
            }
    });
}

void CQBApp::StopMarkerAnimation()
{
    StopTimer(m_pMarkerTimer);
}

void CQBApp::StartIdleRefreshTimer()
{
    m_userActive = TRUE;
    StartTimer(m_pActivityTimer, kActivityPeriodMs, [this] {
        UpdateActivityState(kTimerMessage);
        SendRefreshState();
    });
}

void CQBApp::StopIdleRefreshTimer()
{
    m_userActive = FALSE;
    m_signPending = FALSE;
    StopTimer(m_pActivityTimer);
}

void CQBApp::UpdateActivityState(UINT message)
{
    switch (m_activityState) {
    case -1:
        if (m_userActive && message != kTimerMessage) {
            m_activityState = 1;
            m_idleMark = FALSE;
            return;
        }
        m_activityState = 0;
        break;
    case 0:
        if (m_userActive)
            m_activityState = 1;
        else if (!m_standbyState && m_idleMark)
            m_activityState = -1;
        break;
    default:
        if (!m_userActive)
            m_activityState = 0;
        break;
    }
    m_idleMark = FALSE;
}

void CQBApp::OnUserActivity(UINT message)
{
    const BOOL wasActive = m_userActive;
    m_userActive = TRUE;
    UpdateActivityState(message);
    // Back after an idle minute whose sign said "r_no_refresh": tell the server at once.
    if (!wasActive && m_signPending && !m_noRefreshSigns)
        SendRefreshState();
}

void CQBApp::SendRefreshState()
{
    if (m_activityRequestState == kActivitySignInFlight)
        return;
    const char* text = m_userActive && !m_noRefreshSigns ? "r_refresh" : "r_no_refresh";
    m_signPending = !m_userActive;
    m_userActive = FALSE;
    const std::string host = GetServerHost();
    const std::string user = GetCurrentUser();
    if (host.empty() || user.empty() || !m_pCacheManager || !m_pCacheManager->GetScheduler())
        return;
    m_activityRequestState = kActivitySignInFlight;
    m_lastActivitySign = text;
    ++m_activitySignsQueued;
    m_pCacheManager->GetScheduler()->AddJob(
        new CActivitySignRequest(
            text, GetServerScheme(), host, GetServerPort(), GetSessionId(), user));
}

void CQBApp::StartPrefetchTimer()
{
    StopPrefetchTimer(FALSE, nullptr);
    StartTimer(m_pPrefetchTimer, kPrefetchFirstTickMs, [this] { RunPrefetchCycle(); });
}

void CQBApp::RunPrefetchCycle()
{
    m_prefetchStop = FALSE;
    if (!m_prefetchCycleRunning) {
        // A cycle time of 0 would make a timer that fires without pause: one minute at least.
        const int minutes = m_prefetchCycleMinutes > 0 ? m_prefetchCycleMinutes : 1;
        StartTimer(m_pPrefetchTimer, minutes * 60000, [this] { RunPrefetchCycle(); });
        m_prefetchCycleRunning = TRUE;
    }
    if (GetPrefetchActivityCount() > 0 || m_workOffline || !m_prefetchEnabled)
        return;
    StartPrefetchPass();
}

void CQBApp::StartPrefetchPass()
{
    // Nothing in the program switches prefetching on; the pass runs when something does.
    ++m_prefetchPasses;
    if (!m_pCacheManager)
        return;
    m_pCacheManager->ClearNameList(1);
    m_pCacheManager->ResumeDownloads();
    m_pCacheManager->StartPrefetch();
}

BOOL CQBApp::StopPrefetchTimer(BOOL wait, CProgressDlg* progress)
{
    const BOOL running = m_pPrefetchTimer != nullptr;
    StopTimer(m_pPrefetchTimer);
    m_prefetchCycleRunning = FALSE;
    StopPrefetching(wait, progress);
    return running;
}

void CQBApp::StopPrefetching(BOOL wait, CProgressDlg* progress)
{
    m_prefetchStop = TRUE;
    auto stop = [this] {
        if (!m_pCacheManager)
            return;
        m_pCacheManager->StopDownloads(kStopDownloadsBackground);
        if (CJobScheduler* scheduler = m_pCacheManager->GetScheduler())
            scheduler->AbortJobs(kJobsBackground);
    };
    stop();
    if (!wait || GetPrefetchActivityCount() <= 0)
        return;
    if (progress)
        progress->SetText("Stop Prefetching");
    ++m_busyCount;
    int sweep = 0;
    while (GetPrefetchActivityCount() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop();
        if (progress) {
            // Nothing to measure: the bar sweeps between its ends while the workers stop.
            sweep = (sweep + 5) % 200;
            const DWORD percent = static_cast<DWORD>(sweep <= 100 ? sweep : 200 - sweep);
            progress->SetStep(progress->GetSteps() * percent / 100);
        }
    }
    --m_busyCount;
}
