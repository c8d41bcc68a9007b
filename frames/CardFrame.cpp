/*
 * Gives a card panel a tool window of its own, with a menu, a keep-on-top state and a placement
 * kept in the profile. LoadFrame has to follow construction: it builds the client and the menu,
 * registers the window and ends in OnCreate, where the barless frames choose their section and
 * restore their position. Commands from the menu, the accelerators and the context menu meet in
 * OnCmdMsg, which tries the frame first and the application's frames last. Closing hides the
 * window after its placement is saved. Moves, size changes, activation and showing are reported to
 * the collaboration manager when there is one.
 */
#include "frames/CardFrame.h"

#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/MonitorInfo.h"
#include "app/WindowPlacement.h"
#include "collab/CollabManager.h"
#include "collab/CollabManagerHooks.h"
#include "frames/BarHolder.h"
#include "frames/CmdUI.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "platform/TextCodec.h"
#include "platform/WindowRegistry.h"
#include "resources/MainMenu.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>

namespace
{

// The ids have gaps, so LoadFrame searches the table instead of indexing it.
struct CardResource {
    UINT id;
    const char* title;
    const char* menu; // the card's own popup
};

// The frames' resources: title and the card popup of the menu.
constexpr CardResource kCardResources[] = {
    { 135, " Layout manager", "&Layout manager" },
    { 137, " Info", "&Info" },
    { 139, " Report", "&Report" },
    { 141, " Transcription", "&Transcription" },
    { 143, " Dictation", "&Dictation" },
    { 145, " Print", "&Print" },
    { 147, " Explorer", "&Explorer" },
    { 149, " Archive", "&Archive" },
    { 152, " CD contents", "&CD contents" },
};

constexpr UINT kLayoutManagerResource = 135;
constexpr UINT kKeepOnTopCommand = 33000;
constexpr UINT kCloseCommand = 33010;

} // namespace

// ---- Client view ----

CCardClient::CCardClient(CCardFrame* frame)
    : QWidget(frame)
    , m_pFrame(frame)
{
}

// The client can move without changing size, for instance when a bar above it appears, so the
// panel is fitted here as well as on resize. FitPanel does nothing while no panel is attached.
void CCardClient::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    m_pFrame->FitPanel();
}

void CCardClient::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pFrame->FitPanel();
}

// ---- Frame ----

CCardFrame::CCardFrame()
    : QMainWindow(nullptr, Qt::Tool)
{
}

CCardFrame::~CCardFrame() = default;

// An unknown id returns FALSE before anything is changed. The order matters: BuildMenu reads
// m_resourceId, and RestorePlacement, reached through OnCreate, reads the minimum size.
BOOL CCardFrame::LoadFrame(UINT resourceId)
{
    const CardResource* resource = nullptr;
    for (const CardResource& r : kCardResources)
        if (r.id == resourceId)
            resource = &r;
    if (!resource)
        return FALSE;
    m_resourceId = resourceId;
    SetTitle(resource->title);
    m_pClient = new CCardClient(this);
    setCentralWidget(m_pClient);
    BuildMenu(resource->menu);
    setMinimumSize(MinimumTrackSize());
    CWindowRegistry::Instance().Add(this);
    return OnCreate();
}

void CCardFrame::BuildMenu(const char* title)
{
    QMenu* menu = menuBar()->addMenu(QString::fromLatin1(title));
    // F6 toggles the layout manager alone: only its card closes with that key.
    const char* close = m_resourceId == kLayoutManagerResource ? "&Close\tF6" : "&Close";
    const std::pair<UINT, const char*> items[]
        = { { kKeepOnTopCommand, "&Keep on top" }, { kCloseCommand, close } };
    for (const auto& [id, text] : items) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(QVariant::fromValue(id));
        // A null second argument means run the command. The id is captured with an initialiser
        // because C++17 lambdas cannot capture a structured binding directly.
        connect(action, &QAction::triggered, this, [this, id = id]() { OnCmdMsg(id, nullptr); });
    }
    // States are asked for each time the menu opens, so the check mark follows changes made
    // elsewhere.
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() {
        UpdateMenuActions(menu, [this](UINT id, CCmdUI* ui) { return OnCmdMsg(id, ui); });
    });
}

// Returns the requested state on each path, not whether anything changed. If the window already
// has that state it returns at once, and the activate request is then ignored.
BOOL CCardFrame::SetKeepOnTop(BOOL onTop, BOOL activate)
{
    const bool on = onTop != FALSE;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return onTop;
    if (isVisible() && windowHandle()) {
        // A shown window changes its state in place (the window manager is told): it keeps its
        // place, its owner and the focus, and a box shown next takes the keys.
        Qt::WindowFlags flags = windowFlags();
        flags.setFlag(Qt::WindowStaysOnTopHint, on);
        // overrideWindowFlags only records the flags in the widget, without hiding or rebuilding
        // it; the call on the window handle is what applies them to the native window.
        overrideWindowFlags(flags);
        windowHandle()->setFlags(flags);
        CWindowRegistry::Instance().SetKeepOnTop(this, on);
        if (on)
            raise();
        if (activate)
            BringToForeground();
        return onTop;
    }
    // Changing the flag hides a shown window; it comes back where it was.
    const bool visible = isVisible();
    const QRect where = geometry();
    // While this is set, event() keeps the hide and show caused by the flag change from being
    // reported to the collaboration manager.
    m_changingTopmost = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    CWindowRegistry::Instance().SetKeepOnTop(this, on);
    if (visible) {
        setGeometry(where);
        show();
    }
    m_changingTopmost = false;
    if (activate && isVisible())
        BringToForeground();
    return onTop;
}

BOOL CCardFrame::IsKeepOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? TRUE : FALSE;
}

void CCardFrame::BringToForeground()
{
    raise();
    activateWindow();
    CWindowRegistry::Instance().Raise(this);
}

void CCardFrame::SetTitle(const std::string& title)
{
    // The second test lets the first title through even when it equals the initial value of
    // m_title.
    if (title == m_title && !windowTitle().isEmpty())
        return;
    m_title = title;
    setWindowTitle(AnsiToQString(title));
}

void CCardFrame::FitPanel()
{
    if (m_pPanel)
        m_pPanel->FitToParent();
}

// Goes by way of AppCards, with HideCard called directly only when there is no panel.
void CCardFrame::Close()
{
    AppCards().ShowCard(m_pPanel, FALSE);
    // A frame without a panel still hides.
    if (!m_pPanel && isVisible())
        HideCard();
}

void CCardFrame::HideCard()
{
    // Must come before hide(), because SavePlacement skips a window that is not visible.
    SavePlacement();
    OnHideCard();
    m_shown = FALSE;
    hide();
}

void CCardFrame::ShowCard()
{
    show();
    OnShowCard();
}

void CCardFrame::OnUpdateKeepOnTop(CCmdUI& ui)
{
    ui.SetCheck(IsKeepOnTop() ? 1 : 0);
}

// With a ui object the call only asks for the command's state; with null it runs the command. The
// frame's own handlers come first, so they can take over even the two built-in commands. TRUE ends
// the search.
BOOL CCardFrame::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (ui ? OnUpdate(id, *ui) : OnCommand(id))
        return TRUE;
    if (id == kKeepOnTopCommand) {
        if (ui)
            OnUpdateKeepOnTop(*ui);
        else
            SetKeepOnTop(!IsKeepOnTop(), !IsKeepOnTop());
        return TRUE;
    }
    if (id == kCloseCommand) {
        // A state query must not close the card, yet it still counts as handled.
        if (!ui)
            Close();
        return TRUE;
    }
    return AppFrames().OnCmdMsg(id, ui);
}

// Call this before restoring or saving a placement, as both leave the profile alone while the
// section is empty. m_stateVersion tells whether the section was saved with the current frame
// version.
void CCardFrame::SetSection(const std::string& section)
{
    m_section = section;
    m_stateVersion
        = AppProfile().GetProfileString(section.c_str(), "FrameVer", "") == kFrameVersion;
}

// The rectangle passed in serves twice: as the starting value that a saved placement may replace,
// and as the fallback when the saved one cannot be reached on the present monitors.
void CCardFrame::RestorePlacement(int left, int top, int right, int bottom, BOOL keepHidden)
{
    WINDOWPLACEMENT placement;
    InitWindowPlacement(&placement, left, top, right, bottom);
    if (!m_section.empty())
        GetProfilePlacement(&placement, m_section.c_str(), "WindowPos");
    // The caption strip must show on some monitor at least as wide as it is high.
    const int strip = style()->pixelMetric(QStyle::PM_TitleBarHeight)
        + style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const RECT& r = placement.rcNormalPosition;
    const RECT caption { r.left, r.top, r.right, r.top + strip };
    BOOL visible = FALSE;
    for (int i = 0; i < static_cast<int>(AppMonitors().m_monitorInfos.size()) && !visible; ++i) {
        const CMonitorInfo* info = AppMonitors().GetMonitorInfo(i);
        if (!info)
            continue;
        const RECT& m = info->m_rcMonitor;
        const LONG l = std::max(caption.left, m.left);
        const LONG t = std::max(caption.top, m.top);
        const LONG rr = std::min(caption.right, m.right);
        const LONG b = std::min(caption.bottom, m.bottom);
        // With a strip of 30 and a monitor ending at x 1920, a window starting at 1900 shows only
        // 20 pixels of caption and is rejected, while one starting at 1880 shows 40 and is kept.
        if (rr > l && b > t && rr - l >= strip)
            visible = TRUE;
    }
    if (!visible)
        placement.rcNormalPosition = RECT { left, top, right, bottom };
    const RECT& n = placement.rcNormalPosition;
    // A saved size below the minimum grows to the right and downwards, since the left and top
    // edges are kept.
    setGeometry(n.left, n.top, std::max<LONG>(n.right - n.left, minimumWidth()),
        std::max<LONG>(n.bottom - n.top, minimumHeight()));
    if (keepHidden)
        hide();
}

void CCardFrame::SavePlacement()
{
    // A hidden or minimised window has no useful position, so the placement saved earlier stays in
    // the profile.
    if (!isVisible() || isMinimized() || m_section.empty())
        return;
    WINDOWPLACEMENT placement;
    const QRect g = geometry();
    // RECT edges are exclusive, whereas QRect::right() is one less than left plus width. Left 100
    // and width 400 must give 500, not 499, or the window would shrink by a pixel with each save
    // and restore.
    InitWindowPlacement(&placement, g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    placement.flags = 0;
    WriteProfilePlacement(&placement, m_section.c_str(), "WindowPos");
    SaveBarState();
    // The section now holds state written by this version, so it counts as current without being
    // read again.
    m_stateVersion = TRUE;
}

void CCardFrame::closeEvent(QCloseEvent* event)
{
    // The card hides; only the application destroys it.
    event->ignore();
    Close();
}

// Card state is updated before the base class handles the event, and the collaboration manager is
// told afterwards. Once exit is requested, activation changes and showing or hiding have no effect
// here beyond the base handling.
bool CCardFrame::event(QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate)
        && !AppLife().m_exitRequested) {
        if (type == QEvent::WindowActivate) {
            AppCards().ActivateCardPanel(this);
            m_shown = TRUE;
        } else {
            // hide() inside HideCard sends a Hide event, which enters this function again and is
            // reported from that nested call.
            if (m_hideWhenDeactivated)
                HideCard();
            // m_shown follows activation here, so it is FALSE for a card that is still visible but
            // no longer active.
            m_shown = FALSE;
        }
    }
    const bool handled = QMainWindow::event(event);
    CCollabManager* collab = GetCollabManager();
    if (!collab)
        return handled;
    if (type == QEvent::Move) {
        NotifyCardMoved(collab, m_pPanel);
    } else if (type == QEvent::WindowActivate && !AppLife().m_exitRequested) {
        NotifyCardFrameShown(collab, m_pPanel);
    } else if ((type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous()
        && !m_changingTopmost && !AppLife().m_exitRequested) {
        // Minimising and restoring show and hide the window behind the program: the card
        // itself stays as it was.
        NotifyCardFrameShown(collab, m_pPanel);
    }
    return handled;
}

void CCardFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A card belongs to the main window: the window manager keeps it above that window when
    // the window is clicked, as a user expects of a card he works with. Without an owner the
    // toolkit names a hidden window of its own, and the card falls behind. The owner is read
    // as the window maps, so it is named again each time (a change of flags forgets it).
    QWindow* window = windowHandle();
    QWidget* master = AppMainFrames().m_pMasterFrame;
    if (event->spontaneous() || !window || window->transientParent() || !master || master == this)
        return;
    // winId() forces the native window to be created; until then windowHandle() may be null and
    // there would be no owner to name.
    master->winId();
    window->setTransientParent(master->windowHandle());
}

void CCardFrame::keyPressEvent(QKeyEvent* event)
{
    // The accelerators of the main frames: F6 hides the layout manager again.
    const UINT key = VirtualKeyOf(*event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Only Control, Alt and Shift take part in the lookup; other modifiers, such as the keypad
    // flag, are dropped and do not prevent a match.
    const BYTE flags = static_cast<BYTE>((mods & Qt::ControlModifier ? MainMenu::FCONTROL : 0)
        | (mods & Qt::AltModifier ? MainMenu::FALT : 0)
        | (mods & Qt::ShiftModifier ? MainMenu::FSHIFT : 0));
    const UINT id = key ? MainMenu::FindAccelerator(key, flags) : 0;
    if (id != 0) {
        CCmdUI ui(id);
        // The state is asked first. The command runs if nobody answered the query or if it was
        // left enabled; a disabled command is not run, but its key is still consumed.
        if (!OnCmdMsg(id, &ui) || ui.m_enabled)
            OnCmdMsg(id, nullptr);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CCardFrame::contextMenuEvent(QContextMenuEvent* event)
{
    QWidget* window = childAt(event->pos());
    if (!window)
        window = this;
    // The position is handed on in the coordinates of the widget found: a click at (50, 60) on a
    // child placed at (10, 40) becomes (40, 20).
    const QPoint at = window->mapFrom(this, event->pos());
    AppFrames().ShowContextMenu(window, at.x(), at.y());
    event->accept();
}

void CCardFrame::ShowContextMenu(UINT menuId, QWidget* window, int x, int y)
{
    std::size_t count = 0;
    const int* popups = MainMenu::TopLevel(menuId, &count);
    if (!window || !popups || count == 0)
        return;
    // Only the first top-level popup of the menu is shown.
    const MainMenu::CPopup& def = MainMenu::Popup(popups[0]);
    QMenu popup;
    for (std::size_t i = 0; i < def.count; ++i) {
        const MainMenu::CItem& item = def.items[i];
        if (item.id == 0) {
            popup.addSeparator();
            continue;
        }
        QAction* action = popup.addAction(QString::fromLatin1(item.text));
        action->setData(QVariant::fromValue(item.id));
    }
    // This popup has no aboutToShow connection, so its states are set once here, before it opens.
    UpdateMenuActions(&popup, [this](UINT id, CCmdUI* ui) { return OnCmdMsg(id, ui); });
    QPointer<CCardFrame> self(this);
    // QPointer turns null if the action is destroyed, so a vanished action reads as nothing
    // picked, like a dismissed menu, and gives id 0.
    QPointer<QAction> picked = CQBMainFrm::TrackPopup(popup, QPoint(x, y));
    const UINT id = picked && picked->isEnabled() ? picked->data().toUInt() : 0;
    // The frame may have gone while the popup ran its own loop.
    if (id != 0 && self)
        OnCmdMsg(id, nullptr);
}

void CCardFrame::resizeEvent(QResizeEvent* event)
{
    // Reorientation is off only while the base class handles the new size, and is on again before
    // the collaboration manager hears of it.
    EnableBarReorientation(FALSE);
    QMainWindow::resizeEvent(event);
    EnableBarReorientation(TRUE);
    if (CCollabManager* collab = GetCollabManager())
        NotifyCardSized(collab, m_pPanel);
}

void CCardFrame::wheelEvent(QWheelEvent* event)
{
    // The current mode gets the wheel first; Qt gives the vertical turn in eighths of a degree,
    // 120 for a usual notch.
    if (AppModes().HandleMouseWheel(event->angleDelta().y())) {
        event->accept();
        return;
    }
    QMainWindow::wheelEvent(event);
}

// ---- Info and CD contents frames ----

BOOL CBarlessCardFrame::OnCreate()
{
    // The section has to be set first, since RestorePlacement reads the saved position from it.
    // The final TRUE leaves the frame hidden until ShowCard.
    SetSection(m_placementSection);
    LoadBarSettings();
    const RECT r = DefaultRect();
    RestorePlacement(r.left, r.top, r.right, r.bottom, TRUE);
    return TRUE;
}

// Their sections hold no bars: only the version of what they saved.
void CBarlessCardFrame::SaveBarState()
{
    // Reached from SavePlacement, so the version is written along with each saved position and
    // SetSection can compare it at the next start.
    AppProfile().WriteProfileString(GetSection().c_str(), "FrameVer", kFrameVersion);
}

RECT CInfoFrame::DefaultRect() const
{
    // Takes effect when no placement was saved or the saved caption is out of reach.
    return AppMonitors().GetDefaultCardFrameRect();
}

RECT CCacheFrame::DefaultRect() const
{
    return AppMonitors().GetDefaultCardRect();
}
