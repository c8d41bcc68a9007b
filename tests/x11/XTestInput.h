// Mouse and keyboard as a hand gives them: the XTest extension puts each event into the X
// server's input queue, so the program meets the server's implicit grab, focus, enter and leave
// and its pointer tracking exactly as with a real mouse, which an event sent straight to a
// widget skips.
#pragma once

#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class CXTestInput
{
public:
    CXTestInput(); // the display named by DISPLAY
    ~CXTestInput();
    CXTestInput(const CXTestInput&) = delete;
    CXTestInput& operator=(const CXTestInput&) = delete;

    // False without a display or without the XTest extension.
    bool IsOpen() const { return m_connection != nullptr; }

    // The pointer to a screen point, in one motion event.
    bool MoveTo(QPoint screen);
    // The pointer to a screen point in steps, a motion event each, as a hand moves.
    bool Glide(QPoint from, QPoint to, int steps);
    // Buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel up and down.
    bool Press(int button);
    bool Release(int button);
    bool Click(QPoint at, int button = 1);
    bool DoubleClick(QPoint at, int button = 1);
    // Press at one point, move in steps, release at the other; the keys named are held
    // throughout ("ctrl", "shift", "alt").
    bool Drag(QPoint from, QPoint to, int button = 1, int steps = 12,
        const std::vector<std::string>& held = {});

    // Press at the first point, move through the others in steps, release at the last.
    bool DragPath(const std::vector<QPoint>& points, int button = 1, int steps = 10);

    // A key or a chord: "Delete", "Return", "Escape", "F9", "a", "ctrl+o", "alt+s",
    // "ctrl+shift+c".
    bool Key(const std::string& chord);
    bool KeyDown(const std::string& name);
    bool KeyUp(const std::string& name);
    // Printable ASCII, shifted where the keyboard needs it.
    bool Type(const std::string& text);

    // Where the server has the pointer.
    QPoint PointerPosition();

private:
    bool FakeInput(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
    // A round trip: the server has taken every event sent before it returns.
    bool Sync();
    // The key that gives the key symbol, and whether Shift is needed for it; 0 when none.
    std::uint8_t KeycodeOf(std::uint32_t keysym, bool* shifted);
    std::uint32_t KeysymOf(const std::string& name);
    bool SendKey(std::uint32_t keysym, bool down);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint8_t m_minKeycode = 8;
    std::vector<std::uint32_t> m_keysyms; // per keycode from m_minKeycode, m_perKeycode columns
    int m_perKeycode = 0;
};
