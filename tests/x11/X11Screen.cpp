/*
 * Reads and steers the windows of an X server over one xcb connection, opened by the constructor
 * and held until destruction. Searches start at the root window and walk down the tree, while the
 * focus queries climb from the focused window towards the root. Since a window manager may wrap a
 * program's window in a frame, ClientOf leads from a frame down to the window inside it and
 * TopLevelOf leads from an inner window up to the frame. A window can vanish between two requests,
 * so each reply is tested before it is read. Positions and areas are in root coordinates.
 */
#include "X11Screen.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace
{

// xcb hands out replies and errors as malloc'ed blocks that the caller must release with free, so
// plain delete would be wrong here. The same deleter serves the errors returned by
// xcb_request_check.
template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

} // namespace

// On failure the constructor returns without throwing and before m_connection is assigned. The
// other methods test that pointer, so a missing server shows up as empty, zero or false results.
CX11Screen::CX11Screen()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it could not connect, with the failure recorded
    // inside it. That object still has to be released with xcb_disconnect.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    // The screen number comes from the display name: with ":0.1" it is 1 and the loop steps once.
    // The rem field counts the screens left, so it reaches 0 when the number is past the last
    // screen.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = it.data->root;
}

CX11Screen::~CX11Screen()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// The 0 passed for only_if_exists makes the server create a name it does not know yet. There is no
// connection test here, so callers make theirs first.
std::uint32_t CX11Screen::Atom(const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

// Returns the viewable windows whose WM_CLASS instance name equals the given one, largest area
// first. Override-redirect windows such as menus and tool tips are left out, and so are windows
// that name an owner.
std::vector<std::uint32_t> CX11Screen::ProgramWindows(const std::string& instance)
{
    // The area stands first in the pair so that sorting the pairs sorts by size, with the window
    // id deciding between equal areas.
    std::vector<std::pair<long long, std::uint32_t>> found;
    if (!m_connection)
        return {};
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return {};
    // Under a window manager the program's windows sit inside the manager's frames: a top-level
    // window without a class of its own is looked into, a level or two down.
    std::function<void(xcb_window_t, int)> consider = [&](xcb_window_t window, int depth) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // Viewable means that the window and all its ancestors are mapped, which a merely mapped
        // window inside a hidden frame is not.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->override_redirect)
            return;
        // WM_CLASS holds the instance name, a zero, the class name and a zero.
        Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr));
        if (!property || xcb_get_property_value_length(property.get()) <= 0) {
            // Top-level windows have depth 0, so the search ends at windows two levels below them.
            if (depth >= 2)
                return;
            Reply<xcb_query_tree_reply_t> inner(
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
            if (!inner)
                return;
            const xcb_window_t* children = xcb_query_tree_children(inner.get());
            const int count = xcb_query_tree_children_length(inner.get());
            for (int i = 0; i < count; ++i)
                consider(children[i], depth + 1);
            return;
        }
        // A bar shown floating for a moment while the frame lays out names the frame here.
        Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(m_connection,
            xcb_get_property(
                m_connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        // The presence of the property is enough, whichever window it names, so dialogs that set
        // it are dropped as well.
        if (owner && xcb_get_property_value_length(owner.get()) > 0)
            return;
        const auto* text = static_cast<const char*>(xcb_get_property_value(property.get()));
        const int length = xcb_get_property_value_length(property.get());
        const std::string wmClass(text, static_cast<size_t>(std::max(length, 0)));
        // For the bytes "other", zero, "Other", zero the find gives 5 and the compared text is
        // "other". Without a zero, find gives npos and the whole text is compared.
        if (wmClass.substr(0, wmClass.find('\0')) != instance)
            return;
        const QRect area = Geometry(window);
        found.emplace_back(static_cast<long long>(area.width()) * area.height(), window);
    };
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i)
        consider(children[i], 0);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    std::vector<std::uint32_t> windows;
    for (const auto& entry : found)
        windows.push_back(entry.second);
    return windows;
}

// Gives the window's place on the screen and its size without the border, or an empty rectangle if
// the window is gone.
QRect CX11Screen::Geometry(std::uint32_t window)
{
    if (!m_connection)
        return {};
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!geometry)
        return {};
    // The geometry reply counts x and y from the parent, so the window's own origin is translated
    // to the root instead. A client at (5, 25) in a borderless frame at (100, 100) gives (105,
    // 125).
    Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// Copies what is visible in the area of the root window, including whatever other windows cover
// it. The area must lie wholly on the screen: the server refuses a request that reaches past the
// edge, and the result is then a null image.
QImage CX11Screen::Grab(const QRect& area)
{
    if (!m_connection || area.isEmpty())
        return {};
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
            static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
            static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), ~0u),
        nullptr));
    // The server runs at depth 24 with 32 bits a pixel, which is QImage's RGB32 in memory.
    if (!image || image->depth != 24)
        return {};
    const int length = xcb_get_image_data_length(image.get());
    // Four bytes a pixel leave no padding at the end of a row, so 1920 by 1080 needs 8,294,400
    // bytes. The test keeps the copy below from reading past the reply.
    if (length < area.width() * area.height() * 4)
        return {};
    QImage copy(area.size(), QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(image.get());
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(copy.scanLine(y), data + static_cast<size_t>(y) * area.width() * 4,
            static_cast<size_t>(area.width()) * 4);
    return copy;
}

// Asks the program to close the window, as a window manager's close button does. True means that
// the server accepted the message, not that the window has closed, so a caller has to wait for
// that itself.
bool CX11Screen::RequestClose(std::uint32_t window)
{
    if (!m_connection)
        return false;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    // The message has to reach the program's own window, because with an empty event mask it goes
    // to whoever created the target window, which for a frame is the window manager.
    window = ClientOf(window);
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_void_cookie_t cookie = xcb_send_event_checked(
        m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    return !error;
}

// Finds the window with a WM_CLASS at or below the given one, depth first. A window that has a
// class itself comes back unchanged, as does one with no such window within two levels, so the
// result can be used without a test for zero.
std::uint32_t CX11Screen::ClientOf(std::uint32_t window)
{
    if (!m_connection)
        return window;
    // The client is the one that carries a class, a level or two below the frame.
    std::function<xcb_window_t(xcb_window_t, int)> find = [&](xcb_window_t at, int depth) {
        Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, at, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr));
        if (property && xcb_get_property_value_length(property.get()) > 0)
            return at;
        if (depth >= 2)
            return xcb_window_t(XCB_WINDOW_NONE);
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, at), nullptr));
        if (!tree)
            return xcb_window_t(XCB_WINDOW_NONE);
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Children are listed bottom first, so counting down tries the topmost one first.
        for (int i = count - 1; i >= 0; --i) {
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            // XCB_WINDOW_NONE is 0, so a branch without a client falls through to the next
            // sibling.
            if (const xcb_window_t client = find(children[i], depth + 1))
                return client;
        }
        return xcb_window_t(XCB_WINDOW_NONE);
    };
    const xcb_window_t client = find(window, 0);
    return client != XCB_WINDOW_NONE ? client : window;
}

// Climbs from the focused window through its parents until it meets the client or the root. A
// focus of PointerRoot is no window, so its tree query fails and the answer is false.
bool CX11Screen::HasFocus(std::uint32_t window)
{
    if (!m_connection)
        return false;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        return false;
    const xcb_window_t client = ClientOf(window);
    // The focus may rest on a window inside the client.
    for (xcb_window_t at = focus->focus; at != XCB_WINDOW_NONE && at != m_root;) {
        if (at == client)
            return true;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, at), nullptr));
        if (!tree)
            return false;
        at = tree->parent;
    }
    return false;
}

// The server refuses the focus for a window that is not viewable, and the checked request turns
// that into false. If the window later goes away, the focus reverts to PointerRoot.
bool CX11Screen::Focus(std::uint32_t window)
{
    if (!m_connection)
        return false;
    // A window manager's frame takes no keys itself.
    xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
        m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, ClientOf(window), XCB_CURRENT_TIME);
    Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
    return !error;
}

// Gives the focus to a small window owned by this connection, which stands in for another program.
// The window is made on the first call and kept in m_other for later ones.
bool CX11Screen::FocusAnotherWindow()
{
    if (!m_connection)
        return false;
    if (m_other == 0) {
        const QSize screen = Geometry(m_root).size();
        m_other = xcb_generate_id(m_connection);
        const std::uint32_t values[] = { 0x808080 };
        // On a 1920 by 1080 screen the window lies at (1860, 1020), which leaves 20 pixels to the
        // right and bottom edges. It is not override-redirect, so a window manager treats it as an
        // ordinary window.
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_other, m_root,
            static_cast<int16_t>(screen.width() - 60), static_cast<int16_t>(screen.height() - 60),
            40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
            values);
        static const char wmClass[] = "other\0Other";
        // The sizeof includes the literal's closing zero, which WM_CLASS needs after the class
        // name: 12 bytes in all.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_other, XCB_ATOM_WM_CLASS,
            XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        // The place and size are the user's own (US_POSITION, US_SIZE), which a window manager
        // keeps.
        std::uint32_t hints[18] = { 1 | 2 };
        // The property is 18 words long, with the flags in the first; the zeros after it belong to
        // fields that are unset or no longer read.
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_other, XCB_ATOM_WM_NORMAL_HINTS,
            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(m_connection, m_other);
        xcb_flush(m_connection);
    }
    // A window manager shows it once it has framed it.
    for (int tries = 0; tries < 100; ++tries) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, m_other), nullptr));
        // Focusing any earlier would be refused. HasFocus then confirms the change, since a window
        // manager may move the focus again; there is no second attempt if it says no.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return Focus(m_other) && HasFocus(m_other);
        // A hundred tries 50 ms apart wait about five seconds for the window to be shown.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::uint32_t> CX11Screen::PopupsAt(QPoint screen)
{
    return TopWindowsAt(&screen, true);
}

std::vector<std::uint32_t> CX11Screen::Popups()
{
    return TopWindowsAt(nullptr, true);
}

std::vector<std::uint32_t> CX11Screen::WindowsAt(QPoint screen)
{
    return TopWindowsAt(&screen, false);
}

// Gives the program's window rather than the frame around it, so the result can be compared with
// ids from ProgramWindows. Zero means that only the root lies at the point.
std::uint32_t CX11Screen::TopClientAt(QPoint screen)
{
    const std::vector<std::uint32_t> over = WindowsAt(screen);
    return over.empty() ? 0u : ClientOf(over.front());
}

// Lists the root's viewable children, topmost first, which is why callers can take the front entry
// as the one on top. A null point drops the position test, and popupsOnly keeps just the
// override-redirect windows, which a window manager does not frame.
std::vector<std::uint32_t> CX11Screen::TopWindowsAt(const QPoint* screen, bool popupsOnly)
{
    std::vector<std::uint32_t> popups;
    if (!m_connection)
        return popups;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return popups;
    const QSize rootSize = Geometry(m_root).size();
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The tree lists the children bottom first.
    for (int i = count - 1; i >= 0; --i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || (popupsOnly && !attributes->override_redirect))
            continue;
        // A window manager keeps a mapped window of its own off the screen (its check window),
        // which no user sees.
        const QRect area = Geometry(children[i]);
        if (!area.intersects(QRect(QPoint(0, 0), rootSize)))
            continue;
        if (!screen || area.contains(*screen))
            popups.push_back(children[i]);
    }
    return popups;
}

// Climbs until the parent is the root and returns the window reached, which is the frame under a
// window manager. The root has no parent and returns itself. If a query fails on the way, the
// window passed in comes back.
std::uint32_t CX11Screen::TopLevelOf(std::uint32_t window)
{
    for (xcb_window_t at = window; m_connection && at != XCB_WINDOW_NONE;) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, at), nullptr));
        if (!tree)
            return window;
        if (tree->parent == m_root || tree->parent == XCB_WINDOW_NONE)
            return at;
        at = tree->parent;
    }
    return window;
}

// Returns the part of the screen that panels leave free, as published by the window manager, or
// the whole screen when nothing is published.
QRect CX11Screen::WorkArea()
{
    if (!m_connection)
        return {};
    Reply<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
    const QRect screen = root ? QRect(0, 0, root->width, root->height) : QRect();
    // Four cardinals a desktop: x, y, width, height; the first desktop's.
    Reply<xcb_get_property_reply_t> area(xcb_get_property_reply(m_connection,
        xcb_get_property(m_connection, 0, m_root, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    // The length is in bytes: four values of four bytes make 16.
    if (!area || xcb_get_property_value_length(area.get()) < 16)
        return screen;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(area.get()));
    return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}

// Finds viewable windows whose title begins with the given text, compared byte by byte. The result
// follows the tree, bottom first, and may hold frames and override-redirect windows.
std::vector<std::uint32_t> CX11Screen::WindowsTitled(const std::string& start)
{
    std::vector<std::uint32_t> windows;
    if (!m_connection)
        return windows;
    const std::uint32_t utf8Name = Atom("_NET_WM_NAME");
    const std::uint32_t utf8 = Atom("UTF8_STRING");
    // Tries the UTF-8 title first and the older WM_NAME second. A property stored under another
    // type comes back without a value, so it counts as missing. The limit of 256 is in four-byte
    // units, which allows 1024 bytes.
    auto title = [&](xcb_window_t window) {
        for (const auto& [name, type] : { std::pair<std::uint32_t, std::uint32_t>(utf8Name, utf8),
                 std::pair<std::uint32_t, std::uint32_t>(XCB_ATOM_WM_NAME, XCB_ATOM_STRING) }) {
            Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr));
            if (property && xcb_get_property_value_length(property.get()) > 0)
                return std::string(static_cast<const char*>(xcb_get_property_value(property.get())),
                    static_cast<size_t>(xcb_get_property_value_length(property.get())));
        }
        return std::string();
    };
    std::function<void(xcb_window_t, int)> consider = [&](xcb_window_t window, int depth) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return;
        // Searching backwards from position 0 can match only at the start of the title. A match
        // ends the descent, so a frame that repeats its client's title is listed once, without the
        // client.
        if (title(window).rfind(start, 0) == 0) {
            windows.push_back(window);
            return;
        }
        if (depth >= 2)
            return;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            consider(children[i], depth + 1);
    };
    // Starting the root at -1 gives top-level windows depth 0, so the search reaches two levels
    // below them, as in ProgramWindows.
    consider(m_root, -1);
    return windows;
}

// Returns the top-level window that holds the focus, or 0 if there is none. Under a window manager
// this is the frame, so a client's id has to go through TopLevelOf before the two are compared.
std::uint32_t CX11Screen::FocusedTopLevel()
{
    if (!m_connection)
        return 0;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // PointerRoot (1) follows the pointer: no window of its own.
    if (!focus || focus->focus == XCB_WINDOW_NONE || focus->focus == 1 || focus->focus == m_root)
        return 0;
    return TopLevelOf(focus->focus);
}
