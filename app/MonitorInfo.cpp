/*
 * Ties each monitor record to its enumerated entry, builds its palette on demand and moves its
 * calibration scales between the machine profile and memory. Positions are found by comparing
 * addresses in the lists that AppMonitors() holds, so a record must already be in its list before
 * SaveCalibration can store anything. Loading and saving share one key format, with the index as
 * its last part. Text and numbers are converted without regard to the locale, so a stored scale
 * reads the same under any regional setting.
 */
#include "app/MonitorInfo.h"

#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppResources.h"
#include "frames/QBMainFrm.h"

#include <charconv>
#include <cmath>

// Links both ways: the entry points back to the record made last for it. The rectangles are
// copies, so a later change in the entry does not reach them.
CMonitorInfo::CMonitorInfo(CMonitorEntry* entry)
    : m_pEntry(entry)
{
    if (entry) {
        entry->m_pInfo = this;
        m_rcMonitor = entry->m_info.rcMonitor;
        m_rcWork = entry->m_info.rcWork;
    }
}

std::unique_ptr<CMonitorEntry> CMonitorEntry::CloneAsSecondary() const
{
    auto copy = std::make_unique<CMonitorEntry>();
    copy->m_hMonitor = m_hMonitor;
    copy->m_info = m_info;
    // Clears bit 0, so IsPrimary() is false for the copy. The buffer, the link to a record and the
    // role and colour flags are not copied and keep their defaults.
    copy->m_info.dwFlags &= ~DWORD(1);
    copy->m_paletteDevice = m_paletteDevice;
    copy->m_staticColorCount = m_staticColorCount;
    copy->m_staticColors = m_staticColors;
    return copy;
}

void CMonitorInfo::RepaintPages()
{
    if (m_pFrame)
        m_pFrame->update();
}

const std::vector<DWORD>& CMonitorInfo::EnsurePalette()
{
    if (!m_pPalette) {
        BOOL paletteDevice = m_pEntry && m_pEntry->m_paletteDevice;
        const std::vector<DWORD>* statics
            = m_pEntry && !m_pEntry->m_staticColors.empty() ? &m_pEntry->m_staticColors : nullptr;
        m_pPalette = std::make_unique<std::vector<DWORD>>(
            CAppResources::BuildPalette(!paletteDevice, statics));
        // The smaller size bounds the copy; entries beyond a short palette keep their former
        // values, zero at the start.
        for (size_t i = 0; i < m_paletteEntries.size() && i < m_pPalette->size(); ++i)
            m_paletteEntries[i] = (*m_pPalette)[i];
    }
    return *m_pPalette;
}

int CMonitorInfo::GetIndex() const
{
    const auto& list = AppMonitors().m_monitorInfos;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this)
            return static_cast<int>(i);
    }
    return -1;
}

int CMonitorInfo::GetEntryIndex() const
{
    const auto& list = AppMonitors().m_monitorEntries;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == m_pEntry)
            return static_cast<int>(i);
    }
    return 0;
}

std::string MonitorCalibrationKey(int monitorIndex)
{
    return "Special\\Monitors\\" + std::to_string(monitorIndex);
}

bool ParseCalibrationScale(const std::string& text, double* value)
{
    // from_chars accepts neither leading white space nor a plus sign, so both are skipped first: "
    // +0.5" gives 0.5. Text after the number is ignored, and on failure *value stays untouched.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double parsed = 0.0;
    auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end == first)
        return false;
    *value = parsed;
    return true;
}

std::string FormatCalibrationScale(double value)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    // A value too long for the buffer, such as 1e100 with its 101 digits before the point, is
    // stored as the neutral scale.
    if (ec != std::errc())
        return "1.000000";
    return std::string(text, end);
}

void CMonitorInfo::LoadCalibration(int monitorIndex)
{
    std::string key = MonitorCalibrationKey(monitorIndex);
    // A missing value reads as empty text, which fails to parse; one bad axis resets both to 1.0.
    std::string x = AppProfile().GetMachineString(key.c_str(), "CalibX", "");
    std::string y = AppProfile().GetMachineString(key.c_str(), "CalibY", "");
    double sx = 0.0;
    double sy = 0.0;
    // An infinite or absurd scale would wreck every measurement: only finite ones count.
    if (ParseCalibrationScale(x, &sx) && ParseCalibrationScale(y, &sy) && sx > 0.0 && sy > 0.0
        && std::isfinite(sx) && std::isfinite(sy)) {
        m_scaleX = sx;
        m_scaleY = sy;
        m_calibrated = TRUE;
    } else {
        m_scaleX = 1.0;
        m_scaleY = 1.0;
        m_calibrated = FALSE;
    }
}

void CMonitorInfo::SaveCalibration()
{
    int index = GetIndex();
    // An uncalibrated record leaves the stored values as they are.
    if (!m_calibrated || index < 0)
        return;
    std::string key = MonitorCalibrationKey(index);
    AppProfile().WriteMachineString(
        key.c_str(), "CalibX", FormatCalibrationScale(m_scaleX).c_str());
    AppProfile().WriteMachineString(
        key.c_str(), "CalibY", FormatCalibrationScale(m_scaleY).c_str());
}
