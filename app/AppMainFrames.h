// The main frames: making, finding, activating and closing them.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <utility>
#include <vector>

class CMonitorInfo;
class CQBMainFrm;
class CQBMasterFrm;

class CAppMainFrames
{
public:
    // Monitors and main frames (app/QBAppMonitors.cpp). Tests inject screens as
    // (monitor, work) rectangles in enumeration order; m_testPrimaryScreen names the primary.
    static constexpr int kMaxMonitors = 8;
    virtual BOOL CreateMainFrames(BOOL hidden) = 0;
    virtual void CloseAllStudies() = 0;
    virtual int CountOpenFrames() const = 0;
    virtual CQBMainFrm* GetMainFrame(int index) const = 0;
    std::vector<std::pair<RECT, RECT>> m_testScreens;
    int m_testPrimaryScreen = 0;
    CQBMasterFrm* m_pMasterFrame = nullptr;
    CQBMainFrm* m_pActiveFrame = nullptr;
    virtual void ShowMasterFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify) = 0;
    virtual BOOL OpenMonitorFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify) = 0;
    virtual BOOL OpenMonitorFrameAt(int index, BOOL hidden, BOOL notify) = 0;
    virtual void CloseMonitorFrame(CMonitorInfo* info, BOOL notify) = 0;
    virtual void MoveMasterFrame(int from, int to) = 0;
    virtual void SetActiveFrame(CQBMainFrm* frame) = 0;
    virtual void UpdateActiveFrameFlags() = 0;
    virtual BOOL IsActiveFrameMonitor(int index) const = 0;
    virtual void OnMainFrameDestroyed(CQBMainFrm* frame) = 0;
    int m_openSlaveFrames = 0;
    BOOL m_hideFrames = FALSE; // frames opened or placed meanwhile stay hidden

protected:
    CAppMainFrames() = default;
    ~CAppMainFrames() = default;
    CAppMainFrames(const CAppMainFrames&) = delete;
    CAppMainFrames& operator=(const CAppMainFrames&) = delete;
};

extern CAppMainFrames& g_appMainFrames;
inline CAppMainFrames& AppMainFrames()
{
    return g_appMainFrames;
}
