// The main frame's placement on its monitor (restored, kept, saved), its system commands and the
// display board test.
#include "frames/QBMainFrm.h"

#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppMonitors.h"
#include "app/WindowPlacement.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QVariant>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace
{

// Keeps the wanted state of the frame in m_placement (show command, flags and normal rectangle),
// which ApplyGeometry() turns into Qt show calls and a position. RestorePlacement() only fills it
// from the profile; the window follows at a later call that reaches ApplyGeometry(). On a split
// monitor a maximised frame becomes a normal one that fills its own part. SetFrameRect() and
// GetFrameRect() convert between the outer rectangle and Qt's inner geometry. The display board
// test stands apart: it asks a library whether one of its screens overlaps the frame's monitor.
BOOL IsEmptyRect(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

} // namespace

// ---- Placement ----

void CQBMainFrm::RestorePlacement()
{
    WINDOWPLACEMENT saved = m_placement;
    if (!GetProfilePlacement(&saved, m_section.c_str(), "WindowPos"))
        return;
    // A frame saved as minimised comes back maximised or restored, as its flags say, so it does
    // not start minimised.
    if (saved.showCmd == 1 || saved.showCmd == static_cast<UINT>(-1))
        saved.showCmd = SW_SHOW_FRAME;
    else if (saved.showCmd == SW_SHOWMINIMIZED_FRAME)
        saved.showCmd = saved.flags == WPF_RESTORETOMAXIMIZED_FRAME ? SW_SHOWMAXIMIZED_FRAME
                                                                    : SW_RESTORE_FRAME;
    m_placement = saved;
    if (m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME && AppMonitors().m_splitMonitor) {
        m_placement.rcNormalPosition = GetMonitorRect();
        m_placement.showCmd = SW_SHOWNORMAL_FRAME;
        m_placement.flags = 0;
    } else {
        // The saved position may belong to a monitor that has since moved or gone.
        KeepOnMonitor(m_placement.rcNormalPosition, GetMonitorRect());
    }
    if (AppLife().m_standbyState) {
        // The show state is handed over before it is replaced by the hidden one, and the flag
        // remembers a maximised frame for ApplyPlacement() to bring back.
        AppFrames().SetMonitorShowState(m_monitorIndex, static_cast<int>(m_placement.showCmd));
        if (m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME)
            m_placement.flags = WPF_RESTORETOMAXIMIZED_FRAME;
        m_placement.showCmd = SW_HIDE_FRAME;
    }
}

void CQBMainFrm::ApplyPlacement(const RECT& monitor, BOOL hide)
{
    if (IsEmptyRect(m_placement.rcNormalPosition))
        m_placement.rcNormalPosition = monitor;
    // A frame already hidden is skipped, or its remembered show state would be overwritten with
    // the hidden one.
    if (hide && m_placement.showCmd != 0) {
        AppFrames().SetMonitorShowState(m_monitorIndex, static_cast<int>(m_placement.showCmd));
        if (m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME)
            m_placement.flags = WPF_RESTORETOMAXIMIZED_FRAME;
        m_placement.showCmd = SW_HIDE_FRAME;
    } else if (!hide && m_placement.showCmd == 0) {
        m_placement.showCmd = m_placement.flags == WPF_RESTORETOMAXIMIZED_FRAME
            ? SW_SHOWMAXIMIZED_FRAME
            : SW_SHOW_FRAME;
        m_placement.flags = 0;
    }
    ApplyGeometry();
}

// Changes the show command and applies it; the flags stay as they are.
void CQBMainFrm::SetPlacementFlags(UINT showCmd)
{
    m_placement.showCmd = showCmd;
    ApplyGeometry();
}

void CQBMainFrm::ApplyGeometry()
{
    // A maximised frame takes its monitor's work area, or exactly its part of a split screen.
    RECT r = m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME ? GetMaximizedRect()
                                                           : m_placement.rcNormalPosition;
    // A hidden frame still gets its rectangle at the end, so it is in place when shown. A
    // minimised one gets it first and returns, and a frame leaving the minimised state needs
    // showNormal(), since show() would keep it minimised.
    if (m_placement.showCmd == SW_HIDE_FRAME) {
        hide();
    } else if (m_placement.showCmd == SW_SHOWMINIMIZED_FRAME) {
        SetFrameRect(r);
        showMinimized();
        return;
    } else if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    SetFrameRect(r);
}

void CQBMainFrm::SetFrameRect(const RECT& r)
{
    // The rectangle is the outer frame's, decorations included. Once the window system has
    // decorated the frame the inner rectangle is known: one move there, none when the frame is
    // already there, since every resize lays the whole frame out again.
    const auto decorations = [this] {
        const QRect inner = geometry();
        const QRect outer = frameGeometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
            outer.right() - inner.right(), outer.bottom() - inner.bottom());
    };
    // RECT's right and bottom lie just outside, QRect's just inside: 0 to 1920 becomes 0 to 1919,
    // still 1920 wide.
    const QRect outer(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    // Cleared before any move, because the resulting move and resize events come back through
    // eventFilter(), which calls this again while it is set.
    m_frameRectPending = FALSE;
    QMargins frame = decorations();
    if (frame.isNull()) {
        // Not decorated yet: placed as a whole, then once more inside what the window system
        // adds when it decorates the frame (see eventFilter()), so that its title bar stays on the
        // screen.
        setGeometry(outer);
        frame = decorations();
        if (frame.isNull()) {
            m_frameRectPending = TRUE;
            m_pendingFrameRect = r;
            return;
        }
    }
    // With margins of 4 left, right and below and 30 above, an outer 800 x 600 leaves 792 x 566
    // inside.
    const QRect wanted = outer.marginsRemoved(frame);
    if (wanted != geometry())
        setGeometry(wanted);
}

RECT CQBMainFrm::GetFrameRect() const
{
    QRect g = frameGeometry();
    // Width and height are added to get the outside edges back, so the result can go straight into
    // SetFrameRect().
    return RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
}

BOOL CQBMainFrm::SavePlacement()
{
    // A hidden or minimised frame is not saved, which keeps the last good placement in the store.
    if (!isVisible() || isMinimized())
        return FALSE;
    // The placement and a dozen bar values: one write of the store, not one per value.
    CRegistryBatch batch;
    WINDOWPLACEMENT current = m_placement;
    // A normal window may have been moved since it was placed.
    if (current.showCmd != SW_SHOWMAXIMIZED_FRAME)
        current.rcNormalPosition = GetFrameRect();
    current.flags = 0;
    if (!WriteProfilePlacement(&current, m_section.c_str(), "WindowPos"))
        return FALSE;
    // Taken over only once the write has succeeded.
    m_placement.rcNormalPosition = current.rcNormalPosition;
    SaveBarLayout();
    m_savedLayout = TRUE;
    return TRUE;
}

// Writes nothing itself. It brings the frame out of the minimised state, which SavePlacement()
// refuses, and makes a maximised frame on a split monitor a normal one.
void CQBMainFrm::SavePlacementOnExit()
{
    WINDOWPLACEMENT current = m_placement;
    if (isMinimized() || current.showCmd == SW_SHOWMINIMIZED_FRAME) {
        current.showCmd = current.flags == WPF_RESTORETOMAXIMIZED_FRAME ? SW_SHOWMAXIMIZED_FRAME
                                                                        : SW_RESTORE_FRAME;
    } else if (current.showCmd == SW_SHOWMAXIMIZED_FRAME && AppMonitors().m_splitMonitor) {
        current.showCmd = SW_SHOWNORMAL_FRAME;
        current.rcNormalPosition = GetMonitorRect();
        current.flags = 0;
    }
    m_placement = current;
    ApplyGeometry();
    activateWindow();
}

void CQBMainFrm::KeepOnMonitor(RECT& rect, const RECT& monitor)
{
    int cx = (rect.left + rect.right) / 2;
    int cy = (rect.top + rect.bottom) / 2;
    // Only the centre counts. A frame at 2000..2800 x 100..700 has its centre at (2400, 400),
    // outside a 1920 x 1080 monitor at the origin; it moves by (-1440, 140) to 560..1360 x
    // 240..840.
    if (cx >= monitor.left && cx < monitor.right && cy >= monitor.top && cy < monitor.bottom)
        return;
    RECT m = monitor;
    // For a frame taller than the monitor the area is extended downwards, so centring puts the
    // frame's top at the monitor's top and not above it.
    if (m.bottom - m.top < rect.bottom - rect.top)
        m.bottom = m.top + (rect.bottom - rect.top);
    int dx = (m.left + m.right) / 2 - cx;
    int dy = (m.top + m.bottom) / 2 - cy;
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

void CQBMainFrm::MoveToMonitor()
{
    RECT m = GetMonitorRect();
    RECT g = GetFrameRect();
    if (g.left != m.left || g.top != m.top || g.right != m.right || g.bottom != m.bottom)
        SetFrameRect(m);
}

void CQBMainFrm::ShowNormalAt(const RECT& rect)
{
    m_placement.showCmd = SW_SHOW_FRAME;
    m_placement.flags = 0;
    m_placement.rcNormalPosition = rect;
    ApplyGeometry();
}

BOOL CQBMainFrm::OnSysCommand(UINT command)
{
    switch (command) {
    case SC_MAXIMIZE:
        if (AppMonitors().m_splitMonitor) {
            // Maximised here would cover the whole screen, not the frame's area.
            if (isMinimized() || m_placement.showCmd == SW_SHOWMINIMIZED_FRAME)
                OnSysCommand(SC_RESTORE);
            // Set after the restore above, which writes its own show command and flags.
            m_placement.showCmd = SW_SHOWNORMAL_FRAME;
            m_placement.rcNormalPosition = GetMonitorRect();
            m_placement.flags = 0;
            MoveToMonitor();
            return TRUE;
        }
        if (!isMinimized()) {
            RECT r = GetFrameRect();
            KeepOnMonitor(r, GetMonitorRect());
            SetFrameRect(r);
            // Kept before maximising, as the rectangle that SC_RESTORE returns to.
            m_placement.rcNormalPosition = r;
        }
        m_placement.showCmd = SW_SHOWMAXIMIZED_FRAME;
        ApplyGeometry();
        return TRUE;
    case SC_RESTORE:
        if (isMinimized() || m_placement.showCmd == SW_SHOWMINIMIZED_FRAME) {
            // Brings back the bar layout that SC_MINIMIZE stored through SavePlacement().
            LoadBarLayout(TRUE);
            m_placement.showCmd = m_placement.flags == WPF_RESTORETOMAXIMIZED_FRAME
                ? SW_SHOWMAXIMIZED_FRAME
                : SW_SHOWNORMAL_FRAME;
        } else {
            m_placement.showCmd = SW_SHOWNORMAL_FRAME;
        }
        m_placement.flags = 0;
        ApplyGeometry();
        return TRUE;
    case SC_MINIMIZE:
        // Must come before the frame is minimised, since SavePlacement() does nothing afterwards.
        // The flags are likewise taken from the show command before it is overwritten.
        SavePlacement();
        m_placement.flags
            = m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME ? WPF_RESTORETOMAXIMIZED_FRAME : 0;
        m_placement.showCmd = SW_SHOWMINIMIZED_FRAME;
        ApplyGeometry();
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- Display board ----

BOOL CQBMainFrm::TestDisplayBoard(void* dc, const RECT& monitor, const BoardSymbolLookup& lookup)
{
    using VersionFn = int (*)(DWORD*);
    using ValueFn = int (*)(void*, DWORD*);
    using ScreenFn = int (*)(void*, int, DWORD*);
    if (!lookup)
        return FALSE;
    DWORD value = 0;
    auto libraryVersion = reinterpret_cast<VersionFn>(lookup("DGetLibraryVersion"));
    if (!libraryVersion || libraryVersion(&value) != 0)
        return FALSE;
    // The values are not looked at: each function only has to exist and return 0, as success is
    // reported here.
    for (const char* name : { "DGetDriverVersion", "DGetBoardType", "DGetNumBoards" }) {
        auto fn = reinterpret_cast<ValueFn>(lookup(name));
        if (!fn || fn(dc, &value) != 0)
            return FALSE;
    }
    auto numScreens = reinterpret_cast<ValueFn>(lookup("DGetNumScreens"));
    DWORD count = 0;
    if (!numScreens || numScreens(dc, &count) != 0)
        return FALSE;
    // Only the low 16 bits are used as the number of screens.
    count &= 0xFFFF;
    auto dimensions = reinterpret_cast<ScreenFn>(lookup("DGetScreenDimensions"));
    auto placement = reinterpret_cast<ScreenFn>(lookup("DGetScreenPlacement"));
    for (DWORD i = 0; i < count; ++i) {
        DWORD size[2] = { 0, 0 };
        DWORD place[2] = { 0, 0 };
        // A missing function or a failed call ends the search, and the answer is then FALSE.
        if (!dimensions || dimensions(dc, static_cast<int>(i), size) != 0)
            break;
        if (!placement || placement(dc, static_cast<int>(i), place) != 0)
            break;
        // The library's values are signed 32-bit; add in 64 bits so far-off screens cannot wrap.
        long long left = static_cast<LONG>(place[0]);
        long long top = static_cast<LONG>(place[1]);
        long long right = left + static_cast<LONG>(size[0]);
        long long bottom = top + static_cast<LONG>(size[1]);
        // The overlap must have an area. A screen at 1920..3840 beside a monitor at 0..1920 only
        // touches it: 1920 < 1920 is false.
        if (std::max<long long>(left, monitor.left) < std::min<long long>(right, monitor.right)
            && std::max<long long>(top, monitor.top) < std::min<long long>(bottom, monitor.bottom))
            return TRUE;
    }
    return FALSE;
}

BOOL CQBMainFrm::DetectDisplayBoard() const
{
    // The library object lives until the test has returned, so the functions looked up in it can
    // be called throughout.
    CDynamicLibrary library("mdpcint.dll");
    if (!library.IsLoaded())
        return FALSE;
    return TestDisplayBoard(
        nullptr, GetMonitorRect(), [&library](const char* name) { return library.Symbol(name); });
}
