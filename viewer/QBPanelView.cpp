/*
 * Gives a panel its Qt widget and finds the container under a screen point. Calls from the panel
 * arrive through the host interface and become geometry, visibility and repaint calls, while mouse
 * events go the other way, to the page's split lines, activation and dragging. Full screen builds
 * on Reparent, which makes the widget a free window and puts it back, with the hidden frame and
 * old parent remembered in between. Panel and view point at each other, and whichever goes first
 * clears the other's pointer.
 */
#include "viewer/QBPanelView.h"

#include "platform/QtColor.h"
#include "platform/WindowRegistry.h"
#include "viewer/GridPage.h"
#include "viewer/GridPageView.h"
#include "viewer/PageCell.h"
#include "viewer/ViewerHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace
{

// A page is not a widget container itself but stands behind its view, so a page view is translated
// into its page. Null gives null.
CPanelContainer* ContainerOf(QWidget* widget)
{
    if (auto* container = dynamic_cast<CPanelContainer*>(widget))
        return container;
    if (auto* pageView = dynamic_cast<CGridPageView*>(widget))
        return pageView->GetPage();
    return nullptr;
}

} // namespace

CPanelContainer* FindPanelContainerAt(int x, int y, const QWidget* skip)
{
    QPoint global(x, y);
    QWidget* window = nullptr;
    // The program's own stacking order first: the X server does not tell it, and a dragged
    // window over the point hides from topLevelAt what lies under it (a card kept on top).
    for (QWidget* top : CWindowRegistry::Instance().GetZOrder())
        if (top != skip && top->isVisible() && top->frameGeometry().contains(global)) {
            // The list is searched from its front and the first hit wins.
            window = top;
            break;
        }
    if (!window) {
        // The topmost visible top-level window under the point, other than the skipped one.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == skip || !top->isVisible() || !top->frameGeometry().contains(global))
                continue;
            // A match from this loop is a fallback; topLevelAt replaces it when it names another
            // visible window.
            window = top;
        }
        if (QWidget* at = QApplication::topLevelAt(global); at && at != skip && at->isVisible())
            window = at;
    }
    if (!window)
        return nullptr;
    // The window itself is tested before its children, so a top-level container answers for its
    // whole area.
    if (CPanelContainer* container = ContainerOf(window))
        return container;
    // The deepest child under the point, then up through its parents to the first container.
    QWidget* child = window->childAt(window->mapFromGlobal(global));
    // The climb stops below the window, which was tested above. With no child under the point the
    // loop does not run.
    for (QWidget* w = child; w && w != window; w = w->parentWidget()) {
        if (w == skip)
            continue;
        if (CPanelContainer* container = ContainerOf(w))
            return container;
    }
    return nullptr;
}

CQBPanelView::CQBPanelView(CQBPanel* panel, QWidget* parent)
    : QWidget(parent)
    , m_pPanel(panel)
{
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking on, moves arrive without a pressed button too, and mouseMoveEvent can report
    // them.
    setMouseTracking(true);
    if (m_pPanel) {
        m_pPanel->SetWindowHost(this);
        RECT r = m_pPanel->GetRect();
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        setVisible(m_pPanel->IsShown());
    }
}

CQBPanelView::~CQBPanelView()
{
    // The panel may have been given another host meanwhile, which must stay attached.
    if (m_pPanel && m_pPanel->GetWindowHost() == this)
        m_pPanel->SetWindowHost(nullptr);
    // A frame hidden for full screen must not stay hidden once this window is gone. The guarded
    // pointer is null if the frame was deleted first.
    if (m_hiddenFrame)
        m_hiddenFrame->show();
}

CQBPanelView* CQBPanelView::Of(const CQBPanel* panel)
{
    return panel ? dynamic_cast<CQBPanelView*>(panel->GetWindowHost()) : nullptr;
}

void CQBPanelView::OnPanelMoved(const RECT& rect)
{
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void CQBPanelView::OnPanelShown(BOOL shown)
{
    setVisible(shown);
}

void CQBPanelView::OnPanelRepaint()
{
    update();
}

void CQBPanelView::OnPanelDestroyed()
{
    // The panel is being destroyed, so the pointer is dropped at once. The widget itself goes
    // later through the event loop, because this call may come from inside one of its own event
    // handlers.
    m_pPanel = nullptr;
    hide();
    deleteLater();
}

POINT CQBPanelView::ClientToScreen(POINT point) const
{
    QPoint p = mapToGlobal(QPoint(point.x, point.y));
    return POINT { p.x(), p.y() };
}

RECT CQBPanelView::GetScreenRect() const
{
    QPoint topLeft = mapToGlobal(QPoint(0, 0));
    return RECT { topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height() };
}

CPanelContainer* CQBPanelView::FindContainerAt(int x, int y) const
{
    return FindPanelContainerAt(x, y, this);
}

void CQBPanelView::Reparent(QWidget* parent)
{
    if (parent == parentWidget())
        return;
    // The screen place is read before setParent, since afterwards mapToGlobal would answer for the
    // new parent.
    RECT screen = GetScreenRect();
    bool wasShown = !isHidden();
    if (parent) {
        hide();
        setParent(parent, Qt::Widget);
        // The screen corner is converted so that the widget stays in place: a left edge at 500 in
        // a parent whose origin is at 300 becomes 200.
        QPoint topLeft = parent->mapFromGlobal(QPoint(screen.left, screen.top));
        RECT r { topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height() };
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (m_pPanel)
            m_pPanel->NoteWindowRect(r);
        show();
    } else {
        // Qt keeps the old window's focus record pointing into a child that becomes a window of
        // its own; once that child is deleted the record dangles, and the next look at the old
        // window's focus (a show, a focus change, its destruction) reads freed memory.
        QWidget* lastFocus = window()->focusWidget();
        // The old window is asked before setParent, because afterwards window() would be this
        // widget.
        if (lastFocus && (lastFocus == this || isAncestorOf(lastFocus)))
            lastFocus->clearFocus();
        // A free panel is a tool window that stays where it was on the screen.
        setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        setGeometry(
            screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top);
        // The rectangle is only noted, as the widget has been placed already; from here on it is
        // in screen coordinates.
        if (m_pPanel)
            m_pPanel->NoteWindowRect(screen);
        if (wasShown)
            show();
        update();
    }
}

void CQBPanelView::OnPanelReparent(CGridPage* page)
{
    auto* view = page ? dynamic_cast<QWidget*>(page->GetWindowHost()) : nullptr;
    // A page whose host is no widget leaves the panel where it is; only a null page makes it a
    // free window.
    if (page && !view)
        return;
    Reparent(view);
}

QWidget* CQBPanelView::FocusInside() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus)) ? focus : nullptr;
}

BOOL CQBPanelView::OnPanelFullScreen(int /*frameNumber*/, const RECT& monitor)
{
    // Focus, frame and parent are read before Reparent, which clears the focus and makes this
    // widget its own window. A panel that is free already has no frame to hide.
    QWidget* focus = FocusInside();
    m_hiddenFrame = window() != this ? window() : nullptr;
    m_savedParent = parentWidget();
    Reparent(nullptr);
    setGeometry(
        monitor.left, monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top);
    if (m_pPanel)
        m_pPanel->NoteWindowRect(monitor);
    // Reparent shows the widget again only if it was shown before, so full screen asks for it
    // explicitly.
    show();
    if (m_hiddenFrame) {
        m_hiddenFrame->hide();
        // The frame's accelerators go on working over it.
        if (windowHandle())
            windowHandle()->installEventFilter(m_hiddenFrame);
    }
    raise();
    if (focus)
        focus->setFocus();
    return TRUE;
}

void CQBPanelView::OnPanelEndFullScreen(BOOL restore)
{
    // The filter is removed while the frame is still known; both branches below forget it.
    if (m_hiddenFrame && windowHandle())
        windowHandle()->removeEventFilter(m_hiddenFrame);
    if (!restore) {
        // The panel left its cell; the frame stays hidden for the panel that took its place.
        m_hiddenFrame = nullptr;
        m_savedParent = nullptr;
        return;
    }
    QWidget* focus = FocusInside();
    if (m_hiddenFrame)
        m_hiddenFrame->show();
    // Forgetting the frame after showing it keeps the destructor from showing it again.
    m_hiddenFrame = nullptr;
    QWidget* parent = m_savedParent;
    m_savedParent = nullptr;
    // If the old parent was deleted meanwhile, the guarded pointer is null and the panel stays a
    // free window.
    if (parent)
        Reparent(parent);
    if (focus)
        focus->setFocus();
}

void CQBPanelView::OnPanelDragStart()
{
    raise();
}

void CQBPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Between OnPanelDestroyed and the deletion there is no panel, and colour 0 is used. The
    // pointer icons are drawn after the fill so that they lie on top.
    painter.fillRect(rect(), ToQColor(m_pPanel ? m_pPanel->GetColor() : 0));
    ViewerCollab().DrawPointerIcons(painter, this);
}

BOOL GrabSplitLineAt(CQBPanel* panel, QPoint screenPoint)
{
    // A full screen panel is not laid out in its page, so no split line is looked for.
    CGridPage* page = panel && !panel->IsFullScreen() ? panel->GetPage() : nullptr;
    auto* pageWindow = page ? dynamic_cast<QWidget*>(page->GetWindowHost()) : nullptr;
    if (!pageWindow)
        return FALSE;
    // Split lines run along the panel's edges.
    const QPoint p = pageWindow->mapFromGlobal(screenPoint);
    return page->BeginLineDrag(p.x(), p.y());
}

BOOL PressPanelWindow(CQBPanel* panel, BOOL left, QPoint screenPoint)
{
    if (!panel)
        return FALSE;
    if (left && GrabSplitLineAt(panel, screenPoint))
        return TRUE;
    panel->ActivateInPage();
    if (CQBPanelView* window = CQBPanelView::Of(panel)) {
        QWidget* focus = QApplication::focusWidget();
        // A child that has the focus keeps it; taking it for the panel would interrupt work in
        // that child.
        if (focus != window && !window->isAncestorOf(focus))
            window->setFocus();
    }
    return FALSE;
}

void CQBPanelView::mousePressEvent(QMouseEvent* event)
{
    if (!m_pPanel)
        return;
    // When a split line takes the press, the base handler is skipped, as it would ignore the event
    // and pass it on to the parent.
    if (PressPanelWindow(
            m_pPanel, event->button() == Qt::LeftButton, event->globalPosition().toPoint()))
        return;
    QWidget::mousePressEvent(event);
}

void CQBPanelView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Passing FALSE for the left button leaves out the split lines, so a double click just
    // activates and focuses the panel.
    if (m_pPanel)
        PressPanelWindow(m_pPanel, FALSE, event->globalPosition().toPoint());
    QWidget::mouseDoubleClickEvent(event);
}

void CQBPanelView::mouseMoveEvent(QMouseEvent* event)
{
    // The point is taken once, before DragTo moves the window, and both calls below use it.
    const QPoint p = event->position().toPoint();
    if (m_pPanel && m_pPanel->IsDragging())
        m_pPanel->DragTo(p.x(), p.y());
    if (m_pPanel)
        ViewerCollab().OnPanelMouseMove(m_pPanel, p.x(), p.y());
    QWidget::mouseMoveEvent(event);
}
