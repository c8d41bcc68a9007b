// The settings the application keeps in its members: read once at start-up, written back in one
// registry batch at exit, when standby is entered and at sign-off.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBMainFrm.h"
#include "platform/Registry.h"

#include <cstdlib>

void CQBApp::LoadViewerSettings()
{
    SetPanelBackground(static_cast<DWORD>(GetProfileInt("General", "PanelBgrCol", 0x000000)));
    m_markLineColor = static_cast<DWORD>(GetProfileInt("General", "MarkLineCol", 0x00FFFF));
    ++m_settingsReloads;
}

void CQBApp::LoadStartupSettings()
{
    m_versionRead = GetProfileString("General", "Version", kVersionText);
    LoadViewerSettings();
    // Every start begins with standby mode and prefetching off, whatever was saved.
    m_standbyModeSetting = FALSE;
    m_prefetchEnabled = FALSE;
    LoadMonitorSettings();
    LoadMonitorCalibDisclaimer();
    m_settingsLoaded = TRUE;
}

void CQBApp::WriteAllSettings()
{
    // One write of each store at the end, so a crash or another process never sees half a
    // save, and a save does not rewrite the files once per value.
    CRegistryBatch batch;
    // A profile written by another version keeps its text.
    if (m_versionRead == kVersionText)
        WriteProfileString("General", "Version", kVersionText);
    if (!m_usedMonitors.empty())
        WriteMachineString("Special", "UsedMonitors", m_usedMonitors.c_str());
    WriteMachineInt("Special", "SplitMonitors", m_splitColumns);
    WriteMachineInt("Special", "SplitMonitorsV", m_splitRows);
    WriteProfileHex("General", "PanelBgrCol", static_cast<int>(m_panelBgrColor));
    WriteProfileHex("General", "MarkLineCol", static_cast<int>(m_markLineColor));
}

void CQBApp::SaveFramePlacements()
{
    // The dictation and transcription cards keep their own places; they are not built yet.
    if (m_dictationMode || m_transcriptionMode)
        return;
    CRegistryBatch batch;
    for (CMonitorInfo* info : m_monitorInfos)
        if (info->m_pFrame)
            info->m_pFrame->SavePlacement();
}
