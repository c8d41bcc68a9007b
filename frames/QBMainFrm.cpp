#include "frames/QBMainFrm.h"

#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "app/WindowPlacement.h"
#include "data/DcvImage.h"
#include "frames/CmdUI.h"
#include "frames/FrameDockState.h"
#include "frames/FrameKeys.h"
#include "frames/LightBar.h"
#include "frames/QBGridView.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "platform/WindowRegistry.h"
#include "plugins/PluginManager.h"
#include "resources/MainMenu.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/ImageTile.h"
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

namespace
{

BOOL IsEmptyRect(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

constexpr DWORD kTopAndBottom = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;
constexpr int kSpineLabelTool = 11;
constexpr int kCalibrationRulerTool = 12;

const CQBMainFrm::BarInfo kBars[CQBMainFrm::kBarCount] = {
    { "TemplBarAlign", 1, kTopAndBottom, "Templates", ID_VIEW_TEMPLATES_BAR },
    { "LightBarAlign", 1, CBRS_ALIGN_ANY, "Window/Level", ID_VIEW_LIGHT_BAR },
    { "AnnotationBarAlign", 1, CBRS_ALIGN_ANY, "Annotation", ID_VIEW_ANNOTATION_BAR },
    { "GridBarAlign", 1, CBRS_ALIGN_ANY, "Grid Layouts", ID_VIEW_GRID_LAYOUTS_BAR },
    { "LinkBarAlign", 1, CBRS_ALIGN_ANY, "Link", ID_VIEW_LINK_BAR },
    { "CineBarAlign", 1, CBRS_ALIGN_ANY, "Cine", ID_VIEW_CINE_BAR },
    { "TileBarAlign", 2, CBRS_ALIGN_ANY, "Tile Layouts", ID_VIEW_TILE_LAYOUTS_BAR },
    { "MainBarAlign", 2, CBRS_ALIGN_ANY, "Toolbox", ID_VIEW_TOOLBOX_BAR },
    { "FlipBarAlign", 2, CBRS_ALIGN_ANY, "Orientation", ID_VIEW_ORIENTATION_BAR },
    { "OpenBarAlign", 2, CBRS_ALIGN_ANY, "Standard", ID_VIEW_STANDARD_BAR },
    { "DictBarAlign", 3, kTopAndBottom, "Report", 0 },
};

CQBMainFrm::PopupTracker& PopupTrackerSlot()
{
    static CQBMainFrm::PopupTracker tracker;
    return tracker;
}

QMenu* FirstPopup(const QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->menu())
            return action->menu();
    }
    return nullptr;
}

} // namespace

UINT VirtualKeyOf(const QKeyEvent& event)
{
    int key = event.key();
    bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? 96 + static_cast<UINT>(key - Qt::Key_0) : static_cast<UINT>(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>(key);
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
    return kBars[std::clamp(bar, 0, kBarCount - 1)];
}

CQBMainFrm::CQBMainFrm(int monitorIndex)
    : m_monitorIndex(monitorIndex)
    , m_receiver([this](CPrivateMessage& message) { return OnPrivateMessage(message); })
{
    m_section = monitorIndex == 0 ? "MasterFrame" : "SlaveFrame" + std::to_string(monitorIndex);
    // Maximised with an empty normal rectangle until a saved placement says otherwise.
    InitWindowPlacement(&m_placement, 0, 0, 0, 0);
    m_placement.showCmd = SW_SHOWMAXIMIZED_FRAME;
    for (int i = 0; i < kBarCount; ++i)
        m_orientations[static_cast<std::size_t>(i)] = kBars[i].orientation;
}

CQBMainFrm::~CQBMainFrm()
{
    m_receiver.Unregister();
    g_app.OnMainFrameDestroyed(this);
    // The master's own record may have named it as the next active frame.
    if (g_app.m_pActiveFrame == this)
        g_app.m_pActiveFrame = nullptr;
    for (auto& holder : m_holders)
        holder.reset();
}

BOOL CQBMainFrm::Create(BOOL hide)
{
    m_savedLayout = g_app.GetProfileString(m_section.c_str(), "FrameVer", "") == kMainFrameVersion;
    LoadBarSides();
    auto* bar = statusBar();
    m_panes[0] = new QLabel(bar);
    m_panes[1] = new QLabel(bar);
    m_panes[1]->setFixedWidth(100);
    bar->addWidget(m_panes[0], 1);
    bar->addPermanentWidget(m_panes[1]);
    if (!CreateBars())
        return FALSE;
    m_pClient = new CQBClient(
        this, static_cast<COLORREF>(g_app.GetProfileInt("General", "FrameBgrCol", 0)));
    if (!OnCreateClient(m_pClient))
        return FALSE;
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < g_app.m_monitorInfos.size()
        && g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)])
        g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_pFrame = this;
    if (g_app.m_frameMinWidth > 0 && g_app.m_frameMinHeight > 0)
        setMinimumSize(g_app.m_frameMinWidth, g_app.m_frameMinHeight);
    BuildMenus();
    RestorePlacement();
    setWindowTitle(AnsiToQString(MakeTitle(g_app.GetProductName())));
    g_app.SetMonitorBoardGreyscale(DetectDisplayBoard(), m_monitorIndex);
    ApplyPlacement(GetMonitorRect(), hide);
    LoadBarLayout(hide);
    winId();
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    CWindowRegistry::Instance().Add(this);
    return m_pClient->CreatePage(g_app.m_pDisplayPageSet, g_app.m_pPanelFactory.get());
}

BOOL CQBMainFrm::OnCreateClient(CQBClient* client)
{
    setCentralWidget(client);
    return TRUE;
}

std::string CQBMainFrm::MakeTitle(const std::string& productName)
{
    if (productName == "Quorbex" || productName == "Halvern Quorbex")
        return " Korvent/Halvern Quorbex";
    return " " + productName;
}

RECT CQBMainFrm::GetMonitorRect() const
{
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < g_app.m_monitorInfos.size()
        && g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)])
        return g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_rcMonitor;
    RECT r;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->geometry();
        r = RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
    }
    return r;
}

// ---- Placement ----

void CQBMainFrm::RestorePlacement()
{
    WINDOWPLACEMENT saved = m_placement;
    if (!GetProfilePlacement(&saved, m_section.c_str(), "WindowPos"))
        return;
    if (saved.showCmd == 1 || saved.showCmd == static_cast<UINT>(-1))
        saved.showCmd = SW_SHOW_FRAME;
    else if (saved.showCmd == SW_SHOWMINIMIZED_FRAME)
        saved.showCmd = saved.flags == WPF_RESTORETOMAXIMIZED_FRAME ? SW_SHOWMAXIMIZED_FRAME
                                                                    : SW_RESTORE_FRAME;
    m_placement = saved;
    if (m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME && g_app.m_splitMonitor) {
        m_placement.rcNormalPosition = GetMonitorRect();
        m_placement.showCmd = SW_SHOWNORMAL_FRAME;
        m_placement.flags = 0;
    } else {
        KeepOnMonitor(m_placement.rcNormalPosition, GetMonitorRect());
    }
    if (g_app.m_standbyState) {
        g_app.SetMonitorShowState(m_monitorIndex, static_cast<int>(m_placement.showCmd));
        if (m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME)
            m_placement.flags = WPF_RESTORETOMAXIMIZED_FRAME;
        m_placement.showCmd = SW_HIDE_FRAME;
    }
}

void CQBMainFrm::ApplyPlacement(const RECT& monitor, BOOL hide)
{
    if (IsEmptyRect(m_placement.rcNormalPosition))
        m_placement.rcNormalPosition = monitor;
    if (hide && m_placement.showCmd != 0) {
        g_app.SetMonitorShowState(m_monitorIndex, static_cast<int>(m_placement.showCmd));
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

void CQBMainFrm::SetPlacementFlags(UINT showCmd)
{
    m_placement.showCmd = showCmd;
    ApplyGeometry();
}

void CQBMainFrm::ApplyGeometry()
{
    // A maximised frame takes exactly its monitor area, which may be a part of one screen.
    RECT r = m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME ? GetMonitorRect()
                                                           : m_placement.rcNormalPosition;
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
    const QRect outer(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    QMargins frame = decorations();
    if (frame.isNull()) {
        // Not decorated yet: placed as a whole, then inside what the window system added.
        setGeometry(outer);
        frame = decorations();
        if (frame.isNull())
            return;
    }
    const QRect wanted = outer.marginsRemoved(frame);
    if (wanted != geometry())
        setGeometry(wanted);
}

RECT CQBMainFrm::GetFrameRect() const
{
    QRect g = frameGeometry();
    return RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
}

BOOL CQBMainFrm::SavePlacement()
{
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
    m_placement.rcNormalPosition = current.rcNormalPosition;
    SaveBarLayout();
    m_savedLayout = TRUE;
    return TRUE;
}

void CQBMainFrm::SavePlacementOnExit()
{
    WINDOWPLACEMENT current = m_placement;
    if (isMinimized() || current.showCmd == SW_SHOWMINIMIZED_FRAME) {
        current.showCmd = current.flags == WPF_RESTORETOMAXIMIZED_FRAME ? SW_SHOWMAXIMIZED_FRAME
                                                                        : SW_RESTORE_FRAME;
    } else if (current.showCmd == SW_SHOWMAXIMIZED_FRAME && g_app.m_splitMonitor) {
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
    if (cx >= monitor.left && cx < monitor.right && cy >= monitor.top && cy < monitor.bottom)
        return;
    RECT m = monitor;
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
        if (g_app.m_splitMonitor) {
            // Maximised here would cover the whole screen, not the frame's area.
            if (isMinimized() || m_placement.showCmd == SW_SHOWMINIMIZED_FRAME)
                OnSysCommand(SC_RESTORE);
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
            m_placement.rcNormalPosition = r;
        }
        m_placement.showCmd = SW_SHOWMAXIMIZED_FRAME;
        ApplyGeometry();
        return TRUE;
    case SC_RESTORE:
        if (isMinimized() || m_placement.showCmd == SW_SHOWMINIMIZED_FRAME) {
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
    for (const char* name : { "DGetDriverVersion", "DGetBoardType", "DGetNumBoards" }) {
        auto fn = reinterpret_cast<ValueFn>(lookup(name));
        if (!fn || fn(dc, &value) != 0)
            return FALSE;
    }
    auto numScreens = reinterpret_cast<ValueFn>(lookup("DGetNumScreens"));
    DWORD count = 0;
    if (!numScreens || numScreens(dc, &count) != 0)
        return FALSE;
    count &= 0xFFFF;
    auto dimensions = reinterpret_cast<ScreenFn>(lookup("DGetScreenDimensions"));
    auto placement = reinterpret_cast<ScreenFn>(lookup("DGetScreenPlacement"));
    for (DWORD i = 0; i < count; ++i) {
        DWORD size[2] = { 0, 0 };
        DWORD place[2] = { 0, 0 };
        if (!dimensions || dimensions(dc, static_cast<int>(i), size) != 0)
            break;
        if (!placement || placement(dc, static_cast<int>(i), place) != 0)
            break;
        // The library's values are signed 32-bit; add in 64 bits so far-off screens cannot wrap.
        long long left = static_cast<LONG>(place[0]);
        long long top = static_cast<LONG>(place[1]);
        long long right = left + static_cast<LONG>(size[0]);
        long long bottom = top + static_cast<LONG>(size[1]);
        if (std::max<long long>(left, monitor.left) < std::min<long long>(right, monitor.right)
            && std::max<long long>(top, monitor.top) < std::min<long long>(bottom, monitor.bottom))
            return TRUE;
    }
    return FALSE;
}

BOOL CQBMainFrm::DetectDisplayBoard() const
{
    CDynamicLibrary library("mdpcint.dll");
    if (!library.IsLoaded())
        return FALSE;
    return TestDisplayBoard(
        nullptr, GetMonitorRect(), [&library](const char* name) { return library.Symbol(name); });
}

// ---- Bars ----

BOOL CQBMainFrm::CreateBars()
{
    for (int i = 0; i < kBarCount; ++i) {
        std::unique_ptr<CBarHolder> holder;
        switch (i) {
        case kToolboxBar:
            holder = std::make_unique<CToolboxBarHolder>();
            break;
        case kStandardBar:
            holder = std::make_unique<CStandardBarHolder>();
            break;
        case kOrientationBar:
            holder = std::make_unique<COrientationBarHolder>();
            break;
        case kLightBar:
            holder = std::make_unique<CLightBarHolder>();
            break;
        case kTemplatesBar:
            holder = std::make_unique<CTemplatesBarHolder>();
            break;
        case kCineBar:
            holder = std::make_unique<CCineBarHolder>();
            break;
        case kLinkBar:
            holder = std::make_unique<CLinkBarHolder>();
            break;
        case kReportBar:
            holder = std::make_unique<CReportBarHolder>();
            break;
        case kGridLayoutsBar:
            holder = std::make_unique<CGridLayoutsBarHolder>();
            break;
        case kTileLayoutsBar:
            holder = std::make_unique<CTileLayoutsBarHolder>();
            break;
        default:
            holder = std::make_unique<CAnnotationBarHolder>();
            break;
        }
        if (!holder->Create(this, m_orientations[static_cast<std::size_t>(i)], kBars[i].title,
                kBars[i].dockSides, i == kReportBar, kBars[i].key))
            return FALSE;
        m_holders[static_cast<std::size_t>(i)] = std::move(holder);
    }
    return TRUE;
}

CBarHolder* CQBMainFrm::GetBarHolder(int bar) const
{
    if (bar < 0 || bar >= kBarCount)
        return nullptr;
    return m_holders[static_cast<std::size_t>(bar)].get();
}

int CQBMainFrm::GetBarOrientation(int bar) const
{
    if (bar < 0 || bar >= kBarCount)
        return 0;
    return m_orientations[static_cast<std::size_t>(bar)];
}

void CQBMainFrm::LoadBarSides()
{
    for (int i = 0; i < kBarCount; ++i) {
        int orientation = kBars[i].orientation;
        if (m_savedLayout) {
            int stored = g_app.GetProfileInt(m_section.c_str(), kBars[i].key, 0);
            if (stored >= kBarHorizontal && stored <= kBarFloating)
                orientation = stored;
        }
        m_orientations[static_cast<std::size_t>(i)] = orientation;
    }
}

void CQBMainFrm::SaveBarLayout()
{
    for (int i = 0; i < kBarCount; ++i) {
        if (CBarHolder* holder = GetBarHolder(i))
            m_orientations[static_cast<std::size_t>(i)] = holder->GetOrientation();
        g_app.WriteProfileInt(
            m_section.c_str(), kBars[i].key, m_orientations[static_cast<std::size_t>(i)]);
    }
    CFrameDockState state;
    state.GetState(*this);
    state.SaveState(m_section);
    g_app.WriteProfileString(m_section.c_str(), "FrameVer", kMainFrameVersion);
    // The cards' keep-on-top states are kept with the first monitor's bars.
    if (m_monitorIndex == 0)
        g_app.SaveCardOnTopFlags();
}

void CQBMainFrm::LoadBarLayout(BOOL hide)
{
    if (m_savedLayout) {
        CFrameDockState state;
        if (state.LoadState(m_section))
            state.SetState(*this);
        if (hide)
            HideAllBars();
        else
            RestoreHiddenBars();
    } else {
        auto holder = [this](int bar) { return GetBarHolder(bar); };
        for (int i = 0; i < kBarCount; ++i) {
            if (i != kReportBar && holder(i))
                holder(i)->Show(!hide);
        }
        if (holder(kTemplatesBar)) {
            holder(kTemplatesBar)->DockDefault();
            holder(kLightBar)->DockNextTo(holder(kTemplatesBar), FALSE);
            holder(kAnnotationBar)->DockNextTo(holder(kLightBar), FALSE);
            holder(kTileLayoutsBar)->DockDefault();
            holder(kToolboxBar)->DockNextTo(holder(kTileLayoutsBar), TRUE);
            holder(kOrientationBar)->DockNextTo(holder(kToolboxBar), TRUE);
            holder(kStandardBar)->DockNextTo(holder(kOrientationBar), TRUE);
            holder(kGridLayoutsBar)->DockDefault();
            holder(kLinkBar)->DockNextTo(holder(kGridLayoutsBar), FALSE);
            holder(kCineBar)->DockNextTo(holder(kLinkBar), FALSE);
            for (int bar : { kGridLayoutsBar, kLinkBar, kCineBar })
                holder(bar)->Show(FALSE);
            holder(kReportBar)->DockDefault();
        }
    }
    HideReportBarOffReportMonitor();
}

void CQBMainFrm::HideReportBarOffReportMonitor()
{
    // The Report bar is only ever shown on the report monitor.
    if (g_app.m_reportMonitor != m_monitorIndex && IsReportBarShown())
        ShowReportBar(FALSE);
}

void CQBMainFrm::HideAllBars()
{
    if (m_floatingBarsHidden)
        return;
    m_floatingBarsHidden = TRUE;
    for (int i = 0; i < kBarCount; ++i) {
        CBarHolder* holder = GetBarHolder(i);
        if (!holder || !holder->IsFloating())
            continue;
        m_wasShown[static_cast<std::size_t>(i)] = holder->IsShown();
        holder->Show(FALSE);
    }
}

void CQBMainFrm::RestoreHiddenBars()
{
    if (!m_floatingBarsHidden)
        return;
    for (int i = 0; i < kBarCount; ++i) {
        CBarHolder* holder = GetBarHolder(i);
        if (holder && holder->IsFloating() && m_wasShown[static_cast<std::size_t>(i)])
            holder->Show(TRUE);
    }
    m_floatingBarsHidden = FALSE;
}

void CQBMainFrm::UpdateBars()
{
    for (auto& holder : m_holders) {
        if (holder)
            holder->UpdateBar();
    }
}

void CQBMainFrm::SetActiveFrameState(int state)
{
    m_activeFrameState = state;
    UpdateBars();
}

void CQBMainFrm::RefreshBarHolders(int value)
{
    // Every holder but the Report bar's re-reads the active image panel.
    for (int i = 0; i < kReportBar; ++i) {
        if (CBarHolder* holder = GetBarHolder(i))
            holder->Refresh(value);
    }
}

void CQBMainFrm::SetToolTips(BOOL on)
{
    for (auto& holder : m_holders) {
        if (holder)
            holder->SetToolTips(on);
    }
}

void CQBMainFrm::UpdateLightBarImage(BOOL widen)
{
    auto* light = dynamic_cast<CLightBarHolder*>(GetBarHolder(kLightBar));
    if (!light)
        return;
    CImageTile* tile = light->GetTile();
    if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
        image->ApplyModalityWindow(widen, nullptr);
    light->RefreshFromTile();
}

void CQBMainFrm::RecalcLayout()
{
    if (m_inRecalc)
        return;
    m_inRecalc = TRUE;
    for (auto& holder : m_holders) {
        if (holder)
            holder->Reorient(FALSE);
    }
    m_inRecalc = FALSE;
}

void CQBMainFrm::ShowBar(int bar, BOOL show)
{
    CBarHolder* holder = GetBarHolder(bar);
    if (holder && holder->IsShown() != (show ? TRUE : FALSE))
        holder->Show(show);
}

BOOL CQBMainFrm::IsBarShown(int bar) const
{
    CBarHolder* holder = GetBarHolder(bar);
    return holder && holder->IsShown();
}

// ---- Status bar ----

void CQBMainFrm::SetPaneText(int pane, const std::string& text)
{
    if (pane >= 0 && pane < 2 && m_panes[pane])
        m_panes[pane]->setText(AnsiToQString(text));
}

std::string CQBMainFrm::GetPaneText(int pane) const
{
    if (pane < 0 || pane >= 2 || !m_panes[pane])
        return {};
    return QStringToAnsi(m_panes[pane]->text());
}

void CQBMainFrm::RestoreStandardPanes()
{
    m_panes[0]->show();
    m_panes[1]->setFixedWidth(100);
    statusBar()->update();
}

void CQBMainFrm::ShowStatusBar(BOOL show)
{
    if (!statusBar()->isHidden() != static_cast<bool>(show))
        statusBar()->setVisible(show);
}

BOOL CQBMainFrm::IsStatusBarShown() const
{
    return !statusBar()->isHidden();
}

// ---- Client ----

CQBPanel* CQBMainFrm::HitTest(POINT screen) const
{
    CGridPage* page = m_pClient ? m_pClient->GetPage() : nullptr;
    CGridPageView* view = m_pClient ? m_pClient->GetPageView() : nullptr;
    if (!page || !view)
        return nullptr;
    QPoint local = view->mapFromGlobal(QPoint(screen.x, screen.y));
    if (!view->rect().contains(local))
        return nullptr;
    CPageCellIterator it;
    it.BeginPanels(page);
    while (it.HasMorePanels()) {
        CQBPanel* panel = it.NextPanel();
        RECT r = panel->GetRect();
        if (local.x() >= r.left && local.x() < r.right && local.y() >= r.top
            && local.y() < r.bottom)
            return panel;
    }
    return nullptr;
}

void CQBMainFrm::DestroyClientPage()
{
    if (m_pClient)
        m_pClient->DestroyGridPage();
}

void CQBMainFrm::InvalidateClient()
{
    if (m_pClient)
        m_pClient->update();
}

// ---- Commands ----

void CQBMainFrm::BuildMenus()
{
    std::size_t count = 0;
    const int* popups = MainMenu::TopLevel(MainMenu::kMainMenu, &count);
    for (std::size_t i = 0; i < count; ++i)
        FillFrameMenu(
            menuBar()->addMenu(AnsiToQString(MainMenu::Popup(popups[i]).title)), popups[i], TRUE);
    g_app.UpdateOpenMediaMenu(menuBar());
    if (g_app.m_pPluginManager)
        g_app.m_pPluginManager->Menus().RebuildIntoMenu(0, menuBar());
}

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
    connect(menu, &QMenu::aboutToShow, this, [this, menu]() { UpdateMenu(menu); });
}

QAction* CQBMainFrm::AddCommand(QMenu* menu, UINT id, const char* text, BOOL checkable, BOOL direct)
{
    QAction* action = menu->addAction(AnsiToQString(text));
    action->setCheckable(checkable);
    action->setData(QVariant::fromValue(id));
    if (direct) {
        connect(action, &QAction::triggered, this, [this, id]() { OnCmdMsg(id, nullptr); });
        m_actions.emplace_back(id, action);
    }
    return action;
}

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
    if (menuId == kMasterStudyMenu || menuId == kSlaveStudyMenu)
        g_app.UpdateOpenMediaMenu(popup);
    UpdateMenuTree(popup);
    QPointer<CQBMainFrm> self(this);
    QPointer<QAction> picked = TrackPopup(*popup, QPoint(x, y));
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
    const UINT id = MainMenu::FindAccelerator(virtualKey, flags);
    if (id == 0)
        return FALSE;
    // As a menu item would be: a disabled command does not run.
    CCmdUI ui(id);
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
    if (m == WM_SYSKEYDOWN && g_app.m_toolMode == kSpineLabelTool && alt && !m_spineLines) {
        g_app.ToggleSpineLines();
        m_spineLines = TRUE;
    } else if (m == WM_SYSKEYUP && m_spineLines) {
        g_app.ToggleSpineLines();
        m_spineLines = FALSE;
    }
    if (m == WM_KEYDOWN && g_app.m_noDrag && !msg.ctrlDown) {
        if (key == VK_ADD || key == VK_SUBTRACT) {
            g_app.StepCursorMode(key == VK_ADD ? 1 : -1);
            return TRUE;
        }
        BOOL tool = g_app.m_toolMode != 0 && g_app.m_toolMode != kCalibrationRulerTool;
        if (tool && (key == VK_MULTIPLY || key == VK_DIVIDE)) {
            g_app.StepAnnotationTool(key == VK_MULTIPLY ? 1 : -1);
            return TRUE;
        }
    }
    if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP) {
        BOOL modifier = key == VK_SHIFT || key == VK_CONTROL;
        if ((modifier && g_app.UpdateKeyState()) || key == 'M' || key == 'N')
            g_app.RefreshCursor(0);
    }
    if (m == WM_MOUSEMOVE) {
        if (msg.lParam == m_lastMousePos)
            return FALSE;
        m_lastMousePos = msg.lParam;
    }
    if (m == WM_RBUTTONDOWN) {
        g_app.m_rightButtonPending = TRUE;
    } else if (m == WM_RBUTTONUP && g_app.m_rightButtonPending) {
        g_app.m_rightButtonPending = FALSE;
        int x = static_cast<short>(msg.lParam & 0xFFFF);
        int y = static_cast<short>((msg.lParam >> 16) & 0xFFFF);
        g_app.ShowContextMenu(msg.window, x, y);
    }
    if (m == WM_MBUTTONDOWN || m == WM_MBUTTONDBLCLK) {
        g_app.m_middleButtonPending = TRUE;
    } else if (m == WM_MBUTTONUP && g_app.m_noDrag && g_app.m_middleButtonPending
        && g_app.m_middleButtonStep) {
        g_app.m_middleButtonPending = FALSE;
        g_app.StepCursorMode((msg.wParam & MK_SHIFT) ? -1 : 1);
        return TRUE;
    }
    if (m == WM_MOUSEWHEEL) {
        if (msg.wParam < 0x10000)
            return FALSE;
        g_app.m_middleButtonPending = FALSE;
    }
    // The accelerator table comes last, as the framework's translation of accelerators does.
    if (keyDown && RunAccelerator(key, msg.ctrlDown, alt, msg.shiftDown)) {
        g_app.NoteActivity(m);
        return TRUE;
    }
    BOOL noted = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP
        || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) || m == WM_MOUSEWHEEL
        || m == WM_MOUSEMOVE;
    if (noted)
        g_app.NoteActivity(m);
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
        msg.message = event->type() == QEvent::MouseButtonPress ? base
            : event->type() == QEvent::MouseButtonRelease       ? base + 1
                                                                : base + 2;
        return TRUE;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        int delta = wheel->angleDelta().y();
        msg.message = WM_MOUSEWHEEL;
        msg.wParam = (static_cast<WPARAM>(static_cast<WORD>(static_cast<short>(delta))) << 16)
            | ((wheel->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0);
        QPoint p = wheel->globalPosition().toPoint();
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
    CFrameMessage msg;
    if (!TranslateInput(watched, event, msg))
        return QMainWindow::eventFilter(watched, event);
    return PreTranslateMessage(msg) != FALSE;
}

bool CQBMainFrm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        OnActivate();
    return QMainWindow::event(event);
}

// ---- Activation and cursor ----

void CQBMainFrm::OnActivate()
{
    if (g_app.m_closing || g_app.m_exitRequested || g_app.m_standbyState)
        return;
    // The report and dictation cards keep the focus; no frame joins the order meanwhile.
    if (g_app.m_dictationMode || g_app.m_transcriptionMode) {
        g_app.RemoveFromPanelOrder(CQBApp::GetMonitorOrderLetter(0));
        return;
    }
    g_app.ActivateMainFrame(this);
}

void CQBMainFrm::ActivateFrame()
{
    if (isMinimized())
        OnSysCommand(SC_RESTORE);
    raise();
    activateWindow();
    CWindowRegistry::Instance().Raise(this);
}

BOOL CQBMainFrm::OnSetCursor()
{
    if (g_app.ShowBusyCursor(this))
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
        if (text && !IsProgressShown())
            SetPaneText(static_cast<int>(message.wParam), text);
        break;
    }
    case kStartUpDoneMessage:
        g_app.ProcessCommandLine();
        break;
    case kExitRequestMessage:
        g_app.RequestExit();
        break;
    default:
        break;
    }
    return 0;
}

void CQBMainFrm::OnCloseFrame()
{
    // The master's close box ends the program (or goes to standby); a further frame's closes
    // only that monitor's frame.
    if (m_monitorIndex == 0) {
        if (g_app.m_standbyMode)
            g_app.ToggleStandby();
        else
            g_app.RequestExitFromFrame();
    } else {
        g_app.CloseMonitorFrameAt(m_monitorIndex, 1);
    }
}

void CQBMainFrm::closeEvent(QCloseEvent* event)
{
    // The frame never closes itself: windows go when the application deletes them.
    event->ignore();
    OnCloseFrame();
}
