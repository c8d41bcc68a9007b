// Drawing operations of the three pixel-format classes: the visible part of a pixel object
// resampled into an off-screen surface through a window table, or averaged into a tile's
// raster. The resampling procedures are shared with the blitters (data/Blitters.h).
#include "data/Blitters.h"
#include "data/ColorImage.h"
#include "data/DibSurface.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "data/StudyHost.h"
#include "data/WindowLut.h"
#include "server/ServerHost.h"

#include <cmath>

using namespace pixpath;

namespace
{

constexpr int kFullTable16 = 65536;

struct CImageFetch {
    CDicomImage* image;
    const BYTE* operator()(int x, int y, int count, BYTE* buf) const
    {
        return image->CopyRow(x, y, count, buf);
    }
};

struct CRasterFetch {
    CTileRaster* raster;
    const BYTE* operator()(int x, int y, int count, BYTE* buf) const
    {
        return TileViews().RasterPixelAddress(raster, x, y, count, buf);
    }
};

int PanelFrameNumber(const CImageTile*)
{
    // The panel's frame number only picks a monitor palette, which this platform has none of.
    return 0;
}

int OrientationOf(const CImageTile* tile)
{
    const int code = tile ? TileViews().TileDrawing(tile).orientation : 0;
    return code >= 0 && code <= 7 ? code : 0;
}

// A drawing that ends early leaves the background, not half a picture or stale bits.
BOOL ClearedAfterFailure(CDibSurface* surface)
{
    surface->Prepare(surface->IsGrey(), surface->GetPaletteNumber(), surface->GetRect());
    return FALSE;
}

enum class ESetup { Failed, Nothing, Draw };

// The set-up shared by the drawing operations: prepares the surface, finds the visible area
// and places the writing. imgW x imgH is the size of what is read (pixel object or raster).
// willWrite: the caller is about to write every visible pixel (so a fully covered surface
// need not be cleared first).
ESetup SetUp(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
    CDibSurface* surface, int imgW, int imgH, SPath& path, bool willWrite = true)
{
    const BOOL grey = TileViews().TileDrawing(tile).calibrated;
    const RECT clipped = TileViews().TileClippedRect(tile, 0, 0, dstW, dstH);
    const int code = OrientationOf(tile);
    const bool odd = (code & 1) != 0;

    // The surface area (rect in displayed-image coordinates) in 64 bits: a far-off origin must
    // not wrap it onto the image.
    const int64_t areaL = int64_t(rect.left) - x0, areaT = int64_t(rect.top) - y0;
    const int64_t areaR = int64_t(rect.right) - x0, areaB = int64_t(rect.bottom) - y0;
    const RECT bounds = IntersectRect(clipped, RECT { 0, 0, dstW, dstH });
    RECT J {};
    if (!IsRectEmpty(bounds)) {
        J.left = LONG(std::max<int64_t>(bounds.left, areaL));
        J.top = LONG(std::max<int64_t>(bounds.top, areaT));
        J.right = LONG(std::min<int64_t>(bounds.right, areaR));
        J.bottom = LONG(std::min<int64_t>(bounds.bottom, areaB));
    }
    const bool nothing = IsRectEmpty(J) || imgW <= 0 || imgH <= 0;
    // When the image covers the whole surface (no padding pixels either), every byte is about
    // to be written and clearing first would be wasted.
    const bool covered = willWrite && !nothing && J.left == areaL && J.top == areaT
        && J.right == areaR && J.bottom == areaB && (areaR - areaL) % 4 == 0;
    if (!surface->Prepare(grey, PanelFrameNumber(tile), rect, covered ? FALSE : TRUE))
        return ESetup::Failed;
    if (nothing)
        return ESetup::Nothing;

    const SOrientedArea a = OrientArea(code, J, dstW, dstH);
    path.imgW = imgW;
    path.imgH = imgH;
    path.wP = odd ? dstH : dstW;
    path.hP = odd ? dstW : dstH;
    path.ox = a.ox;
    path.ux = a.ux;
    path.oy = a.oy;
    path.uy = a.uy;
    SourceSpan(path);

    const int bpp = surface->GetBytesPerPixel();
    const ptrdiff_t rowBytes = surface->GetRowBytes();
    // J lies inside the surface area, so these offsets lie inside the surface.
    path.first = surface->GetPixelAddress(int(a.firstX - areaL), int(a.firstY - areaT));
    // Surface rows are stored bottom-up: one row down is one stored row back.
    path.xStep = ptrdiff_t(a.xdx) * bpp - ptrdiff_t(a.xdy) * rowBytes;
    path.yStep = ptrdiff_t(a.ydx) * bpp - ptrdiff_t(a.ydy) * rowBytes;
    return path.first ? ESetup::Draw : ESetup::Failed;
}

// The last entry of the table a 16-bit sample indexes: a tile table built for fewer input bits
// than 16 holds only the entries the image needs, and samples above it take its last entry.
uint32_t TableLast(const BYTE* table, const CImageTile* tile)
{
    const CWindowLut* lut = tile ? TileViews().TileDrawing(tile).windowLut : nullptr;
    if (!lut || lut->GetTable8() != table || lut->GetEntryBits() > 8)
        return kFullTable16 - 1;
    const int count = lut->GetEntryCount();
    if (count <= 0 || count >= kFullTable16)
        return kFullTable16 - 1;
    return uint32_t(count - 1);
}

// The line of the tile's table when runs of 16-bit samples are faster computed than looked up.
const SGreyLine* GreyLineOf(const BYTE* table, const CImageTile* tile)
{
    const CWindowLut* lut = tile ? TileViews().TileDrawing(tile).windowLut : nullptr;
    if (!lut || lut->GetTable8() != table || !lut->GetGreyLine().usable
        || BestGreyLinePath() == EGreyLinePath::Portable)
        return nullptr;
    return &lut->GetGreyLine();
}

// Runs a surface-writing procedure with the writer that the surface format asks for.
template <class S, class Run>
bool WithSurfaceWriter(
    const CDibSurface* surface, const BYTE* table, const CImageTile* tile, Run&& run)
{
    const uint32_t last = std::is_same_v<S, Src16> ? TableLast(table, tile) : kFullTable16 - 1;
    if (surface->IsGrey()) {
        OutGrey8<S> out { table };
        out.last = last;
        if constexpr (std::is_same_v<S, Src16>) {
            const SGreyLine* line = GreyLineOf(table, tile);
            if (line)
                out.line = line;
            else
                ScanFlatEnds(out);
        }
        return run(out);
    }
    OutBgr8<S> out { table, TileViews().TileDrawing(tile).greyscale };
    out.last = last;
    return run(out);
}

template <class S>
BOOL DrawImpl(CDicomImage* image, int x0, int y0, int dstW, int dstH, const RECT& rect,
    CImageTile* tile, CDibSurface* surface, int mode, const BYTE* table)
{
    CScopedDataLock hold(image);
    if (!table || !tile || !surface)
        return FALSE;
    const int imgW = image->GetWidth(), imgH = image->GetHeight();
    const bool odd = (OrientationOf(tile) & 1) != 0;
    const int wP = odd ? dstH : dstW, hP = odd ? dstW : dstH;

    // Zoom along the image's longer side; whole when within 0.01 of an integer.
    double z = 0;
    if (imgW > 0 && imgH > 0)
        z = imgW < imgH ? double(hP) / imgH : double(wP) / imgW;
    z = std::clamp(z, 0.0, double(INT_MAX) - 1);
    const int k = int(z + 0.01);
    const bool whole = std::fabs(k - z) < 0.01;
    if (mode == 0)
        mode = (k == 0 || (k == 1 && whole)) ? 1 : TileViews().TileDrawing(tile).resampleMode;
    const bool drawing = mode == 1 || mode == 2;

    SPath p;
    switch (SetUp(x0, y0, dstW, dstH, rect, tile, surface, imgW, imgH, p, drawing)) {
    case ESetup::Failed:
        return FALSE;
    case ESetup::Nothing:
        return TRUE;
    case ESetup::Draw:
        break;
    }
    if (!drawing)
        return TRUE;

    const BYTE* t = table;
    CImageFetch fetch { image };
    NoAbort noAbort;
    const bool ok = WithSurfaceWriter<S>(surface, t, tile, [&](const auto& out) {
        if (mode == 1) {
            if (p.wP == imgW && p.hP == imgH)
                return RunCopy<S>(p, fetch, out, noAbort); // nearest at 1:1 is a copy
            return RunNearest<S>(p, fetch, out, noAbort);
        }
        int64_t dx, sx, dy, sy;
        if (whole && k >= 1) {
            dx = dy = k;
            sx = sy = 1;
        } else {
            dx = p.wP;
            sx = imgW;
            dy = p.hP;
            sy = imgH;
            while (dx >= 4096) {
                dx /= 2;
                sx /= 2;
            }
            while (dy >= 4096) {
                dy /= 2;
                sy /= 2;
            }
        }
        return RunBilinear<S>(
            p, dx, std::max<int64_t>(sx, 1), dy, std::max<int64_t>(sy, 1), fetch, out, noAbort);
    });
    return ok ? TRUE : ClearedAfterFailure(surface);
}

// kx of the replication: the zoom itself when it is exactly a whole number, else 0.
int WholeFactor(double zoom)
{
    const double f = std::floor(zoom);
    return f >= 1 && f == zoom && f < 65536 ? int(f) : 0;
}

template <class S>
BOOL DrawAveragedToRaster(CDicomImage* image, CImageTile* tile, CTileRaster* raster)
{
    CScopedDataLock hold(TileViews().RasterPixelObject(raster));
    CScopedDataLock holdOwn(TileViews().RasterPixelObject(raster) == image ? nullptr : image);
    BYTE* buffer = TileViews().RasterBuffer(raster);
    const int imgW = image->GetWidth(), imgH = image->GetHeight();
    if (!tile || !buffer || imgW <= 0 || imgH <= 0 || TileViews().RasterWidth(raster) <= 0
        || TileViews().RasterHeight(raster) <= 0 || TileViews().RasterBytesPerPixel(raster) != S::B)
        return FALSE;

    SPath p;
    p.imgW = imgW;
    p.imgH = imgH;
    p.wP = TileViews().RasterWidth(raster);
    p.hP = TileViews().RasterHeight(raster);
    p.ox = 0;
    p.ux = p.wP;
    p.oy = 0;
    p.uy = p.hP;
    p.U = 0;
    p.V = imgW;
    p.R0 = 0;
    p.first = buffer;
    p.xStep = S::B;
    p.yStep = ptrdiff_t(p.wP) * S::B;

    // The user-interface thread may give the tile a new raster or close the study meanwhile.
    auto replaced = [&] {
        return TileViews().TileRasterReplaced(tile, raster) || JobHost().ClosingStudies() > 0;
    };
    CImageFetch fetch { image };
    const OutRaw<S> out;
    const int kx = WholeFactor(TileViews().RasterZoomX(raster)),
              ky = WholeFactor(TileViews().RasterZoomY(raster));
    const bool ok = kx > 0 && ky > 0 ? RunReplicate<S>(p, kx, ky, fetch, out, replaced)
                                     : RunAreaAverage<S>(p, fetch, out, replaced);
    return ok ? TRUE : FALSE;
}

template <class S>
BOOL DrawAveragedImpl(CDicomImage* image, int x0, int y0, int dstW, int dstH, const RECT& rect,
    CImageTile* tile, CDibSurface** slot, CTileRaster* raster)
{
    if (raster)
        return DrawAveragedToRaster<S>(image, tile, raster);
    if (!slot)
        return FALSE;
    *slot = nullptr;
    CScopedDataLock hold(image);
    const CWindowLut* lut = tile ? TileViews().TileDrawing(tile).windowLut : nullptr;
    const BYTE* table = lut ? lut->GetTable8() : nullptr;
    if (!table)
        return FALSE;
    auto* surface = new (std::nothrow) CDibSurface;
    if (!surface)
        return FALSE;
    *slot = surface;
    auto fail = [&] {
        surface->Release();
        delete surface;
        *slot = nullptr;
        return FALSE;
    };

    const int imgW = image->GetWidth(), imgH = image->GetHeight();
    SPath p;
    switch (SetUp(x0, y0, dstW, dstH, rect, tile, surface, imgW, imgH, p)) {
    case ESetup::Failed:
        return fail();
    case ESetup::Nothing:
        return TRUE;
    case ESetup::Draw:
        break;
    }
    const BYTE* t = table;
    const int kx = WholeFactor(double(p.wP) / imgW), ky = WholeFactor(double(p.hP) / imgH);
    CImageFetch fetch { image };
    NoAbort noAbort;
    const bool ok = WithSurfaceWriter<S>(surface, t, tile, [&](const auto& out) {
        if (kx > 0 && ky > 0)
            return RunReplicate<S>(p, kx, ky, fetch, out, noAbort);
        return RunAreaAverage<S>(p, fetch, out, noAbort);
    });
    return ok ? TRUE : fail();
}

template <class S>
BOOL DrawRasterImpl(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
    CTileRaster* raster, CDibSurface* surface, const BYTE* table)
{
    if (!raster)
        return FALSE;
    CScopedDataLock hold(TileViews().RasterPixelObject(raster));
    if (!table || !tile || !surface)
        return FALSE;
    SPath p;
    switch (SetUp(x0, y0, dstW, dstH, rect, tile, surface, TileViews().RasterWidth(raster),
        TileViews().RasterHeight(raster), p)) {
    case ESetup::Failed:
        return FALSE;
    case ESetup::Nothing:
        return TRUE;
    case ESetup::Draw:
        break;
    }
    if (TileViews().RasterBytesPerPixel(raster) != S::B)
        return ClearedAfterFailure(surface);
    const BYTE* t = table;
    auto replaced = [&] { return TileViews().TileRasterReplaced(tile, raster); };
    CRasterFetch fetch { raster };
    const bool ok = WithSurfaceWriter<S>(
        surface, t, tile, [&](const auto& out) { return RunCopy<S>(p, fetch, out, replaced); });
    return ok ? TRUE : ClearedAfterFailure(surface);
}

} // namespace

#define QB_DEFINE_DRAWING(Class, S)                                                                \
    BOOL Class::Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,       \
        CDibSurface* surface, int mode, const BYTE* table)                                         \
    {                                                                                              \
        return DrawImpl<S>(this, x0, y0, dstW, dstH, rect, tile, surface, mode, table);            \
    }                                                                                              \
    BOOL Class::DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect,                 \
        CImageTile* tile, CDibSurface** surfaceSlot, CTileRaster* raster)                          \
    {                                                                                              \
        return DrawAveragedImpl<S>(this, x0, y0, dstW, dstH, rect, tile, surfaceSlot, raster);     \
    }                                                                                              \
    BOOL Class::DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile, \
        CTileRaster* raster, CDibSurface* surface, const BYTE* table)                              \
    {                                                                                              \
        return DrawRasterImpl<S>(x0, y0, dstW, dstH, rect, tile, raster, surface, table);          \
    }

QB_DEFINE_DRAWING(CMonoImage8, Src8)
QB_DEFINE_DRAWING(CMonoImage16, Src16)
QB_DEFINE_DRAWING(CColorImage, Src24)

#undef QB_DEFINE_DRAWING
