#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int kMaxMonitors = 8;

RECT ToRect(const QRect& r)
{
    return RECT {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace

CQBMainFrm* CQBApp::GetMainFrame(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_monitorInfos.size())
        return nullptr;
    return m_monitorInfos[static_cast<std::size_t>(index)]->m_pFrame;
}

int CQBApp::CountOpenFrames() const
{
    int count = 0;
    for (CMonitorInfo* info : m_monitorInfos)
        count += info && info->m_pFrame ? 1 : 0;
    return count;
}

BOOL CQBApp::CreateMainFrames(BOOL hidden)
{
    std::vector<std::pair<RECT, RECT>> screens = m_testScreens;
    if (screens.empty()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary)
            screens.emplace_back(ToRect(primary->geometry()), ToRect(primary->availableGeometry()));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary)
                screens.emplace_back(ToRect(screen->geometry()), ToRect(screen->availableGeometry()));
    }
    if (screens.empty())
        return FALSE;
    if (screens.size() > static_cast<std::size_t>(kMaxMonitors))
        screens.resize(kMaxMonitors);

    // The primary screen comes first and carries the master frame.
    for (std::size_t i = 0; i < screens.size(); ++i) {
        auto* entry = new CMonitorEntry();
        entry->m_info.rcMonitor = screens[i].first;
        entry->m_info.rcWork = screens[i].second;
        entry->m_info.dwFlags = i == 0 ? 1 : 0;
        auto* info = new CMonitorInfo(entry);
        info->m_rcMonitor = screens[i].first;
        info->m_rcWork = screens[i].second;
        entry->m_pInfo = info;
        m_monitorEntries.push_back(entry);
        m_monitorInfos.push_back(info);
    }

    auto* master = new CQBMasterFrm();
    if (!master->Create(hidden)) {
        delete master;
        return FALSE;
    }
    m_pMasterFrame = master;
    m_pActiveFrame = master;
    m_monitorInfos[0]->m_pFrame = master;
    m_monitorInfos[0]->m_selected = 1;
    for (std::size_t i = 1; i < m_monitorInfos.size(); ++i) {
        auto* frame = new CQBSlaveFrm(static_cast<int>(i));
        if (!frame->Create(hidden)) {
            delete frame;
            continue;
        }
        m_monitorInfos[i]->m_pFrame = frame;
        m_monitorInfos[i]->m_selected = 1;
    }
    StartIdleRefreshTimer();
    if (!hidden)
        master->show();
    return TRUE;
}

void CQBApp::CloseAllStudies()
{
    StopPrefetchTimer();
    if (!m_pMasterFrame)
        return;
    CloseOpenDialogs();
    for (std::size_t i = m_monitorInfos.size(); i-- > 1;) {
        delete m_monitorInfos[i]->m_pFrame;
        m_monitorInfos[i]->m_pFrame = nullptr;
    }
    for (CMonitorInfo* info : m_monitorInfos)
        delete info;
    for (CMonitorEntry* entry : m_monitorEntries)
        delete entry;
    m_monitorInfos.clear();
    m_monitorEntries.clear();
    CQBMasterFrm* master = m_pMasterFrame;
    m_pMasterFrame = nullptr;
    m_pActiveFrame = nullptr;
    delete master;
}
