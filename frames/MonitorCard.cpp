/*
 * Shows the application's main frames as miniatures at one fifth of their size, side by side in a
 * scrollable row, where clicks on a caption mark monitors. CMonitorPanel owns the row and one
 * mirror page set, which it pairs with the displayed set; each CMonitorLayout hosts one page of
 * that mirror and measures itself against the real frame. The items are indexed by monitor number,
 * with null slots for monitors without a miniature. ComputeLayout fixes the content size that
 * ItemPlaces centres on, so it has to run before places are meaningful. Marks are kept by
 * AppMonitors and only read here for painting.
 */
#include "frames/MonitorCard.h"
#include "platform/WindowsVersion.h"

#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/AppMonitors.h"
#include "app/AppSettings.h"
#include "app/AppViewer.h"
#include "app/MonitorInfo.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/QBMainFrm.h"
#include "frames/QBMasterFrm.h"
#include "frames/QBSplitterWnd.h"
#include "platform/QtColor.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageSet.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace
{

// Divisor from real pixels to miniature pixels; integer division drops the remainder.
constexpr int kScale = 5;
constexpr int kMirrorPages = 8;

// ComputeLayout, ItemPlaces and paintEvent all take the icon size from here, so the space reserved
// for an icon matches what is drawn.
int SmallIcon()
{
    return QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
}

} // namespace

// ---- Miniature of one monitor ----

CMonitorLayout::CMonitorLayout(QWidget* parent)
    : CQBGridView(parent)
{
}

// UpdateGeometry has to come first, since the page is created with the client rectangle it
// measures. On FALSE the miniature has no usable page, and CreateMonitorItem deletes it.
BOOL CMonitorLayout::Attach(CGridPageSet* set, int monitor)
{
    m_monitor = monitor;
    UpdateGeometry();
    // QRect's right and bottom are the last pixels inside, while a RECT ends one past them, hence
    // the + 1.
    const RECT r { m_clientRect.left(), m_clientRect.top(), m_clientRect.right() + 1,
        m_clientRect.bottom() + 1 };
    if (!CreateGridPage(set, monitor, r, AppViewer().m_pPanelFactory.get(), TRUE))
        return FALSE;
    // The measuring above ran before this view existed, so the view gets its place here.
    if (GetPageView())
        GetPageView()->setGeometry(m_clientRect);
    return TRUE;
}

// Measures the real frame again and returns TRUE when the frame size, client rectangle or strip
// width changed. Without a frame, or with a minimized one, the last measurements stay in force.
BOOL CMonitorLayout::UpdateGeometry()
{
    CMonitorInfo* info = AppMonitors().GetMonitorInfo(m_monitor);
    CQBMainFrm* frame = info ? info->m_pFrame : nullptr;
    if (!frame || frame->isMinimized())
        return FALSE;
    BOOL changed = FALSE;
    const QRect outer = frame->frameGeometry();
    // A frame of 1920 x 1080 gives 1920 / 5 + 6 = 390 by 1080 / 5 + 2 = 218.
    const QSize size(outer.width() / kScale + 6, outer.height() / kScale + 2);
    if (size != m_frameSize) {
        m_frameSize = size;
        changed = TRUE;
    }
    if (QWidget* client = frame->GetClient()) {
        // Offset of the client area from the frame's outer corner, so title bar and borders are
        // included. An offset of (8, 32) puts the miniature's client area at left 1, top 32 / 5 +
        // 1 = 7.
        const QPoint d = client->mapToGlobal(QPoint(0, 0)) - outer.topLeft();
        const int left = d.x() / kScale;
        const int top = d.y() / kScale + 1;
        const QRect rect(QPoint(left, top),
            QPoint(left + client->width() / kScale - 1, top + client->height() / kScale - 1));
        if (rect != m_clientRect) {
            m_clientRect = rect;
            if (GetPageView())
                GetPageView()->setGeometry(m_clientRect);
            changed = TRUE;
        }
    }
    // Only a master frame has the splitter column; for other frames the strip width is left alone.
    if (auto* master = dynamic_cast<CQBMasterFrm*>(frame)) {
        const int strip
            = master->GetSplitter() ? master->GetSplitter()->GetColumnWidth() / kScale : 0;
        if (strip != m_stripWidth) {
            m_stripWidth = strip;
            changed = TRUE;
        }
    }
    return changed;
}

QRect CMonitorLayout::GetCaptionRect() const
{
    const int height = 2 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) / kScale;
    return QRect(2, 0, std::max(width() - 4, 0), height);
}

// Takes a screen point and compares it with the screen rectangles of the panels' window hosts. A
// cell without a panel or host gets an empty rectangle, which no point can fall into. A point on
// the caption or border lies outside the page view and gives null.
CQBPanel* CMonitorLayout::HitTestPanel(POINT screen) const
{
    CGridPage* page = GetPage();
    CGridPageView* view = GetPageView();
    if (!page || !view)
        return nullptr;
    const QPoint global(screen.x, screen.y);
    if (!view->rect().contains(view->mapFromGlobal(global)))
        return nullptr;
    for (CPageCell* cell : page->GetCells()) {
        CQBPanel* panel = cell ? cell->GetContent() : nullptr;
        CPanelWindowHost* host = panel ? panel->GetWindowHost() : nullptr;
        const RECT r = host ? host->GetScreenRect() : RECT {};
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom)
            return panel;
    }
    return nullptr;
}

void CMonitorLayout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = QApplication::palette();
    painter.fillRect(rect(), palette.color(QPalette::Button));
    const bool marked = AppMonitors().GetMonitorMark(m_monitor) != 0;
    painter.fillRect(GetCaptionRect(),
        palette.color(marked ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    // The strip ends 2 pixels before the client area and never starts left of 2. With the client
    // area at 40 and a strip of 30 it fills 8 to 37; when no room is left it is skipped.
    if (m_stripWidth >= 1) {
        const int left = std::max(m_clientRect.left() - m_stripWidth - 2, 2);
        const int right = m_clientRect.left() - 2;
        if (right > left)
            CCardPanel::FillRect(painter,
                QRect(QPoint(left, m_clientRect.top()), QPoint(right - 1, m_clientRect.bottom())),
                AppSettings().m_colors[CAppSettings::kPanelBgrCol]);
    }
}

void CMonitorLayout::resizeEvent(QResizeEvent*)
{
    // The page keeps its place inside the miniature.
    if (GetPageView() && width() > 0 && height() > 0)
        GetPageView()->setGeometry(m_clientRect);
}

void CMonitorLayout::mousePressEvent(QMouseEvent* event)
{
    // The clickable area reaches 2 pixels below the painted caption, which is only a few pixels
    // high.
    const QRect caption = GetCaptionRect().adjusted(0, 0, 0, 2);
    if (event->button() == Qt::LeftButton && caption.contains(event->position().toPoint())) {
        // Without Ctrl the marks are cleared first, so the monitor ends up marked alone.
        if (!(event->modifiers() & Qt::ControlModifier))
            AppMonitors().SetAllMonitorMarks(FALSE);
        // With Ctrl this toggles the one monitor and leaves the others to the linked marking.
        AppMonitors().SetMonitorMarkLinked(
            m_monitor, AppMonitors().GetMonitorMark(m_monitor) ? FALSE : TRUE);
        // The frame around a marked miniature is painted by the row, outside this widget, so the
        // parent has to repaint too.
        if (QWidget* row = parentWidget())
            row->update();
    }
    CQBGridView::mousePressEvent(event);
}

// Qt delivers a normal press before the double click, so mousePressEvent has already changed the
// marks; setting them all here overrides that.
void CMonitorLayout::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QRect caption = GetCaptionRect().adjusted(0, 0, 0, 2);
    if (event->button() == Qt::LeftButton && caption.contains(event->position().toPoint())) {
        AppMonitors().SetAllMonitorMarks(TRUE);
        if (QWidget* row = parentWidget())
            row->update();
        // Not passed on: the widget's own handling takes a double click for one more press,
        // which would leave this monitor marked alone.
        event->accept();
        return;
    }
    CQBGridView::mouseDoubleClickEvent(event);
}

// ---- The row ----

CMonitorPanel::CMonitorPanel()
    : CCardPanel(kCardMonitors, 'M')
{
    // The set is registered and paired here, before any miniature exists; Clear undoes both.
    m_pMirror = new CGridPageSet(FALSE);
    m_pMirror->Create(kMirrorPages, FALSE);
    AppViewer().GetPageSetList().AddTail(m_pMirror);
    if (AppViewer().m_pDisplayPageSet)
        AppViewer().m_pDisplayPageSet->SetMirror(m_pMirror);
}

CMonitorPanel::~CMonitorPanel()
{
    Clear();
}

void CMonitorPanel::AttachFrame(CCardFrame* frame, CCardWindows* windows)
{
    m_pCardWindows = windows;
    CCardPanel::AttachFrame(frame);
    InitKind(kCardMonitors);
    for (int i = 0; i < static_cast<int>(AppMonitors().m_monitorInfos.size()); ++i)
        CreateMonitorItem(i);
    // The miniatures start from what the monitors show; reading it sends nothing.
    if (AppViewer().m_pDisplayPageSet && !m_items.empty()) {
        std::string state;
        AppViewer().m_pDisplayPageSet->WriteState(state, 1);
        const char* cursor = state.c_str();
        m_pMirror->SetRecording(FALSE);
        m_pMirror->ReadState(cursor);
        m_pMirror->SetRecording(TRUE);
    }
}

// Also run by the destructor. The null mirror left at the end makes a second call do nothing and
// stops CreateMonitorItem from adding items afterwards.
void CMonitorPanel::Clear()
{
    if (!m_pMirror)
        return;
    // The displayed set lets go of its pairing, and the registry of the set, before the
    // miniatures and the set go.
    if (AppViewer().m_pDisplayPageSet && AppViewer().m_pDisplayPageSet->GetMirrorSet() == m_pMirror)
        AppViewer().m_pDisplayPageSet->ClearMirror();
    AppViewer().GetPageSetList().Remove(m_pMirror);
    for (CMonitorLayout* item : m_items) {
        if (!item)
            continue;
        // The page belongs to the mirror set, so it is taken down while both the item and the set
        // still exist.
        item->DestroyGridPage();
        delete item;
    }
    m_items.clear();
    delete m_pMirror;
    m_pMirror = nullptr;
}

void CMonitorPanel::CreateMonitorItem(int monitor)
{
    if (monitor < 0 || !m_pMirror)
        return;
    CMonitorLayout* item = nullptr;
    if (AppMainFrames().GetMainFrame(monitor)) {
        item = new CMonitorLayout(viewport());
        if (!item->Attach(m_pMirror, monitor)) {
            delete item;
            item = nullptr;
        } else {
            item->resize(item->GetFrameSize());
            item->show();
        }
    }
    if (monitor < static_cast<int>(m_items.size())) {
        delete m_items[static_cast<std::size_t>(monitor)];
        m_items[static_cast<std::size_t>(monitor)] = item;
    } else {
        // Pads with null so that the index stays the monitor number: with one item present and
        // monitor 3, slots 1 and 2 become null and the new item lands in slot 3.
        m_items.resize(static_cast<std::size_t>(monitor), nullptr);
        m_items.push_back(item);
    }
}

// The slot is emptied, not erased, so later monitors keep their index; Refresh can fill it again.
void CMonitorPanel::RemoveMonitorAt(int monitor)
{
    if (monitor < 0 || monitor >= static_cast<int>(m_items.size()))
        return;
    CMonitorLayout*& item = m_items[static_cast<std::size_t>(monitor)];
    if (item) {
        item->DestroyGridPage();
        delete item;
        item = nullptr;
    }
}

CMonitorLayout* CMonitorPanel::GetMonitorAt(int monitor) const
{
    if (monitor < 0 || monitor >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<std::size_t>(monitor)];
}

void CMonitorPanel::InvalidateMonitor(int monitor)
{
    if (CMonitorLayout* item = GetMonitorAt(monitor))
        item->update();
}

BOOL CMonitorPanel::UpdateMonitorGeometry(int monitor)
{
    CMonitorLayout* item = GetMonitorAt(monitor);
    return item ? item->UpdateGeometry() : FALSE;
}

void CMonitorPanel::Refresh()
{
    const int monitors = static_cast<int>(AppMonitors().m_monitorInfos.size());
    // Covers slots beyond the current monitor count as well, and fills empty ones when a main
    // frame exists for them.
    for (int i = 0; i < std::max(monitors, static_cast<int>(m_items.size())); ++i) {
        if (!GetMonitorAt(i))
            CreateMonitorItem(i);
        AppLayouts().ApplyGridToMonitor(i);
        UpdateMonitorGeometry(i);
    }
    PlaceItems();
    viewport()->update();
}

// Sizes the panel to its content, at most half the parent's height, and returns the height taken
// including borders, or 0 without a parent.
int CMonitorPanel::ComputeLayout()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return 0;
    const int icon = SmallIcon();
    int x = 10;
    int height = icon;
    for (CMonitorLayout* item : m_items) {
        if (!item)
            continue;
        height = std::max(height, item->GetFrameSize().height());
        // These widths must add up to the steps in ItemPlaces. Two miniatures 390 wide, the first
        // with a 16 pixel icon, give 10 + 390 + 36 + 390 + 10 = 836.
        x += item->GetFrameSize().width()
            + (AppLayouts().MonitorHasLoadedImage(item->GetMonitor()) ? icon + 20 : 10);
    }
    m_content = QSize(x, height + 20);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int panelHeight = std::min(m_content.height() + scrollBar, parent->height() / 2);
    const int border = IsWindows4OrLater() ? 2 : 1;
    setGeometry(0, 0, parent->width(), panelHeight + 2 * border);
    SetScrollSizes(m_content.width(), m_content.height());
    PlaceItems();
    return 2 * border + panelHeight;
}

// Places are in content coordinates, before scrolling; PlaceItems and paintEvent subtract the
// scroll position. In the example of 836, the icon stands at 10, the first miniature covers 36 to
// 425, the second 436 to 825.
std::vector<CMonitorPanel::CItemPlace> CMonitorPanel::ItemPlaces() const
{
    std::vector<CItemPlace> places;
    const int icon = SmallIcon();
    int x = 10;
    for (CMonitorLayout* item : m_items) {
        if (!item)
            continue;
        CItemPlace place { item, AppLayouts().MonitorHasLoadedImage(item->GetMonitor()) != FALSE,
            {}, {} };
        if (place.hasIcon) {
            place.icon = QPoint(x, (m_content.height() - icon) / 2);
            x += icon + 10;
        }
        const QSize size = item->GetFrameSize();
        place.rect
            = QRect(x, (m_content.height() - size.height()) / 2, size.width(), size.height());
        // QRect's right is the last pixel inside, so + 1 steps past it before the gap of 10.
        x = place.rect.right() + 1 + 10;
        places.push_back(place);
    }
    return places;
}

void CMonitorPanel::PlaceItems()
{
    const QPoint at = GetScrollPosition();
    for (const CItemPlace& place : ItemPlaces())
        place.item->setGeometry(place.rect.translated(-at));
}

void CMonitorPanel::FitToParent()
{
    if (m_pCardWindows)
        m_pCardWindows->RelayoutMonitorPanel();
}

// The first miniature under the point decides, even when it finds no panel there.
CQBPanel* CMonitorPanel::HitTest(POINT screen) const
{
    const QPoint global(screen.x, screen.y);
    for (CMonitorLayout* item : m_items)
        if (item && item->rect().contains(item->mapFromGlobal(global)))
            return item->HitTestPanel(screen);
    return nullptr;
}

void CMonitorPanel::paintEvent(QPaintEvent*)
{
    // The lock keeps a nested paint from running while this one is at work; the early return
    // leaves it to the outer call to release.
    if (IsPaintLocked())
        return;
    SetPaintLock(TRUE);
    QPainter painter(viewport());
    FillRect(painter, viewport()->rect(), AppSettings().m_colors[CAppSettings::kPanelBgrCol]);
    const QPoint at = GetScrollPosition();
    const int icon = SmallIcon();
    for (const CItemPlace& place : ItemPlaces()) {
        if (place.hasIcon)
            painter.drawPixmap(
                place.icon - at, style()->standardIcon(QStyle::SP_FileIcon).pixmap(icon, icon));
        if (AppMonitors().GetMonitorMark(place.item->GetMonitor())) {
            // The frame lies just outside the miniature, which is a child widget and would cover
            // anything drawn beneath it; the gaps of 10 leave room for it.
            const QRect frame = place.rect.adjusted(-2, -2, 1, 1).translated(-at);
            const DWORD c = AppSettings().m_colors[CAppSettings::kImageSelCol];
            painter.setPen(QPen(ToQColor(c), 2));
            painter.drawRect(frame);
        }
    }
    SetPaintLock(FALSE);
}
