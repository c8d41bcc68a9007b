/*
 * Turns the Qt events of an image panel's window into calls on its CImagePanel and paints the
 * background behind the tile views. Size changes come both from the panel layout and from Qt, and
 * both end in LayoutTileViews, with a width and height above zero. Wheel and key events are
 * accepted only when a handler reports them used; otherwise they go on to QWidget. ForgetPanel can
 * clear the panel pointer while the window lives on, so it is tested before each use.
 */
#include "viewer/ImagePanelWnd.h"

#include "data/DibSurface.h"
#include "platform/QtColor.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

int VirtualKeyFromQtKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

CImagePanelWnd::CImagePanelWnd(CImagePanel* panel, QWidget* parent)
    : CQBPanelView(panel, parent)
    , m_pPanel(panel)
{
    setFocusPolicy(Qt::ClickFocus);
    hide(); // shown once created and laid out
}

CImagePanelWnd::~CImagePanelWnd() = default;

void CImagePanelWnd::OnPanelMoved(const RECT& rect)
{
    CQBPanelView::OnPanelMoved(rect);
    // Only the size counts: a rect from (10, 20) to (410, 320) lays the views out in 400 by 300.
    // An empty rect skips the layout.
    if (m_pPanel && rect.right > rect.left && rect.bottom > rect.top)
        m_pPanel->LayoutTileViews(rect.right - rect.left, rect.bottom - rect.top);
}

void CImagePanelWnd::OnPanelRepaint()
{
    CQBPanelView::OnPanelRepaint();
    if (m_pPanel)
        m_pPanel->InvalidateTileViews();
}

void CImagePanelWnd::paintEvent(QPaintEvent*)
{
    // Only the gaps between the tile views show the panel itself.
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(CDibSurface::GetPanelBackground()));
}

void CImagePanelWnd::resizeEvent(QResizeEvent* event)
{
    CQBPanelView::resizeEvent(event);
    if (m_pPanel && width() > 0 && height() > 0)
        m_pPanel->LayoutTileViews(width(), height());
}

void CImagePanelWnd::wheelEvent(QWheelEvent* event)
{
    // The application decides first: in a tool mode the wheel steps the tool.
    const int delta = event->angleDelta().y();
    // When the mode handler takes the step, OnWheel is not called, so one step never drives both.
    if (ViewerModes().HandleMouseWheel(delta) || (m_pPanel && m_pPanel->OnWheel(delta))) {
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void CImagePanelWnd::keyPressEvent(QKeyEvent* event)
{
    const int key = VirtualKeyFromQtKey(event->key());
    // Delete (46) is left to keyReleaseEvent, and 0 means the key has no code here.
    if (m_pPanel && key && key != 46 && m_pPanel->OnNavigationKey(key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CImagePanelWnd::keyReleaseEvent(QKeyEvent* event)
{
    const int key = VirtualKeyFromQtKey(event->key());
    if (m_pPanel && key == 46 && m_pPanel->HandleDeleteKey(key)) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void CImagePanelWnd::mousePressEvent(QMouseEvent* event)
{
    if (m_pPanel)
        m_pPanel->ActivateOnClick();
    CQBPanelView::mousePressEvent(event);
}

void CImagePanelWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_pPanel) {
        // Null over a gap between the views or over another kind of child; the double click then
        // goes to the base class.
        CTileView* view = dynamic_cast<CTileView*>(childAt(event->position().toPoint()));
        if (view && m_pPanel->ToggleSingleTile(view)) {
            event->accept();
            return;
        }
    }
    CQBPanelView::mouseDoubleClickEvent(event);
}
