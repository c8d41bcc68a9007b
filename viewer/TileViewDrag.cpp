// The operations the tile view's mouse handlers rely on: what is hot under the mouse, the
// annotation hit test and creation, the zoom rectangle, the drag of the clip frame's edges,
// dragging the panel to another cell by its handle, Magic X and report attachment by click.
#include "viewer/TileView.h"

#include "annotations/Annotation.h"
#include "annotations/AnnotationList.h"
#include "annotations/FreehandAnnotation.h"
#include "base/Vector3.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/PanelContainer.h"
#include "viewer/PanelRoi.h"
#include "viewer/ViewerHost.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// Ctrl bit of the mouse flags. DragHotObject uses it to choose the copy cursor and DropHotObject
// to copy instead of move, so both must test the same bit.
constexpr UINT kMkControl = 0x0008;
// Also the highest tool code CreateAnnotationAt accepts; a tool numbered above it would be refused
// there.
constexpr int kCalibrationTool = 12;
constexpr int kFigureNumberTool = 10;

constexpr int kCursorNoDrop = 43;
constexpr int kCursorDropMove = 44;
constexpr int kCursorDropCopy = 45;
// The application's sizing cursors (the annotation handles use them too).
constexpr int kCursorSizeHorizontal = 34;
constexpr int kCursorSizeVertical = 35;
constexpr int kCursorSizeFalling = 36; // top-left to bottom-right
constexpr int kCursorSizeRising = 37; // bottom-left to top-right

// Reach in view pixels on either side of a frame edge: with the left edge at 100, x from 95 to 105
// grabs it.
constexpr int kFrameGrip = 5;
// Smallest width and height in view pixels that DragFrame leaves; the moving edge stops there and
// the opposite edge stays put.
constexpr int kFrameMinimum = 20;

// Squared pixels a press must move before it drags the panel.
constexpr int kDragThreshold = 10;

// Above this factor the rectangle counts as too small to mean a zoom and is dropped; between the
// high limit and this one it is held at the high limit.
constexpr double kMaxZoomRectFactor = 16;
constexpr double kHighZoomRectFactor = 8;
constexpr double kLowZoomRectFactor = 0.125;

constexpr int kZoomRectForMagnifier = 1;

// Right and bottom are exclusive, and an empty or inverted rectangle contains nothing, so an icon
// whose rectangle is all zero can never become hot.
bool Contains(const RECT& r, int x, int y)
{
    return r.right > r.left && r.bottom > r.top && x >= r.left && x < r.right && y >= r.top
        && y < r.bottom;
}

long long NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// ---- Hot object and its drag ----

void CTileView::UpdateHotObject(int x, int y)
{
    // While a frame edge is being dragged the hot object stays as it was, even when the mouse
    // passes over an icon.
    if (ViewerModes().CalibratingMonitor() || m_frameDragEdges)
        return;
    // A press on a hot object has already claimed it for a drag; choosing another here would
    // change what is being dragged.
    if (ViewerModes().HotDragPanel() && ViewerModes().HotKind() != 0)
        return;
    if (!m_pPanel)
        return;
    const int kind = GetPanelKind();
    int hot = 0;
    if (m_dragState != 0 || m_pPanel->IsScrollDragging() || kind == kPanelInsertedImages) {
        hot = 0;
    } else if (kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint) {
        // The first rectangle that contains the mouse decides. On the first icon of a full-screen
        // panel the result is 0, and the icons after it are not tried.
        if (Contains(m_iconRects[0], x, y))
            hot = m_pPanel->IsFullScreen() || !m_pTile ? 0 : 1;
        else if (Contains(m_iconRects[1], x, y))
            hot = 2;
        else if (Contains(m_iconRects[2], x, y))
            hot = 3;
        else if (Contains(m_iconRects[3], x, y) && !m_pPanel->IsCineRunning())
            hot = 4;
        // The handle code from the hit test doubles as the cursor code. A miss gives 0, which also
        // clears the cursor left by an earlier move.
        if (hot == 0 && ViewerModes().ToolMode() != 0 && ShowsFullImage())
            SetPendingCursor(HitTestAnnotations(x, y, nullptr, FALSE));
    } else if (kind == kPanelThumbnail || kind == kPanelMiniature || kind == kPanelInfo) {
        CImagePanel* partner = m_pPanel->GetMirrorImageView();
        // These panels have no icons to aim at: the whole view is hot, but only in cursor mode 0
        // and while the mirrored image view is not full screen.
        if (ViewerModes().CursorMode() == 0 && !(partner && partner->IsFullScreen()))
            hot = 1;
    }
    // The panel is passed only with a nonzero kind, so a move onto nothing clears panel and kind
    // together.
    ViewerModes().SetHotObject(hot ? m_pPanel : nullptr, hot);
}

// While cursor holds are counted, the code asked for is replaced by 0, so callers need not check
// the counter themselves.
void CTileView::SetPendingCursor(int code)
{
    ViewerModes().SetPendingCursor(ViewerModes().CursorHolds() > 0 ? 0 : code);
}

// Records where and when the press on a hot object happened, but moves nothing. DragHotObject
// compares later moves with this point, so both use the coordinates of the panel's window, or the
// view's when there is none.
void CTileView::BeginHotDrag(POINT point)
{
    QWidget* panelWindow = m_pPanel ? m_pPanel->GetWindow() : nullptr;
    const QPoint p
        = panelWindow ? mapTo(panelWindow, QPoint(point.x, point.y)) : QPoint(point.x, point.y);
    // The home cell of an earlier drag is forgotten here; the new one is stored only when the
    // press really turns into a drag.
    if (ViewerModes().BeginHotDrag(p.x(), p.y(), NowMs()))
        m_pHotDragHome = nullptr;
}

// Runs on each move after BeginHotDrag. The first moves only decide whether the press is a drag
// yet; after that the panel follows the mouse and the cursor tells whether it could be dropped
// there.
void CTileView::DragHotObject(POINT point, UINT flags)
{
    if (!m_pPanel || ViewerModes().HotDragPanel() != m_pPanel)
        return;
    QWidget* panelWindow = m_pPanel->GetWindow();
    const QPoint p
        = panelWindow ? mapTo(panelWindow, QPoint(point.x, point.y)) : QPoint(point.x, point.y);
    if (!ViewerModes().HotDragObject()) {
        const long long dx = p.x() - ViewerModes().HotDragPoint().x;
        const long long dy = p.y() - ViewerModes().HotDragPoint().y;
        // A press held longer than the double-click interval starts the drag at the next move,
        // however small. Before that the squared distance must exceed the threshold: a move of 3
        // by 1 gives 10 and waits, 3 by 2 gives 13 and starts.
        const bool late = NowMs() - ViewerModes().HotDragTime() > QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (!late && dx * dx + dy * dy <= kDragThreshold)
            return;
        if (!ViewerModes().TakeHotObject())
            return;
        // The cell is noted before the drag begins, because DropHotObject needs to know where the
        // panel came from.
        m_pHotDragHome = m_pPanel->GetCell();
        // The drag begins at the press point, not at the present one, so the pixels spent on
        // passing the threshold still count as movement.
        m_pPanel->BeginDrag(ViewerModes().HotDragPoint().x, ViewerModes().HotDragPoint().y);
    }
    if (!m_pPanel->IsDragging())
        return;
    // The panel's window follows the mouse: the drop test takes the mouse where it was before
    // the window moved.
    const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
    m_pPanel->ForwardMouseMove(POINT { p.x(), p.y() });
    const QPoint now = panelWindow ? panelWindow->mapFromGlobal(screen) : p;
    const BOOL droppable = m_pPanel->CanDropAt(now.x(), now.y());
    ViewerModes().SetCursorIndex(
        droppable ? ((flags & kMkControl) ? kCursorDropCopy : kCursorDropMove) : kCursorNoDrop);
}

// Ends the drag in one of four ways: a press that never became a drag only clears the hot state;
// with no container under the mouse the panel goes back; Ctrl over another panel copies the
// series; anything else moves the panel.
void CTileView::DropHotObject(POINT point, UINT flags)
{
    if (!m_pPanel)
        return;
    if (!ViewerModes().HotDragObject() || !m_pPanel->IsDragging()) {
        ViewerModes().EndHotCursor();
        ViewerModes().HotDragPanel() = nullptr;
        return;
    }
    ViewerModes().EndHotCursorAndOwner();
    CImagePanel* dragged = m_pPanel;
    QWidget* panelWindow = dragged->GetWindow();
    const QPoint p
        = panelWindow ? mapTo(panelWindow, QPoint(point.x, point.y)) : QPoint(point.x, point.y);
    const QPoint screen = mapToGlobal(QPoint(point.x, point.y));
    // The member is cleared before any of the returns below, so no later drag can find a cell left
    // over from this one.
    CPageCell* home = m_pHotDragHome;
    m_pHotDragHome = nullptr;
    auto* target
        = dynamic_cast<CImagePanel*>(ViewerFrames().FindWindowAtPoint(POINT { screen.x(), screen.y() }));
    // The dragged panel may itself be the window found under the mouse; it cannot be its own
    // target.
    if (target == dragged)
        target = nullptr;
    CPanelContainer* container = dragged->ContainerFromPoint(screen.x(), screen.y());
    if (!container) {
        // Nowhere to go: back where it came from.
        dragged->m_dragResult = 0;
        dragged->EndDrag(POINT { p.x(), p.y() }, nullptr, nullptr, nullptr);
        dragged->Refresh();
        return;
    }
    // Reached only when a container was found, so a drag that ends nowhere leaves the saved layout
    // alone.
    ViewerFrames().ResetSavedLayout();
    // Ctrl over a cell without another panel has nothing to copy into, so it falls through and
    // moves the panel like a plain drop.
    if ((flags & kMkControl) && target) {
        // A copy: the target shows the dragged series, the dragged panel goes home.
        std::vector<CDcvImage*> images;
        // Tiles without an image are skipped, so the target gets the images in tile order without
        // gaps.
        for (CImageTile* tile : dragged->GetTiles())
            if (tile && tile->GetImage())
                images.push_back(tile->GetImage());
        CQBPanel* displaced = nullptr;
        // The dragged panel must be settled before the target is filled: back into its cell if it
        // had one, otherwise by ending the drag where it is.
        if (home)
            home->ReplacePanel(dragged);
        else
            dragged->EndDrag(p.x(), p.y(), &displaced, nullptr, TRUE);
        dragged->Refresh();
        target->SetImages(images);
        target->SetCinePhase(dragged->GetCurrentIndex(), FALSE, TRUE, FALSE);
        ViewerFrames().CloneIntoCell(target);
        return;
    }
    // Displaced is a panel that has to find another cell, replaced is one that is to be deleted.
    // Both start null, so a drop that reports neither skips the steps below.
    CQBPanel* displaced = nullptr;
    CImagePanel* replaced = nullptr;
    CImagePanel* arrived = nullptr;
    dragged->m_dragResult = 1;
    if (!dragged->EndDrag(POINT { p.x(), p.y() }, container, &displaced, &replaced, &arrived)) {
        dragged->Refresh();
        return;
    }
    // The panel that was in the cell takes the place the dragged one left.
    if (displaced && home && !home->GetContent())
        home->ReplacePanel(displaced);
    if (replaced) {
        // This view belongs to the replaced panel: it goes once this input is over, unless
        // something else took it first (its window goes with it).
        replaced->Show(FALSE);
        // Deleting at once would destroy this view while its own method is still running. The
        // window is the timer's context object: if it is destroyed first, Qt drops the call and
        // the panel is not deleted twice.
        if (QWidget* window = replaced->GetWindow())
            QTimer::singleShot(0, window, [replaced] { delete replaced; });
    }
    // Asked of the container, not of the dragged panel: what happens next depends on the kind of
    // place that took the drop.
    const int kind = container->GetPanelKind();
    if ((kind == kPanelReport || kind == kPanelPrint) && !dragged->GetCell()) {
        // The card keeps copies of what was dropped on it. A view dragged out of its cell goes
        // back there; a dragged panel that no cell holds (a thumbnail's, whose place in the
        // strip a clone took) is a window of the drag alone: it leaves the screen, and goes
        // once this input is over.
        if (home && !home->GetContent()) {
            // Only an empty home cell takes the panel back; with no cell, or an occupied one, the
            // panel is given up below.
            home->ReplacePanel(dragged);
            dragged->Refresh();
            return;
        }
        dragged->SetOwner(nullptr);
        dragged->Show(FALSE);
        if (QWidget* window = dragged->GetWindow()) {
            window->hide();
            QTimer::singleShot(0, window, [dragged] { delete dragged; });
        }
        return;
    }
    arrived->Refresh();
    // The print card made the panel of its page that the drop named active; the dragged panel,
    // back in its cell, stays as it was.
    if (kind == kPanelPrint)
        return;
    ViewerFrames().CloneIntoCell(arrived);
}

// ---- Zoom rectangle ----

BOOL CTileView::BeginZoomRect(int x, int y, BOOL centred, int purpose)
{
    // Refuses while another widget has grabbed the mouse, since its moves and release would not
    // come here. Nothing has been changed at that point, so the caller can go on as if it had not
    // asked.
    QWidget* grabber = QWidget::mouseGrabber();
    if (grabber && grabber != this)
        return FALSE;
    m_zoomRectActive = TRUE;
    m_zoomRectCentred = centred;
    m_zoomRectPurpose = purpose;
    m_zoomRectStartX = x;
    m_zoomRectStartY = y;
    m_zoomRect = RECT { x, y, x, y };
    // Zero means no usable rectangle yet. If the button is released before a move computes a
    // factor, EndZoomRect treats it as a click and shows the menu.
    m_zoomRectFactor = 0;
    m_zoomRectPattern = 0;
    m_zoomRectShown = FALSE;
    ViewerModes().NoDrag() = FALSE;
    // The rectangle takes the release itself: the frame does not show its menu for it.
    ViewerModes().RightButtonPending() = FALSE;
    // The focus is needed during the drag: Escape reaches OnKeyDown through it, and losing it lets
    // focusOutEvent end the rectangle.
    setFocus();
    return TRUE;
}

// Extends the dragged box to the proportions of the view and returns the zoom at which it would
// fill the view. In a view of 800 by 400 at stored zoom 1, a drag of 200 by 50 becomes 200 by 100
// with factor 4.
double CTileView::ComputeZoomRect(POINT point)
{
    // Without a tile the scale is 0, so the factor comes out as 0 and the release does not zoom.
    const double s = m_pTile ? m_pTile->m_storedZoomX : 0;
    // At least 1, because both sizes are divisors below; the 64-bit type keeps the cross products
    // from overflowing.
    const long long w = std::max(width(), 1);
    const long long h = std::max(height(), 1);
    long long dx = std::llabs(static_cast<long long>(point.x) - m_zoomRectStartX);
    long long dy = std::llabs(static_cast<long long>(point.y) - m_zoomRectStartY);
    if (m_zoomRectCentred) {
        // The start is the middle, so the box reaches as far on the other side, plus the centre
        // pixel itself: 50 pixels of travel give 101.
        dx = 2 * dx + 1;
        dy = 2 * dy + 1;
    }
    long long rw = 0, rh = 0;
    double factor = 0;
    // Compares dy/h with dx/w without dividing. The side that covers more of the view sets the
    // size, and the other is stretched to match.
    if (dy * w < dx * h) {
        rw = dx;
        rh = dx * h / w;
        factor = dx ? s * double(w) / double(dx) : 0;
    } else {
        rh = dy;
        rw = dy * w / h;
        factor = dy ? s * double(h) / double(dy) : 0;
    }
    // With a view 800 wide at zoom 1, this drops boxes narrower than 50 pixels. The zero factor
    // makes a slight tremble during a click end in the menu.
    if (factor > kMaxZoomRectFactor) {
        factor = 0;
        rw = rh = 0;
    } else if (factor > kHighZoomRectFactor || (factor > 0 && factor < kLowZoomRectFactor)) {
        // The box is recomputed from the limited factor, so what is drawn is what will fill the
        // view: 80 pixels in a view 800 wide ask for 10, are held at 8 and drawn 100 wide.
        factor = factor > kHighZoomRectFactor ? kHighZoomRectFactor : kLowZoomRectFactor;
        rw = std::llround(s * double(w) / factor);
        rh = std::llround(s * double(h) / factor);
    }
    RECT r {};
    if (m_zoomRectCentred) {
        r.left = LONG(m_zoomRectStartX - rw / 2);
        r.top = LONG(m_zoomRectStartY - rh / 2);
        r.right = LONG(r.left + rw);
        r.bottom = LONG(r.top + rh);
    } else {
        // The start point stays a corner and the box grows toward the mouse, so dragging left or
        // up still yields left below right and top below bottom.
        r.left = point.x >= m_zoomRectStartX ? m_zoomRectStartX : LONG(m_zoomRectStartX - rw);
        r.right = LONG(r.left + rw);
        r.top = point.y >= m_zoomRectStartY ? m_zoomRectStartY : LONG(m_zoomRectStartY - rh);
        r.bottom = LONG(r.top + rh);
    }
    if (factor != 0)
        ViewerModes().RightButtonPending() = FALSE;
    // The view is repainted only when the box differs, as many moves leave it the same after
    // fitting and limiting.
    const bool changed = r.left != m_zoomRect.left || r.top != m_zoomRect.top
        || r.right != m_zoomRect.right || r.bottom != m_zoomRect.bottom;
    m_zoomRect = r;
    m_zoomRectFactor = factor;
    if (changed)
        update();
    return factor;
}

// Qt lets a painter work on a widget only during its paint event, so this must be called from
// there. Each call takes the next of four dash patterns, which makes the outline seem to run.
void CTileView::DrawZoomRect()
{
    if (!m_zoomRectActive || m_zoomRect.right <= m_zoomRect.left
        || m_zoomRect.bottom <= m_zoomRect.top)
        return;
    static constexpr Qt::PenStyle kPatterns[4]
        = { Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine };
    QPainter dc(this);
    // White combined by exclusive or inverts what lies beneath, so the outline shows on dark and
    // bright image areas alike.
    dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc.setPen(QPen(Qt::white, 1, kPatterns[m_zoomRectPattern]));
    m_zoomRectPattern = (m_zoomRectPattern + 1) % 4;
    // A one-pixel outline covers one pixel more than the width given to it, hence the minus one:
    // edges 10 and 20 draw columns 10 to 19.
    dc.drawRect(QRect(m_zoomRect.left, m_zoomRect.top, m_zoomRect.right - m_zoomRect.left - 1,
        m_zoomRect.bottom - m_zoomRect.top - 1));
    m_zoomRectDrawn = m_zoomRect;
    m_zoomRectShown = TRUE;
}

// Forgets only the record of what DrawZoomRect last drew; the rectangle being dragged is not
// touched.
void CTileView::ResetZoomRect()
{
    m_zoomRectShown = FALSE;
    m_zoomRectDrawn = RECT {};
}

void CTileView::EndZoomRect(BOOL cancelled)
{
    if (!m_zoomRectActive)
        return;
    m_zoomRectActive = FALSE;
    ViewerModes().NoDrag() = TRUE;
    if (cancelled)
        m_zoomRect
            = RECT { m_zoomRectStartX, m_zoomRectStartY, m_zoomRectStartX, m_zoomRectStartY };
    update();
    if (!m_pPanel)
        return;
    const double f = m_zoomRectFactor;
    // No factor was reached, so the press was a click: the context menu opens at the press point.
    if (f <= 0) {
        ViewerFrames().ShowContextMenu(this, m_zoomRectStartX, m_zoomRectStartY);
        return;
    }
    CImageTile* current = m_pPanel->GetCurrentTile();
    // An explicit factor is about to be set, so modes 0 and 2 become 1 and 3; other modes are
    // kept, and 1 stands in when there is no current tile.
    int mode = current ? current->m_zoomMode : 1;
    if (mode == 0)
        mode = 1;
    else if (mode == 2)
        mode = 3;
    const int cx = (m_zoomRect.left + m_zoomRect.right) / 2;
    const int cy = (m_zoomRect.top + m_zoomRect.bottom) / 2;
    // The offsets carry the middle of the box to the middle of the view: in a view 800 wide, a box
    // centred at 300 moves the image by 100.
    m_pPanel->MoveImgZoomFactor(mode, f, f, width() / 2 - cx, height() / 2 - cy, TRUE, TRUE, TRUE);
    if (m_zoomRectPurpose == kZoomRectForMagnifier)
        BackToNormal(0);
}

// ---- Clip frame ----

int CTileView::HitTestFrame(int x, int y) const
{
    // Returns a bit set: 1 top, 2 bottom, 4 left, 8 right. A corner gives two bits, such as 5 for
    // top left, and the drag and the cursor choice read the same bits.
    if (!m_pTile || !m_pTile->m_clipActive)
        return 0;
    const RECT c = m_pTile->GetDisplayedClipRect();
    if (x < c.left - kFrameGrip || x >= c.right + kFrameGrip || y < c.top - kFrameGrip
        || y >= c.bottom + kFrameGrip)
        return 0;
    const bool left = std::abs(x - c.left) <= kFrameGrip;
    // The right and bottom of the rectangle are exclusive, so the visible edge is one pixel before
    // them.
    const bool right = std::abs(x - (c.right - 1)) <= kFrameGrip;
    const bool top = std::abs(y - c.top) <= kFrameGrip;
    const bool bottom = std::abs(y - (c.bottom - 1)) <= kFrameGrip;
    int edges = 0;
    // In a very small frame both opposite edges can be in reach; then neither is taken and that
    // axis cannot be dragged. With edges at 100 and 108, x of 104 grabs neither left nor right.
    if (top && !bottom)
        edges |= 1;
    if (bottom && !top)
        edges |= 2;
    if (left && !right)
        edges |= 4;
    if (right && !left)
        edges |= 8;
    return edges;
}

BOOL CTileView::BeginFrameDrag(int x, int y)
{
    // The stored bits also mark the drag as running: OnMouseMove, UpdateHotObject and the cursor
    // choice test them until EndFrameDrag clears them.
    m_frameDragEdges = HitTestFrame(x, y);
    if (!m_frameDragEdges)
        return FALSE;
    m_frameRect = m_pTile->GetDisplayedClipRect();
    // Distance from the mouse to the grabbed edge. DragFrame subtracts it so the edge does not
    // jump: a press at 103 on an edge at 100 stores 3.
    m_frameGrabX = (m_frameDragEdges & 4) ? x - m_frameRect.left
        : (m_frameDragEdges & 8)          ? x - m_frameRect.right
                                          : 0;
    m_frameGrabY = (m_frameDragEdges & 1) ? y - m_frameRect.top
        : (m_frameDragEdges & 2)          ? y - m_frameRect.bottom
                                          : 0;
    m_dragLastX = x;
    m_dragLastY = y;
    return TRUE;
}

// Moves the grabbed edges and crops at once, on every move. It starts from the remembered view
// rectangle instead of asking the tile again, so rounding to image pixels does not build up.
BOOL CTileView::DragFrame(int x, int y)
{
    if (!m_frameDragEdges || !m_pTile || !m_pPanel)
        return FALSE;
    RECT r = m_frameRect;
    // The opposite edge limits the moving one: with right at 200, left can go no further than 180,
    // even if the mouse passes beyond.
    if (m_frameDragEdges & 4)
        r.left = std::min<LONG>(x - m_frameGrabX, r.right - kFrameMinimum);
    if (m_frameDragEdges & 8)
        r.right = std::max<LONG>(x - m_frameGrabX, r.left + kFrameMinimum);
    if (m_frameDragEdges & 1)
        r.top = std::min<LONG>(y - m_frameGrabY, r.bottom - kFrameMinimum);
    if (m_frameDragEdges & 2)
        r.bottom = std::max<LONG>(y - m_frameGrabY, r.top + kFrameMinimum);
    m_frameRect = r;
    m_dragLastX = x;
    m_dragLastY = y;
    // The panel crops the tile to the frame, in image pixels.
    const POINT a = m_pTile->ViewToImage(POINT { r.left, r.top }, FALSE);
    const POINT b = m_pTile->ViewToImage(POINT { r.right, r.bottom }, FALSE);
    // Each axis is sorted, so the crop gets the lower value first even when the mapping to image
    // pixels reverses the axis.
    m_pPanel->SetRoi(m_pPanel->IndexOfTile(m_pTile), std::min(a.x, b.x), std::min(a.y, b.y),
        std::max(a.x, b.x), std::max(a.y, b.y), TRUE);
    return TRUE;
}

// The crop was already applied by the last DragFrame, so only the mark is cleared. The result
// tells the caller whether the release belonged to a frame drag.
BOOL CTileView::EndFrameDrag()
{
    if (!m_frameDragEdges)
        return FALSE;
    m_frameDragEdges = 0;
    return TRUE;
}

int CTileView::GetFrameCursor(int x, int y) const
{
    // During a drag the grabbed edges decide, so the cursor keeps its shape when the mouse runs
    // ahead of an edge stopped at the minimum size.
    const int edges = m_frameDragEdges ? m_frameDragEdges : HitTestFrame(x, y);
    const bool vertical = edges & 3;
    const bool horizontal = edges & 12;
    // Top left (5) and bottom right (10) lie on the falling diagonal, top right (9) and bottom
    // left (6) on the rising one.
    if (vertical && horizontal)
        return ((edges & 1) && (edges & 4)) || ((edges & 2) && (edges & 8)) ? kCursorSizeFalling
                                                                            : kCursorSizeRising;
    if (vertical)
        return kCursorSizeVertical;
    if (horizontal)
        return kCursorSizeHorizontal;
    return 0;
}

// A region drawn on the view has first say, then the clip frame. FALSE means neither claimed the
// point and the cursor was not touched.
BOOL CTileView::SetSpecialCursor(int x, int y)
{
    Qt::CursorShape regionShape = Qt::ArrowCursor;
    BOOL setNow = FALSE;
    CPanelRoi* region = CPanelRoi::Of(this);
    if (region && region->GetTrackCursor(x, y, &regionShape, &setNow)) {
        setCursor(regionShape);
        return TRUE;
    }
    if (!ShowsFullImage())
        return FALSE;
    const int index = GetFrameCursor(x, y);
    const QCursor* frame = index != 0 ? ViewerModes().GetCursorAt(index) : nullptr;
    if (!frame)
        return FALSE;
    setCursor(*frame);
    return TRUE;
}

// ---- Annotations ----

CAnnotation* CTileView::GetSelectedAnnotation() const
{
    return m_pTile ? m_pTile->GetSelectedAnnotation() : nullptr;
}

// Other kinds of annotation are ignored by the cast. The view point is converted first, because
// vertices are kept in image coordinates.
void CTileView::InsertFreehandVertex(CAnnotation* annotation, POINT point)
{
    auto* freehand = dynamic_cast<CFreehandAnnotation*>(annotation);
    if (!freehand || !m_pTile)
        return;
    freehand->InsertVertex(freehand->m_currentVertex, m_pTile->ViewToImage(point, FALSE));
}

// Returns the handle code of the first annotation hit, or 0, and puts that annotation in out if
// given; out is null after a miss.
int CTileView::HitTestAnnotations(int x, int y, CAnnotation** out, BOOL startDrag)
{
    if (out)
        *out = nullptr;
    if (!m_pTile)
        return 0;
    CAnnotationList& list = m_pTile->GetAnnotationList();
    const int count = list.GetCount();
    // With the calibration tool only calibration annotations can be hit, with any other tool only
    // the rest.
    const BOOL calibration = ViewerModes().ToolMode() == kCalibrationTool;
    int selected = -1;
    for (int i = 0; i < count; ++i)
        if (list.GetAt(i)->m_selected)
            selected = i;
    // From the one below the selection down, then from the top down to the selection, so that
    // clicks where annotations overlap take them in turn.
    for (int step = 0; step < count; ++step) {
        // With five annotations and index 2 selected, the order is 1, 0, 4, 3, 2; with none
        // selected it is 4 down to 0. Count is added because a remainder in C++ can be negative.
        const int i
            = selected >= 0 ? ((selected - 1 - step) % count + count) % count : count - 1 - step;
        CAnnotation* a = list.GetAt(i);
        if (!a || a->IsCalibration() != calibration)
            continue;
        const int handle = a->HitTest(x, y, m_pTile, startDrag, FALSE);
        if (handle != 0) {
            if (out)
                *out = a;
            return handle;
        }
    }
    return 0;
}

CAnnotation* CTileView::CreateAnnotationAt(int x, int y, int tool)
{
    if (!m_pTile || !m_pPanel || x < 0 || y < 0 || x >= width() || y >= height())
        return nullptr;
    if (tool < 2 || tool > kCalibrationTool)
        return nullptr;
    // Figure numbers are made only on a report panel; elsewhere the caller gets null, as for a
    // point outside the view.
    if (tool == kFigureNumberTool && GetPanelKind() != kPanelReport)
        return nullptr;
    const POINT image = ViewToImage(POINT { x, y }, FALSE);
    return m_pTile->CreateAnnotation(tool, image.x, image.y);
}

void CTileView::EndBand(int mode)
{
    if (!m_pTile)
        return;
    // The tile crops every tile of the panel in cropping mode; a region is the view's own.
    const RECT band = m_pTile->BandEnd();
    // BandEnd runs for every mode, so the band is closed even when no region is made from it.
    if (mode == 6)
        CPanelRoi::Create(this, int(band.left), int(band.top), int(band.right), int(band.bottom));
}

void CTileView::ShowSeriesInImageArea()
{
    if (!m_pPanel)
        return;
    // A copy of this panel takes the first free cell of any monitor; with none the user hears
    // so.
    if (CImagePanel* shown = ViewerFrames().OpenPanelInFreeCell(m_pPanel, -1, TRUE)) {
        // The layout manager's image area is its monitor miniatures.
        const int areaKind
            = ViewerFrames().InLayoutManager(this) ? kPanelMiniature : kPanelImageView;
        // The series shown becomes the active view, by its panel of the area's kind.
        if (CImagePanel* area = shown->GetPanelOfKind(areaKind))
            ViewerObjects().SetActivePanel(area);
    }
    // Runs whether or not a free cell was found, so the focus ends on the active panel in both
    // cases. The cast gives null if nothing is active or it is not an image panel.
    if (auto* active = dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel()))
        active->ActivateAndFocus(TRUE);
}

// ---- Magic X and report attachment ----

void CTileView::SetMagicXAt(int x, int y)
{
    CDcvImage* image = GetImage();
    if (!m_pTile || !image || !m_pPanel)
        return;
    const POINT p = ViewToImage(POINT { x, y }, FALSE);
    CVector3 position;
    // A point without a patient position cannot be matched in other images, so it leaves without
    // touching the present markers.
    if (!m_pTile->GetPatientPosition(p.x, p.y, position))
        return;
    m_pPanel->EraseMarkersExcept(m_pTile);
    // Patient positions can be compared only within one frame of reference, so its identifier goes
    // along with the position.
    ViewerModes().SetMagicXAt(position, image->GetFrameOfReference(), this);
}

// Changes the report only when the report lock of the image's study is held; otherwise it shows
// the lock state as an error and returns 0.
int CTileView::ToggleReportAttachmentAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    CDcvImage* image = GetImage();
    CDcvStudy* study = image ? image->GetStudy() : nullptr;
    if (ViewerReports().HasReportLock(study))
        return ViewerReports().ConfirmRemoveReportImage(m_pTile);
    ViewerReports().ShowReportChangeError(ViewerReports().GetReportLockState(study));
    return 0;
}
