// The base of every panel that sits in a grid cell or a card: a coloured area that knows its cell
// and container, writes and reads its state, runs text commands and can be dragged between
// containers. This is the window-free part; a panel view (viewer/QBPanelView.h) mirrors its
// rectangle, visibility and colour when one is attached and carries full screen and reparenting.
#pragma once

#include "platform/WinTypes.h"

#include <string>

using COLORREF = DWORD;

class CGridPage;
class CPageCell;
class CPanelContainer;
class CQBPanel;

// What a panel's window does for it; absent in window-free use. Rectangles are in the window's
// parent's coordinates: the page's while the panel sits in a page, the screen's while it is free.
class CPanelWindowHost
{
public:
    virtual ~CPanelWindowHost() = default;
    virtual void OnPanelMoved(const RECT& rect) = 0;
    virtual void OnPanelShown(BOOL shown) = 0;
    virtual void OnPanelRepaint() = 0;
    // The panel goes under the page's window, or becomes a free window at the same screen place
    // when page is null.
    virtual void OnPanelReparent(CGridPage* /*page*/) { }
    // Full screen over the monitor of the frame with that number; FALSE when it cannot.
    virtual BOOL OnPanelFullScreen(int /*frameNumber*/, const RECT& /*monitor*/) { return TRUE; }
    // Back into the window it came from (restore) or just forgetting where that was.
    virtual void OnPanelEndFullScreen(BOOL /*restore*/) { }
    virtual void OnPanelDragStart() { }
    virtual POINT ClientToScreen(POINT point) const { return point; }
    // The window's rectangle on the screen; empty when the window cannot tell.
    virtual RECT GetScreenRect() const { return RECT {}; }
    // The container whose window lies under the screen point, past the panel's own window.
    virtual CPanelContainer* FindContainerAt(int /*x*/, int /*y*/) const { return nullptr; }
    // The panel is going; its window must let go of it.
    virtual void OnPanelDestroyed() { }
};

std::string MakeUndefinedPlaceName();
std::string MakeNonePlaceName();
// The place of a panel, "none" for null.
std::string GetPanelPlaceName(const CQBPanel* panel);
// The panel a place text names, through the displayed page set; null when none.
CQBPanel* FindPanelByPlaceName(const std::string& place);

class CQBPanel
{
public:
    explicit CQBPanel(COLORREF colour);
    virtual ~CQBPanel(); // runs OnDestroy after the subclass's own teardown
    CQBPanel(const CQBPanel&) = delete;
    CQBPanel& operator=(const CQBPanel&) = delete;

    virtual BOOL ShowFullScreen();
    virtual BOOL EndFullScreen();
    virtual std::string GetTypeName() const { return "base"; }
    virtual void WriteState(std::string& text, int full);
    virtual BOOL ReadState(const std::string& text);
    virtual void SetMiniature(int /*miniature*/) { }
    virtual int IsMiniature() const { return 0; }
    // "col<n>" sets the background colour.
    virtual BOOL ExecuteCommand(const std::string& command);
    virtual void OnLeaveCell() { }
    // The container under a screen point, null where there is none.
    virtual CPanelContainer* ContainerFromPoint(int x, int y) const;
    virtual void SetOwner(CPanelContainer* owner) { m_pOwner = owner; }
    virtual void Refresh();
    // Stops a running cine; the base has none.
    virtual BOOL StopCine() { return FALSE; }

    // The "base" panel of the factory; null for other types or a state that does not read.
    static CQBPanel* CreateByType(const std::string& typeName, const std::string& state);

    COLORREF GetColor() const { return m_colour; }
    void SetColor(COLORREF colour);

    CPageCell* GetCell() const { return m_pCell; }
    void SetCell(CPageCell* cell) { m_pCell = cell; }
    CPanelContainer* GetOwner() const { return m_pOwner; }
    CGridPage* GetPage() const;
    int GetCellId() const;
    int GetPageIndex() const;
    CQBPanel* GetMirrorPanel() const;
    // The number of the main frame that shows the panel; 0 outside a grid or without one.
    int GetFrameNumber() const;
    BOOL IsPlaceholder() const;
    BOOL IsInDisplayedPage() const;
    BOOL IsMirrored() const;
    BOOL IsActiveInPage() const;

    void ActivateInPage();
    void LeaveCell();
    BOOL ReleaseFromCell();
    void DistributeCommand(const std::string& command, int flags);

    // Placement in the page's client coordinates.
    void MoveToRect(const RECT& rect);
    const RECT& GetRect() const { return m_rect; }
    void Park();
    void Unpark(BOOL stay);
    BOOL IsParked() const { return m_parked; }
    // Moves the panel under the page's window; null makes it a free window where it is.
    void Reparent(CGridPage* page);
    // The window moved by itself (a reparent); the rectangle is noted without moving it again.
    void NoteWindowRect(const RECT& rect) { m_rect = rect; }
    void Show(BOOL shown);
    BOOL IsShown() const { return m_shown; }
    BOOL IsFullScreen() const { return m_fullScreen; }
    BOOL IsDragging() const { return m_dragging; }

    // Drag between containers; points are the panel's client points, containers get screen
    // points (without a window, the page's own).
    BOOL BeginDrag(int x, int y);
    void DragTo(int x, int y);
    BOOL EndDrag(int x, int y, CQBPanel** displaced, CPanelContainer* target, BOOL returnToSource);
    BOOL CanDropAt(int x, int y) const;

    void SetWindowHost(CPanelWindowHost* host) { m_pHost = host; }
    CPanelWindowHost* GetWindowHost() const { return m_pHost; }

    // The place text that names the panel across the program ("maincoll" or "thumbcoll" with
    // page index and cell id; "undef" elsewhere).
    std::string GetPlaceName() const;

private:
    // The base's part of a panel's end: its cell is left empty rather than dangling, full
    // screen forgets it and its window host is told.
    void OnDestroy();

    COLORREF m_colour = 0;
    CPageCell* m_pCell = nullptr;
    CPanelContainer* m_pOwner = nullptr;
    CPanelContainer* m_pDragSource = nullptr;
    int m_dragHomeX = 0;
    int m_dragHomeY = 0;
    BOOL m_dragging = FALSE;
    POINT m_dragPoint;
    RECT m_rect;
    RECT m_parkedRect;
    BOOL m_parked = FALSE;
    BOOL m_shown = TRUE;
    BOOL m_fullScreen = FALSE;
    CPanelWindowHost* m_pHost = nullptr;
};
