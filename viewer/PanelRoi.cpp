/*
 * Lets a user drag a rectangle over a tile view and derives window and level from the pixels under
 * it. Mouse tracking turns points into a new view rectangle, SetRect maps that to image
 * coordinates, and ComputeStatistics runs the histogram search and builds the region's own lookup
 * table. While dragging, only the region is recomputed; the panel takes the values in Create and
 * when tracking ends. Regions live in a map keyed by view, which Create fills and the destructor
 * clears, so Destroy is the way to end one. Drawing reuses the last table and computes no
 * statistics.
 */
#include "viewer/PanelRoi.h"

#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/StudyHost.h"
#include "data/WindowLut.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{

// Rectangles that do not overlap give right below left or bottom below top, so callers must test
// the result with IsEmpty before using it as a size.
RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Works in double so the product cannot overflow and halves round away from zero: edge 101 scaled
// from 512 to 256 gives 50.5, hence 51. The divisor must not be zero; the callers check that
// first.
LONG ScaleEdge(LONG edge, int to, int from)
{
    return LONG(std::lround(double(edge) * to / from));
}

// The region of each tile view that has one.
std::map<const CTileView*, CPanelRoi*>& Regions()
{
    // The map holds plain pointers and owns nothing: a region removes its own entry when it is
    // destroyed.
    static std::map<const CTileView*, CPanelRoi*> regions;
    return regions;
}

} // namespace

void CloseAllWLRois()
{
    // Walks the views rather than the region map, because Destroy erases from that map and would
    // invalidate an iterator standing on the entry.
    for (CImagePanel* panel : ViewerObjects().GetGridImagePanels())
        for (CTileView* view : panel->GetTileViews())
            if (CPanelRoi* region = CPanelRoi::Of(view); region && view->ShowsFullImage())
                region->Destroy(FALSE);
}

// ---- Tracking ----

int CWLRoi::HitTest(int x, int y) const
{
    const RECT& r = m_viewRect;
    const int m = m_hitMargin;
    if (x < r.left - m || x >= r.right + m || y < r.top - m || y >= r.bottom + m)
        return 0;
    // Right and bottom are exclusive, so the distance is taken from the last column or row. With
    // left 100, right 200 and a margin of 5, x from 95 to 105 hits the left edge and x from 194 to
    // 204 the right.
    const bool left = std::abs(x - r.left) <= m;
    const bool right = std::abs(x + 1 - r.right) <= m;
    const bool top = std::abs(y - r.top) <= m;
    const bool bottom = std::abs(y + 1 - r.bottom) <= m;
    int code = 0;
    // A rectangle thinner than the margins gives no edge on that axis.
    if (left != right)
        code |= left ? kLeft : kRight;
    if (top != bottom)
        code |= top ? kTop : kBottom;
    // The bounds are tested again because no edge code can also mean that two opposite edges
    // cancelled out for a point beside a thin rectangle, and such a point must not move it.
    if (code == 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
        code = kMove;
    return code;
}

BOOL CWLRoi::OnStartTrack(int x, int y)
{
    const int code = HitTest(x, y);
    if (code == 0)
        return FALSE;
    m_tracking = code;
    if (code == kMove) {
        m_grabX = x - m_viewRect.left;
        m_grabY = y - m_viewRect.top;
    } else {
        // Keeps the distance from the grabbed edge, so the edge does not jump to the mouse. A
        // right edge at 200 grabbed at 197 stores -3; a later mouse position of 210 then puts the
        // edge at 213.
        m_grabX = (code & kLeft) ? x - m_viewRect.left : (code & kRight) ? x - m_viewRect.right : 0;
        m_grabY = (code & kTop) ? y - m_viewRect.top : (code & kBottom) ? y - m_viewRect.bottom : 0;
    }
    SetMoveCursor();
    return TRUE;
}

BOOL CWLRoi::OnTrack(int x, int y)
{
    if (m_tracking == 0)
        return FALSE;
    RECT r = m_viewRect;
    if (m_tracking == kMove) {
        const LONG dx = x - m_grabX - r.left;
        const LONG dy = y - m_grabY - r.top;
        r = RECT { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
    } else {
        // The opposite edge stays fixed and the dragged one stops short of it, so the rectangle
        // can never turn over. With a pen width of 1 the least side is 12: a left edge dragged
        // towards a right edge at 200 stops at 188.
        const int least = GetMinimumSide();
        if (m_tracking & kTop)
            r.top = std::min<LONG>(y - m_grabY, r.bottom - least);
        if (m_tracking & kBottom)
            r.bottom = std::max<LONG>(y - m_grabY, r.top + least);
        if (m_tracking & kLeft)
            r.left = std::min<LONG>(x - m_grabX, r.right - least);
        if (m_tracking & kRight)
            r.right = std::max<LONG>(x - m_grabX, r.left + least);
    }
    // The virtual call recomputes the region's values on each move, but leaves the panel alone
    // until OnEndTrack.
    SetRect(r);
    return TRUE;
}

BOOL CWLRoi::OnEndTrack()
{
    if (m_tracking == 0)
        return FALSE;
    ApplyToPanel();
    m_tracking = 0;
    m_grabX = m_grabY = 0;
    return TRUE;
}

BOOL CWLRoi::GetTrackCursor(int x, int y, Qt::CursorShape* shape, BOOL* setNow) const
{
    // During a drag the held code wins over the hit test, so the cursor keeps its shape even when
    // the mouse runs ahead of an edge stopped at the minimum side.
    const int code = m_tracking ? m_tracking : HitTest(x, y);
    *setNow = FALSE;
    if (code == kMove) {
        *shape = Qt::SizeAllCursor;
        *setNow = TRUE;
    } else if (code == (kTop | kLeft) || code == (kBottom | kRight)) {
        *shape = Qt::SizeFDiagCursor;
    } else if (code == (kBottom | kLeft) || code == (kTop | kRight)) {
        *shape = Qt::SizeBDiagCursor;
    } else if (code & (kTop | kBottom)) {
        *shape = Qt::SizeVerCursor;
    } else if (code & (kLeft | kRight)) {
        *shape = Qt::SizeHorCursor;
    } else {
        return FALSE;
    }
    return TRUE;
}

// ---- The region of a tile view ----

namespace
{

// Peers of a shared reading see the same region.
void OfferToCollaboration(CTileView* view)
{
    ViewerCollab().SendWLRoi(view);
}

} // namespace

CPanelRoi::CPanelRoi(CTileView* view)
    : m_pView(view)
{
}

CPanelRoi::~CPanelRoi()
{
    // The entry is erased only if it still points to this region, so another region registered for
    // the same view is left in place.
    auto it = Regions().find(m_pView);
    if (it != Regions().end() && it->second == this)
        Regions().erase(it);
}

CPanelRoi* CPanelRoi::Of(const CTileView* view)
{
    auto it = Regions().find(view);
    return it != Regions().end() ? it->second : nullptr;
}

BOOL CPanelRoi::Create(CTileView* view, int left, int top, int right, int bottom)
{
    if (!view)
        return FALSE;
    // The previous region must go before the new one is registered: its destructor looks up the
    // same key.
    if (CPanelRoi* previous = Of(view))
        previous->Destroy(FALSE);
    auto* region = new CPanelRoi(view);
    region->m_viewRect = RECT { left, top, right, bottom };
    // Registered before the calls below, since the collaboration call is given only the view and
    // Of must already find the region.
    Regions()[view] = region;
    if (view->GetTile()) {
        // The order matters: this computes the image rectangle and the table, and ApplyToPanel
        // does nothing without a table.
        region->UpdateImageRect(TRUE);
        region->ApplyToPanel();
    } else {
        region->InvalidateView(region->m_viewRect, 0);
    }
    OfferToCollaboration(view);
    return TRUE;
}

void CPanelRoi::Destroy(BOOL keepDisplay)
{
    if (!keepDisplay)
        InvalidateView(m_viewRect, 1);
    // The view is saved because the object is gone after the delete, and peers are told only then,
    // when Of no longer finds a region. Callers must not touch the region after this call.
    CTileView* view = m_pView;
    delete this;
    OfferToCollaboration(view);
}

void CPanelRoi::UpdateImageRect(BOOL invalidate)
{
    CImageTile* tile = m_pView ? m_pView->GetTile() : nullptr;
    // Without a tile the last image rectangle stays, and the statistics below only drop the table.
    if (tile)
        m_imageRect = tile->ViewRectToImage(m_viewRect, FALSE);
    ComputeStatistics();
    if (invalidate)
        InvalidateView(m_viewRect, 0);
    OfferToCollaboration(m_pView);
}

BOOL CPanelRoi::UpdateViewRect()
{
    CImageTile* tile = m_pView ? m_pView->GetTile() : nullptr;
    if (!tile)
        return FALSE;
    // The image rectangle is the fixed one here. It still covers the same pixels, so table, width
    // and centre are kept.
    m_viewRect = tile->ImageRectToView(m_imageRect);
    InvalidateView(m_viewRect, 0);
    return TRUE;
}

void CPanelRoi::Refresh()
{
    ComputeStatistics();
    InvalidateView(m_viewRect, 0);
}

void CPanelRoi::SetRect(const RECT& rect)
{
    // The old place is remembered so that both it and the new one repaint; otherwise the outline
    // would leave a trail. UpdateImageRect is therefore told not to invalidate by itself.
    const RECT old = m_viewRect;
    m_viewRect = rect;
    UpdateImageRect(FALSE);
    InvalidateView(old, 1);
    InvalidateView(m_viewRect, 1);
}

void CPanelRoi::ToggleInvert()
{
    if (!m_pLut)
        return;
    // The new table is complete before it replaces the old one, which this reference still reads.
    // The toggle lasts until the next ComputeStatistics, which takes the inversion from the tile
    // again.
    const CWindowLut& old = *m_pLut;
    auto lut = std::make_unique<CWindowLut>(old.GetIntercept(), old.GetSlope(),
        old.GetWindowWidth(), old.GetWindowCenter(), !old.GetInvert(), old.GetInputBits(),
        old.GetShift(), old.GetEntryBits(), old.GetOutputBits());
    lut->Build();
    m_pLut = std::move(lut);
}

void CPanelRoi::ApplyToPanel()
{
    CImageTile* tile = m_pView ? m_pView->GetTile() : nullptr;
    CImagePanel* panel = tile ? tile->GetPanel() : nullptr;
    if (!panel || !m_pLut || !m_pLut->GetTable())
        return;
    ViewerFrames().SetLightBarsWindowLevel(-1, m_windowWidth, m_windowCentre);
    ViewerFrames().ClearLightSettingName();
    panel->UseLightWindowLevel(m_windowWidth, m_windowCentre, TRUE, TRUE, TRUE);
}

void CPanelRoi::SetMoveCursor()
{
    if (m_pView)
        m_pView->setCursor(Qt::SizeAllCursor);
}

void CPanelRoi::InvalidateView(const RECT& r, int inflate) const
{
    if (!m_pView || IsEmpty(r))
        return;
    // QRect takes a size, not a far corner, so the margin counts twice: columns 10 to 20 inflated
    // by 1 start at 9 and are 12 wide.
    m_pView->update(QRect(int(r.left) - inflate, int(r.top) - inflate,
        int(r.right - r.left) + 2 * inflate, int(r.bottom - r.top) + 2 * inflate));
}

// ---- Statistics ----

DWORD CPanelRoi::CompressCount(DWORD count)
{
    // Empty bins stay at zero. A count of 1 gives 33 and a count of 1000 gives 3538, so a large
    // even area, such as background, cannot outweigh the rest by its pixel count alone.
    if (count == 0)
        return 0;
    static const double kFloor = std::log(30.0);
    static const double kStep = std::log(1.001);
    return DWORD(std::floor((std::log(double(count) + 30.0) - kFloor) / kStep + 0.5));
}

BOOL CPanelRoi::FindWindowRange(
    CDicomImage* pixels, const RECT& rect, BOOL signedSamples, int percent, CRegionRange* range)
{
    if (!pixels || IsEmpty(rect))
        return FALSE;
    const int bytes = pixels->GetBytesPerPixel();
    const bool wide = bytes == 2;
    const int bins = wide ? 65536 : 256;
    // Shifts signed samples so the lowest one lands in bin 0: for 8 bits, -128 goes to bin 0 and 0
    // to bin 128. The shift is taken off again when the range is returned.
    const int zero = signedSamples ? bins / 2 : 0;
    std::vector<DWORD> histogram(size_t(bins), 0);
    int smallest = bins, largest = -1;
    {
        // Held for the whole scan, because the row addresses are read directly.
        CScopedDataLock hold(pixels);
        const int count = int(rect.right - rect.left);
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            const BYTE* p = pixels->GetPixelAddress(int(rect.left), int(y));
            if (!p)
                continue;
            auto add = [&](int bin) {
                ++histogram[size_t(bin)];
                smallest = std::min(smallest, bin);
                largest = std::max(largest, bin);
            };
            if (wide) {
                for (int i = 0; i < count; ++i, p += 2) {
                    const int v = p[0] | (p[1] << 8);
                    add(signedSamples ? int(std::int16_t(v)) + zero : v);
                }
            } else {
                // Grey bytes, or each of a colour pixel's three bytes.
                const int samples = count * bytes;
                for (int i = 0; i < samples; ++i)
                    add(signedSamples ? int(std::int8_t(p[i])) + zero : p[i]);
            }
        }
    }
    // True when no row had pixel data; the caller's range is then left untouched.
    if (largest < smallest)
        return FALSE;

    std::uint64_t total = 0;
    for (int i = smallest; i <= largest; ++i) {
        // The counts are compressed in place, so the total, the target and the search below all
        // use compressed counts.
        histogram[size_t(i)] = CompressCount(histogram[size_t(i)]);
        total += histogram[size_t(i)];
    }
    const auto target = std::uint64_t(std::floor(percent * 0.01 * double(total) + 0.5));

    // Starts from the whole occupied range, which is the answer if no narrower one reaches the
    // target.
    int bestStart = smallest, bestEnd = largest + 1;
    std::uint64_t bestSum = total;
    // A window [start, end) slides over the bins: end grows until the sum reaches the target, the
    // width is compared, then the lowest bin drops out. Bins 10 to 13 holding 5, 40, 50, 5 with a
    // target of 90 give [10, 13) with 95, then [11, 13) with 90; from bin 12 only 55 remain, so
    // the search stops with [11, 13).
    int start = smallest, end = smallest;
    std::uint64_t sum = 0;
    for (;;) {
        while (sum < target && end <= largest)
            sum += histogram[size_t(end++)];
        if (sum < target)
            break;
        const int width = end - start;
        if (width < bestEnd - bestStart || (width == bestEnd - bestStart && sum > bestSum)) {
            bestStart = start;
            bestEnd = end;
            bestSum = sum;
        }
        sum -= histogram[size_t(start++)];
        if (start > largest)
            break;
    }
    range->start = bestStart - zero;
    range->end = bestEnd - zero;
    return TRUE;
}

void CPanelRoi::ComputeStatistics()
{
    // Dropped first, so each early return below leaves no table: ApplyToPanel then skips the panel
    // and DrawInTile falls back to the tile's table.
    m_pLut.reset();
    CImageTile* tile = m_pView ? m_pView->GetTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    CDicomImage* pixels = tile ? tile->GetSource() : nullptr;
    if (!image || !pixels)
        return;
    // The tile's clip, then the pixel matrix, which a reduced first pass makes smaller than
    // the shown image.
    const SIZE shown = tile->GetImageSize();
    const RECT clip = tile->m_clipActive ? tile->m_clip : RECT { 0, 0, shown.cx, shown.cy };
    RECT r = Intersect(m_imageRect, clip);
    const int columns = pixels->GetWidth(), rows = pixels->GetHeight();
    if (shown.cx > 0 && columns != shown.cx) {
        r.left = ScaleEdge(r.left, columns, shown.cx);
        r.right = ScaleEdge(r.right, columns, shown.cx);
    }
    if (shown.cy > 0 && rows != shown.cy) {
        r.top = ScaleEdge(r.top, rows, shown.cy);
        r.bottom = ScaleEdge(r.bottom, rows, shown.cy);
    }
    // FindWindowRange does not check its rectangle against the matrix, so the scaled edges are
    // limited to it here.
    r = Intersect(r, RECT { 0, 0, columns, rows });
    // The loader keeps every frame's samples counted up from its smallest value (as the
    // server's packed ranges are), so they are read as unsigned.
    CRegionRange range;
    if (!FindWindowRange(
            pixels, r, FALSE, StudyHost().GetAutoWindowPercent(image->GetModality().c_str()), &range))
        return;
    // An inverted packing maps the range downwards: the window spans it either way. A frame
    // kept in 8 bits counts its samples by their top bits: a step of 2^shift stored values.
    const double step = double(1 << std::clamp(pixels->GetShift(), 0, 24));
    const int a = image->ToModalityValue(step * range.start);
    const int b = image->ToModalityValue(step * range.end);
    // Sorted because the conversion may reverse the order, and held in 64 bits so the sum cannot
    // overflow. Ends of 100 and 300 give width 201 and centre 200.
    const std::int64_t lo = std::min(a, b), hi = std::max(a, b);
    m_windowWidth = int(hi - lo + 1);
    m_windowCentre = int((hi + lo + 1) / 2);
    auto lut = std::make_unique<CWindowLut>(image->GetStoredIntercept(), image->GetStoredSlope(),
        m_windowWidth, m_windowCentre, tile->m_invert, image->GetInputBits(), pixels->GetShift(), 8,
        8);
    // Only a table that was built is kept; on failure the region has new width and centre values
    // but no table.
    if (!lut->Build())
        return;
    m_pLut = std::move(lut);
}

// ---- Drawing ----

void CPanelRoi::Draw(CDibSurface* surface) const
{
    if (!surface)
        return;
    if (QPainter* dc = surface->BeginDraw()) {
        DrawRect(dc);
        surface->EndDraw(dc);
    }
}

void CPanelRoi::DrawRect(QPainter* dc) const
{
    if (!dc || IsEmpty(m_viewRect))
        return;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(QPen(Qt::white, m_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    dc->setBrush(Qt::NoBrush);
    // The outline keeps inside the rectangle: its right and bottom lines run on the last
    // column and row.
    const int inset = m_penWidth - 1;
    // Qt centres a wide pen on its line, so the lines move inwards by half the extra width. A pen
    // of 3 at left 10 runs along column 11 and covers 10 to 12.
    const int l = int(m_viewRect.left) + inset / 2, t = int(m_viewRect.top) + inset / 2;
    const int r = int(m_viewRect.right) - 1 - inset / 2, b = int(m_viewRect.bottom) - 1 - inset / 2;
    dc->drawLine(l, t, r, t);
    dc->drawLine(r, t, r, b);
    dc->drawLine(r, b, l, b);
    dc->drawLine(l, b, l, t);
    dc->restore();
}

void CPanelRoi::DrawInTile(
    CDicomImage* source, CDibSurface* target, const RECT& update, CImageTile* tile) const
{
    if (!source || !target || !target->GetBits() || !tile)
        return;
    const RECT shown = tile->GetDisplayedClipRect();
    // Limited to what needs repainting, lies inside the region and belongs to the displayed image,
    // so the rest of the target keeps the tile's normal picture.
    const RECT part = Intersect(Intersect(update, m_viewRect), shown);
    if (IsEmpty(part))
        return;
    const CWindowLut* lut = m_pLut ? m_pLut.get() : tile->m_pWindowLut;
    const BYTE* table = lut ? lut->GetTable8() : nullptr;
    if (!table)
        return;
    // The part is drawn into its own surface first, so a failed draw leaves the target unchanged.
    CDibSurface scratch;
    if (!source->Draw(tile->m_offsetX, tile->m_offsetY, tile->m_displayWidth, tile->m_displayHeight,
            part, tile, &scratch, 0, table))
        return;
    // The selection outline is drawn again on the scratch picture, which would otherwise cover it
    // when copied to the target.
    if (tile->m_clipActive)
        tile->DrawSelectionRect(&scratch, shown);
    target->CopyOverlap(scratch);
}
