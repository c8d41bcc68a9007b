// The test's own connection to the X server the program runs on: which top-level windows the
// program shows, what the screen shows, and the window manager's close request, sent the way a
// desktop sends it when the user closes a window.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class CX11Screen
{
public:
    CX11Screen(); // the display named by DISPLAY
    ~CX11Screen();
    CX11Screen(const CX11Screen&) = delete;
    CX11Screen& operator=(const CX11Screen&) = delete;

    bool IsOpen() const { return m_connection != nullptr; }

    // The mapped main windows whose class names the program, largest first: windows that stand
    // for another (floating bars, dialogs) and override-redirect ones (menus, tips) are left out.
    std::vector<std::uint32_t> ProgramWindows(const std::string& instance);
    // A window's place on the screen; empty when the window is gone.
    QRect Geometry(std::uint32_t window);
    // What the screen shows in the area, as 32-bit RGB; null when it cannot be read.
    QImage Grab(const QRect& area);
    // WM_DELETE_WINDOW, as a desktop sends it for the window's close box.
    bool RequestClose(std::uint32_t window);
    // Gives the window the keyboard focus, as a desktop does when the user picks it: a window
    // manager's frame passes it on to the program's window inside.
    bool Focus(std::uint32_t window);
    // Whether the keyboard focus is in the window (or the program's window inside its frame).
    bool HasFocus(std::uint32_t window);
    // The program's window inside a window manager's frame; the window itself when it is one
    // (or holds none).
    std::uint32_t ClientOf(std::uint32_t window);
    // Gives the keyboard focus to a small window of the test's own in the screen's lower right
    // corner, as when the user turns to another program: the program's windows lose it. (Given
    // to the desktop, a window manager would hand it back to a window of its choice.)
    bool FocusAnotherWindow();
    // The mapped override-redirect windows (menus, tool tips, popups) that lie over the
    // point, topmost first.
    std::vector<std::uint32_t> PopupsAt(QPoint screen);
    // Every mapped top-level window over the point, topmost first.
    std::vector<std::uint32_t> WindowsAt(QPoint screen);
    // The program's window of the topmost window over the point (inside a window manager's
    // frame, when there is one); 0 when none is there.
    std::uint32_t TopClientAt(QPoint screen);
    // Every mapped override-redirect window on the screen, wherever it is, topmost first.
    std::vector<std::uint32_t> Popups();
    // The top-level window that holds the window: a window manager's frame with its title bar
    // around it, or the window itself when no manager decorates it.
    std::uint32_t TopLevelOf(std::uint32_t window);
    // The screen less the desktop's panels as the window manager announces it; the whole screen
    // without one.
    QRect WorkArea();
    // The top-level window (or a manager's frame) that holds the keyboard focus; 0 when the
    // focus is nowhere or on the root.
    std::uint32_t FocusedTopLevel();
    // The mapped windows whose title begins with the text (a message box by its caption),
    // looked for inside a window manager's frames too.
    std::vector<std::uint32_t> WindowsTitled(const std::string& start);

private:
    std::uint32_t Atom(const char* name);
    std::vector<std::uint32_t> TopWindowsAt(const QPoint* screen, bool popupsOnly);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_other = 0; // the window FocusAnotherWindow made
};
