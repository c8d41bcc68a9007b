// The mouse input an image panel takes from its tile views: presses that activate the panel,
// the drag of the panel itself, scrolling through the images by dragging, and the peers'
// pointers of a shared reading.
#include "viewer/ImagePanel.h"

#include "base/FrameMessages.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QWidget>

namespace
{

// The application's scroll cursor (resource 835) in its cursor table.
constexpr int kCursorScroll = 6;

QPoint ScreenPointOf(const CImagePanel& panel, POINT point)
{
    const QPoint p(point.x, point.y);
    QWidget* window = panel.GetWindow();
    return window ? window->mapToGlobal(p) : p;
}

bool IsPress(UINT message)
{
    return message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN
        || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDOWN || message == WM_MBUTTONDBLCLK;
}

} // namespace

BOOL CImagePanel::OnTileLeftButtonDown(POINT point)
{
    if (GrabSplitLineAt(this, ScreenPointOf(*this, point)))
        return TRUE;
    ActivateOnClick();
    ForwardButtonMessage(WM_LBUTTONDOWN, point);
    return FALSE;
}

void CImagePanel::OnTileButtonDown(UINT message, POINT point)
{
    ActivateOnClick();
    ForwardButtonMessage(message, point);
}

void CImagePanel::ForwardButtonMessage(UINT message, POINT point)
{
    // Releases have nothing of the panel's own to do.
    if (IsPress(message))
        PressPanelWindow(this, message == WM_LBUTTONDOWN, ScreenPointOf(*this, point));
}

void CImagePanel::ForwardMouseMove(POINT point)
{
    if (IsDragging())
        DragTo(point.x, point.y);
}

BOOL CImagePanel::ScrollByMouse(POINT screenPoint, BOOL oneAtATime)
{
    if (m_scrollDrag || QWidget::mouseGrabber())
        return FALSE;
    m_scrollDrag = TRUE;
    m_scrollOneAtATime = oneAtATime;
    m_scrollStartY = screenPoint.y;
    m_scrollStartIndex = m_current;
    m_scrollTarget = m_current;
    ViewerModes().SetCursorIndex(kCursorScroll);
    return TRUE;
}

void CImagePanel::ScrollDragTo(int y)
{
    if (!m_scrollDrag)
        return;
    m_scrollTarget = ClampIndex(
        m_scrollStartIndex + (y - m_scrollStartY) / ScrollPixelsPerImage(int(m_tiles.size())));
    if (m_scrollTarget == m_current)
        return;
    // The drag itself keeps the cine busy, so the index is shown directly.
    const int index
        = m_scrollOneAtATime ? m_current + (m_scrollTarget > m_current ? 1 : -1) : m_scrollTarget;
    if (m_pCineLinkGroup)
        m_pCineLinkGroup->SetPhase(this, index, FALSE, TRUE, m_scrollOneAtATime);
    else
        ShowFrame(index, FALSE, TRUE, m_scrollOneAtATime);
}

BOOL CImagePanel::OnScrollDragKey(UINT virtualKey)
{
    if (!m_scrollDrag)
        return FALSE;
    if (virtualKey == VK_ESCAPE)
        EndScrollDrag();
    return TRUE;
}

void CImagePanel::EndScrollDrag()
{
    if (!m_scrollDrag)
        return;
    m_scrollDrag = FALSE;
    ViewerModes().SetCursorIndex(0);
    if (ViewerObjects().ActivePanel() == this)
        ViewerObjects().SetActiveImage(GetCurrentImage(), 0);
    RedrawAll();
}

void CImagePanel::RefreshPeerPointers()
{
    if (!ViewerCollab().SessionRuns())
        return;
    for (CTileView* view : m_tileViews)
        for (const RECT& r : ViewerCollab().GetPeerPointerRects(view))
            view->update(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CImagePanel::RedrawPeerPointers()
{
    if (!ViewerCollab().SessionRuns())
        return;
    if (ViewerCollab().HoldsPointerRects(this)) {
        if (m_pWindow)
            m_pWindow->update();
        return;
    }
    RefreshPeerPointers();
}
