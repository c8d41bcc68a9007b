// The region of interest that crops a tile, and the rubber band that the region tools drag.
#include "viewer/ImageTile.h"

#include "base/ZoomModeCodes.h"
#include "viewer/ImagePanel.h"
#include "viewer/ViewerHost.h"

#include <algorithm>

namespace
{

// The one cursor mode in which BandEnd turns the band into a region; in the others it just returns
// the rectangle.
constexpr int kCropCursorMode = 5;
constexpr int kMinimumBand = 20;

// Edges that only touch do not count: a right edge at 100 and a left edge at 100 share no pixel.
bool Meets(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The parts of a that b does not cover, as up to four strips.
std::vector<RECT> Outside(const RECT& a, const RECT& b)
{
    std::vector<RECT> strips;
    auto add = [&](LONG l, LONG t, LONG r, LONG bottom) {
        if (r > l && bottom > t)
            strips.push_back(RECT { l, t, r, bottom });
    };
    // The top and bottom strips take the full width of a, the side strips only the rows shared
    // with b, so no pixel is listed twice. For a = 0,0,100,100 and b = 20,30,80,200 the strips are
    // 0,0,100,30, then 0,30,20,100 and 80,30,100,100; the bottom one comes out negative and add
    // drops it.
    add(a.left, a.top, a.right, std::min(a.bottom, b.top));
    add(a.left, std::max(a.top, b.bottom), a.right, a.bottom);
    const LONG top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
    add(a.left, top, std::min(a.right, b.left), bottom);
    add(std::max(a.left, b.right), top, a.right, bottom);
    return strips;
}

RECT Normalised(POINT a, POINT b)
{
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

// Only the band's frame changes as it moves: its four edges repaint.
void InvalidateBandEdges(CImageTile& tile, const RECT& r)
{
    tile.InvalidateRect(RECT { r.left, r.top, r.right + 1, r.top + 2 });
    tile.InvalidateRect(RECT { r.left, r.bottom, r.right + 1, r.bottom + 2 });
    tile.InvalidateRect(RECT { r.left, r.top, r.left + 1, r.bottom + 2 });
    tile.InvalidateRect(RECT { r.right, r.top, r.right + 1, r.bottom + 2 });
}

} // namespace

void CImageTile::SetRoi(int left, int top, int right, int bottom)
{
    // The std::clamp calls below need an upper bound that is not under the lower one, which an
    // image of no size would break.
    if (m_imageWidth <= 0 || m_imageHeight <= 0)
        return;
    const RECT oldClip = GetDisplayedClipRect();
    // At least one pixel is left on each axis: in an image 512 wide, 600 to 610 becomes 511 to
    // 512.
    right = std::max(right, left + 1);
    bottom = std::max(bottom, top + 1);
    left = std::clamp(left, 0, m_imageWidth - 1);
    right = std::clamp(right, 1, m_imageWidth);
    top = std::clamp(top, 0, m_imageHeight - 1);
    bottom = std::clamp(bottom, 1, m_imageHeight);
    m_roi = RECT { left, top, right, bottom };
    m_roiSet = TRUE;
    if (IsSmallPanel()) {
        m_clip = RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_clipActive = FALSE;
    } else {
        m_clip = m_roi;
        m_clipActive = TRUE;
    }
    // The region crops the picture at its current scale; it is not fitted again.
    m_zoomMode = IsTrueShapeZoomMode(m_zoomMode) ? kZoomExplicitTrueShape : kZoomExplicit;
    UpdateDisplaySize(FALSE);
    if (m_pPanel && ViewerObjects().ActivePanel() == m_pPanel && m_pPanel->GetCurrentTile() == this)
        ViewerFrames().RefreshToolbars(0);
    const RECT newClip = GetDisplayedClipRect();
    if (!Meets(oldClip, newClip) || ViewerSettings().ShowOrientation() || ViewerSettings().ShowOrientCube()) {
        InvalidateRect(RECT { 0, 0, m_viewWidth, m_viewHeight });
    } else {
        // First what the old clip showed and the new one hides, then the reverse; the shared part
        // keeps its pixels.
        for (const RECT& strip : Outside(oldClip, newClip))
            InvalidateRect(strip);
        for (const RECT& strip : Outside(newClip, oldClip))
            InvalidateRect(strip);
    }
    IsVisible();
}

void CImageTile::SetRoiFromView(const RECT& view)
{
    // The conversion uses this tile's own placement, so one band can crop different image parts in
    // different tiles.
    const RECT r = ViewRectToImage(view, FALSE);
    if (m_pPanel)
        m_pPanel->SetRoi(m_pPanel->GetTileIndex(this), int(r.left), int(r.top), int(r.right),
            int(r.bottom), TRUE);
    else
        SetRoi(int(r.left), int(r.top), int(r.right), int(r.bottom));
}

void CImageTile::ClearRoi(BOOL notify)
{
    m_roi = RECT { 0, 0, m_imageWidth, m_imageHeight };
    m_clip = m_roi;
    m_roiSet = FALSE;
    m_clipActive = FALSE;
    IsVisible();
    m_zoomMode = IsTrueShapeZoomMode(m_zoomMode) ? kZoomExplicitTrueShape : kZoomExplicit;
    if (m_pPanel && ViewerObjects().ActivePanel() == m_pPanel && m_pPanel->GetCurrentTile() == this)
        ViewerFrames().RefreshToolbars(0);
    // Without notify, the size update and the repaint are left to the caller.
    if (notify) {
        UpdateDisplaySize(TRUE);
        Refresh(TRUE);
        InvalidateRect(RECT { 0, 0, m_viewWidth, m_viewHeight });
    }
}

// ---- Rubber band ----

void CImageTile::BandStart(POINT at)
{
    SetBand(at, at);
}

void CImageTile::BandMove(POINT to)
{
    // The old frame must be invalidated before m_bandTo moves, or its edges would stay on screen.
    InvalidateBandEdges(*this, Normalised(m_bandFrom, m_bandTo));
    m_bandTo = to;
    InvalidateBandEdges(*this, Normalised(m_bandFrom, m_bandTo));
}

RECT CImageTile::BandEnd()
{
    RECT band = Normalised(m_bandFrom, m_bandTo);
    m_bandActive = FALSE;
    InvalidateBandEdges(*this, band);
    // Widened after the repaint, which needs the frame as it was drawn. A click at 100,50 without
    // a drag gives 100,50,120,70.
    band.right = std::max<LONG>(band.right, band.left + kMinimumBand);
    band.bottom = std::max<LONG>(band.bottom, band.top + kMinimumBand);
    if (ViewerModes().CursorMode() == kCropCursorMode) {
        if (m_pPanel) {
            // The loop walks a copy, so it stays valid if setting a region changes the panel's
            // list.
            for (CImageTile* tile : std::vector<CImageTile*>(m_pPanel->GetTiles()))
                tile->SetRoiFromView(band);
        } else {
            SetRoiFromView(band);
        }
    }
    return band;
}
