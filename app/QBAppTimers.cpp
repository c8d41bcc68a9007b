#include "app/QBApp.h"
#include "server/CacheManager.h"

#include <QTimer>

#include <functional>

namespace {

QTimer* StartTimer(QTimer*& timer, int periodMs, std::function<void()> tick)
{
    delete timer;
    timer = new QTimer();
    QObject::connect(timer, &QTimer::timeout, std::move(tick));
    timer->start(periodMs);
    return timer;
}

void StopTimer(QTimer*& timer)
{
    delete timer;
    timer = nullptr;
}

} // namespace

void CQBApp::StartHourlyTimer()
{
    StartTimer(m_pHourlyTimer, 3600000, [this] { RunHourlyTask(); });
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
    StartTimer(m_pMarkerTimer, 200, [this] {
        if (!m_studiesClosing)
            m_markerPhase = (m_markerPhase + 1) % 4;
    });
}

void CQBApp::StopMarkerAnimation()
{
    StopTimer(m_pMarkerTimer);
}

void CQBApp::StartIdleRefreshTimer()
{
    m_userActive = TRUE;
    StartTimer(m_pActivityTimer, 60000, [this] { m_userActive = FALSE; });
}

void CQBApp::StopIdleRefreshTimer()
{
    m_userActive = FALSE;
    StopTimer(m_pActivityTimer);
}
