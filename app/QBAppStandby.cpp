// Standby mode, the exit requests that start from the tray or the frames, and the handlers the
// standby window calls for what workers and requests post.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "app/QBWnd.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CachePanel.h"
#include "frames/GridListCtrl.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "platform/TextCodec.h"
#include "plugins/PluginManager.h"
#include "server/SavedStudies.h"

#include <QApplication>

#include <cstdlib>
#include <strings.h>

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
    const BOOL was = m_standbyState;
    if (enter) {
        ++m_busyCount;
        const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (widgets)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        auto done = [&] {
            m_hideFrames = FALSE;
            if (widgets)
                QApplication::restoreOverrideCursor();
            --m_busyCount;
        };
        if (!m_dictationMode && !m_transcriptionMode) {
            SaveWindowPositions();
            m_hideFrames = TRUE;
        }
        // The study goes first; one that may not close keeps the program out of standby.
        if (!CloseStudy(FALSE)) {
            done();
            return FALSE;
        }
        if (m_settingsChanged || m_settingsLoaded)
            SaveSettings(FALSE);
        done();
    }
    m_standbyState = enter;
    if (enter) {
        CloseSpeechMike();
        StopIdleRefreshTimer();
        HideAllCards();
        // Floating bars are windows of their own: they go with their frame.
        for (const auto& info : m_monitorInfos) {
            if (info->m_pFrame && info->m_pFrame->isVisible()) {
                info->m_pFrame->HideAllBars();
                info->m_pFrame->hide();
            }
        }
        CSavedStudies* saved = m_pSavedStudies;
        const auto mayRestore
            = [saved] { return saved && saved->HasSavedStudies() && !saved->IsRestoring(); };
        if (m_exitRequested) {
            if (mayRestore()
                && MessageBox(
                       "You have an interrupted study.\nRestore it instead of exit?", "Interrupt", MB_YESNO)
                    == IDYES)
                m_exitRequested = FALSE;
            if (m_exitRequested) {
                if (m_pStandbyWnd)
                    CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_EXITREQUEST);
                else
                    CPrivateMessages::PostQuit(0);
                return TRUE;
            }
        } else if (!m_lastDdeCommand.empty()) {
            // A shell command that could not run while standby was being entered runs now.
            const std::string command = m_lastDdeCommand;
            OnDDECommand(command.c_str());
        } else if (m_prefetchEnabled) {
            StartPrefetchTimer();
        }
        if (mayRestore())
            saved->RestoreFirst();
        return TRUE;
    }
    if (was && m_prefetchEnabled)
        StopPrefetchTimer(FALSE, nullptr);
    if (was) {
        SwitchSpeechMike();
        CaptureFootPedal();
    }
    for (const auto& info : m_monitorInfos) {
        if (!info->m_pFrame)
            continue;
        info->m_pFrame->RestorePlacement();
        info->m_pFrame->RestoreHiddenBars();
        // While a shell command runs the frames are placed but stay out of sight; the command
        // shows them when its study is open.
        info->m_pFrame->ApplyPlacement(info->m_rcWork, m_ddeCommandRunning);
        if (!m_ddeCommandRunning)
            info->m_pFrame->show();
    }
    if (m_pMasterFrame && !m_ddeCommandRunning)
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
    if (!m_standbyState)
        SaveWindowPositions();
    m_studiesClosing = TRUE;
    m_closing = TRUE;
    // The open study's questions come first (an unsent report); a forced end asks none. A
    // refusal keeps the program as it was.
    if (!CloseStudy(m_forcedEnd)) {
        m_exitRequested = FALSE;
        m_studiesClosing = FALSE;
        m_closing = FALSE;
        return FALSE;
    }
    CloseAllStudies();
    m_closing = FALSE;
    return TRUE;
}

void CQBApp::RequestExitFromFrame()
{
    // The request comes from inside an event of the master frame, and the exit deletes that
    // frame: it runs from the standby window once the event is over, and then ends the loop.
    if (m_pStandbyWnd)
        CPrivateMessages::Post(m_pStandbyWnd->Target(), WM_APP_EXITREQUEST);
    else
        RequestExit();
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

void CQBApp::RestoreFrames()
{
    if (m_standbyState || m_exitRequested || m_studiesClosing || m_busyCount > 0)
        return;
    auto restore = [](CQBMainFrm* frame) {
        if (!frame || !frame->isMinimized())
            return;
        if (frame->windowState() & Qt::WindowMaximized)
            frame->showMaximized();
        else
            frame->showNormal();
        frame->activateWindow();
    };
    for (const auto& info : m_monitorInfos)
        if (info->m_pFrame != m_pMasterFrame)
            restore(info->m_pFrame);
    restore(m_pMasterFrame);
}

void CQBApp::OnDescriptorText(const std::string& text)
{
    if (!m_pStudyDoc)
        return;
    char* command = m_pStudyDoc->WriteDescriptorFile(text.c_str());
    if (!command)
        return;
    m_fromDescriptorText = TRUE;
    OnDDECommand(command);
    m_fromDescriptorText = FALSE;
    std::free(command);
}

void CQBApp::OnRequestResult(UINT message, WPARAM)
{
    m_requestResults.push_back(message);
}

void CQBApp::ShowCacheCard()
{
    // An empty list (no DICOMDIR beside the program) leaves the card hidden.
    if (m_pCachePanel && m_pCachePanel->GetList() && m_pCachePanel->GetList()->GetRowCount() > 0)
        ShowCard(m_pCachePanel, TRUE);
}

BOOL CQBApp::OnIdle(LONG)
{
    // The frames' update handlers run on their own timers; what is left is the plug-ins' turn.
    ++m_pluginIdleCalls;
    if (m_pPluginManager)
        m_pPluginManager->OnIdle();
    return FALSE;
}
