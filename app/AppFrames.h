// What the main frames ask of the application: mouse and key state, cursors, context menus, the
// bars, the activation order and status texts. One role of the application object (app/QBApp.h),
// included by the code that uses this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/LightSetting.h"
#include "viewer/ViewerHost.h"

#include <string>
#include <vector>

class CCmdUI;
class CImagePanel;
class CImageTile;
class CMonitorInfo;
class CQBMainFrm;
class CQBPanel;
class QWidget;

class CAppFrames
{
public:
    // ---- Main window, bars and panels (subsystem 4) ----
    // What the main frames ask of the application core (app/QBAppFrames.cpp).
    std::vector<int> m_monitorShowStates; // per monitor, written by the frames' placement
    int m_reportMonitor = 0; // the monitor whose frame may show the Report bar
    int m_frameMinWidth = 0; // the smallest monitor area
    int m_frameMinHeight = 0;
    BOOL m_noDrag = TRUE; // cleared while a study-panel drag runs
    BOOL m_middleButtonStep = TRUE; // "MiddleButtonStep"
    BOOL m_rightButtonPending = FALSE; // shared by all frames
    BOOL m_middleButtonPending = FALSE;
    int m_cursorMode = 0;
    int m_cursorModeSteps = 0; // net steps asked of the mouse-mode cycle
    // Key and button state: left, right and middle button, Shift and Ctrl as last sampled.
    using enum ViewerKeyStateBit;
    int m_keyState = 0;
    int m_activityNotes = 0;
    UINT m_lastActivity = 0;
    int m_contextMenus = 0; // context menus asked for with a window
    int m_monitorCalibrations = 0;
    std::vector<CImagePanel*> m_imagePanels;
    std::vector<std::vector<CLightSetting>> m_lightPresets; // per modality slot
    // Slots read from a profile: only these are saved, so that a save before the first read
    // cannot store an empty list over the built-in presets.
    std::vector<bool> m_lightPresetsRead;
    BOOL m_calibratingMonitor = FALSE; // a monitor calibration runs
    int m_spineLineToggles = 0;
    std::vector<int> m_closedMonitorFrames;
    virtual void SetMonitorShowState(int monitor, int showCmd) = 0;
    virtual int GetMonitorShowState(int monitor) const = 0;
    virtual void SetMonitorBoardGreyscale(BOOL onBoard, int monitor) = 0;
    virtual void NoteActivity(UINT message) = 0;
    virtual void StepCursorMode(int step) = 0;
    virtual void StepAnnotationTool(int step) = 0; // cycles 1..11; nothing with no tool or tool 12
    virtual BOOL UpdateKeyState() = 0; // TRUE when Ctrl or Shift changed since the last call
    // Every main frame chooses its cursor again (GUI thread; a worker's call is posted).
    virtual void RefreshCursor(int flag) = 0;
    // While foreground loads, decodes or server requests run, shows the busy cursor on the
    // window and returns TRUE; TRUE without touching it while the wait cursor is up (a study
    // closing, long work); FALSE when the window should show its own cursor.
    virtual BOOL ShowBusyCursor(QWidget* window) = 0;
    // The context menu for a right click at (x, y) in the window's own coordinates.
    virtual void ShowContextMenu(QWidget* window, int x, int y) = 0;
    virtual UINT GetContextMenuId(CQBMainFrm* frame) const = 0;
    // Adjusts the File menu's media items by the mode; nothing to adjust in these menus yet.
    virtual void UpdateOpenMediaMenu(QWidget* menu) = 0;
    // The activation order of the windows (m_cardActivationOrder, app/QBAppActivation.cpp):
    // one character per window, most recent first, '0' + n for the main frame of monitor n.
    static char GetMonitorOrderLetter(int monitor); // 0: the monitor has no letter
    virtual const std::string& PutPanelOrderFirst(char letter) = 0;
    virtual void RemovePanelOrderLetter(char letter) = 0;
    // Removes the letter; the window named first afterwards comes forward.
    virtual void RemoveFromPanelOrder(char letter) = 0;
    virtual void ToggleSpineLines() = 0;
    virtual void CloseMonitorFrameAt(int monitor, int flag) = 0;
    virtual BOOL RunMonitorCalibration(CMonitorInfo* info, int flag) = 0;
    // The application's part of command routing; TRUE when it took the command.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui) = 0;
    // Forwards to the bars of every main frame.
    virtual void RefreshToolbars(int state) = 0;
    virtual void SetToolboxBarsPanel(CQBPanel* panel) = 0;
    virtual void SetStandardBarsPanel(CQBPanel* panel) = 0;
    virtual void SetOrientationBarsPanel(CQBPanel* panel) = 0;
    virtual void SetLightBarsTile(CImageTile* tile) = 0;
    virtual void UpdateLightBars(CImageTile* tile) = 0;
    virtual void StopCineBarsForPanel(CQBPanel* panel) = 0;
    // The further frames' bars take the states of the master frame's bars.
    virtual void CopyMasterBarStates() = 0;
    // The toolbox bars of every frame but the monitor's (-1: every frame) show the tile's zoom.
    virtual void UpdateToolboxBars(int exceptMonitor, CImageTile* tile) = 0;
    virtual void UpdateToolboxBarsForActiveTile() = 0;
    virtual void UpdateLightBarsForActiveTile() = 0;
    virtual void UpdateLightMenuForActiveTile() = 0;
    // The link and cine bars that show the panel let go of it.
    virtual void DetachPanelFromLinkBars(CQBPanel* panel) = 0;
    virtual void DetachPanelFromCineBars(CQBPanel* panel) = 0;
    // The image panels of every frame's cells lay out and repaint again.
    virtual void RelayoutAllFrames() = 0;
    // ---- Status texts of the cursor (app/QBAppStudyOpen.cpp) ----
    virtual void SetStatusTextRes(int pane, UINT stringId, int post) = 0;
    virtual void ShowCursorPosition(int x, int y) = 0; // "x:%4d, y:%4d" in pane 1
    virtual void ShowCursorLevel(double level) = 0; // "level:%.1f" in pane 1

protected:
    CAppFrames() = default;
    ~CAppFrames() = default;
    CAppFrames(const CAppFrames&) = delete;
    CAppFrames& operator=(const CAppFrames&) = delete;
};

extern CAppFrames& g_appFrames;
inline CAppFrames& AppFrames()
{
    return g_appFrames;
}
