/*
 * Turns gestures into single XTest events on one X connection that the object opens and owns.
 * Mouse gestures are built from MoveTo, Press and Release, while a key name becomes a key symbol,
 * then a keycode with its Shift state, which SendKey sends. Both paths end in FakeInput, which
 * waits for the server after each event, so events arrive in the order of the calls. Click, the
 * drags and chords still send their releases after a failed press or step.
 */
#include "XTestInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace
{

// xcb allocates replies and errors with malloc and leaves them to the caller, so they need free,
// not delete.
template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// A short pause between the events of one gesture: the program sees each of them as a hand
// gives them, not all in one burst.
void Breathe(int milliseconds = 12)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Key symbols of the named keys (X11/keysymdef.h).
const std::map<std::string, std::uint32_t>& NamedKeys()
{
    // Names match by exact case: "Return" is found, "return" is not.
    static const std::map<std::string, std::uint32_t> keys = {
        { "ctrl", 0xFFE3 },
        { "shift", 0xFFE1 },
        { "alt", 0xFFE9 },
        { "Return", 0xFF0D },
        { "Escape", 0xFF1B },
        { "Tab", 0xFF09 },
        { "BackSpace", 0xFF08 },
        { "Delete", 0xFFFF },
        { "Home", 0xFF50 },
        { "Left", 0xFF51 },
        { "Up", 0xFF52 },
        { "Right", 0xFF53 },
        { "Down", 0xFF54 },
        { "Page_Up", 0xFF55 },
        { "Page_Down", 0xFF56 },
        { "End", 0xFF57 },
        { "space", 0x20 },
        { "KP_Add", 0xFFAB },
    };
    return keys;
}

} // namespace

CXTestInput::CXTestInput()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect hands back an object even when connecting failed, and that object has to be
    // disconnected too.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    Reply<xcb_test_get_version_reply_t> version(
        xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr));
    // The loop walks to the screen that DISPLAY names; rem is 0 if the list ends first.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!version || !it.rem) {
        xcb_disconnect(connection);
        return;
    }
    // Set only once XTest and the screen are confirmed, since IsOpen judges by this pointer alone.
    m_connection = connection;
    m_root = it.data->root;

    const xcb_setup_t* setup = xcb_get_setup(connection);
    m_minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    // Without a mapping m_perKeycode stays 0 and key lookups fail, while the mouse still works.
    if (mapping) {
        m_perKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }
}

CXTestInput::~CXTestInput()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool CXTestInput::FakeInput(std::uint8_t type, std::uint8_t detail, int x, int y)
{
    if (!m_connection)
        return false;
    // Motion needs the root window, against which x and y are measured, and its detail of 0 makes
    // them absolute. Buttons and keys carry their number in detail.
    xcb_void_cookie_t cookie = xcb_test_fake_input_checked(m_connection, type, detail,
        XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? m_root : XCB_NONE, static_cast<int16_t>(x),
        static_cast<int16_t>(y), 0);
    Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    return !error && Sync();
}

bool CXTestInput::Sync()
{
    // This request serves only for its reply: the server handles one client's requests in order,
    // so the answer comes after the events before it.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return focus != nullptr;
}

bool CXTestInput::MoveTo(QPoint screen)
{
    return FakeInput(XCB_MOTION_NOTIFY, 0, screen.x(), screen.y());
}

bool CXTestInput::Glide(QPoint from, QPoint to, int steps)
{
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Each stop is computed from the start, so rounding errors do not add up and the last step
        // lands exactly on the end. From x = 0 to 100 in 12 steps the first stops are 8 and 17.
        const QPoint at = from + (to - from) * i / steps;
        if (!MoveTo(at))
            return false;
        Breathe();
    }
    return true;
}

bool CXTestInput::Press(int button)
{
    return FakeInput(XCB_BUTTON_PRESS, static_cast<uint8_t>(button));
}

bool CXTestInput::Release(int button)
{
    return FakeInput(XCB_BUTTON_RELEASE, static_cast<uint8_t>(button));
}

bool CXTestInput::Click(QPoint at, int button)
{
    if (!MoveTo(at))
        return false;
    Breathe(40);
    const bool pressed = Press(button);
    Breathe(40);
    // Release stands first in the expression so that it is sent even when the press failed.
    return Release(button) && pressed;
}

bool CXTestInput::DoubleClick(QPoint at, int button)
{
    if (!Click(at, button))
        return false;
    Breathe(60);
    return Press(button) && Release(button);
}

bool CXTestInput::Drag(
    QPoint from, QPoint to, int button, int steps, const std::vector<std::string>& held)
{
    bool ok = MoveTo(from);
    Breathe(60);
    // Keys go down before the button, so that the press already carries them as modifiers.
    for (const std::string& key : held)
        ok = KeyDown(key) && ok;
    ok = ok && Press(button);
    Breathe(60);
    ok = ok && Glide(from, to, steps);
    Breathe(60);
    // Sent whatever happened before, so that the button does not stay down for later gestures.
    const bool released = Release(button);
    for (auto key = held.rbegin(); key != held.rend(); ++key)
        KeyUp(*key);
    Breathe(60);
    return ok && released;
}

bool CXTestInput::DragPath(const std::vector<QPoint>& points, int button, int steps)
{
    if (points.empty() || !MoveTo(points.front()))
        return false;
    Breathe(60);
    bool ok = Press(button);
    Breathe(60);
    // Each leg takes the full number of steps: three points at 10 steps give 20 motions. A single
    // point is a press and release in place.
    for (size_t i = 1; ok && i < points.size(); ++i)
        ok = Glide(points[i - 1], points[i], steps);
    Breathe(60);
    const bool released = Release(button);
    Breathe(60);
    return ok && released;
}

std::uint8_t CXTestInput::KeycodeOf(std::uint32_t keysym, bool* shifted)
{
    *shifted = false;
    if (m_perKeycode <= 0)
        return 0;
    const size_t keys = m_keysyms.size() / size_t(m_perKeycode);
    // The unshifted column first: a key that gives the symbol without Shift is the one a hand
    // uses.
    for (int column : { 0, 1 }) {
        if (column >= m_perKeycode)
            break;
        for (size_t key = 0; key < keys; ++key)
            if (m_keysyms[key * size_t(m_perKeycode) + size_t(column)] == keysym) {
                *shifted = column == 1;
                // With m_minKeycode 8 and 7 columns, a match at index 211 is key 30, column 1:
                // keycode 38 with Shift.
                return static_cast<std::uint8_t>(m_minKeycode + key);
            }
    }
    return 0;
}

std::uint32_t CXTestInput::KeysymOf(const std::string& name)
{
    const auto named = NamedKeys().find(name);
    if (named != NamedKeys().end())
        return named->second;
    if (name.size() > 1 && name[0] == 'F') {
        // F9 gives 0xFFBE + 8 = 0xFFC6. F13 falls through to 0, and a lone "F" is taken as a
        // letter below.
        const int number = std::atoi(name.c_str() + 1);
        if (number >= 1 && number <= 12)
            return 0xFFBE + std::uint32_t(number - 1);
    }
    // Printable ASCII is its own key symbol.
    if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F)
        return static_cast<unsigned char>(name[0]);
    return 0;
}

bool CXTestInput::SendKey(std::uint32_t keysym, bool down)
{
    bool shifted = false;
    const std::uint8_t keycode = keysym ? KeycodeOf(keysym, &shifted) : 0;
    if (!keycode)
        return false;
    bool shiftShifted = false;
    const std::uint8_t shift = KeycodeOf(0xFFE1, &shiftShifted);
    bool ok = true;
    // Shift goes down before its key and comes up after it, or the server would give the unshifted
    // symbol.
    if (shifted && down)
        ok = FakeInput(XCB_KEY_PRESS, shift);
    ok = FakeInput(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode) && ok;
    if (shifted && !down)
        ok = FakeInput(XCB_KEY_RELEASE, shift) && ok;
    return ok;
}

bool CXTestInput::KeyDown(const std::string& name)
{
    const bool ok = SendKey(KeysymOf(name), true);
    Breathe();
    return ok;
}

bool CXTestInput::KeyUp(const std::string& name)
{
    const bool ok = SendKey(KeysymOf(name), false);
    Breathe();
    return ok;
}

bool CXTestInput::Key(const std::string& chord)
{
    std::vector<std::string> keys;
    std::stringstream parts(chord);
    // The plus sign separates names and cannot itself be named here; Type can send it, as it
    // passes single characters to KeyDown.
    for (std::string part; std::getline(parts, part, '+');)
        keys.push_back(part);
    if (keys.empty())
        return false;
    bool ok = true;
    for (const std::string& key : keys)
        ok = KeyDown(key) && ok;
    // Reverse order: in "ctrl+shift+c" the c comes up while ctrl and shift are still held.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        ok = KeyUp(*key) && ok;
    Breathe(30);
    return ok;
}

bool CXTestInput::Type(const std::string& text)
{
    bool ok = true;
    for (char c : text) {
        const std::string key(1, c);
        // A character without a key is skipped and makes the result false, but the rest of the
        // text is still typed.
        ok = KeyDown(key) && KeyUp(key) && ok;
    }
    return ok;
}

QPoint CXTestInput::PointerPosition()
{
    if (!m_connection)
        return {};
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    // The point (0, 0) stands for failure as well as for the screen's corner.
    return pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
}
