// A tile's geometry: zoom, fit, orientation, the offset of the image in its view, and the
// conversions between image and view points and rectangles.
#include "viewer/ImageTile.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTileShared.h"
#include "viewer/OverlayText.h"
#include "viewer/TileGeometry.h"
#include "viewer/ViewerHost.h"

#include <cmath>

#include <algorithm>
#include <cstdlib>

using namespace image_tile_shared;

// Keeps a tile's zoom, orientation and offset and converts points between image and view. Setters
// change one value each and then go through Relayout or UpdateDisplaySize; the latter calls
// FitToView when the zoom follows the view. The applied zooms m_zoomX and m_zoomY run along the
// image's own axes, and the stored zooms leave out the true-size and print factors. The offset is
// the view position of the whole displayed image's corner, even when a clip is active.
// SaveZoomState copies offset and view size to the shared members.
bool CImageTile::IsClipWholeImage() const
{
    return m_clip.left == 0 && m_clip.top == 0 && m_clip.right == m_imageWidth
        && m_clip.bottom == m_imageHeight;
}

// In an odd orientation the image's rows run across the screen, so the horizontal screen factor is
// the image's vertical one. Code that works on oriented points must use these two methods, not the
// members.
double CImageTile::ScreenZoomX() const
{
    return IsOddOrientation(m_orientation) ? m_zoomY : m_zoomX;
}

double CImageTile::ScreenZoomY() const
{
    return IsOddOrientation(m_orientation) ? m_zoomX : m_zoomY;
}

TileMonitorCalibration CImageTile::GetCalibration() const
{
    return m_pPanel ? m_pPanel->GetMonitorCalibration() : TileMonitorCalibration {};
}

// The true size is the number of monitor pixels one image pixel needs to appear life-size: 0.5 mm
// of image on 0.25 mm monitor pixels gives 2. Unless both calibrations are usable the factors are
// 1 and marked invalid.
void CImageTile::ComputeTrueSize(BOOL* changed)
{
    const TileMonitorCalibration cal = GetCalibration();
    const double sx = m_pImage ? m_pImage->GetPixelSpacingX() : 0;
    const double sy = m_pImage ? m_pImage->GetPixelSpacingY() : 0;
    BOOL valid = FALSE;
    double tx = 1;
    double ty = 1;
    if (cal.valid && cal.mmPerPixelX > 0.0001 && cal.mmPerPixelY > 0.0001 && sx > 0 && sy > 0) {
        valid = TRUE;
        const bool odd = IsOddOrientation(m_orientation);
        // A quarter turn lays the image's x axis along the monitor's height, so the monitor
        // spacings change places.
        tx = sx / (odd ? cal.mmPerPixelY : cal.mmPerPixelX);
        ty = sy / (odd ? cal.mmPerPixelX : cal.mmPerPixelY);
    }
    // The comparison has to come before the members are overwritten.
    if (changed)
        *changed = valid != m_trueSizeValid || tx != m_trueSizeX || ty != m_trueSizeY;
    m_trueSizeValid = valid;
    m_trueSizeX = tx;
    m_trueSizeY = ty;
}

// Fits the clip, not necessarily the whole image, into the view, and sets zoom, offset and display
// size. The returned factors equal the new m_zoomX and m_zoomY.
void CImageTile::FitToView(double* fitX, double* fitY)
{
    const int cw = m_clip.right - m_clip.left;
    const int ch = m_clip.bottom - m_clip.top;
    const bool odd = IsOddOrientation(m_orientation);
    const int w = odd ? ch : cw;
    const int h = odd ? cw : ch;
    const double vw = m_viewWidth;
    const double vh = m_viewHeight;
    int width = 0;
    int height = 0;
    double zx = 1;
    double zy = 1;
    bool fitted = false;
    if (m_zoomMode == kZoomFitTrueShape && !IsSmallPanel()) {
        const TileMonitorCalibration cal = GetCalibration();
        const bool useCal = cal.valid && cal.mmPerPixelX > 0 && cal.mmPerPixelY > 0;
        const double dh = useCal ? 1 / cal.mmPerPixelX : 1;
        const double dv = useCal ? 1 / cal.mmPerPixelY : 1;
        double sx = m_pImage ? m_pImage->GetPixelSpacingX() : 0;
        double sy = m_pImage ? m_pImage->GetPixelSpacingY() : 0;
        if (!(sx > 0) || !(sy > 0))
            sx = sy = 1; // no spacing: square pixels
        // These are monitor pixels per image pixel along each image axis, and below them the
        // clip's size on screen at that scale. A 100 by 100 clip with spacings 1 and 2, no monitor
        // calibration and a 200 by 200 view gives 100 by 200, so s is 1 and the zooms are 1 and 2.
        const double cx = odd ? sx * dv : sx * dh;
        const double ry = odd ? sy * dh : sy * dv;
        const double dw = odd ? ch * ry : cw * cx;
        const double dhgt = odd ? cw * cx : ch * ry;
        if (dw > 0 && dhgt > 0) {
            double s;
            // Cross-multiplied form of comparing vw / dw with vh / dhgt; the smaller ratio is the
            // side that limits the fit.
            if (vw * dhgt <= vh * dw) {
                s = vw / dw;
                width = RoundHalf(vw);
                height = RoundHalf(vw * dhgt / dw);
            } else {
                s = vh / dhgt;
                height = RoundHalf(vh);
                width = RoundHalf(vh * dw / dhgt);
            }
            zx = s * cx;
            zy = s * ry;
            fitted = true;
        }
    }
    if (!fitted) {
        double s = 1;
        if (w == 0) {
            if (h > 0) {
                height = m_viewHeight;
                s = vh / h;
            }
        } else if (h == 0) {
            width = m_viewWidth;
            s = vw / w;
        } else if (vh * w < vw * h) {
            // The same comparison for one zoom on both axes. A 512 by 512 clip in an 800 by 600
            // view is limited by the height: 600 by 600 pixels at zoom 1.171875, with 100 pixels
            // free on the left.
            height = m_viewHeight;
            width = RoundHalf(vh * w / h);
            s = vh / h;
        } else {
            width = m_viewWidth;
            height = RoundHalf(vw * h / w);
            s = vw / w;
        }
        // A view without size would give zoom 0, which the conversions cannot divide by.
        if (!(s > 0))
            s = 1;
        zx = zy = s;
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Each half is rounded down by itself, the same way SetViewSize and Relayout find the view
    // centre.
    const int centredX = m_viewWidth / 2 - width / 2;
    const int centredY = m_viewHeight / 2 - height / 2;
    m_zoomX = zx;
    m_zoomY = zy;
    if (IsClipWholeImage()) {
        m_offsetX = centredX;
        m_offsetY = centredY;
        m_displayWidth = width;
        m_displayHeight = height;
    } else {
        // With a partial clip the display size still describes the whole image, and the offset is
        // moved so that the clip lands in the middle. For a 1000-pixel image, a clip from 200 to
        // 400 and a 400-pixel view, the zoom is 2, the display width 2000 and the offset -400.
        const RECT clip = OrientRect(m_orientation, m_clip, m_imageWidth, m_imageHeight);
        const int wo = odd ? m_imageHeight : m_imageWidth;
        const int ho = odd ? m_imageWidth : m_imageHeight;
        const double sxz = ScreenZoomX();
        const double syz = ScreenZoomY();
        m_displayWidth = std::max(RoundHalf(wo * sxz), 1);
        m_displayHeight = std::max(RoundHalf(ho * syz), 1);
        m_offsetX = centredX - RoundHalf(clip.left * sxz);
        m_offsetY = centredY - RoundHalf(clip.top * syz);
    }
    *fitX = zx;
    *fitY = zy;
}

// Recomputes clip, display size and, for fitted tiles, zoom and offset from the current view. It
// ends by saving the zoom state, so callers need not do that themselves.
void CImageTile::UpdateDisplaySize(BOOL mayRender)
{
    if (m_pImage)
        SetSource(m_pImage->GetDisplayPixels(GetPanelKind()));
    if (m_imageWidth <= 0 || m_imageHeight <= 0)
        return;
    const double shownZoomX = m_storedZoomX;
    const double shownZoomY = m_storedZoomY;
    if (IsSmallPanel()) {
        // Small panels show the whole image and ignore a region of interest.
        m_clip = RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_clipActive = FALSE;
    } else {
        m_clip = m_roiSet ? m_roi : RECT { 0, 0, m_imageWidth, m_imageHeight };
        m_clipActive = m_roiSet;
    }
    if (IsExplicitZoomMode(m_zoomMode) && !IsSmallPanel()) {
        // An explicit zoom is kept as it is; just the displayed size is derived from it, with the
        // sides exchanged for an odd orientation. The offset is not touched here.
        int width = std::max(RoundHalf(m_imageWidth * m_zoomX), 1);
        int height = std::max(RoundHalf(m_imageHeight * m_zoomY), 1);
        if (IsOddOrientation(m_orientation))
            std::swap(width, height);
        m_displayWidth = width;
        m_displayHeight = height;
    } else {
        double fx = 1;
        double fy = 1;
        FitToView(&fx, &fy);
        m_fitZoomX = fx;
        m_fitZoomY = fy;
        if (!IsSmallPanel()) {
            // The stored zooms of a fitted tile are what an explicit zoom would start from.
            if (m_zoomMode == kZoomFitTrueShape && m_trueSizeX > 0.0001 && m_trueSizeY > 0.0001) {
                // SetZoom multiplies by the true size, so it is divided out here: a fit of 3 with
                // true size 2 is stored as 1.5.
                m_storedZoomX = fx / m_trueSizeX;
                m_storedZoomY = fy / m_trueSizeY;
            } else {
                m_zoomMode = kZoomFit;
                m_storedZoomX = fx;
                m_storedZoomY = fy;
            }
        }
    }
    if (mayRender && m_pSource)
        StartRender(FALSE);
    SaveZoomState();
    // A fitted tile's factor follows its view: the overlay's zoom text must follow it too.
    if (m_storedZoomX != shownZoomX || m_storedZoomY != shownZoomY)
        InvalidateOverlayText(kOverlayZoom);
}

// Lays the tile out again after a change of zoom or orientation, keeping the image point at the
// view centre. It needs the values from before the change, while the members already hold the new
// zoom and orientation but still the old offset.
void CImageTile::Relayout(int oldOrientation, double oldZoomX, double oldZoomY)
{
    if (m_imageWidth <= 0 || m_imageHeight <= 0)
        return;
    if (IsImplicitZoomMode(m_zoomMode) || IsSmallPanel()) {
        UpdateDisplaySize(FALSE);
        return;
    }
    m_clip = m_roiSet ? m_roi : RECT { 0, 0, m_imageWidth, m_imageHeight };
    m_clipActive = m_roiSet;
    // Zooms within 0.01 of whole numbers on both axes snap to them: 1.995 plus 0.01 truncates to 2
    // and becomes 2. Both flags passed to SetZoom are FALSE, so it does not call back into this
    // method.
    const int n = static_cast<int>(m_storedZoomX + 0.01);
    const int m = static_cast<int>(m_storedZoomY + 0.01);
    if (n > 0 && m > 0 && std::abs(m_storedZoomX - n) <= 0.01 && std::abs(m_storedZoomY - m) <= 0.01
        && (m_storedZoomX != n || m_storedZoomY != m))
        SetZoom(m_zoomMode, n, m, nullptr, FALSE, FALSE);
    if (m_zoomX == oldZoomX && m_zoomY == oldZoomY && m_orientation == oldOrientation) {
        return;
    }
    const bool oldOdd = IsOddOrientation(oldOrientation);
    const double zx0 = oldOdd ? oldZoomY : oldZoomX;
    const double zy0 = oldOdd ? oldZoomX : oldZoomY;
    // Goes back from the view centre to the image with the old factors, then forward with the new
    // ones. With a 400-pixel view, offset 0 and zoom 1, the centre is image point 200; at zoom 2
    // the new offset is 200 - 400 = -200.
    const int u = zx0 > 0 ? RoundHalf((m_viewWidth / 2 - m_offsetX) / zx0) : 0;
    const int v = zy0 > 0 ? RoundHalf((m_viewHeight / 2 - m_offsetY) / zy0) : 0;
    const POINT centre = UnorientPoint(oldOrientation, u, v, m_imageWidth, m_imageHeight);
    int width = std::max(RoundHalf(m_imageWidth * m_zoomX), 1);
    int height = std::max(RoundHalf(m_imageHeight * m_zoomY), 1);
    if (IsOddOrientation(m_orientation))
        std::swap(width, height);
    m_displayWidth = width;
    m_displayHeight = height;
    const POINT oriented
        = OrientPoint(m_orientation, centre.x, centre.y, m_imageWidth, m_imageHeight);
    m_offsetX = m_viewWidth / 2 - RoundHalf(oriented.x * ScreenZoomX());
    m_offsetY = m_viewHeight / 2 - RoundHalf(oriented.y * ScreenZoomY());
}

// Returns whether anything was taken over. A non-zero *changed on entry forces that even for equal
// values, which callers use when the true size behind the same factors has changed.
BOOL CImageTile::SetZoom(int mode, double zx, double zy, int* changed, BOOL notify, BOOL relayout)
{
    if (mode == 2 || mode == 3) {
        if (!m_trueSizeValid)
            ComputeTrueSize(nullptr);
        if (!m_trueSizeValid) {
            // The application's mode without the true size it cannot have either.
            mode = ViewerSettings().ZoomMode() & 1;
            zx = zy = 1;
        }
    }
    const bool small = IsSmallPanel();
    const bool differs = (changed && *changed) || mode != m_zoomMode || zx != m_storedZoomX
        || zy != m_storedZoomY || (!small && (zx != m_zoomX || zy != m_zoomY));
    if (!differs)
        return FALSE;
    const double oldX = m_zoomX;
    const double oldY = m_zoomY;
    m_zoomMode = mode;
    m_storedZoomX = zx;
    m_storedZoomY = zy;
    InvalidateOverlayText(kOverlayZoom);
    // Small panels record mode and factors, but their applied zoom goes on coming from FitToView.
    if (!small) {
        m_zoomX = zx;
        m_zoomY = zy;
        if (mode == 2 || mode == 3) {
            m_zoomX *= m_trueSizeX;
            m_zoomY *= m_trueSizeY;
        }
        if (GetPanelKind() == kPanelPrint && m_printSetup && IsExplicitZoomMode(mode)) {
            // During print setup an explicit zoom is also scaled to the print. The factor goes
            // into the applied zoom and not into the stored one.
            const double print = GetPrintZoom();
            m_zoomX *= print;
            m_zoomY *= print;
        }
    }
    if (changed)
        *changed = 1;
    // Notifying implies the new layout, so that Refresh finds matching offsets and sizes.
    if (notify || relayout)
        Relayout(m_orientation, oldX, oldY);
    if (notify)
        Refresh(FALSE);
    return TRUE;
}

void CImageTile::SetOrientation(int code, int* changed, BOOL notify)
{
    // Codes are reduced to the eight values 0 to 7. Without notify the caller has to see to the
    // layout, as ResetView does.
    code &= 7;
    if (!(changed && *changed) && code == m_orientation)
        return;
    const int old = m_orientation;
    m_orientation = code;
    if (changed)
        *changed = 1;
    // The true size depends on which image axis lies along which monitor axis, so it is renewed
    // just when the two change places.
    if (IsOddOrientation(old) != IsOddOrientation(code)) {
        BOOL trueChanged = FALSE;
        ComputeTrueSize(&trueChanged);
        if (IsTrueShapeZoomMode(m_zoomMode) && trueChanged) {
            int again = 1;
            SetZoom(m_zoomMode, m_storedZoomX, m_storedZoomY, &again, FALSE, TRUE);
        }
    }
    if (notify) {
        Relayout(old, m_zoomX, m_zoomY);
        Refresh(FALSE);
    }
}

// The flip is combined with the present orientation, so it applies to the image as shown and
// repeated calls add up. The next three methods work the same way.
void CImageTile::FlipX(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::FlipX), changed, notify);
}

void CImageTile::FlipY(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::FlipY), changed, notify);
}

void CImageTile::RotateRight(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::RotateRight), changed, notify);
}

void CImageTile::RotateLeft(int* changed, BOOL notify)
{
    SetOrientation(
        CombineTileOrientation(m_orientation, TileOrientationOp::RotateLeft), changed, notify);
}

void CImageTile::UpdateTrueSize(BOOL notify)
{
    BOOL trueChanged = FALSE;
    ComputeTrueSize(&trueChanged);
    if (IsTrueShapeZoomMode(m_zoomMode) && trueChanged) {
        // Mode and stored factors are unchanged, so SetZoom is forced; otherwise it could see no
        // difference and leave the old true size in the applied zoom.
        int again = 1;
        SetZoom(m_zoomMode, m_storedZoomX, m_storedZoomY, &again, notify, TRUE);
    }
}

void CImageTile::SetViewSize(int width, int height)
{
    if (width == m_viewWidth && height == m_viewHeight)
        return;
    // A tile whose zoom follows the view is fitted and rendered again. The others keep their zoom
    // below and just move.
    if (!DrawsOverlays(GetPanelKind()) || IsImplicitZoomMode(m_zoomMode)) {
        m_viewWidth = width;
        m_viewHeight = height;
        UpdateDisplaySize(TRUE);
        return;
    }
    // Shifts by the change of the view centre, so the same image point stays in the middle:
    // growing from 400 to 500 pixels adds 50. Halving each width separately makes many small steps
    // add up to one large one.
    m_offsetX += width / 2 - m_viewWidth / 2;
    m_offsetY += height / 2 - m_viewHeight / 2;
    m_viewWidth = width;
    m_viewHeight = height;
    SaveZoomState();
}

// Clamping uses the current display size, so zoom and view size must be settled before this call.
// A 1000-pixel display in a 400-pixel view allows x from -800 to 200.
void CImageTile::SetOffset(int x, int y, int* changed, BOOL scroll)
{
    if (IsSmallPanel())
        return;
    // The image always covers the view centre.
    x = std::clamp(x, m_viewWidth / 2 - m_displayWidth, m_viewWidth / 2);
    y = std::clamp(y, m_viewHeight / 2 - m_displayHeight, m_viewHeight / 2);
    if (x != m_offsetX || y != m_offsetY) {
        m_offsetX = x;
        m_offsetY = y;
        if (changed)
            *changed = 1;
        (void)scroll; // the view scrolls its contents once one is attached
    }
    SaveZoomState();
}

void CImageTile::PanBy(int dx, int dy, int* changed, BOOL scroll)
{
    SetOffset(m_offsetX + dx, m_offsetY + dy, changed, scroll);
}

void CImageTile::CenterImage(int* changed, BOOL scroll)
{
    // Centres the visible clip rather than the whole image. SetOffset still clamps the result.
    const RECT shown = GetDisplayedClipRect();
    const int dx = m_viewWidth / 2 - (shown.left + shown.right) / 2;
    const int dy = m_viewHeight / 2 - (shown.top + shown.bottom) / 2;
    SetOffset(m_offsetX + dx, m_offsetY + dy, changed, scroll);
}

void CImageTile::ResetView(int* changed, BOOL notify)
{
    // Takes over the caller's flag, so an earlier change also forces the steps below through their
    // tests for equal values.
    int local = changed ? *changed : 0;
    const int oldOrientation = m_orientation;
    const double oldX = m_zoomX;
    const double oldY = m_zoomY;
    m_stretch = ViewerSettings().StretchMode();
    // Orientation comes before zoom, because the true size depends on it, and centring comes after
    // both, because it needs the final display size.
    SetOrientation(0, &local, FALSE);
    SetZoom(ViewerSettings().ZoomMode(), 1, 1, &local, FALSE, TRUE);
    if (IsExplicitZoomMode(m_zoomMode))
        CenterImage(&local, FALSE);
    ResetWindowLevel(&local, FALSE);
    if (changed)
        *changed = local;
    if (local && notify) {
        Relayout(oldOrientation, oldX, oldY);
        Refresh(FALSE);
    }
}

void CImageTile::SetRoi(const RECT& roi, BOOL notify)
{
    // The corners may come in any order and are cut to the image. A region that is then empty is
    // refused, and the former one stays in force.
    RECT r { std::clamp<LONG>(std::min(roi.left, roi.right), 0, m_imageWidth),
        std::clamp<LONG>(std::min(roi.top, roi.bottom), 0, m_imageHeight),
        std::clamp<LONG>(std::max(roi.left, roi.right), 0, m_imageWidth),
        std::clamp<LONG>(std::max(roi.top, roi.bottom), 0, m_imageHeight) };
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    m_roi = r;
    m_roiSet = TRUE;
    if (notify) {
        UpdateDisplaySize(TRUE);
        Refresh(TRUE);
    }
}

POINT CImageTile::ImageToView(POINT p) const
{
    // Orientation, scale and offset apply in this order, and ViewToImage undoes them in reverse.
    // Without a turn, point 10 at zoom 2 and offset 5 lands on 25.
    const POINT o = OrientPoint(m_orientation, p.x, p.y, m_imageWidth, m_imageHeight);
    return POINT { RoundHalf(o.x * ScreenZoomX()) + m_offsetX,
        RoundHalf(o.y * ScreenZoomY()) + m_offsetY };
}

POINT CImageTile::ViewToImage(POINT v, BOOL clamp) const
{
    const double zx = ScreenZoomX();
    const double zy = ScreenZoomY();
    const int ox = zx > 0 ? RoundHalf((v.x - m_offsetX) / zx) : 0;
    const int oy = zy > 0 ? RoundHalf((v.y - m_offsetY) / zy) : 0;
    POINT p = UnorientPoint(m_orientation, ox, oy, m_imageWidth, m_imageHeight);
    if (clamp) {
        // The upper limit is the image width itself, one past the last pixel, because rectangles
        // use it as their exclusive edge. Code that reads a pixel at the result must allow for
        // that.
        p.x = std::clamp<LONG>(p.x, 0, m_imageWidth);
        p.y = std::clamp<LONG>(p.y, 0, m_imageHeight);
    }
    return p;
}

RECT CImageTile::ImageRectToView(const RECT& r) const
{
    // A turn or flip can exchange the corners, so they are sorted again afterwards.
    const POINT a = ImageToView(POINT { r.left, r.top });
    const POINT b = ImageToView(POINT { r.right, r.bottom });
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

RECT CImageTile::ViewRectToImage(const RECT& r, BOOL clamp) const
{
    const POINT a = ViewToImage(POINT { r.left, r.top }, clamp);
    const POINT b = ViewToImage(POINT { r.right, r.bottom }, clamp);
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

POINT CImageTile::GetCenterPoint() const
{
    return ViewToImage(POINT { m_viewWidth / 2, m_viewHeight / 2 }, TRUE);
}

// Takes the rectangle of the whole displayed image and returns the part that the clip leaves
// visible.
RECT CImageTile::GetClippedRect(int x, int y, int w, int h) const
{
    RECT r { x, y, x + w, y + h };
    const bool whole
        = !m_clipActive || IsClipWholeImage() || m_imageWidth <= 0 || m_imageHeight <= 0;
    if (!whole) {
        const RECT c = OrientRect(m_orientation, m_clip, m_imageWidth, m_imageHeight);
        const bool odd = IsOddOrientation(m_orientation);
        const double wo = odd ? m_imageHeight : m_imageWidth;
        const double ho = odd ? m_imageWidth : m_imageHeight;
        // The clip is carried over as a fraction of the oriented image: 200 to 400 of 1000 pixels,
        // shown 500 wide from x 10, becomes 110 to 210. The right and bottom edges are kept at
        // least one pixel away.
        r.left = x + RoundHalf(w * c.left / wo);
        r.top = y + RoundHalf(h * c.top / ho);
        r.right = std::max<LONG>(x + RoundHalf(w * c.right / wo), r.left + 1);
        r.bottom = std::max<LONG>(y + RoundHalf(h * c.bottom / ho), r.top + 1);
    }
    // This cut can leave right at or before left, so a caller has to test the result for being
    // empty.
    if (m_hasImageClip) {
        r.left = std::max(r.left, m_imageClip.left);
        r.top = std::max(r.top, m_imageClip.top);
        r.right = std::min(r.right, m_imageClip.right);
        r.bottom = std::min(r.bottom, m_imageClip.bottom);
    }
    return r;
}

RECT CImageTile::GetDisplayedClipRect() const
{
    return GetClippedRect(m_offsetX, m_offsetY, m_displayWidth, m_displayHeight);
}

double CImageTile::GetPrintZoom() const
{
    if (GetPanelKind() != kPanelPrint)
        return 1;
    const SIZE print = m_pPanel->GetPrintSize();
    int sw = m_sourceViewWidth;
    int sh = m_sourceViewHeight;
    if (m_sourceKind == kPanelThumbnail || m_sourceKind == kPanelMiniature) {
        sw = m_imageWidth;
        sh = m_imageHeight;
        if (IsOddOrientation(m_orientation))
            std::swap(sw, sh);
    }
    if (sw <= 0 || sh <= 0)
        return 1;
    // The scale compares the sums of width and height, so it also works when the shapes differ: a
    // 2000 by 3000 print of a 500 by 500 view gives 5.
    return double(print.cx + print.cy) / double(sw + sh);
}

double CImageTile::GetRasterScale() const
{
    const int shown = std::min(m_displayWidth, m_displayHeight);
    // Image pixels per displayed pixel along the shorter side: 512 shown as 256 gives 2. Nothing
    // displayed yet gives 1, which avoids the division by zero.
    return shown == 0 ? 1.0 : double(std::min(m_imageWidth, m_imageHeight)) / shown;
}

void CImageTile::SaveZoomState()
{
    if (!IsSmallPanel()) {
        if (IsTrueShapeZoomMode(m_zoomMode) && m_trueSizeX > 0.0001 && m_trueSizeY > 0.0001) {
            m_storedZoomX = m_zoomX / m_trueSizeX;
            m_storedZoomY = m_zoomY / m_trueSizeY;
        } else if (GetPanelKind() != kPanelPrint || !m_printSetup) {
            m_storedZoomX = m_zoomX;
            m_storedZoomY = m_zoomY;
        }
    }
    // Other tiles read these copies: ComputeNavigationFrame takes the active tile's view size from
    // them, so a change of geometry has to end here to be seen.
    m_sharedOffsetX = m_offsetX;
    m_sharedOffsetY = m_offsetY;
    m_sharedViewWidth = m_viewWidth;
    m_sharedViewHeight = m_viewHeight;
}
