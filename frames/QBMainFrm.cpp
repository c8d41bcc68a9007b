#include "frames/QBMainFrm.h"

#include "app/MonitorInfo.h"
#include "app/QBApp.h"
#include "frames/QBGridView.h"
#include "platform/TextCodec.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>

namespace
{

BOOL IsEmptyRect(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

} // namespace

CQBMainFrm::CQBMainFrm(int monitorIndex)
    : m_monitorIndex(monitorIndex)
    , m_receiver([this](CPrivateMessage& message) { return OnPrivateMessage(message); })
{
    m_section = monitorIndex == 0 ? "MasterFrame" : "SlaveFrame" + std::to_string(monitorIndex);
    // Maximised with an empty normal rectangle until a saved placement says otherwise.
    InitWindowPlacement(&m_placement, 0, 0, 0, 0);
    m_placement.showCmd = SW_SHOWMAXIMIZED_FRAME;
}

CQBMainFrm::~CQBMainFrm()
{
    m_receiver.Unregister();
    for (CMonitorInfo* info : g_app.m_monitorInfos) {
        if (info && info->m_pFrame == this)
            info->m_pFrame = nullptr;
    }
}

BOOL CQBMainFrm::Create(BOOL hide)
{
    m_savedLayout = g_app.GetProfileString(m_section.c_str(), "FrameVer", "") == kMainFrameVersion;
    auto* bar = statusBar();
    m_panes[0] = new QLabel(bar);
    m_panes[1] = new QLabel(bar);
    m_panes[1]->setFixedWidth(100);
    bar->addWidget(m_panes[0], 1);
    bar->addPermanentWidget(m_panes[1]);
    m_pClient = new CQBClient(
        this, static_cast<COLORREF>(g_app.GetProfileInt("General", "FrameBgrCol", 0)));
    setCentralWidget(m_pClient);
    if (m_monitorIndex >= 0
        && static_cast<std::size_t>(m_monitorIndex) < g_app.m_monitorInfos.size()
        && g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)])
        g_app.m_monitorInfos[static_cast<std::size_t>(m_monitorIndex)]->m_pFrame = this;
    RestorePlacement();
    ApplyPlacement(GetMonitorRect(), hide);
    return m_pClient->CreatePage(g_app.m_pDisplayPageSet, g_app.m_pPanelFactory);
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

void CQBMainFrm::RestorePlacement()
{
    WINDOWPLACEMENT saved = m_placement;
    if (!GetProfilePlacement(&saved, m_section.c_str(), "WindowPos"))
        return;
    if (saved.showCmd == 1 || saved.showCmd == static_cast<UINT>(-1))
        saved.showCmd = SW_SHOW_FRAME;
    else if (saved.showCmd == 2)
        saved.showCmd = saved.flags == WPF_RESTORETOMAXIMIZED_FRAME ? SW_SHOWMAXIMIZED_FRAME
                                                                    : SW_RESTORE_FRAME;
    m_placement = saved;
    if (m_placement.showCmd != SW_SHOWMAXIMIZED_FRAME)
        KeepOnMonitor(m_placement.rcNormalPosition, GetMonitorRect());
}

void CQBMainFrm::ApplyPlacement(const RECT& monitor, BOOL hide)
{
    if (IsEmptyRect(m_placement.rcNormalPosition))
        m_placement.rcNormalPosition = monitor;
    if (hide && m_placement.showCmd != 0) {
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

void CQBMainFrm::ApplyGeometry()
{
    // A maximised frame takes exactly its monitor area, which may be a part of one screen.
    RECT r = m_placement.showCmd == SW_SHOWMAXIMIZED_FRAME ? GetMonitorRect()
                                                           : m_placement.rcNormalPosition;
    if (m_placement.showCmd == SW_HIDE_FRAME)
        hide();
    else
        show();
    SetFrameRect(r);
}

void CQBMainFrm::SetFrameRect(const RECT& r)
{
    // The rectangle is the outer frame's, decorations included.
    setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    QRect inner = geometry();
    QRect outer = frameGeometry();
    int left = inner.left() - outer.left();
    int top = inner.top() - outer.top();
    int right = outer.right() - inner.right();
    int bottom = outer.bottom() - inner.bottom();
    if (left || top || right || bottom)
        setGeometry(r.left + left, r.top + top, r.right - r.left - left - right,
            r.bottom - r.top - top - bottom);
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
    WINDOWPLACEMENT current = m_placement;
    current.flags = 0;
    if (!WriteProfilePlacement(&current, m_section.c_str(), "WindowPos"))
        return FALSE;
    g_app.WriteProfileString(m_section.c_str(), "FrameVer", kMainFrameVersion);
    m_savedLayout = TRUE;
    return TRUE;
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
    if (statusBar()->isVisible() != static_cast<bool>(show))
        statusBar()->setVisible(show);
}

BOOL CQBMainFrm::IsStatusBarShown() const
{
    return statusBar()->isVisible();
}

LRESULT CQBMainFrm::OnPrivateMessage(CPrivateMessage& message)
{
    if (message.message == kStatusTextMessage) {
        auto* text = reinterpret_cast<const char*>(message.lParam);
        if (text && !IsProgressShown())
            SetPaneText(static_cast<int>(message.wParam), text);
    }
    return 0;
}
