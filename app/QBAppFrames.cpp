// What the main frames ask of the application core: cursors, tools, context menus, monitor
// calibration and the panel registry.
#include "annotations/CalibrationWindow.h"
#include "annotations/SpineLabelDialog.h"
#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "app/ViewCommands.h"
#include "base/FocusKinds.h"
#include "base/JobCounters.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "frames/CardFrame.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/PrivateMessages.h"
#include "resources/MainMenu.h"
#include "settings/MonitorCalibDlg.h"
#include "viewer/GridPageSet.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/QBPanel.h"
#include "viewer/TileView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace
{

constexpr int kLastCycledTool = 11;
constexpr int kSelectTool = 1;
constexpr int kSpineLabelTool = 11;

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

void CQBApp::StepCursorMode(int count)
{
    const bool forwards = count >= 1;
    m_cursorModeSteps += forwards ? 1 : -1;
    if (m_toolMode == kCalibrationRulerTool) {
        StepCalibrationStep(count);
    } else if (m_toolMode != 0) {
        SetCursorMode(forwards ? 0 : 4);
    } else {
        // Forwards: 0, 1, 2, 3, 6, 5, 4, then the select tool.
        static constexpr int kCycle[] = { 0, 1, 2, 3, 6, 5, 4 };
        const int* at = std::find(std::begin(kCycle), std::end(kCycle), m_cursorMode);
        const int index = at == std::end(kCycle) ? 0 : static_cast<int>(at - std::begin(kCycle));
        const int last = static_cast<int>(std::size(kCycle)) - 1;
        if ((forwards && index == last) || (!forwards && index == 0))
            SelectAnnotationTool(kSelectTool);
        else
            SetCursorMode(kCycle[index + (forwards ? 1 : -1)]);
    }
    if (m_pMasterFrame)
        m_pMasterFrame->setFocus();
}

void CQBApp::StepAnnotationTool(int count)
{
    if (m_toolMode <= 0 || m_toolMode >= kCalibrationRulerTool)
        return;
    int tool = m_toolMode;
    for (int i = 0; i < std::abs(count); ++i)
        tool = count < 0 ? (tool == 1 ? kLastCycledTool : tool - 1)
                         : (tool == kLastCycledTool ? 1 : tool + 1);
    SelectAnnotationTool(tool);
    if (m_pMasterFrame)
        m_pMasterFrame->setFocus();
}

void CQBApp::EndAnnotationTool()
{
    if (m_toolMode == 0)
        return;
    DeselectActiveTileAnnotations();
    if (m_toolMode == kSpineLabelTool && m_pSpineLabelDialog)
        m_pSpineLabelDialog->hide();
    // The calibration tool's window lives only while its tool is chosen.
    if (m_toolMode == kCalibrationRulerTool)
        CloseCalibrationDialog();
    m_toolMode = 0;
    m_calibrationStep = 0;
    // Without a tool the series tool tips show over the images again.
    RefreshTileToolTips();
}

void CQBApp::SetCursorMode(int mode)
{
    EndAnnotationTool();
    m_cursorMode = mode;
    RefreshCursor(1);
}

int CQBApp::SelectAnnotationTool(int tool)
{
    const int old = m_toolMode;
    if (tool == old)
        tool = 0;
    auto active = [](int t) { return t != 0 && t != kCalibrationRulerTool; };
    const bool redraw = (!m_showAnnotations && active(old) != active(tool))
        || (!m_showCalibrations
            && (old == kCalibrationRulerTool) != (tool == kCalibrationRulerTool));
    if (active(tool))
        m_showAnnotations = TRUE;
    m_cursorMode = 0;
    m_toolMode = tool;
    m_calibrationStep = 0;
    // The spine tool's window shows while the tool is chosen.
    if (tool == kSpineLabelTool)
        GetSpineLabelDialog()->ShowWindow(GetModalOwner());
    else if (old == kSpineLabelTool && m_pSpineLabelDialog)
        m_pSpineLabelDialog->hide();
    // So does the calibration tool's window, over the active tile's image.
    if (old == kCalibrationRulerTool && tool != kCalibrationRulerTool)
        CloseCalibrationDialog();
    // Only over an image: without one the tool is chosen and nothing opens.
    CImageTile* tile = tool == kCalibrationRulerTool ? GetActiveTile() : nullptr;
    if (tile && tile->GetImage()) {
        CImagePanel* panel = tile->GetPanel();
        CImageCalibrationDialog::Open(GetModalOwner(), tile, panel ? panel->GetMonitor() : 0);
    }
    if (tool == 0)
        DeselectActiveTileAnnotations();
    if (redraw)
        RedrawAllImages();
    RefreshCursor(1);
    // A measuring tool keeps the series tool tips from popping up over the image it works on.
    if (tool != old && !(active(old) && active(tool)))
        RefreshTileToolTips();
    return tool;
}

void CQBApp::StepCalibrationStep(int count)
{
    if (m_toolMode != kCalibrationRulerTool)
        return;
    // Moving the image is a step only while the window's image is not fitted.
    const CImageCalibrationDialog* dialog = CImageCalibrationDialog::GetOpen();
    const CImageTile* tile = dialog ? dialog->GetPanelTile() : nullptr;
    const bool scaled = tile && !IsImplicitZoomMode(tile->m_zoomMode);
    const bool forwards = count >= 1;
    for (int i = 0; i < std::max(std::abs(count), 1); ++i) {
        switch (m_calibrationStep) {
        case 0:
            m_calibrationStep = forwards && scaled ? 1 : 2;
            break;
        case 1:
            m_calibrationStep = forwards ? 2 : 0;
            break;
        default:
            m_calibrationStep = !forwards && scaled ? 1 : 0;
            break;
        }
    }
    SetCalibrationDialogTool(m_calibrationStep);
}

void CQBApp::DeselectActiveTileAnnotations()
{
    if (CImageTile* tile = GetActiveTile())
        tile->DeselectAnnotations();
}

void CQBApp::SetAnnotationsVisible(BOOL on)
{
    if (!on && m_toolMode != 0 && m_toolMode != kCalibrationRulerTool)
        SetCursorMode(0);
    if ((m_showAnnotations ? TRUE : FALSE) == (on ? TRUE : FALSE))
        return;
    m_showAnnotations = on ? TRUE : FALSE;
    RedrawAllImages();
}

void CQBApp::HoldCursor()
{
    ++m_cursorHolds;
}

void CQBApp::ReleaseCursor()
{
    if (--m_cursorHolds <= 0) {
        m_cursorHolds = 0;
        if (m_cursorRefreshPending.exchange(false))
            RefreshCursor(0);
    }
}

BOOL CQBApp::HandleMouseWheel(int delta)
{
    if (m_toolMode != 0 && m_toolMode != kCalibrationRulerTool && m_middleButtonStep) {
        if (m_noDrag)
            StepAnnotationTool(delta / -120);
        return TRUE;
    }
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    return panel ? panel->OnWheel(delta) : FALSE;
}

BOOL CQBApp::CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all)
{
    auto* panel = dynamic_cast<CImagePanel*>(m_pActivePanel);
    if (!panel)
        return FALSE;
    int count = 0;
    for (CImageTile* tile : panel->GetTiles()) {
        CDcvImage* image = tile ? tile->GetImage() : nullptr;
        if (!image)
            continue;
        ++count;
        if (all || image->IsOpened())
            list.push_back(image);
    }
    return count > 1 && (all || panel->GetColumns() * panel->GetRows() > 1) ? TRUE : FALSE;
}

int CAppModes::GetDoubleClickTime()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

BOOL CQBApp::UpdateKeyState()
{
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    const int state = (m_keyState & ~(kKeyCtrl | kKeyShift))
        | (mods & Qt::ControlModifier ? kKeyCtrl : 0) | (mods & Qt::ShiftModifier ? kKeyShift : 0);
    if (state == m_keyState)
        return FALSE;
    m_keyState = state;
    return TRUE;
}

void CQBApp::RefreshCursor(int /*send*/)
{
    if (m_cursorHolds.load() > 0) {
        m_cursorRefreshPending = true;
        return;
    }
    // Cursors belong to the GUI thread's windows: a worker's refresh is posted, never waited for.
    if (!CPrivateMessages::IsGuiThread()) {
        CursorRefreshReceiver().Post(kRefreshCursorMessage);
        return;
    }
    if (!m_pMasterFrame)
        return;
    ++m_cursorRefreshes;
    // A window shows its cursor whenever the mouse enters it, so every program window
    // chooses again, not only the one under the mouse.
    std::vector<CQBMainFrm*> frames { m_pMasterFrame };
    for (const auto& info : m_monitorInfos) {
        if (info && info->m_pFrame
            && std::find(frames.begin(), frames.end(), info->m_pFrame) == frames.end())
            frames.push_back(info->m_pFrame);
    }
    for (CQBMainFrm* frame : frames)
        frame->OnSetCursor();
    // The tile view under the mouse chooses again, as a move over it would make it.
    const QPoint at = QCursor::pos();
    QWidget* top = FindTopWindowAtPoint(POINT { at.x(), at.y() });
    for (QWidget* w = top ? top->childAt(top->mapFromGlobal(at)) : nullptr; w;
         w = w->parentWidget()) {
        if (auto* view = dynamic_cast<CTileView*>(w)) {
            view->OnSetCursor();
            break;
        }
    }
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
    if (auto* card = dynamic_cast<CCardFrame*>(window->window())) {
        // A card offers its frame's commands whatever card had the focus before.
        UINT id = GetContextMenuId(nullptr);
        if (!MainMenu::IsCardContextMenu(id))
            id = MainMenu::kCardFrameMenu;
        const QPoint screen = window->mapToGlobal(QPoint(x, y));
        card->ShowContextMenu(id, window, screen.x(), screen.y());
        return;
    }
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
    // No focus is kept while nothing else took the focus: the frame's own panels then.
    static constexpr UINT kCardMenus[kFocusImagePanel]
        = { 132, 136, 138, 149, 151, 153, 140, 142, 144, 146 };
    if (m_focusKind >= kFocusStudies && m_focusKind < kFocusImagePanel)
        return kCardMenus[m_focusKind];
    return dynamic_cast<CQBMasterFrm*>(frame) ? kMasterStudyMenu : kSlaveStudyMenu;
}

void CQBApp::ToggleSpineLines()
{
    ++m_spineLineToggles;
    // Alt held in the spine tool labels the other kind until it is released.
    GetSpineLabelDialog()->ToggleLabelKind();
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

BOOL CQBApp::RunMonitorCalibration(CMonitorInfo* info, int flag)
{
    if (!info)
        return FALSE;
    ++m_monitorCalibrations;
    m_calibratingMonitor = TRUE;
    info->m_calibRunning = TRUE;
    info->m_calibCancelled = FALSE;
    CMonitorCalibDlg dialog(info, flag != 0 ? TRUE : FALSE, info->m_pFrame);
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
    // The dialog told of a change; whatever the answer, it is not asked about again.
    info->m_calibCheckPending = FALSE;
    info->m_calibRunning = FALSE;
    m_calibratingMonitor = FALSE;
    return measured;
}

void CQBApp::AddImagePanel(CImagePanel* panel)
{
    if (panel
        && std::find(m_imagePanels.begin(), m_imagePanels.end(), panel) == m_imagePanels.end())
        m_imagePanels.push_back(panel);
}

void CQBApp::RemoveImagePanel(CImagePanel* panel)
{
    // A series change never makes a panel active that went meanwhile.
    if (m_pSeriesChangePanel == static_cast<CQBPanel*>(panel))
        m_pSeriesChangePanel = nullptr;
    // The cursor choice asks the hot panel whether it may be dragged: a panel that goes takes
    // the hot object, and a drag it owns, with it.
    auto* gone = static_cast<CQBPanel*>(panel);
    if (m_pHotPanel == gone) {
        m_pHotPanel = nullptr;
        m_hotKind = 0;
    }
    if (m_pHotDragPanel == gone || m_pHotDragObject == gone) {
        m_pHotDragPanel = nullptr;
        m_pHotDragObject = nullptr;
        m_cursorIndex = 0;
    }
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

CGridPageSetList& CQBApp::GetPageSetList()
{
    static CGridPageSetList list;
    return list;
}
