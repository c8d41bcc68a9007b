// The records of the monitors: one CMonitorEntry per display monitor the enumeration finds,
// one CMonitorInfo per monitor in use, kept by the application in monitor order.
#pragma once

#include "platform/WinTypes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The monitor information record as the system gives it.
struct MONITORINFOEXA {
    DWORD cbSize = sizeof(MONITORINFOEXA);
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags = 0; // bit 0: the primary monitor
    char szDevice[32] = {};
};
static_assert(sizeof(MONITORINFOEXA) == 72, "the record's size field says 72");

class CMonitorInfo;

class CMonitorEntry
{
public:
    CMonitorEntry() = default;
    virtual ~CMonitorEntry() = default;
    CMonitorEntry(const CMonitorEntry&) = delete;
    CMonitorEntry& operator=(const CMonitorEntry&) = delete;

    void* m_hMonitor = nullptr;
    MONITORINFOEXA m_info;
    // From the display's device context.
    BOOL m_paletteDevice = FALSE;
    int m_staticColorCount = 0;
    std::vector<DWORD> m_staticColors; // 0x00BBGGRR
    std::unique_ptr<BYTE[]> m_buffer;
    CMonitorInfo* m_pInfo = nullptr; // the record in use for it
    BOOL m_master = FALSE;   // carries the master frame
    BOOL m_disabled = FALSE; // role 'D': never gets a frame
    BOOL m_boardGreyscale = FALSE; // the display board reports a greyscale screen
    BOOL m_userGreyscale = FALSE;  // shown in grey by the user's choice
    BOOL m_forcedColor = FALSE;    // forced to colour by the user

    BOOL IsPrimary() const { return (m_info.dwFlags & 1) != 0; }
    // A copy for a further (test or split) monitor: the same screen, not the primary.
    std::unique_ptr<CMonitorEntry> CloneAsSecondary() const;
};

class CMonitorInfo
{
public:
    static constexpr int kPaletteSize = 256;

    explicit CMonitorInfo(CMonitorEntry* entry = nullptr);
    virtual ~CMonitorInfo() = default;
    CMonitorInfo(const CMonitorInfo&) = delete;
    CMonitorInfo& operator=(const CMonitorInfo&) = delete;

    // Position in the application's list of monitor records, -1 when absent.
    int GetIndex() const;
    // The entry's position in the list of monitor entries, 0 when absent.
    int GetEntryIndex() const;
    // Machine values "CalibX", "CalibY" under "Special\Monitors\<index>".
    void LoadCalibration(int monitorIndex);
    void SaveCalibration();
    // The palette of this monitor, built on first need: grey on a palette device, with the
    // device's static colours kept.
    const std::vector<DWORD>& EnsurePalette();
    // Redraws the pages this monitor shows, after its scale changed.
    void RepaintPages();

    CMonitorEntry* m_pEntry;
    class CQBMainFrm* m_pFrame = nullptr;
    RECT m_rcMonitor;
    RECT m_rcWork;
    int m_selected = 0;
    BOOL m_active = FALSE;
    std::array<DWORD, kPaletteSize> m_paletteEntries {};
    std::unique_ptr<std::vector<DWORD>> m_pPalette; // built on first need
    BOOL m_calibCheckPending = FALSE; // a study was opened since the last check
    BOOL m_calibrated = FALSE;
    BOOL m_calibDeclined = FALSE;     // the user declined to calibrate
    BOOL m_calibRunning = FALSE;
    BOOL m_calibCancelled = FALSE;    // the last calibration was not completed
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};

// "Special\Monitors\<index>"
std::string MonitorCalibrationKey(int monitorIndex);
// A calibration scale as "%lf" reads it, locale aside; false for no number.
bool ParseCalibrationScale(const std::string& text, double* value);
// "%f" of a scale, locale aside.
std::string FormatCalibrationScale(double value);
