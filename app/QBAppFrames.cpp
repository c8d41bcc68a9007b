// What the main frames ask of the application core: cursors, context menus and the stand-ins that
// keep what they are told until the core's controller exists.
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "base/JobCounters.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "settings/MonitorCalibDlg.h"
#include "viewer/GridPageSet.h"
#include "viewer/QBPanel.h"
#include "viewer/SmartLinkList.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace
{

constexpr UINT kQuitCommand = 32932;
constexpr int kLastCycledTool = 11;
constexpr int kCalibrationRulerTool = 12;

// A refresh asked for on a worker runs on the GUI thread.
constexpr UINT kRefreshCursorMessage = WM_APP + 0x3C;
CMessageReceiver& CursorRefreshReceiver()
{
    static CMessageReceiver receiver([](CPrivateMessage&) -> LRESULT {
        g_app.RefreshCursor(0);
        return 0;
    });
    return receiver;
}

// Foreground downloads and decodes and the server requests; frame decode turns come and go
// with every frame of a film and background work runs unseen, so neither shows.
LONG BusyJobCount()
{
    const CJobCounters& c = g_jobCounters;
    return c.foregroundDownloads.load() + c.foregroundDecodeJobs.load() + c.requestJobs.load()
        + c.signOnJobs.load();
}

} // namespace

void CQBApp::SetMonitorShowState(int monitor, int showCmd)
{
    if (monitor < 0 || monitor > 64)
        return;
    if (m_monitorShowStates.size() <= static_cast<std::size_t>(monitor))
        m_monitorShowStates.resize(static_cast<std::size_t>(monitor) + 1, 0);
    m_monitorShowStates[static_cast<std::size_t>(monitor)] = showCmd;
}

int CQBApp::GetMonitorShowState(int monitor) const
{
    if (monitor < 0 || static_cast<std::size_t>(monitor) >= m_monitorShowStates.size())
        return 0;
    return m_monitorShowStates[static_cast<std::size_t>(monitor)];
}

void CQBApp::NoteActivity(UINT message)
{
    ++m_activityNotes;
    m_lastActivity = message;
    OnUserActivity(message);
}

void CQBApp::StepCursorMode(int step)
{
    m_cursorModeSteps += step;
}

void CQBApp::StepAnnotationTool(int step)
{
    if (m_toolMode <= 0 || m_toolMode >= kCalibrationRulerTool || step == 0)
        return;
    int next = (m_toolMode - 1 + (step > 0 ? 1 : -1) + kLastCycledTool) % kLastCycledTool;
    m_toolMode = next + 1;
}

BOOL CQBApp::UpdateKeyState()
{
    Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    int state = (mods & Qt::ControlModifier ? 1 : 0) | (mods & Qt::ShiftModifier ? 2 : 0);
    if (state == m_keyState)
        return FALSE;
    m_keyState = state;
    return TRUE;
}

void CQBApp::RefreshCursor(int /*flag*/)
{
    // Cursors belong to the GUI thread's windows.
    if (!CPrivateMessages::IsGuiThread()) {
        CursorRefreshReceiver().Post(kRefreshCursorMessage);
        return;
    }
    if (!m_pMasterFrame)
        return;
    std::vector<CQBMainFrm*> frames { m_pMasterFrame };
    for (CMonitorInfo* info : m_monitorInfos) {
        if (info && info->m_pFrame
            && std::find(frames.begin(), frames.end(), info->m_pFrame) == frames.end())
            frames.push_back(info->m_pFrame);
    }
    for (CQBMainFrm* frame : frames)
        frame->OnSetCursor();
}

BOOL CQBApp::ShowBusyCursor(QWidget* window)
{
    if (m_closingStudies.load() >= 1 || m_busyCount >= 1)
        return TRUE;
    if (BusyJobCount() < 1)
        return FALSE;
    if (window && window->cursor().shape() != Qt::BusyCursor)
        window->setCursor(Qt::BusyCursor);
    return TRUE;
}

void CQBApp::ShowContextMenu(QWidget* window, int x, int y)
{
    if (!window)
        return;
    ++m_contextMenus;
    auto* frame = dynamic_cast<CQBMainFrm*>(window->window());
    if (!frame)
        frame = m_pActiveFrame;
    if (!frame)
        return;
    const QPoint screen = window->mapToGlobal(QPoint(x, y));
    frame->ShowContextMenu(GetContextMenuId(frame), window, screen.x(), screen.y());
}

UINT CQBApp::GetContextMenuId(CQBMainFrm* frame) const
{
    // Without cards the focus is always on an image panel of a main frame.
    return dynamic_cast<CQBMasterFrm*>(frame) ? kMasterStudyMenu : kSlaveStudyMenu;
}

void CQBApp::UpdateOpenMediaMenu(QMenu* /*menu*/)
{
    // The items it inserts and removes are not in the frames' menus yet.
}

void CQBApp::ToggleSpineLines()
{
    ++m_spineLineToggles;
}

void CQBApp::CloseMonitorFrameAt(int monitor, int flag)
{
    m_closedMonitorFrames.push_back(monitor);
    CMonitorInfo* info = GetMonitorInfo(monitor);
    if (!info || !info->m_pFrame)
        return;
    // Asked from the frame's own close event: the frame is deleted once that event is over,
    // and only if the monitor still shows it then.
    QPointer<CQBMainFrm> frame = info->m_pFrame;
    QTimer::singleShot(0, QCoreApplication::instance(), [this, monitor, flag, frame] {
        CMonitorInfo* now = GetMonitorInfo(monitor);
        if (frame && now && now->m_pFrame == frame.data())
            CloseMonitorFrame(now, flag);
    });
}

BOOL CQBApp::RunMonitorCalibration(CMonitorInfo* info, int /*flag*/)
{
    if (!info)
        return FALSE;
    ++m_monitorCalibrations;
    m_calibratingMonitor = TRUE;
    info->m_calibRunning = TRUE;
    info->m_calibCancelled = FALSE;
    CMonitorCalibDlg dialog(info);
    const BOOL measured = dialog.DoModal() == IDOK ? TRUE : FALSE;
    if (measured) {
        info->m_scaleX = dialog.m_scaleX;
        info->m_scaleY = dialog.m_scaleY;
        info->m_calibrated = TRUE;
        info->SaveCalibration();
        info->RepaintPages();
    } else {
        info->m_calibCancelled = TRUE;
    }
    info->m_calibRunning = FALSE;
    m_calibratingMonitor = FALSE;
    return measured;
}

BOOL CQBApp::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != kQuitCommand)
        return FALSE;
    if (ui) {
        ui->Enable(!m_standbyState);
        return TRUE;
    }
    if (!m_standbyState)
        RequestExitFromFrame();
    return TRUE;
}

void CQBApp::ResetSavedLayout()
{
    m_savedLayoutName.clear();
    ++m_savedLayoutResets;
}

void CQBApp::AddImagePanel(CImagePanel* panel)
{
    if (panel
        && std::find(m_imagePanels.begin(), m_imagePanels.end(), panel) == m_imagePanels.end())
        m_imagePanels.push_back(panel);
}

void CQBApp::RemoveImagePanel(CImagePanel* panel)
{
    m_imagePanels.erase(
        std::remove(m_imagePanels.begin(), m_imagePanels.end(), panel), m_imagePanels.end());
}

void CQBApp::RegisterPanel(CQBPanel* panel)
{
    if (!panel || IsPanelFullScreen(panel))
        return;
    // Its window stays on top, and modal boxes lower it while they run.
    auto* window = dynamic_cast<QWidget*>(panel->GetWindowHost());
    m_fullScreenPanels.emplace_back(panel, window);
    if (window)
        m_topmostPanels.push_back(window);
}

void CQBApp::UnregisterPanel(CQBPanel* panel)
{
    for (auto it = m_fullScreenPanels.begin(); it != m_fullScreenPanels.end(); ++it) {
        if (it->first != panel)
            continue;
        // The window noted at registration: the panel may have let go of it by now.
        QWidget* window = it->second;
        m_fullScreenPanels.erase(it);
        if (window)
            m_topmostPanels.erase(
                std::remove(m_topmostPanels.begin(), m_topmostPanels.end(), window),
                m_topmostPanels.end());
        return;
    }
}

BOOL CQBApp::IsPanelFullScreen(const CQBPanel* panel) const
{
    for (const auto& entry : m_fullScreenPanels) {
        if (entry.first == panel)
            return TRUE;
    }
    return FALSE;
}

CSmartLinkList& CQBApp::GetSmartLinkList()
{
    static CSmartLinkList list;
    return list;
}

CGridPageSetList& CQBApp::GetPageSetList()
{
    static CGridPageSetList list;
    return list;
}
