// The window messages, keys and system commands that the main frame's input filter and
// system-command handling speak, with their Windows values.
#pragma once

#include "platform/WinTypes.h"

class QWidget;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;

constexpr UINT VK_ESCAPE = 27;
constexpr UINT VK_UP = 38;
constexpr UINT VK_DOWN = 40;
constexpr UINT VK_SHIFT = 16;
constexpr UINT VK_CONTROL = 17;
constexpr UINT VK_MENU = 18;
constexpr UINT VK_MULTIPLY = 106;
constexpr UINT VK_ADD = 107;
constexpr UINT VK_SUBTRACT = 109;
constexpr UINT VK_DIVIDE = 111;
constexpr UINT VK_F1 = 112;
constexpr UINT VK_F24 = 135;

constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

// A zoom or thumbnail-size step from the mouse keys: 304 up, 305 up with Shift, 306 down with
// Ctrl, 307 down with both.
constexpr int StepCodeForKeys(WPARAM keys)
{
    return 304 + ((keys & MK_SHIFT) ? 1 : 0) + ((keys & MK_CONTROL) ? 2 : 0);
}

constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_RESTORE = 0xF120;

// Bits of a key message's long parameter.
constexpr LPARAM kKeyAltDown = LPARAM { 1 } << 29;
constexpr LPARAM kKeyRepeat = LPARAM { 1 } << 30;

// One input message as the frame's filter sees it before dispatch. The state of Ctrl is carried
// along because the filter asks for it while the message is handled.
struct CFrameMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QWidget* window = nullptr;
    BOOL ctrlDown = FALSE;
    BOOL shiftDown = FALSE;
};

inline LPARAM MakePointParam(int x, int y)
{
    return static_cast<LPARAM>(
        (static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
}
