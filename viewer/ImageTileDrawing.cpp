// What a tile draws over its image: selection, overlays, status icons, the rubber band, the
// marker and the frame of what the active view shows.
#include "viewer/ImageTile.h"

#include "annotations/DrawingRoutines.h"
#include "data/DcvImage.h"
#include "data/DibSurface.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTileShared.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileGeometry.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

using namespace image_tile_shared;

namespace
{

// Paints what lies over a tile's image, partly by writing bytes into the surface and partly
// through a QPainter on it. DrawOverlays is the main path: it sets the annotation mapping, then
// draws annotations and orientation marks, status icons, the marker and reference lines, so later
// ones cover earlier ones. Marker, highlight and navigation pattern are tile state: their setters
// store it and invalidate the area touched, and the drawing methods read it later. KeepGeometry
// and RestoreGeometry save and bring back zoom, offset and view size.
constexpr int kSmallIcon = 16;

} // namespace

// Draws a one-pixel frame inside the rectangle, whose right and bottom edges are exclusive. White
// and black dashes alternate, so part of the frame shows on any background.
void CImageTile::DrawSelectionRect(CDibSurface* surface, const RECT& r) const
{
    if (!surface || !surface->GetBits() || r.right <= r.left || r.bottom <= r.top)
        return;
    const RECT& area = surface->GetRect();
    auto put = [&](int x, int y, int along) {
        // Coordinates come in view terms and are shifted by the surface's own origin. A null
        // address skips the pixel, which lets the rectangle reach beyond the surface.
        BYTE* p = surface->GetPixelAddress(x - area.left, y - area.top);
        if (!p)
            return;
        // Dashes are five pixels long and follow the view coordinate, not the corner. The second
        // remainder handles negative coordinates: -3 becomes 7 and is black, while 12 becomes 2
        // and is white.
        const BYTE value = ((along % 10) + 10) % 10 < 5 ? 255 : 0;
        for (int i = 0; i < surface->GetBytesPerPixel(); ++i)
            p[i] = value;
    };
    for (int x = r.left; x < r.right; ++x) {
        put(x, r.top, x);
        put(x, r.bottom - 1, x);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        put(r.left, y, y);
        put(r.right - 1, y, y);
    }
}

namespace
{

// Fills a view rectangle of the surface with a grey value (grey surfaces) or a colour.
void FillSurfaceRect(CDibSurface* surface, const RECT& r, BYTE grey, DWORD colour)
{
    const RECT& area = surface->GetRect();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            BYTE* p = surface->GetPixelAddress(x - area.left, y - area.top);
            if (!p)
                continue;
            if (surface->GetBytesPerPixel() == 1) {
                *p = grey;
            } else {
                // The colour holds red in its lowest byte and the surface stores blue first, so
                // 0x00FF8000 is written as 255, 128, 0. A fourth byte of the pixel, where there is
                // one, is left alone.
                p[0] = BYTE(colour >> 16); // blue
                p[1] = BYTE(colour >> 8);
                p[2] = BYTE(colour);
            }
        }
}

// A small icon: a filled square, or its outline when not filled.
void DrawSmallIcon(CDibSurface* surface, const RECT& r, BYTE grey, DWORD colour, bool filled)
{
    // A margin of two pixels on each side keeps neighbouring icons apart: a 16-pixel cell gets a
    // 12-pixel square.
    const RECT inner { r.left + 2, r.top + 2, r.right - 2, r.bottom - 2 };
    if (filled) {
        FillSurfaceRect(surface, inner, grey, colour);
        return;
    }
    FillSurfaceRect(
        surface, RECT { inner.left, inner.top, inner.right, inner.top + 1 }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.left, inner.bottom - 1, inner.right, inner.bottom }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.left, inner.top, inner.left + 1, inner.bottom }, grey, colour);
    FillSurfaceRect(
        surface, RECT { inner.right - 1, inner.top, inner.right, inner.bottom }, grey, colour);
}

} // namespace

bool CImageTile::ShowsOverlayText() const
{
    const int kind = GetPanelKind();
    return (kind == kPanelImageView || kind == kPanelPrint) && m_pPanel
        && m_pPanel->IsOverlayShown() && ViewerSettings().ShowImageInfo()
        && !m_pPanel->IsCineRunning();
}

int CImageTile::DrawOverlays(CDibSurface* surface, int x, int y, int width, int height, BOOL icons,
    double lineScale, const SIZE* frame)
{
    const int kind = GetPanelKind();
    // Suppressed overlays and panel kinds that have none count as done and return 1. A missing
    // surface or image returns 0.
    if (ViewerModes().OverlaySuppress() > 0 || !DrawsOverlays(kind))
        return 1;
    if (!surface || !surface->GetBits() || !m_pImage)
        return 0;
    const bool complete = m_pImage->HasCompletePixels() != FALSE;
    const CLabelFontPass fontPass;
    m_lineScale = lineScale;
    const bool odd = IsOddOrientation(m_orientation);
    // Width and height are given as displayed, while the mapping wants scales along the image's
    // own axes. A 512 by 256 image turned to fill 256 by 512 must give 1.0 for both; without the
    // exchange it would give 0.5 and 2.0.
    const int shownWidth = odd ? height : width;
    const int shownHeight = odd ? width : height;
    m_annotations.SetViewMapping(m_orientation,
        m_imageWidth > 0 ? double(shownWidth) / m_imageWidth : 1.0,
        m_imageHeight > 0 ? double(shownHeight) / m_imageHeight : 1.0, x, y);
    const bool annotations = complete && ViewerModes().IsToolModeActive();
    const bool calibration = complete && ViewerModes().IsViewLocked();
    // Orientation letters and cube: image views and print panels by the settings, report
    // figures and transcriptions always (letters only).
    const bool withWindow = m_pPanel && m_pPanel->GetWindow();
    const bool viewKind = kind == kPanelImageView || kind == kPanelPrint;
    // In report and transcription panels the letters do not wait for complete pixels, unlike the
    // other marks of this pass.
    const bool letters = withWindow
        && ((viewKind && ViewerSettings().ShowOrientation() && complete) || kind == kPanelReport
            || kind == kPanelTranscription);
    const bool cube = withWindow && viewKind && ViewerSettings().ShowOrientCube() && complete;
    if (annotations || calibration || letters || cube) {
        // A null painter skips the whole pass. EndDraw must follow each successful BeginDraw
        // before the icons below write to the pixels directly.
        if (QPainter* dc = surface->BeginDraw()) {
            // The surface's painter draws in destination coordinates; the tile's origin is there.
            const RECT imageRect = GetClippedRect(x, y, width, height);
            const int frameWidth = frame ? int(frame->cx) : m_viewWidth;
            const int frameHeight = frame ? int(frame->cy) : m_viewHeight;
            m_overlayLayer.Draw(dc, QRect(0, 0, frameWidth, frameHeight), [&](QPainter* p) {
                if (annotations)
                    m_annotations.DrawAnnotations(p, lineScale);
                if (calibration)
                    m_annotations.DrawCalibrationRulers(p, lineScale);
                if (letters)
                    m_annotations.DrawOrientationLabels(
                        p, imageRect, frameWidth, frameHeight, lineScale);
                if (cube)
                    m_annotations.DrawFigure(p, imageRect, frameWidth, frameHeight, lineScale);
            });
            surface->EndDraw(dc);
        }
    }
    const bool shown = m_pPanel && m_pPanel->IsOverlayShown();
    const bool cine = m_pPanel && m_pPanel->IsCineRunning();
    // Just marks the text as due; no text is drawn in this method.
    if (ShowsOverlayText())
        m_overlayTextDue = TRUE;
    if (icons && shown)
        DrawStatusIcons(surface, cine);
    // The marker follows the icons argument alone, so it stays visible when the panel's overlay is
    // switched off.
    if (icons && m_markerShown) {
        const POINT at = ImageToView(POINT { m_markerX, m_markerY });
        const RECT box { at.x - kSmallIcon / 2, at.y - kSmallIcon / 2, at.x + kSmallIcon / 2,
            at.y + kSmallIcon / 2 };
        // A cross of two lines through the marked point.
        const DWORD colour = m_markerIcon ? DWORD(m_markerIcon) : 0x0000FFFF;
        FillSurfaceRect(surface, RECT { box.left, at.y, box.right, at.y + 1 }, 255, colour);
        FillSurfaceRect(surface, RECT { at.x, box.top, at.x + 1, box.bottom }, 255, colour);
    }
    if (ViewerSettings().ShowLocalizers() || kind == kPanelPrint) {
        if (QPainter* dc = surface->BeginDraw()) {
            DrawReferenceLines(dc);
            surface->EndDraw(dc);
        }
    }
    return 1;
}

// Packs the icons from the left without gaps and records where each one landed. The image must
// exist, which DrawOverlays has checked before the call.
void CImageTile::DrawStatusIcons(CDibSurface* surface, bool cine)
{
    const int kind = GetPanelKind();
    CTileView* view = static_cast<CTileView*>(GetOwnerView());
    const bool current = m_pPanel && view && m_pPanel->GetCurrentTileView() == view;
    // By what each icon is: current view, marker, report figure, link.
    RECT rects[4] {};
    int count = 0;
    // Each call uses up a cell, so it may be made just for an icon that is really drawn. With
    // marker and figure icons alone, they take 0 to 16 and 16 to 32, and entries 0 and 3 stay
    // empty.
    auto next = [&](int which) -> RECT {
        const RECT r { count * kSmallIcon, 0, (count + 1) * kSmallIcon, kSmallIcon };
        ++count;
        rects[which] = r;
        return r;
    };
    if (current)
        DrawSmallIcon(surface, next(0), 255, 0x0000FF00, m_pPanel->IsFullScreen() == FALSE);
    // The source icon tells an image that came by a compressed transfer (its download's kind).
    if (kind != kPanelPrint && !cine && m_pImage->GetTransferKind() != 0)
        DrawSmallIcon(surface, next(1), 192, 0x00FF8000, true);
    if (kind != kPanelReport && kind != kPanelTranscription && kind != kPanelPrint && !cine
        && m_pImage->GetReportReferences() > 0)
        DrawSmallIcon(surface, next(2), 224, 0x000080FF, m_figureMark == 1);
    if (current && m_pPanel->IsInCineLinkGroup())
        DrawSmallIcon(surface, next(3), 160,
            LinkGroupColor(m_pPanel->GetCineLinkGroup()->GetColorNumber()), true);
    // All four entries are written, so an icon that has gone leaves an empty rectangle instead of
    // its old place.
    if (view)
        for (int i = 0; i < 4; ++i)
            view->m_iconRects[i] = rects[i];
}

// Stores the corners in any order, since DrawBand sorts them. Nothing is invalidated here, so the
// caller has to bring about the repaint.
void CImageTile::SetBand(POINT from, POINT to)
{
    m_bandFrom = from;
    m_bandTo = to;
    m_bandActive = TRUE;
}

void CImageTile::DrawBand(CDibSurface* surface) const
{
    if (!surface || !surface->GetBits())
        return;
    const RECT r { std::min(m_bandFrom.x, m_bandTo.x), std::min(m_bandFrom.y, m_bandTo.y),
        std::max(m_bandFrom.x, m_bandTo.x), std::max(m_bandFrom.y, m_bandTo.y) };
    // A band without width or height draws nothing, not even a line.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    const RECT& area = surface->GetRect();
    // Dashes of 3 pixels on and 3 off along each edge, grey 170.
    auto put = [&](int px, int py, int along) {
        // The position counts from the band's own corner, so it starts at 0 and cannot be
        // negative. Values 0 to 2 of each six are drawn.
        if (along % 6 >= 3)
            return;
        BYTE* p = surface->GetPixelAddress(px - area.left, py - area.top);
        if (!p)
            return;
        for (int i = 0; i < surface->GetBytesPerPixel(); ++i)
            p[i] = 170;
    };
    for (int px = r.left; px < r.right; ++px) {
        put(px, r.top, px - r.left);
        put(px, r.bottom - 1, px - r.left);
    }
    for (int py = r.top; py < r.bottom; ++py) {
        put(r.left, py, py - r.top);
        put(r.right - 1, py, py - r.top);
    }
}

void CImageTile::KeepGeometry()
{
    m_keptZoomMode = m_zoomMode;
    // The stored factors are kept, not the applied ones: SetZoom multiplies them by true size and
    // print zoom again, so keeping the applied ones would count those twice.
    m_keptZoomX = m_storedZoomX;
    m_keptZoomY = m_storedZoomY;
    m_keptOffsetX = m_offsetX;
    m_keptOffsetY = m_offsetY;
    m_keptViewWidth = m_viewWidth;
    m_keptViewHeight = m_viewHeight;
    m_geometryKept = TRUE;
}

void CImageTile::RestoreGeometry()
{
    // Cleared before SetZoom below, which would otherwise multiply the print zoom in. This happens
    // even when no geometry was kept.
    m_printSetup = FALSE;
    if (!m_geometryKept)
        return;
    int changed = 0;
    // The order matters: SetOffset clamps against the view size and the display size, so both must
    // be back before it. The kept values stay valid and can be restored again.
    SetViewSize(m_keptViewWidth, m_keptViewHeight);
    SetZoom(m_keptZoomMode, m_keptZoomX, m_keptZoomY, &changed, FALSE, TRUE);
    SetOffset(m_keptOffsetX, m_keptOffsetY, &changed, FALSE);
    UpdateDisplaySize(FALSE);
}

void CImageTile::SetMarker(int x, int y, int icon)
{
    if (m_markerShown && m_markerX == x && m_markerY == y && m_markerIcon == icon)
        return;
    const bool wasShown = m_markerShown;
    // The old place must be worked out before the members take the new position. The repaint then
    // covers both in one rectangle: from x 100 to x 110 in the view it spans 92 to 118, plus a
    // pixel on each side.
    const POINT old = ImageToView(POINT { m_markerX, m_markerY });
    m_markerX = x;
    m_markerY = y;
    m_markerIcon = icon;
    m_markerShown = TRUE;
    const POINT at = ImageToView(POINT { x, y });
    RECT r { at.x - kSmallIcon / 2, at.y - kSmallIcon / 2, at.x + kSmallIcon / 2,
        at.y + kSmallIcon / 2 };
    if (wasShown) {
        r.left = std::min<LONG>(r.left, old.x - kSmallIcon / 2);
        r.top = std::min<LONG>(r.top, old.y - kSmallIcon / 2);
        r.right = std::max<LONG>(r.right, old.x + kSmallIcon / 2);
        r.bottom = std::max<LONG>(r.bottom, old.y + kSmallIcon / 2);
    }
    if (GetOwnerView())
        InvalidateRect(RECT { r.left - 1, r.top - 1, r.right + 1, r.bottom + 1 });
}

void CImageTile::EraseMarker()
{
    if (!m_markerShown)
        return;
    m_markerShown = FALSE;
    const POINT at = ImageToView(POINT { m_markerX, m_markerY });
    if (GetOwnerView())
        InvalidateRect(RECT { at.x - kSmallIcon / 2 - 1, at.y - kSmallIcon / 2 - 1,
            at.x + kSmallIcon / 2 + 1, at.y + kSmallIcon / 2 + 1 });
}

// ---- Navigation frame ----

RECT CImageTile::ComputeNavigationFrame() const
{
    // Finds the rectangle that the active panel's current tile shows of this same image. A
    // miniature panel stands for the image view it mirrors. The result is empty when there is no
    // such tile, when it is this tile, or when it shows another image.
    auto* active = dynamic_cast<CImagePanel*>(ViewerObjects().ActivePanel());
    if (active && active->GetKind() == kPanelMiniature)
        active = active->GetMirrorImageView();
    CImageTile* shown = active ? active->GetCurrentTile() : nullptr;
    if (!shown || shown == this || !m_pImage || shown->GetImage() != m_pImage)
        return RECT {};
    // The part of the image that the active view shows, in this tile's view.
    const RECT visible = shown->ViewRectToImage(
        RECT { 0, 0, shown->m_sharedViewWidth, shown->m_sharedViewHeight }, TRUE);
    RECT r = ImageRectToView(visible);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, m_viewWidth);
    r.bottom = std::min<LONG>(r.bottom, m_viewHeight);
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT {};
    return r;
}

void CImageTile::SetHighlight(int mode)
{
    if (!m_pImage)
        return;
    const RECT old = m_navigationFrame;
    // Just a repeated 0 stops here. A repeated non-zero mode computes the frame again, so the same
    // call also follows a view that has moved.
    if (mode == m_highlight && mode == 0)
        return;
    m_highlight = mode;
    m_navigationFrame = mode ? ComputeNavigationFrame() : RECT {};
    const bool same = old.left == m_navigationFrame.left && old.top == m_navigationFrame.top
        && old.right == m_navigationFrame.right && old.bottom == m_navigationFrame.bottom;
    if (same)
        return;
    // The old band goes and the new one comes.
    for (const RECT& r : { old, m_navigationFrame })
        if (r.right > r.left && r.bottom > r.top)
            InvalidateRect(RECT { r.left, r.top, r.right + 1, r.bottom + 1 });
}

void CImageTile::SetNavigationPattern(int pattern)
{
    // The pattern wraps at 4, the length of the dash period of two on and two off, so a caller can
    // keep counting upwards without a jump in the dots.
    pattern &= 3;
    if (pattern == m_navigationPattern)
        return;
    m_navigationPattern = pattern;
    const RECT& r = m_navigationFrame;
    if (!m_highlight || r.right <= r.left || r.bottom <= r.top)
        return;
    // The band alone: the edges of the frame, one pixel wide.
    InvalidateRect(RECT { r.left, r.top, r.right, r.top + 1 });
    InvalidateRect(RECT { r.left, r.bottom - 1, r.right, r.bottom });
    InvalidateRect(RECT { r.left, r.top, r.left + 1, r.bottom });
    InvalidateRect(RECT { r.right - 1, r.top, r.right, r.bottom });
}

void CImageTile::DrawNavigationFrame(QPainter* dc) const
{
    const RECT& r = m_navigationFrame;
    if (!m_highlight || r.right <= r.left || r.bottom <= r.top)
        return;
    // A one-pixel band in a dotted pattern, visible on dark and bright images alike; the four
    // patterns are the dots moved on by one pixel each, so stepping through them runs the dots
    // round the band.
    QPen pen(Qt::white, 1, Qt::CustomDashLine);
    pen.setDashPattern({ 2, 2 });
    pen.setDashOffset(m_navigationPattern);
    dc->save();
    dc->setPen(QPen(Qt::black, 1));
    // With a one-pixel pen Qt paints one pixel more than the width given. A frame from 10 to 50
    // therefore passes 39 and covers pixels 10 to 49. Solid black goes first and shows through the
    // gaps of the white dashes.
    dc->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    dc->setPen(pen);
    dc->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
    dc->restore();
}
