/*
 * Paints a grid page and feeds it mouse and size events, while the page calls back through the
 * host interface for repaints, mouse capture and panel windows. The constructor registers the view
 * as the page's host and the destructor clears that, so the page must outlive the view unless
 * DetachPage is called first. Painting and Render share Draw, so a rendered image shows the same
 * picture as the screen. A left press tries the split lines before it activates a cell, and later
 * moves either drag those lines or just choose the cursor.
 */
#include "viewer/GridPageView.h"

#include "platform/QtColor.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/QBPanel.h"
#include "viewer/QBPanelView.h"

#include <QCursor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace
{

// The right and bottom edges are exclusive, so the far bars start one border width inside them:
// with right 100 and border 2 the bar fills columns 98 and 99.
void FrameCell(QPainter& painter, const RECT& r, int border, COLORREF colour)
{
    QColor c = ToQColor(colour);
    int width = r.right - r.left;
    int height = r.bottom - r.top;
    painter.fillRect(r.left, r.top, border, height, c);
    painter.fillRect(r.right - border, r.top, border, height, c);
    painter.fillRect(r.left, r.top, width, border, c);
    painter.fillRect(r.left, r.bottom - border, width, border, c);
}

} // namespace

CGridPageView::CGridPageView(CGridPage* page, QWidget* parent)
    : QWidget(parent)
    , m_pPage(page)
{
    // Qt does not erase the background under this attribute, so Draw has to supply the pixels
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive without a pressed button too, or the cursor would not change over a split
    // line.
    setMouseTracking(true);
    if (m_pPage)
        m_pPage->SetWindowHost(this);
}

CGridPageView::~CGridPageView()
{
    if (m_pPage)
        m_pPage->SetWindowHost(nullptr);
}

void CGridPageView::OnPageRepaint()
{
    // The paint is only queued, so several requests in a row merge into one paint event.
    update();
}

void CGridPageView::OnPageCapture(BOOL capture)
{
    if (capture)
        grabMouse();
    else
        releaseMouse();
}

void CGridPageView::OnPanelEntered(CQBPanel* panel)
{
    // Content panels get a window of their own; placeholders are drawn by the page.
    if (panel && !panel->GetWindowHost())
        new CQBPanelView(panel, this);
}

POINT CGridPageView::ScreenToPage(POINT point) const
{
    QPoint p = mapFromGlobal(QPoint(point.x, point.y));
    return POINT { p.x(), p.y() };
}

void CGridPageView::ShowParentFrame()
{
    // A view without a parent is its own window() and is not shown from here.
    if (window() != this && !m_frameClosing)
        window()->show();
}

void CGridPageView::Draw(QPainter& painter) const
{
    if (!m_pPage || m_pPage->IsEmpty()) {
        painter.fillRect(rect(), ToQColor(m_pPage ? m_pPage->GetBackgroundColor() : 0));
        return;
    }
    int border = m_pPage->GetBorder();
    for (CPageCell* cell : m_pPage->GetCells()) {
        RECT r = cell->GetEdgeRect();
        painter.fillRect(r.left, r.top, r.right - r.left, r.bottom - r.top,
            ToQColor(m_pPage->GetBackgroundColor()));
        // The panel shown in the cell covers the rest of it.
        if (CQBPanel* shown = cell->GetShown()) {
            RECT w = shown->GetRect();
            painter.fillRect(
                w.left, w.top, w.right - w.left, w.bottom - w.top, ToQColor(shown->GetColor()));
        }
        if (cell != m_pPage->GetActiveCell())
            FrameCell(painter, r, border, m_pPage->GetSplitLineColor());
    }
    // Drawn after the loop so that a neighbour's frame cannot cover the highlight; the selected
    // cell gets its colour only while no cell is active.
    if (CPageCell* active = m_pPage->GetActiveCell())
        FrameCell(painter, active->GetEdgeRect(), border, m_pPage->GetActiveColor());
    else if (CPageCell* selected = m_pPage->GetSelectedCell())
        FrameCell(painter, selected->GetEdgeRect(), border, m_pPage->GetSelectedColor());
}

QImage CGridPageView::Render() const
{
    QImage image(size(), QImage::Format_RGB32);
    QPainter painter(&image);
    Draw(painter);
    return image;
}

void CGridPageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter);
}

void CGridPageView::resizeEvent(QResizeEvent*)
{
    // A view collapsed to zero width or height leaves the page at its last size.
    if (m_pPage && width() > 0 && height() > 0) {
        m_pPage->Resize(width(), height());
        // Each cell's panel shows a tile at most its size.
        int cellWidth = 0, cellHeight = 0;
        // Width and height are maximised separately: cells of 400x300 and 200x600 give 400x600,
        // which bounds both.
        for (const CPageCell* cell : m_pPage->GetCells()) {
            const RECT r = cell->GetRect();
            cellWidth = std::max<int>(cellWidth, r.right - r.left);
            cellHeight = std::max<int>(cellHeight, r.bottom - r.top);
        }
        int tiles = int(m_pPage->GetCells().size());
        // A page without a grid yet (the frame laid out before any study) gets one when a study
        // opens, and its first tile paints soon after: its cells lie within the page.
        if (cellWidth <= 0 || cellHeight <= 0) {
            cellWidth = width();
            cellHeight = height();
            tiles = 1;
        }
        CImageTile::PrepareFirstPaint(cellWidth, cellHeight, tiles);
    }
}

void CGridPageView::mousePressEvent(QMouseEvent* event)
{
    if (!m_pPage || event->button() != Qt::LeftButton)
        return;
    QPoint p = event->position().toPoint();
    // A press that starts a line drag ends here, so it does not also activate the cell beside the
    // line.
    if (m_pPage->BeginLineDrag(p.x(), p.y()))
        return;
    if (CPageCell* cell = m_pPage->CellFromPoint(POINT { p.x(), p.y() })) {
        if (cell->GetContent())
            m_pPage->ActivateAndSelect(cell->GetContent());
    }
}

void CGridPageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pPage)
        return;
    QPoint p = event->position().toPoint();
    // During a drag the lines follow the mouse and the cursor stays as it was when the drag began.
    if (m_pPage->IsDraggingLine()) {
        m_pPage->DragLines(p.x(), p.y());
        return;
    }
    if (const QCursor* cursor = CGridPage::SplitLineCursor(m_pPage->HitTestLines(p.x(), p.y())))
        setCursor(*cursor);
    else
        unsetCursor();
}

void CGridPageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pPage && event->button() == Qt::LeftButton) {
        QPoint p = event->position().toPoint();
        m_pPage->EndLineDrag(p.x(), p.y());
    }
}
