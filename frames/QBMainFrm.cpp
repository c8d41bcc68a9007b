/*
 * Builds and runs the window of one monitor area. Create makes the bars and the client view,
 * enters the frame in its monitor's record, places the window and only then makes the grid page,
 * because the page takes its size from the client. After that the frame finds panels under screen
 * points, reports its activation to the application and answers private messages. Closing is
 * handed to the application, and the destructor withdraws the frame from the shared records that
 * point to it.
 */
#include "frames/QBMainFrm.h"

#include "app/AppCards.h"
#include "app/AppFrames.h"
#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppProfile.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "frames/QBGridView.h"
#include "frames/QBMainFrmShared.h"
#include "platform/TextCodec.h"
#include "platform/WindowRegistry.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"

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

using namespace main_frame_shared;

UINT VirtualKeyOf(const QKeyEvent& event)
{
    int key = event.key();
    bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Windows has separate codes for the keypad digits, starting at 96: keypad 5 gives 101, while
    // the 5 of the main row gives 53, its character code in Qt and Windows alike.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 96 + static_cast<UINT>(key - Qt::Key_0) : static_cast<UINT>(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>(key);
    // Both key ranges run without gaps, so the offset carries over: F5 becomes VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    // The operator keys count only on the keypad; the same characters typed on the main keys give
    // 0.
    case Qt::Key_Asterisk:
        return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus:
        return keypad ? VK_ADD : 0;
    case Qt::Key_Minus:
        return keypad ? VK_SUBTRACT : 0;
    case Qt::Key_Slash:
        return keypad ? VK_DIVIDE : 0;
    default:
        return 0;
    }
}

const CQBMainFrm::BarInfo& CQBMainFrm::GetBarInfo(int bar)
{
    // An index out of range gives the nearest end of the table: -1 the templates bar, 11 the
    // report bar.
    return kBars[std::clamp(bar, 0, kBarCount - 1)];
}

CQBMainFrm::CQBMainFrm(int monitorIndex)
    : m_monitorIndex(monitorIndex)
    , m_receiver([this](CPrivateMessage& message) { return OnPrivateMessage(message); })
{
    // Index 0 gives "MasterFrame", index 2 gives "SlaveFrame2"; the profile values of the frame
    // are read under this name.
    m_section = monitorIndex == 0 ? "MasterFrame" : "SlaveFrame" + std::to_string(monitorIndex);
    // Maximised with an empty normal rectangle until a saved placement says otherwise.
    InitWindowPlacement(&m_placement, 0, 0, 0, 0);
    m_placement.showCmd = SW_SHOWMAXIMIZED_FRAME;
    for (int i = 0; i < kBarCount; ++i)
        m_orientations[static_cast<std::size_t>(i)] = kBars[i].orientation;
}

CQBMainFrm::~CQBMainFrm()
{
    // The receiver's callback holds this frame's pointer, so it is withdrawn before anything else
    // is taken apart.
    m_receiver.Unregister();
    AppMainFrames().OnMainFrameDestroyed(this);
    // The master's own record may have named it as the next active frame.
    if (AppMainFrames().m_pActiveFrame == this)
        AppMainFrames().m_pActiveFrame = nullptr;
    // The holders go in bar order while the other members and the QMainWindow base still exist.
    for (auto& holder : m_holders)
        holder.reset();
}

BOOL CQBMainFrm::Create(BOOL hide)
{
    // A missing entry reads as an empty string, so a first start and a layout of another version
    // both count as not saved.
    m_savedLayout
        = AppProfile().GetProfileString(m_section.c_str(), "FrameVer", "") == kMainFrameVersion;
    LoadBarSides();
    auto* bar = statusBar();
    m_panes[0] = new QLabel(bar);
    m_panes[1] = new QLabel(bar);
    // The right pane keeps 100 pixels; the left one has the stretch and takes the rest.
    m_panes[1]->setFixedWidth(100);
    bar->addWidget(m_panes[0], 1);
    bar->addPermanentWidget(m_panes[1]);
    if (!CreateBars())
        return FALSE;
    m_pClient = new CQBClient(
        this, static_cast<COLORREF>(AppProfile().GetProfileInt("General", "FrameBgrCol", 0)));
    if (!OnCreateClient(m_pClient))
        return FALSE;
    // An index outside the list or an empty slot is passed over, and the frame is then built
    // without a monitor record.
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < AppMonitors().m_monitorInfos.size()
        && AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)])
        AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_pFrame = this;
    // Both values must be positive; with just one of them set, no minimum applies.
    if (AppFrames().m_frameMinWidth > 0 && AppFrames().m_frameMinHeight > 0)
        setMinimumSize(AppFrames().m_frameMinWidth, AppFrames().m_frameMinHeight);
    BuildMenus();
    RestorePlacement();
    setWindowTitle(AnsiToQString(MakeTitle(AppLife().GetProductName())));
    AppFrames().SetMonitorBoardGreyscale(DetectDisplayBoard(), m_monitorIndex);
    ApplyPlacement(GetMonitorRect(), hide);
    LoadBarLayout(hide);
    // Asking for the id forces Qt to create the native window. Without it windowHandle could still
    // be null here and the event filter would not be installed.
    winId();
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    CWindowRegistry::Instance().Add(this);
    // Comes after the placement because CreatePage reads the client's current width and height.
    // Its result is the result of Create.
    return m_pClient->CreatePage(AppViewer().m_pDisplayPageSet, AppViewer().m_pPanelFactory.get());
}

BOOL CQBMainFrm::OnCreateClient(CQBClient* client)
{
    // The main window takes ownership of the client view here; an override must find it another
    // place in the frame.
    setCentralWidget(client);
    return TRUE;
}

std::string CQBMainFrm::MakeTitle(const std::string& productName)
{
    // Two product names share one fixed title. Others are shown as they are behind a blank, so
    // "Demo" becomes " Demo".
    if (productName == "Quorbex" || productName == "Halvern Quorbex")
        return " Korvent/Halvern Quorbex";
    return " " + productName;
}

RECT CQBMainFrm::GetMonitorRect() const
{
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < AppMonitors().m_monitorInfos.size()
        && AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)])
        return AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_rcMonitor;
    RECT r;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
        // RECT ends one past the last pixel, so the edges are computed from the size: a screen
        // 1920 wide at 0 ends at 1920, where QRect::right would say 1919.
        r = RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
    }
    return r;
}

RECT CQBMainFrm::GetMaximizedRect() const
{
    // The parts of a split monitor have to meet exactly, so the work area is not considered for
    // them.
    if (AppMonitors().m_splitMonitor)
        return GetMonitorRect();
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < AppMonitors().m_monitorInfos.size()
        && AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]) {
        const RECT& work
            = AppMonitors().m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_rcWork;
        // An empty work area counts as unknown and falls through to the primary screen's available
        // area.
        if (work.left < work.right && work.top < work.bottom)
            return work;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->availableGeometry();
        return RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
    }
    return GetMonitorRect();
}

// ---- Client ----

CQBPanel* CQBMainFrm::HitTest(POINT screen) const
{
    CGridPage* page = m_pClient ? m_pClient->GetPage() : nullptr;
    CGridPageView* view = m_pClient ? m_pClient->GetPageView() : nullptr;
    if (!page || !view)
        return nullptr;
    // Panel rectangles are compared in the page view's coordinates, so the screen point is
    // converted once before the search.
    QPoint local = view->mapFromGlobal(QPoint(screen.x, screen.y));
    if (!view->rect().contains(local))
        return nullptr;
    CPageCellIterator it;
    it.BeginPanels(page);
    while (it.HasMorePanels()) {
        CQBPanel* panel = it.NextPanel();
        RECT r = panel->GetRect();
        // The right and bottom edges are excluded, so of two panels spanning 0 to 100 and 100 to
        // 200, x = 100 hits only the second.
        if (local.x() >= r.left && local.x() < r.right && local.y() >= r.top
            && local.y() < r.bottom)
            return panel;
    }
    return nullptr;
}

void CQBMainFrm::DestroyClientPage()
{
    // The client view itself stays; a second call finds no page and does nothing.
    if (m_pClient)
        m_pClient->DestroyGridPage();
}

void CQBMainFrm::InvalidateClient()
{
    if (m_pClient)
        m_pClient->update();
}

// ---- Activation and cursor ----

void CQBMainFrm::OnActivate()
{
    if (AppModes().m_closing || AppLife().m_exitRequested || AppLife().m_standbyState)
        return;
    // The report and dictation cards keep the focus; no frame joins the order meanwhile.
    if (AppModes().m_dictationMode || AppModes().m_transcriptionMode) {
        // The letter removed is that of monitor 0, whichever frame was activated.
        AppFrames().RemoveFromPanelOrder(CAppFrames::GetMonitorOrderLetter(0));
        return;
    }
    AppCards().ActivateMainFrame(this);
}

void CQBMainFrm::ActivateFrame()
{
    // Restoring comes first, since raising a minimised window would not bring it back into view.
    if (isMinimized())
        OnSysCommand(SC_RESTORE);
    raise();
    activateWindow();
    CWindowRegistry::Instance().Raise(this);
}

BOOL CQBMainFrm::OnSetCursor()
{
    if (AppFrames().ShowBusyCursor(this))
        return TRUE;
    // Only the busy cursor is ever set on the frame.
    if (cursor().shape() == Qt::BusyCursor)
        unsetCursor();
    return FALSE;
}

// ---- Messages and closing ----

LRESULT CQBMainFrm::OnPrivateMessage(CPrivateMessage& message)
{
    switch (message.message) {
    case kStatusTextMessage: {
        auto* text = reinterpret_cast<const char*>(message.lParam);
        // lParam carries a plain char pointer, which must stay valid until this handler has run.
        // While progress is shown the text is dropped, not kept for later.
        if (text && !IsProgressShown())
            SetPaneText(static_cast<int>(message.wParam), text);
        break;
    }
    case kStartUpDoneMessage:
        AppLife().ProcessCommandLine();
        break;
    case kExitRequestMessage:
        AppLife().RequestExit();
        break;
    default:
        break;
    }
    // The answer is 0 for handled and unknown messages alike, so a sender cannot tell them apart
    // by it.
    return 0;
}

void CQBMainFrm::OnCloseFrame()
{
    // The master's close box ends the program (or goes to standby); a further frame's closes
    // only that monitor's frame.
    if (m_monitorIndex == 0) {
        if (AppLife().m_standbyMode)
            AppLife().ToggleStandby();
        else
            AppLife().RequestExitFromFrame();
    } else {
        AppFrames().CloseMonitorFrameAt(m_monitorIndex, 1);
    }
}

void CQBMainFrm::closeEvent(QCloseEvent* event)
{
    // The frame never closes itself: windows go when the application deletes them.
    event->ignore();
    // An ignored close event leaves the window open in Qt, so what happens next depends on
    // OnCloseFrame, which derived frames can override.
    OnCloseFrame();
}
