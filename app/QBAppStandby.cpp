#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "frames/QBMasterFrm.h"
#include "app/MonitorInfo.h"
#include "platform/PrivateMessages.h"

BOOL CQBApp::SetStandbyModeSetting(BOOL on)
{
    if (on == m_standbyModeSetting)
        return FALSE;
    m_standbyModeSetting = on;
    if (on == m_standbyMode)
        return FALSE;
    m_standbyMode = on;
    if (!m_pStandbyWnd)
        return FALSE;
    if (on)
        return m_pStandbyWnd->AddTrayIcon();
    m_pStandbyWnd->RemoveTrayIcon();
    return FALSE;
}

BOOL CQBApp::SetStandbyMode(BOOL enter)
{
    BOOL was = m_standbyState;
    m_standbyState = enter;
    if (enter) {
        StopIdleRefreshTimer();
        for (CMonitorInfo* info : m_monitorInfos)
            if (info->m_pFrame)
                info->m_pFrame->hide();
        if (m_exitRequested) {
            if (m_pStandbyWnd)
                CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_EXITREQUEST);
            else
                CPrivateMessages::PostQuit(0);
        }
        return TRUE;
    }
    for (CMonitorInfo* info : m_monitorInfos)
        if (info->m_pFrame)
            info->m_pFrame->show();
    if (m_pMasterFrame)
        m_pMasterFrame->raise();
    if (was)
        StartIdleRefreshTimer();
    return TRUE;
}

BOOL CQBApp::ToggleStandby()
{
    if (m_toolMode == 12)
        return FALSE;
    return SetStandbyMode(!m_standbyState);
}

BOOL CQBApp::RequestExit()
{
    if (m_toolMode == 12) {
        if (!m_forcedEnd)
            return FALSE;
        m_toolMode = 0;
    }
    if (m_commandInProgress && !m_forcedEnd)
        return FALSE;
    m_studiesClosing = TRUE;
    m_closing = TRUE;
    CloseAllStudies();
    m_closing = FALSE;
    return TRUE;
}

BOOL CQBApp::TrayExit()
{
    if (m_toolMode == 12 || m_commandInProgress)
        return FALSE;
    m_exitRequested = TRUE;
    if (!m_pMasterFrame) {
        CPrivateMessages::PostQuit(0);
        return TRUE;
    }
    // The master frame's exit request; the standby window carries it for the frame.
    if (!m_closing && m_pStandbyWnd)
        CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_EXITREQUEST);
    return TRUE;
}

BOOL CQBApp::RequestStopFromInstaller()
{
    if (!m_standbyMode) {
        BOOL result = RequestExit();
        if (result)
            CPrivateMessages::PostQuit(0);
        return result;
    }
    return TrayExit();
}
