// Monitors: their records, marks and splits, default card places and calibration.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <vector>

class CMonitorEntry;
class CMonitorInfo;

class CAppMonitors
{
public:
    // Monitor records (app/MonitorInfo.h), master first; the monitor set-up fills them and
    // the lists own them. The records point at each other (entry and info) without owning.
    std::vector<std::unique_ptr<class CMonitorInfo>> m_monitorInfos;
    std::vector<std::unique_ptr<class CMonitorEntry>> m_monitorEntries;
    // Machine values of "Special": read before the frames are made, written back at exit.
    virtual void LoadMonitorSettings() = 0;
    virtual void AddMonitor(std::unique_ptr<CMonitorEntry> entry) = 0;
    virtual void SetUseAllMonitors(BOOL useAll, BOOL hidden) = 0;
    virtual void SetMonitorSplit(int columns, int rows) = 0;
    virtual void AddVirtualMonitors(int count) = 0;
    virtual BOOL RemoveVirtualMonitors(int count) = 0;
    virtual void LayoutVirtualMonitors(int columns, int rows) = 0;
    virtual CMonitorInfo* GetMonitorInfo(int index) const = 0;
    virtual CMonitorEntry* GetMonitorEntry(int index) const = 0;
    virtual int FindMonitorAtPoint(POINT point) const = 0;
    virtual void KeepRectOnMonitor(int index, RECT& rect) const = 0;
    virtual BOOL IsLargeMonitor(int index) const = 0;
    virtual void SetMonitorMark(int index, int mark) = 0;
    virtual void SetMonitorMarkLinked(int index, int mark) = 0;
    virtual void SetAllMonitorMarks(int mark) = 0;
    virtual int GetMonitorMark(int index) const = 0;
    virtual BOOL AreMarkedMonitorsContiguous(int index) const = 0;
    virtual BOOL PageContinuesFromPrevious(int index) const = 0;
    virtual BOOL PageContinuesOnNext(int index) const = 0;
    RECT GetDefaultCardRect() const { return GetDefaultCardRectStep(0); }
    RECT GetDefaultCardFrameRect() const { return GetDefaultCardRectStep(1); }
    RECT GetDefaultReportFrameRect() const { return GetDefaultCardRectStep(2); }
    RECT GetDefaultLayoutManagerRect() const { return GetDefaultCardRectStep(3); }
    virtual RECT GetDefaultCardRectStep(int step) const = 0;
    virtual void OnDisplayChanged() = 0;
    // Calibration of the monitors' scales: checks asked for when a study opens, answers kept.
    virtual void SetCalibrationCheckPending() = 0;
    virtual void ResetCalibrationDeclined() = 0;
    virtual void SetMonitorCalibDisclaimer(BOOL accepted) = 0; // "General" "MonitorCalibDisclaimer"
    virtual void LoadMonitorCalibDisclaimer() = 0;
    BOOL IsMonitorCalibDisclaimerAccepted() const { return m_calibDisclaimerAccepted; }
    BOOL m_calibDisclaimerAccepted = TRUE;
    int m_monitorCount = 0;
    BOOL m_singleMonitor = FALSE;
    BOOL m_portraitMonitor = FALSE;
    BOOL m_splitMonitor = FALSE;
    int m_splitColumns = 1; // "SplitMonitors"
    int m_splitRows = 1; // "SplitMonitorsV"
    int m_minSplitWidth = 800; // smallest split cell seen
    int m_minSplitHeight = 600;
    int m_debugMonitors = 0; // "DebugMonitors": copies of the primary for tests
    std::string m_usedMonitors; // "UsedMonitors": a role letter per monitor position
    BOOL m_multiMonitor = TRUE; // slave frames open (the current modality's "MultiMon")

protected:
    CAppMonitors() = default;
    ~CAppMonitors() = default;
    CAppMonitors(const CAppMonitors&) = delete;
    CAppMonitors& operator=(const CAppMonitors&) = delete;
};

extern CAppMonitors& g_appMonitors;
inline CAppMonitors& AppMonitors()
{
    return g_appMonitors;
}
