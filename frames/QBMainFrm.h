// The frame of one monitor area: its profile section, its placement on the monitor (kept as
// "WindowPos"), eleven bars in their holders, a status bar of two panes and the client area that
// shows the monitor's page. It filters the keyboard and mouse before dispatch and routes the
// commands of its menus.
#pragma once

#include "base/FrameMessages.h"
#include "base/WindowPlacement.h"
#include "frames/BarHolder.h"
#include "platform/PrivateMessages.h"
#include "platform/WinTypes.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <string>

class CCmdUI;
class CQBClient;
class CQBPanel;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPoint;

constexpr UINT kStartUpDoneMessage = 0xA000;
constexpr UINT kExitRequestMessage = 0xA023;
constexpr UINT kStatusTextMessage = 0xA025;
constexpr UINT SW_HIDE_FRAME = 0;
constexpr UINT SW_SHOWNORMAL_FRAME = 1;
constexpr UINT SW_SHOWMINIMIZED_FRAME = 2;
constexpr UINT SW_SHOWMAXIMIZED_FRAME = 3;
constexpr UINT SW_SHOW_FRAME = 5;
constexpr UINT SW_RESTORE_FRAME = 9;
constexpr UINT WPF_RESTORETOMAXIMIZED_FRAME = 2;
constexpr const char* kMainFrameVersion = "400107";

// The frame's own command ids.
constexpr UINT ID_VIEW_TEMPLATES_BAR = 32850;
constexpr UINT ID_VIEW_LIGHT_BAR = 32856;
constexpr UINT ID_VIEW_ANNOTATION_BAR = 32857;
constexpr UINT ID_VIEW_GRID_LAYOUTS_BAR = 32851;
constexpr UINT ID_VIEW_LINK_BAR = 32858;
constexpr UINT ID_VIEW_CINE_BAR = 32859;
constexpr UINT ID_VIEW_TILE_LAYOUTS_BAR = 32852;
constexpr UINT ID_VIEW_TOOLBOX_BAR = 32854;
constexpr UINT ID_VIEW_ORIENTATION_BAR = 32855;
constexpr UINT ID_VIEW_STANDARD_BAR = 32853;
constexpr UINT ID_VIEW_STATUS_BAR = 32861;
constexpr UINT ID_CONTEXT_CANCEL = 32990;
constexpr UINT ID_MONITOR_CALIBRATION = 33111;
constexpr UINT ID_APP_QUIT = 32932;

// The study popups: the context menus of the master frame's and the other frames' panels.
constexpr UINT kMasterStudyMenu = 133;
constexpr UINT kSlaveStudyMenu = 134;

// The Windows virtual key of a Qt key; 0 for keys the frames' filters never look at.
UINT VirtualKeyOf(const QKeyEvent& event);

class CQBMainFrm : public QMainWindow
{
public:
    // Bars in their fixed order.
    enum Bar {
        kTemplatesBar,
        kLightBar,
        kAnnotationBar,
        kGridLayoutsBar,
        kLinkBar,
        kCineBar,
        kTileLayoutsBar,
        kToolboxBar,
        kOrientationBar,
        kStandardBar,
        kReportBar,
        kBarCount
    };
    struct BarInfo {
        const char* key; // profile key of its orientation
        int orientation; // default orientation
        DWORD dockSides;
        const char* title;
        UINT toggleCommand;
    };
    static const BarInfo& GetBarInfo(int bar);

    explicit CQBMainFrm(int monitorIndex);
    ~CQBMainFrm() override;

    // Builds the status bar, the bars and the client page, reads the saved placement and places
    // the frame on its monitor area (hidden when hide is set), then arranges the bars.
    virtual BOOL Create(BOOL hide);

    int GetMonitorIndex() const { return m_monitorIndex; }
    const std::string& GetSectionName() const { return m_section; }
    BOOL HasSavedLayout() const { return m_savedLayout; }
    MsgTarget GetMessageTarget() const { return m_receiver.Target(); }
    CQBClient* GetClient() const { return m_pClient; }

    // The monitor area of this frame: the application's monitor record, else the screen.
    RECT GetMonitorRect() const;
    // What a maximised frame takes: its monitor's work area (the screen less the desktop's
    // panels), or exactly its area of a split monitor.
    RECT GetMaximizedRect() const;

    // ---- Placement ----
    void RestorePlacement();
    void ApplyPlacement(const RECT& monitor, BOOL hide);
    void SetPlacementFlags(UINT showCmd);
    virtual BOOL SavePlacement();
    void SavePlacementOnExit();
    // Centre off the monitor: the rectangle is moved onto the monitor's centre.
    static void KeepOnMonitor(RECT& rect, const RECT& monitor);
    void MoveToMonitor();
    // Shows the frame as a normal window over the rectangle.
    void ShowNormalAt(const RECT& rect);
    // The outer rectangle of the frame, decorations included.
    RECT GetFrameRect() const;
    void SetFrameRect(const RECT& rect);
    const WINDOWPLACEMENT& GetPlacement() const { return m_placement; }
    // The system commands minimise, maximise and restore; FALSE for other commands.
    BOOL OnSysCommand(UINT command);
    // The frame's title for a product name: one blank, then the name shown.
    static std::string MakeTitle(const std::string& productName);

    // ---- Display board ----
    // Functions of the display-board library, looked up by name; null when missing.
    using BoardSymbolLookup = std::function<void*(const char* name)>;
    // TRUE when a screen of an installed board overlaps the monitor.
    static BOOL TestDisplayBoard(void* dc, const RECT& monitor, const BoardSymbolLookup& lookup);
    BOOL DetectDisplayBoard() const;

    // ---- Bars ----
    CBarHolder* GetBarHolder(int bar) const;
    int GetBarOrientation(int bar) const;
    void LoadBarSides();
    void SaveBarLayout();
    void LoadBarLayout(BOOL hide);
    void HideAllBars();
    void RestoreHiddenBars();
    void UpdateBars();
    // The application's frame state: the bars refresh their buttons.
    void SetActiveFrameState(int state);
    int GetActiveFrameState() const { return m_activeFrameState; }
    void RefreshBarHolders(int value);
    void SetToolTips(BOOL on);
    // The external level setting changed: the window/level bar's image takes it into its range,
    // and the bar shows that range.
    void UpdateLightBarImage(BOOL widen);
    void RecalcLayout();
    void ShowBar(int bar, BOOL show);
    BOOL IsBarShown(int bar) const;
    void ShowTemplatesBar(BOOL show) { ShowBar(kTemplatesBar, show); }
    void ShowLightBar(BOOL show) { ShowBar(kLightBar, show); }
    void ShowAnnotationBar(BOOL show) { ShowBar(kAnnotationBar, show); }
    void ShowGridLayoutsBar(BOOL show) { ShowBar(kGridLayoutsBar, show); }
    void ShowLinkBar(BOOL show) { ShowBar(kLinkBar, show); }
    void ShowCineBar(BOOL show) { ShowBar(kCineBar, show); }
    void ShowTileLayoutsBar(BOOL show) { ShowBar(kTileLayoutsBar, show); }
    void ShowToolboxBar(BOOL show) { ShowBar(kToolboxBar, show); }
    void ShowOrientationBar(BOOL show) { ShowBar(kOrientationBar, show); }
    void ShowStandardBar(BOOL show) { ShowBar(kStandardBar, show); }
    void ShowReportBar(BOOL show) { ShowBar(kReportBar, show); }
    BOOL IsTemplatesBarShown() const { return IsBarShown(kTemplatesBar); }
    BOOL IsLightBarShown() const { return IsBarShown(kLightBar); }
    BOOL IsAnnotationBarShown() const { return IsBarShown(kAnnotationBar); }
    BOOL IsGridLayoutsBarShown() const { return IsBarShown(kGridLayoutsBar); }
    BOOL IsLinkBarShown() const { return IsBarShown(kLinkBar); }
    BOOL IsCineBarShown() const { return IsBarShown(kCineBar); }
    BOOL IsTileLayoutsBarShown() const { return IsBarShown(kTileLayoutsBar); }
    BOOL IsToolboxBarShown() const { return IsBarShown(kToolboxBar); }
    BOOL IsOrientationBarShown() const { return IsBarShown(kOrientationBar); }
    BOOL IsStandardBarShown() const { return IsBarShown(kStandardBar); }
    BOOL IsReportBarShown() const { return IsBarShown(kReportBar); }

    // ---- Status bar ----
    void SetPaneText(int pane, const std::string& text);
    std::string GetPaneText(int pane) const;
    void ShowStatusBar(BOOL show);
    BOOL IsStatusBarShown() const;

    // ---- Client ----
    // The panel of the page whose window holds the screen point; null outside the page.
    virtual CQBPanel* HitTest(POINT screen) const;
    void DestroyClientPage();
    void InvalidateClient();

    // ---- Input and commands ----
    // Looks at an input message before it is dispatched; TRUE swallows it.
    BOOL PreTranslateMessage(const CFrameMessage& message);
    // Command routing: the plug-ins, then the frame's own commands, then the application.
    // With ui the update handler runs instead of the command. TRUE when someone took it.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI* ui);
    // The frame's own commands and their update handlers (frames/QBMainFrmCommands.cpp).
    BOOL OnFrameCommand(UINT id);
    BOOL OnFrameUpdate(CCmdUI& ui);
    // File > "Open Dicom file ..." and "Open Dicom directory ..." (frames/QBMainFrmOpen.cpp).
    void OnOpenDicomFile();
    void OnOpenDicomDirectory();
    // A key of the accelerator table runs its command (when its update handler enables it);
    // FALSE when the key is not in the table.
    BOOL RunAccelerator(UINT virtualKey, BOOL ctrl, BOOL alt, BOOL shift);
    // Runs the update handlers of a menu's actions, as before the menu opens.
    void UpdateMenu(QMenu* menu);
    QAction* FindCommandAction(UINT id) const;
    // The context menu: the first popup of the menu, tracked at the screen point; the command
    // picked runs once the menu is gone. Nothing without a window or for a menu not known.
    void ShowContextMenu(UINT menuId, QWidget* window, int x, int y);
    // Builds the menu of that id (its first popup is the context menu); null when not known.
    std::unique_ptr<QMenu> LoadMenu(UINT menuId);
    // Runs a popup until it closes and returns the item picked (null: none). Tests replace it
    // so that no test waits in a popup; an empty tracker is the real one.
    using PopupTracker = std::function<QAction*(QMenu& popup, const QPoint& screen)>;
    static void SetPopupTracker(PopupTracker tracker);
    // Runs a popup at the screen point (through the tracker when one is set); the action picked.
    static QAction* TrackPopup(QMenu& popup, const QPoint& screen);

    // ---- Activation and cursor ----
    // The frame window was activated.
    void OnActivate();
    // Brings the frame forward as the active window (restored first when minimised).
    void ActivateFrame();
    // The busy cursor while the application says so, else the frame's normal cursor; TRUE
    // when the application chose.
    BOOL OnSetCursor();

protected:
    // Private messages to this frame; the base answers the status text, the end of start-up
    // and the exit request.
    virtual LRESULT OnPrivateMessage(CPrivateMessage& message);
    virtual BOOL IsProgressShown() const { return FALSE; }
    // Puts the client view into the frame; the base makes it the central widget.
    virtual BOOL OnCreateClient(CQBClient* client);
    // The close box: the frame never closes itself; the application decides.
    virtual void OnCloseFrame();
    void RestoreStandardPanes();
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    QLabel* m_panes[2] = { nullptr, nullptr };

private:
    void ApplyGeometry();
    BOOL CreateBars();
    void BuildMenus();
    // Adds an action for the command, carrying its id; the menu bar's also run it when chosen.
    QAction* AddCommand(QMenu* menu, UINT id, const char* text, BOOL checkable, BOOL direct);
    void FillFrameMenu(QMenu* menu, int index, BOOL direct);
    void UpdateMenuTree(QMenu* menu);
    void HideReportBarOffReportMonitor();
    BOOL TranslateInput(QObject* watched, QEvent* event, CFrameMessage& message) const;

    int m_monitorIndex = 0;
    CQBClient* m_pClient = nullptr;
    std::string m_section;
    BOOL m_savedLayout = FALSE;
    WINDOWPLACEMENT m_placement;
    // The outer rectangle asked for before the window system decorated the frame: placed again
    // once the decorations are known.
    BOOL m_frameRectPending = FALSE;
    RECT m_pendingFrameRect {};
    std::array<int, kBarCount> m_orientations {};
    std::array<std::unique_ptr<CBarHolder>, kBarCount> m_holders;
    BOOL m_floatingBarsHidden = FALSE;
    int m_activeFrameState = 0;
    std::array<BOOL, kBarCount> m_wasShown {};
    BOOL m_spineLines = FALSE;
    BOOL m_inRecalc = FALSE;
    LPARAM m_lastMousePos = -1;
    std::vector<std::pair<UINT, QAction*>> m_actions;
    CMessageReceiver m_receiver;
};
