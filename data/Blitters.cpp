/*
 * Draws an image held in a caller's buffer into another caller's buffer, scaled, turned or
 * mirrored, and optionally passed through a lookup table. ImageDraw checks the combination of
 * formats. A clip routine then fills the destination with the background and describes the visible
 * part in an SBlitPlan, and ChooseWorker picks a resampling method from that plan. The worker
 * turns the plan into an SPath with byte steps, chooses a pixel writer and runs one of the pixpath
 * templates. Clip routine and worker must agree on the bytes per destination pixel, because the
 * plan's first pointer is already scaled by it while its steps still count pixels.
 */
#include "data/Blitters.h"

#include <cmath>

namespace pixpath
{

// Rectangles that merely touch, or lie apart, give all zeros instead of inverted edges, so an
// empty result has a single form.
RECT IntersectRect(const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
    if (IsRectEmpty(r))
        r = RECT {};
    return r;
}

// J is measured from the displayed image's corner. Ranges that run against the display direction
// are counted back from the far edge, and the first pixel is then the last one inside J. For code
// 1 with dstW 100 and J from (0,0) to (10,20), image x covers 0 to 20 and image y 90 to 100.
// Writing starts at (9,0), one image column moves down a pixel and one image row moves left.
SOrientedArea OrientArea(int code, const RECT& J, int dstW, int dstH)
{
    SOrientedArea a;
    switch (code) {
    case 1: // quarter turn clockwise
        a = { J.top, J.bottom, dstW - J.right, dstW - J.left, J.right - 1, J.top, 0, 1, -1, 0 };
        break;
    case 2: // half turn
        a = { dstW - J.right, dstW - J.left, dstH - J.bottom, dstH - J.top, J.right - 1,
            J.bottom - 1, -1, 0, 0, -1 };
        break;
    case 3: // quarter turn anticlockwise
        a = { dstH - J.bottom, dstH - J.top, J.left, J.right, J.left, J.bottom - 1, 0, -1, 1, 0 };
        break;
    case 4: // left-right mirror
        a = { dstW - J.right, dstW - J.left, J.top, J.bottom, J.right - 1, J.top, -1, 0, 0, 1 };
        break;
    case 5: // transpose across the other diagonal
        a = { dstH - J.bottom, dstH - J.top, dstW - J.right, dstW - J.left, J.right - 1,
            J.bottom - 1, 0, -1, -1, 0 };
        break;
    case 6: // top-bottom mirror
        a = { J.left, J.right, dstH - J.bottom, dstH - J.top, J.left, J.bottom - 1, 1, 0, 0, -1 };
        break;
    case 7: // transpose
        a = { J.top, J.bottom, J.left, J.right, J.left, J.top, 0, 1, 1, 0 };
        break;
    // Code 0 and codes outside 0 to 7 are drawn upright.
    default:
        a = { J.left, J.right, J.top, J.bottom, J.left, J.top, 1, 0, 0, 1 };
        break;
    }
    return a;
}

// wP and hP must not be zero. The products are formed in 64 bits because two int sizes multiplied
// can exceed 32.
void SourceSpan(SPath& p)
{
    p.U = int(int64_t(p.imgW) * p.ox / p.wP);
    // Left of the image's right edge one more column is counted, so that a partly covered last
    // column is included. At ux == wP the quotient is exactly imgW and an extra column would lie
    // outside. With imgW 10, wP 4, ox 1 and ux 3, U is 2 and V is 7 + 1 - 2 = 6, which gives
    // columns 2 to 7.
    p.V = int(int64_t(p.imgW) * p.ux / p.wP + (p.ux < p.wP ? 1 : 0) - p.U);
    p.R0 = int(int64_t(p.imgH) * p.oy / p.hP);
}

// cols needs room for Samples() entries, and its values count from U, not from the image's left
// edge. Stepping an error term gives floor(X * imgW / wP) - U without a division for pixels that
// stay in the same column.
void NearestColumns(const SPath& p, int* cols)
{
    // err is the distance to the next source column boundary in units of 1/wP column, and stays
    // within 1 to wP at the start of each step.
    int64_t err = p.wP - (int64_t(p.imgW) * p.ox) % p.wP;
    int c = 0;
    for (int j = 0; j < p.Samples(); ++j) {
        cols[j] = c;
        err -= p.imgW;
        // With imgW 5, wP 2 and ox 0, err goes from 2 to -3. Then steps is 3 / 2 + 1 = 2, err
        // returns to 1 and the second pixel takes column 2, which is floor(5 / 2).
        if (err < 1) {
            // Advance by as many whole source columns as the step crossed.
            const int64_t steps = (-err) / p.wP + 1;
            err += steps * p.wP;
            c += int(steps);
        }
    }
}

} // namespace pixpath

using namespace pixpath;

namespace
{

// These are the choices ChooseWorker makes from the sizes. Reduce and Enlarge still leave
// RunWorker to pick the actual procedure from the zoom.
enum class EWorker { Copy, Reduce, Enlarge, Nearest };

// Source rows of a plain buffer; rows and columns outside it read as 0.
template <int B> struct CBufferFetch {
    const BYTE* src;
    int w, h;
    const BYTE* operator()(int x, int y, int count, BYTE* buf) const
    {
        // A run wholly inside the image is returned as a pointer into the source without copying,
        // so callers must read through the returned pointer and not through buf. The sum is taken
        // in 64 bits so that it cannot wrap.
        if (y >= 0 && y < h && x >= 0 && int64_t(x) + count <= w)
            return src + (size_t(y) * w + x) * B;
        std::memset(buf, 0, size_t(count) * B);
        if (y < 0 || y >= h)
            return buf;
        // Only the overlap is copied over the zeros, at its own offset. With w 10, x -2 and count
        // 5, samples 0 to 2 land at positions 2 to 4 of buf.
        int64_t from = x, to = int64_t(x) + count;
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, w);
        if (from < to)
            std::memcpy(
                buf + (from - x) * B, src + (size_t(y) * w + from) * B, size_t(to - from) * B);
        return buf;
    }
};

// Converts pixel steps to byte steps; outBytes must be the value the clip routine used for
// plan.first.
SPath PathFromPlan(const SBlitPlan& plan, int srcW, int srcH, int wP, int hP, int outBytes)
{
    SPath p;
    p.imgW = srcW;
    p.imgH = srcH;
    p.wP = wP;
    p.hP = hP;
    p.ox = plan.ox;
    p.ux = plan.ux;
    p.oy = plan.oy;
    p.uy = plan.uy;
    p.U = plan.U;
    p.V = plan.V;
    p.R0 = plan.R0;
    p.first = plan.first;
    p.xStep = plan.pixelStep * outBytes;
    // The plan's lineStep leads from the end of one line to the next start, whereas SPath wants
    // start to start, so the length of the line is added back. For 30 upright samples in a
    // destination 100 pixels wide, 70 + 30 gives 100 pixels, or 300 bytes at 3 bytes each.
    p.yStep = (plan.lineStep + plan.pixelStep * p.Samples()) * outBytes;
    return p;
}

template <class S, class Out>
void RunWorker(EWorker kind, const void* src, int srcW, int srcH, int wP, int hP, double zoom,
    const SBlitPlan& plan, const Out& out)
{
    // A plan whose clip routine found nothing visible has a null first pointer and draws nothing.
    if (!src || !plan.first || srcW <= 0 || srcH <= 0 || wP <= 0 || hP <= 0)
        return;
    const SPath p = PathFromPlan(plan, srcW, srcH, wP, hP, Out::OB);
    if (p.Samples() <= 0 || p.Lines() <= 0)
        return;
    CBufferFetch<S::B> fetch { static_cast<const BYTE*>(src), srcW, srcH };
    // The NoAbort type also tells the line sink that it may compose lines directly in the
    // destination when their pixels are adjacent.
    NoAbort noAbort;
    switch (kind) {
    case EWorker::Copy:
        RunCopy<S>(p, fetch, out, noAbort);
        break;
    case EWorker::Nearest:
        RunNearest<S>(p, fetch, out, noAbort);
        break;
    case EWorker::Reduce: {
        const double m = std::floor(zoom);
        if (m >= 1 && m == zoom && m < INT_MAX)
            RunReplicate<S>(p, int(m), int(m), fetch, out, noAbort);
        else
            RunAreaAverage<S>(p, fetch, out, noAbort);
        break;
    }
    case EWorker::Enlarge: {
        // Adding 0.01 before truncating lets a zoom just under a whole number count as that
        // number: 1.995 becomes 2 and differs by only 0.005. A zoom of 2.5 also gives 2 but
        // differs by 0.5, so it takes the general ratio below.
        const int64_t k = int64_t(zoom + 0.01);
        if (k >= 1 && std::fabs(double(k) - zoom) < 0.01) {
            RunBilinear<S>(p, k, 1, k, 1, fetch, out, noAbort);
        } else {
            // The ratio of destination to source size becomes denominator and step. Halving both
            // together roughly keeps the ratio while holding each denominator to 4095, so dx * dy
            // stays far below the limit of 2^40 above which RunBilinear changes to floating point.
            // A width of 5000 from 1000 becomes 2500 over 500.
            int64_t dx = wP, sx = srcW, dy = hP, sy = srcH;
            while (dx > 4095) {
                dx /= 2;
                sx /= 2;
            }
            while (dy > 4095) {
                dy /= 2;
                sy /= 2;
            }
            // Halving can bring a source side of 1 down to 0. The minimum of 1 keeps the step from
            // vanishing, which would stop the source position from advancing.
            RunBilinear<S>(p, std::max<int64_t>(dx, 1), std::max<int64_t>(sx, 1),
                std::max<int64_t>(dy, 1), std::max<int64_t>(sy, 1), fetch, out, noAbort);
        }
        break;
    }
    }
}

// Worker of a source format into a 1-byte destination.
template <class S>
void Worker8(EWorker kind, const void* src, int srcW, int srcH, int wP, int hP, const void* table,
    double zoom, const SBlitPlan& plan)
{
    // Without a table only 8-bit sources are drawn; ImageDraw refuses the other sources before
    // they get here.
    if (table) {
        OutGrey8<S> out { static_cast<const BYTE*>(table) };
        // The scan reads up to entry 65535, so a table for 16-bit sources must hold 65536 bytes.
        // It runs once per draw, and MapRow then skips lookups for runs of samples in the flat
        // ends.
        if constexpr (std::is_same_v<S, Src16>)
            ScanFlatEnds(out);
        RunWorker<S>(kind, src, srcW, srcH, wP, hP, zoom, plan, out);
    } else if constexpr (std::is_same_v<S, Src8>)
        RunWorker<S>(kind, src, srcW, srcH, wP, hP, zoom, plan, OutRaw<S> {});
}

// With a table the bytes go out as blue, green, red, or as three equal greys. Without one, only
// colour sources are drawn and their bytes keep the source order.
template <class S>
void Worker24(EWorker kind, const void* src, int srcW, int srcH, int wP, int hP, const void* table,
    BOOL greyscale, double zoom, const SBlitPlan& plan)
{
    if (table)
        RunWorker<S>(kind, src, srcW, srcH, wP, hP, zoom, plan,
            OutBgr8<S> { static_cast<const BYTE*>(table), greyscale });
    else if constexpr (std::is_same_v<S, Src24>)
        RunWorker<S>(kind, src, srcW, srcH, wP, hP, zoom, plan, OutRaw<S> {});
}

// The table holds words and is indexed by the sample without clamping, so it needs an entry for
// each value that the source can yield, 65536 to cover the full range.
void Worker16(EWorker kind, const void* src, int srcW, int srcH, int wP, int hP, const void* table,
    double zoom, const SBlitPlan& plan)
{
    if (table)
        RunWorker<Src16>(kind, src, srcW, srcH, wP, hP, zoom, plan,
            OutWordTable { static_cast<const WORD*>(table) });
    else
        RunWorker<Src16>(kind, src, srcW, srcH, wP, hP, zoom, plan, OutRaw<Src16> {});
}

BYTE BackgroundGrey(DWORD colour)
{
    // Green counts double, the same weighting as GreyOf. The sum is at most 4 * 255, so the result
    // fits a byte; 0x0000FF00 gives 510 / 4 = 127.
    return BYTE(((colour & 0xFF) + 2 * ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 4);
}

bool BuffersUsable(const SImageDrawRequest& r)
{
    return r.src && r.dst && r.srcW > 0 && r.srcH > 0 && r.dstW > 0 && r.dstH > 0;
}

// Fills the destination, then plans the visible part for destination pixels of outBytes.
BOOL ClipInto(const SImageDrawRequest& r, SBlitPlan* plan, int outBytes)
{
    // Past this check the background is filled before visibility is decided, so a FALSE for an
    // image that lies outside still leaves a cleared destination.
    if (!plan || !BuffersUsable(r))
        return FALSE;
    const size_t pixels = size_t(r.dstW) * size_t(r.dstH);
    BYTE* dst = static_cast<BYTE*>(r.dst);
    const BYTE grey = BackgroundGrey(r.background);
    if (outBytes == 1) {
        std::memset(dst, grey, pixels);
    } else if (outBytes == 2) {
        const WORD w = grey;
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(dst + 2 * i, &w, 2);
    } else {
        // Blue is in bits 16 to 23 of the colour and is stored first: 0x00112233 becomes the bytes
        // 11, 22, 33.
        const BYTE bgr[3]
            = { BYTE(r.background >> 16), BYTE(r.background >> 8), BYTE(r.background) };
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(dst + 3 * i, bgr, 3);
    }

    *plan = SBlitPlan {};
    // Odd codes exchange the axes. The range test is needed because a code such as -1 or 9 also
    // has its lowest bit set, yet OrientArea treats it as upright.
    const bool odd = (r.orientation & 1) != 0 && r.orientation >= 0 && r.orientation <= 7;
    plan->wP = odd ? r.h : r.w;
    plan->hP = odd ? r.w : r.h;
    plan->zoom = (double(r.w) + double(r.h)) / (double(r.srcW) + double(r.srcH));
    if (r.w <= 0 || r.h <= 0)
        return FALSE;

    // The destination seen from the image's corner, clipped to the image, in 64 bits so that
    // far-off positions cannot wrap.
    const int64_t left = std::max<int64_t>(-int64_t(r.x), 0);
    const int64_t top = std::max<int64_t>(-int64_t(r.y), 0);
    // With x -30, w 100 and dstW 50, left is 30 and right is min(80, 100) = 80, so 50 columns of
    // the image are visible.
    const int64_t right = std::min<int64_t>(int64_t(r.dstW) - r.x, r.w);
    const int64_t bottom = std::min<int64_t>(int64_t(r.dstH) - r.y, r.h);
    if (left >= right || top >= bottom)
        return FALSE;
    const RECT J { LONG(left), LONG(top), LONG(right), LONG(bottom) };

    // The displayed size goes in unexchanged, since J is in display coordinates too.
    const SOrientedArea a = OrientArea(r.orientation, J, r.w, r.h);
    SPath p;
    p.imgW = r.srcW;
    p.imgH = r.srcH;
    p.wP = plan->wP;
    p.hP = plan->hP;
    p.ox = a.ox;
    p.ux = a.ux;
    p.oy = a.oy;
    p.uy = a.uy;
    SourceSpan(p);
    plan->ox = a.ox;
    plan->ux = a.ux;
    plan->oy = a.oy;
    plan->uy = a.uy;
    plan->U = p.U;
    plan->V = p.V;
    plan->R0 = p.R0;
    // OrientArea's first pixel is relative to the image's corner, so adding the image position
    // makes it a destination coordinate.
    const int64_t col = int64_t(a.firstX) + r.x, row = int64_t(a.firstY) + r.y;
    plan->first = dst + (row * r.dstW + col) * outBytes;
    plan->pixelStep = a.xdx + ptrdiff_t(a.xdy) * r.dstW;
    // The distance already walked along a line is taken off here. For a quarter turn clockwise
    // with dstW 100 and 20 samples, pixelStep is 100 and lineStep is -1 - 2000 = -2001, which
    // takes the writer back to the top and one pixel left.
    plan->lineStep = a.ydx + ptrdiff_t(a.ydy) * r.dstW - plan->pixelStep * (a.ux - a.ox);
    return TRUE;
}

// Sizes are compared in image orientation, so a 100 by 50 image turned into a 50 by 100 area still
// counts as the same size and is copied. Equal size wins over the interpolate flag, and one
// shrinking side is enough for Reduce.
EWorker ChooseWorker(const SImageDrawRequest& r, const SBlitPlan& plan)
{
    if (plan.wP == r.srcW && plan.hP == r.srcH)
        return EWorker::Copy;
    if (!r.interpolate)
        return EWorker::Nearest;
    return plan.wP < r.srcW || plan.hP < r.srcH ? EWorker::Reduce : EWorker::Enlarge;
}

} // namespace

BOOL ClipImageDraw(const SImageDrawRequest& request, SBlitPlan* plan)
{
    return ClipInto(request, plan, 1);
}

BOOL ClipImageDraw24(const SImageDrawRequest& request, SBlitPlan* plan)
{
    return ClipInto(request, plan, 3);
}

BOOL ClipImageDraw16(const SImageDrawRequest& request, SBlitPlan* plan)
{
    return ClipInto(request, plan, 2);
}

// All workers get the same signature, including arguments some do not use, so that they fit
// WorkerFn and can be stored in an SWorkerSet.
#define QB_DEFINE_BLIT_WORKER(name, call)                                                          \
    void name(const void* src, int srcW, int srcH, int wP, int hP, const void* table,              \
        BOOL greyscale, double zoom, const SBlitPlan& plan)                                        \
    {                                                                                              \
        (void)greyscale;                                                                           \
        call;                                                                                      \
    }
// These shorthands pick up the parameter names of the function the macro above generates, so
// renaming a parameter there means changing them too.
#define QB_W8(S, K) Worker8<S>(EWorker::K, src, srcW, srcH, wP, hP, table, zoom, plan)
#define QB_W24(S, K) Worker24<S>(EWorker::K, src, srcW, srcH, wP, hP, table, greyscale, zoom, plan)
#define QB_W16(K) Worker16(EWorker::K, src, srcW, srcH, wP, hP, table, zoom, plan)

QB_DEFINE_BLIT_WORKER(BlitSrc8Copy, QB_W8(Src8, Copy))
QB_DEFINE_BLIT_WORKER(BlitSrc8Reduce, QB_W8(Src8, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc8Enlarge, QB_W8(Src8, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc8Nearest, QB_W8(Src8, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc16Copy, QB_W8(Src16, Copy))
QB_DEFINE_BLIT_WORKER(BlitSrc16Reduce, QB_W8(Src16, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc16Enlarge, QB_W8(Src16, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc16Nearest, QB_W8(Src16, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc24Copy, QB_W8(Src24, Copy))
QB_DEFINE_BLIT_WORKER(BlitSrc24Reduce, QB_W8(Src24, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc24Enlarge, QB_W8(Src24, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc24Nearest, QB_W8(Src24, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc8To24Copy, QB_W24(Src8, Copy))
QB_DEFINE_BLIT_WORKER(BlitSrc8To24Reduce, QB_W24(Src8, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc8To24Enlarge, QB_W24(Src8, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc8To24Nearest, QB_W24(Src8, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc16To24Copy, QB_W24(Src16, Copy))
QB_DEFINE_BLIT_WORKER(BlitSrc16To24Reduce, QB_W24(Src16, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc16To24Enlarge, QB_W24(Src16, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc16To24Nearest, QB_W24(Src16, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc24To24Reduce, QB_W24(Src24, Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc24To24Enlarge, QB_W24(Src24, Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc24To24Nearest, QB_W24(Src24, Nearest))
QB_DEFINE_BLIT_WORKER(BlitSrc16To16Reduce, QB_W16(Reduce))
QB_DEFINE_BLIT_WORKER(BlitSrc16To16Enlarge, QB_W16(Enlarge))
QB_DEFINE_BLIT_WORKER(BlitSrc16To16Nearest, QB_W16(Nearest))

#undef QB_W8
#undef QB_W24
#undef QB_W16
#undef QB_DEFINE_BLIT_WORKER

int DrawImage24(const SImageDrawRequest& r)
{
    if (!BuffersUsable(r) || r.srcType != 2)
        return 0;
    SBlitPlan plan;
    if (!ClipImageDraw24(r, &plan))
        return 1;
    switch (ChooseWorker(r, plan)) {
    // This pair has no generated copy worker, so the template is called directly.
    case EWorker::Copy:
        Worker24<Src24>(EWorker::Copy, r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table,
            r.greyscale, plan.zoom, plan);
        break;
    case EWorker::Reduce:
        BlitSrc24To24Reduce(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, r.greyscale, plan.zoom, plan);
        break;
    case EWorker::Enlarge:
        BlitSrc24To24Enlarge(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, r.greyscale, plan.zoom, plan);
        break;
    case EWorker::Nearest:
        BlitSrc24To24Nearest(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, r.greyscale, plan.zoom, plan);
        break;
    }
    return 1;
}

// Follows the same course as DrawImage24 with 2-byte pixels; greyscale has no meaning here and is
// passed as FALSE.
int DrawImage16(const SImageDrawRequest& r)
{
    if (!BuffersUsable(r) || r.srcType != 1)
        return 0;
    SBlitPlan plan;
    if (!ClipImageDraw16(r, &plan))
        return 1;
    switch (ChooseWorker(r, plan)) {
    case EWorker::Copy:
        Worker16(EWorker::Copy, r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, plan.zoom, plan);
        break;
    case EWorker::Reduce:
        BlitSrc16To16Reduce(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, FALSE, plan.zoom, plan);
        break;
    case EWorker::Enlarge:
        BlitSrc16To16Enlarge(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, FALSE, plan.zoom, plan);
        break;
    case EWorker::Nearest:
        BlitSrc16To16Nearest(
            r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, FALSE, plan.zoom, plan);
        break;
    }
    return 1;
}

namespace
{

using WorkerFn
    = void (*)(const void*, int, int, int, int, const void*, BOOL, double, const SBlitPlan&);

// The four members of one source/destination pair, in the order copy, reduce, enlarge, nearest.
struct SWorkerSet {
    WorkerFn copy, reduce, enlarge, nearest;
};

// The clip routine must match the set's destination pixel size. Unusable buffers also make clip
// return FALSE, which would be reported as 1 here, so the caller checks them first.
int RunSet(const SImageDrawRequest& r, const SWorkerSet& set,
    BOOL (*clip)(const SImageDrawRequest&, SBlitPlan*))
{
    SBlitPlan plan;
    if (!clip(r, &plan))
        return 1;
    WorkerFn fn = set.nearest;
    switch (ChooseWorker(r, plan)) {
    case EWorker::Copy:
        fn = set.copy;
        break;
    case EWorker::Reduce:
        fn = set.reduce;
        break;
    case EWorker::Enlarge:
        fn = set.enlarge;
        break;
    case EWorker::Nearest:
        fn = set.nearest;
        break;
    }
    fn(r.src, r.srcW, r.srcH, plan.wP, plan.hP, r.table, r.greyscale, plan.zoom, plan);
    return 1;
}

} // namespace

int ImageDraw(const SImageDrawRequest& r)
{
    if (!BuffersUsable(r) || r.srcType < 0 || r.srcType > 2 || r.dstType < 0 || r.dstType > 3)
        return 0;
    // Without a table the samples are written as they are, so only equal formats pass, plus colour
    // into either 3-byte type.
    if (!r.table) {
        const bool sameType = r.srcType == r.dstType;
        const bool colourTo24 = r.srcType == 2 && r.dstType == 3;
        if (!sameType && !colourTo24)
            return 0;
    } else if ((r.dstType == 1 && r.srcType != 1) || (r.dstType == 2 && r.srcType != 2)) {
        return 0;
    }

    static const SWorkerSet k8 { BlitSrc8Copy, BlitSrc8Reduce, BlitSrc8Enlarge, BlitSrc8Nearest };
    static const SWorkerSet k16 { BlitSrc16Copy, BlitSrc16Reduce, BlitSrc16Enlarge,
        BlitSrc16Nearest };
    static const SWorkerSet k24 { BlitSrc24Copy, BlitSrc24Reduce, BlitSrc24Enlarge,
        BlitSrc24Nearest };
    static const SWorkerSet k8To24 { BlitSrc8To24Copy, BlitSrc8To24Reduce, BlitSrc8To24Enlarge,
        BlitSrc8To24Nearest };
    static const SWorkerSet k16To24 { BlitSrc16To24Copy, BlitSrc16To24Reduce, BlitSrc16To24Enlarge,
        BlitSrc16To24Nearest };
    switch (r.dstType) {
    case 0: {
        // srcType was checked to be 0 to 2 above, which keeps this index in range.
        const SWorkerSet* sets[3] = { &k8, &k16, &k24 };
        return RunSet(r, *sets[r.srcType], ClipImageDraw);
    }
    case 1:
        return DrawImage16(r);
    case 2:
        return DrawImage24(r);
    default:
        // Only grey sources go on to the sets below, and always with a table, since the check
        // above refuses them without one.
        if (r.srcType == 2)
            return DrawImage24(r);
        return RunSet(r, r.srcType == 0 ? k8To24 : k16To24, ClipImageDraw24);
    }
}
