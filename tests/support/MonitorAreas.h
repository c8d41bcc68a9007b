// Monitor areas put in place of the application's for a test; the previous ones come back
// when the object goes.
#pragma once

#include "app/AppMonitors.h"
#include "app/MonitorInfo.h"

#include <initializer_list>
#include <memory>
#include <vector>

class CInjectedMonitorAreas
{
public:
    // Two areas side by side unless told otherwise.
    explicit CInjectedMonitorAreas(
        std::initializer_list<RECT> areas = { RECT { 0, 0, 640, 480 }, RECT { 640, 0, 1280, 480 } })
        : m_saved(std::move(AppMonitors().m_monitorInfos))
    {
        AppMonitors().m_monitorInfos.clear();
        for (const RECT& area : areas) {
            auto info = std::make_unique<CMonitorInfo>();
            info->m_rcMonitor = area;
            info->m_rcWork = area;
            AppMonitors().m_monitorInfos.push_back(std::move(info));
        }
    }
    ~CInjectedMonitorAreas() { AppMonitors().m_monitorInfos = std::move(m_saved); }
    CInjectedMonitorAreas(const CInjectedMonitorAreas&) = delete;
    CInjectedMonitorAreas& operator=(const CInjectedMonitorAreas&) = delete;

private:
    std::vector<std::unique_ptr<CMonitorInfo>> m_saved;
};
