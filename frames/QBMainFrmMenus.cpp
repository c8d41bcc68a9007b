// The main frame's menus, context menus and accelerators, and its keyboard and mouse input turned
// into frame messages.
#include "frames/QBMainFrm.h"

#include "app/AppFrames.h"
#include "app/AppModes.h"
#include "app/AppPlugins.h"
#include "frames/CmdUI.h"
#include "frames/FrameKeys.h"
#include "platform/TextCodec.h"
#include "plugins/PluginManager.h"
#include "resources/MainMenu.h"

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

namespace
{

// Menu picks, context menu picks and accelerator keys all end in OnCmdMsg(): with a CCmdUI it is
// asked for a command's state, with nullptr it is told to run the command. FillFrameMenu() fills
// the menus from the MainMenu tables, and each menu asks for its states again just before it
// shows. Qt input enters through eventFilter(), where TranslateInput() makes a CFrameMessage of it
// and PreTranslateMessage() acts on that; a TRUE from there keeps the event from the widgets. Some
// steps span several messages, so flags such as AppFrames().m_rightButtonPending carry the state
// between them.
constexpr int kSpineLabelTool = 11;
constexpr int kCalibrationRulerTool = 12;

// One tracker serves all frames. It is made on first use, and handed out by reference so that
// SetPopupTracker() can replace it.
CQBMainFrm::PopupTracker& PopupTrackerSlot()
{
    static CQBMainFrm::PopupTracker tracker;
    return tracker;
}

// LoadMenu() wraps its popups in an outer menu; the one to show is the first submenu inside, or
// nullptr when there is none.
QMenu* FirstPopup(const QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->menu())
            return action->menu();
    }
    return nullptr;
}

} // namespace

// ---- Commands ----

void CQBMainFrm::BuildMenus()
{
    std::size_t count = 0;
    const int* popups = MainMenu::TopLevel(MainMenu::kMainMenu, &count);
    for (std::size_t i = 0; i < count; ++i)
        FillFrameMenu(
            menuBar()->addMenu(AnsiToQString(MainMenu::Popup(popups[i]).title)), popups[i], TRUE);
    AppFrames().UpdateOpenMediaMenu(menuBar());
    if (AppPlugins().m_pPluginManager)
        AppPlugins().m_pPluginManager->Menus().RebuildIntoMenu(0, menuBar());
}

// Calls itself for submenus. The popup index is tested before the id, so a submenu entry with id 0
// is not taken for a separator.
void CQBMainFrm::FillFrameMenu(QMenu* menu, int index, BOOL direct)
{
    const MainMenu::CPopup& def = MainMenu::Popup(index);
    for (std::size_t i = 0; i < def.count; ++i) {
        const MainMenu::CItem& item = def.items[i];
        if (item.popup >= 0)
            FillFrameMenu(menu->addMenu(AnsiToQString(item.text)), item.popup, direct);
        else if (item.id == 0)
            menu->addSeparator();
        else if (MainMenu::IsGridLayoutCommand(item.id))
            // Each frame's grid layouts are those of its own monitor.
            AddCommand(
                menu, item.id + static_cast<UINT>(m_monitorIndex & 15), item.text, FALSE, direct);
        else
            AddCommand(menu, item.id, item.text, FALSE, direct);
    }
    // Each level connects its own menu, so a submenu refreshes its items when it opens, not when
    // its parent does.
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() { UpdateMenu(menu); });
}

QAction* CQBMainFrm::AddCommand(QMenu* menu, UINT id, const char* text, BOOL checkable, BOOL direct)
{
    QAction* action = menu->addAction(AnsiToQString(text));
    action->setCheckable(checkable);
    // Stored for every command, direct or not: ShowContextMenu() reads the id back from the picked
    // action.
    action->setData(QVariant::fromValue(id));
    if (direct) {
        connect(action, &QAction::triggered, this, [this, id]() { OnCmdMsg(id, nullptr); });
        // Only direct actions are listed. Those of a context menu are destroyed with it soon after
        // the pick and must not be found here later.
        m_actions.emplace_back(id, action);
    }
    return action;
}

// Returns the first match in the order the menus were built, so a command that appears twice
// yields its earlier action; nullptr when the id is not listed.
QAction* CQBMainFrm::FindCommandAction(UINT id) const
{
    for (const auto& [actionId, action] : m_actions) {
        if (actionId == id)
            return action;
    }
    return nullptr;
}

void CQBMainFrm::UpdateMenu(QMenu* menu)
{
    UpdateMenuActions(menu, [this](UINT id, CCmdUI* ui) { return OnCmdMsg(id, ui); });
}

// Sets the states of all levels before the popup runs. A tracker that picks without showing the
// menu would not raise aboutToShow, yet the picked action's enabled state is still checked.
void CQBMainFrm::UpdateMenuTree(QMenu* menu)
{
    UpdateMenu(menu);
    for (QAction* action : menu->actions()) {
        if (action->menu())
            UpdateMenuTree(action->menu());
    }
}

std::unique_ptr<QMenu> CQBMainFrm::LoadMenu(UINT menuId)
{
    std::size_t count = 0;
    const int* popups = MainMenu::TopLevel(menuId, &count);
    if (!popups)
        return nullptr;
    // Its actions run nothing when picked: the command goes to the frame once the menu is gone.
    auto menu = std::make_unique<QMenu>();
    for (std::size_t i = 0; i < count; ++i)
        FillFrameMenu(
            menu->addMenu(AnsiToQString(MainMenu::Popup(popups[i]).title)), popups[i], FALSE);
    return menu;
}

// An empty tracker brings back the normal popup.exec().
void CQBMainFrm::SetPopupTracker(PopupTracker tracker)
{
    PopupTrackerSlot() = std::move(tracker);
}

QAction* CQBMainFrm::TrackPopup(QMenu& popup, const QPoint& screen)
{
    const PopupTracker& tracker = PopupTrackerSlot();
    return tracker ? tracker(popup, screen) : popup.exec(screen);
}

void CQBMainFrm::ShowContextMenu(UINT menuId, QWidget* window, int x, int y)
{
    if (!window)
        return;
    std::unique_ptr<QMenu> menu = LoadMenu(menuId);
    QMenu* popup = menu ? FirstPopup(*menu) : nullptr;
    if (!popup)
        return;
    // Done before UpdateMenuTree(), so that whatever this changes in the popup is there when the
    // states are asked for.
    if (menuId == kMasterStudyMenu || menuId == kSlaveStudyMenu)
        AppFrames().UpdateOpenMediaMenu(popup);
    UpdateMenuTree(popup);
    QPointer<CQBMainFrm> self(this);
    QPointer<QAction> picked = TrackPopup(*popup, QPoint(x, y));
    // The id is copied out while the action still exists, since menu.reset() destroys it. A
    // dismissed popup or a disabled item gives 0, which runs nothing.
    const UINT id = picked && picked->isEnabled() ? picked->data().toUInt() : 0;
    menu.reset();
    // The frame may have gone while the popup ran its own loop.
    if (id != 0 && self)
        OnCmdMsg(id, nullptr);
}

BOOL CQBMainFrm::RunAccelerator(UINT virtualKey, BOOL ctrl, BOOL alt, BOOL shift)
{
    const BYTE flags = static_cast<BYTE>((ctrl ? MainMenu::FCONTROL : 0)
        | (alt ? MainMenu::FALT : 0) | (shift ? MainMenu::FSHIFT : 0));
    // The modifiers are looked up together: Ctrl and Shift held give FCONTROL | FSHIFT. An id of 0
    // means no accelerator, and the key goes on.
    const UINT id = MainMenu::FindAccelerator(virtualKey, flags);
    if (id == 0)
        return FALSE;
    // As a menu item would be: a disabled command does not run.
    CCmdUI ui(id);
    // TRUE is returned for a disabled command too, so its key is used up and does not reach a
    // widget. If nothing answers the state query, the command is sent anyway.
    if (OnCmdMsg(id, &ui) && !ui.m_enabled)
        return TRUE;
    OnCmdMsg(id, nullptr);
    return TRUE;
}

// ---- Input ----

BOOL CQBMainFrm::PreTranslateMessage(const CFrameMessage& msg)
{
    const UINT m = msg.message;
    const UINT key = static_cast<UINT>(msg.wParam);
    const BOOL alt = (msg.lParam & kKeyAltDown) != 0;
    const BOOL keyDown = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;

    // Held keys would flood the tools with repeats.
    if (IsDroppedKeyRepeat(msg))
        return TRUE;
    // The lines are toggled once when Alt goes down and once more on release. m_spineLines records
    // that they were switched here, so further key messages in between do not toggle them back.
    if (m == WM_SYSKEYDOWN && AppModes().m_toolMode == kSpineLabelTool && alt && !m_spineLines) {
        AppFrames().ToggleSpineLines();
        m_spineLines = TRUE;
    } else if (m == WM_SYSKEYUP && m_spineLines) {
        AppFrames().ToggleSpineLines();
        m_spineLines = FALSE;
    }
    if (m == WM_KEYDOWN && AppFrames().m_noDrag && !msg.ctrlDown) {
        if (key == VK_ADD || key == VK_SUBTRACT) {
            AppFrames().StepCursorMode(key == VK_ADD ? 1 : -1);
            return TRUE;
        }
        // With no tool, or with the ruler, the multiply and divide keys are left for the
        // accelerator table.
        BOOL tool = AppModes().m_toolMode != 0 && AppModes().m_toolMode != kCalibrationRulerTool;
        if (tool && (key == VK_MULTIPLY || key == VK_DIVIDE)) {
            AppFrames().StepAnnotationTool(key == VK_MULTIPLY ? 1 : -1);
            return TRUE;
        }
    }
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP) {
        BOOL modifier = key == VK_SHIFT || key == VK_CONTROL;
        // UpdateKeyState() is called for Shift and Control alone, and its result decides on the
        // refresh; M and N refresh the cursor whatever it says.
        if ((modifier && AppFrames().UpdateKeyState()) || key == 'M' || key == 'N')
            AppFrames().RefreshCursor(0);
    }
    if (m == WM_MOUSEMOVE) {
        // A move to the same point stops here, so it is not noted as activity.
        if (msg.lParam == m_lastMousePos)
            return FALSE;
        m_lastMousePos = msg.lParam;
    }
    if (m == WM_RBUTTONDOWN) {
        AppFrames().m_rightButtonPending = TRUE;
    } else if (m == WM_RBUTTONUP && AppFrames().m_rightButtonPending) {
        // The menu opens on release, and only if the press was seen and is still pending.
        AppFrames().m_rightButtonPending = FALSE;
        // Each half is a signed 16-bit number: 0xFFF6 is -10, not 65526, as when the pointer is
        // released left of the window it was pressed in.
        int x = static_cast<short>(msg.lParam & 0xFFFF);
        int y = static_cast<short>((msg.lParam >> 16) & 0xFFFF);
        AppFrames().ShowContextMenu(msg.window, x, y);
    }
    if (m == WM_MBUTTONDOWN || m == WM_MBUTTONDBLCLK) {
        // The second press of a double click counts as a press too, so two quick clicks give two
        // steps.
        AppFrames().m_middleButtonPending = TRUE;
    } else if (m == WM_MBUTTONUP && AppFrames().m_noDrag && AppFrames().m_middleButtonPending
        && AppFrames().m_middleButtonStep) {
        AppFrames().m_middleButtonPending = FALSE;
        AppFrames().StepCursorMode((msg.wParam & MK_SHIFT) ? -1 : 1);
        return TRUE;
    }
    if (m == WM_MOUSEWHEEL) {
        // The turn is in the high word, so a value below 0x10000 is an event without vertical
        // movement.
        if (msg.wParam < 0x10000)
            return FALSE;
        // Turning the wheel with its button held cancels the step that the release would have
        // made.
        AppFrames().m_middleButtonPending = FALSE;
    }
    // The accelerator table comes last, as the framework's translation of accelerators does.
    if (keyDown && RunAccelerator(key, msg.ctrlDown, alt, msg.shiftDown)) {
        // Noted here because the return skips the check below, which also leaves out
        // WM_SYSKEYDOWN.
        AppFrames().NoteActivity(m);
        return TRUE;
    }
    BOOL noted = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP
        || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) || m == WM_MOUSEWHEEL
        || m == WM_MOUSEMOVE;
    if (noted)
        AppFrames().NoteActivity(m);
    return FALSE;
}

BOOL CQBMainFrm::TranslateInput(QObject* watched, QEvent* event, CFrameMessage& msg) const
{
    // Input reaches the frame's window first, once, before Qt hands it to a widget. A panel
    // shown full screen over the hidden frame lends the frame its keys, so that the
    // accelerators (F5 back from full screen among them) still work there.
    const bool own = watched && watched == windowHandle();
    const bool lentKey = watched && !own && watched->isWindowType()
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease);
    if (!own && !lentKey)
        return FALSE;
    // Cleared first, so fields a branch does not set hold no values of an earlier message.
    msg = CFrameMessage {};
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return MakeKeyMessage(*static_cast<QKeyEvent*>(event), msg);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint p = mouse->position().toPoint();
        QWidget* child = childAt(p);
        msg.window = child ? child : const_cast<CQBMainFrm*>(this);
        // As in the window's own messages: the point in the coordinates of that window.
        const QPoint local = child ? child->mapFrom(this, p) : p;
        msg.lParam = MakePointParam(local.x(), local.y());
        msg.wParam = (mouse->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0;
        msg.ctrlDown = (mouse->modifiers() & Qt::ControlModifier) != 0;
        if (event->type() == QEvent::MouseMove) {
            msg.message = WM_MOUSEMOVE;
            return TRUE;
        }
        UINT base = 0;
        switch (mouse->button()) {
        case Qt::LeftButton:
            base = WM_LBUTTONDOWN;
            break;
        case Qt::RightButton:
            base = WM_RBUTTONDOWN;
            break;
        case Qt::MiddleButton:
            base = WM_MBUTTONDOWN;
            break;
        default:
            return FALSE;
        }
        // The release and double click codes follow the press code directly, so base + 1 and base
        // + 2 serve all three buttons.
        msg.message = event->type() == QEvent::MouseButtonPress ? base
            : event->type() == QEvent::MouseButtonRelease       ? base + 1
                                                                : base + 2;
        return TRUE;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        int delta = wheel->angleDelta().y();
        msg.message = WM_MOUSEWHEEL;
        // Cast through WORD so that a negative turn does not spill over the upper bits: -120
        // becomes 0xFF88 and gives 0xFF880000.
        msg.wParam = (static_cast<WPARAM>(static_cast<WORD>(static_cast<short>(delta))) << 16)
            | ((wheel->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0);
        QPoint p = wheel->globalPosition().toPoint();
        // Unlike the button messages, the wheel carries screen coordinates, and its window is null
        // where no child lies under the pointer.
        msg.lParam = MakePointParam(p.x(), p.y());
        msg.window = childAt(mapFromGlobal(p));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

bool CQBMainFrm::eventFilter(QObject* watched, QEvent* event)
{
    // The cursor is chosen again as the mouse moves, so a change of the running jobs shows
    // without waiting for the next refresh.
    if (event->type() == QEvent::MouseMove && watched == windowHandle())
        OnSetCursor();
    // A window manager shows the frame in its decorations once it has made them: the frame is
    // placed again inside them.
    if (m_frameRectPending && watched == windowHandle()
        && (event->type() == QEvent::Expose || event->type() == QEvent::Move
            || event->type() == QEvent::Resize)
        && frameGeometry() != geometry())
        SetFrameRect(m_pendingFrameRect);
    CFrameMessage msg;
    if (!TranslateInput(watched, event, msg))
        return QMainWindow::eventFilter(watched, event);
    return PreTranslateMessage(msg) != FALSE;
}

// The event still goes on to the base class, which does its own work on activation.
bool CQBMainFrm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        OnActivate();
    return QMainWindow::event(event);
}
