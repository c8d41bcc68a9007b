// The pixel path: resampling a source of samples into a destination of display pixels through a
// window table, with the eight orientations, nearest samples, bilinear interpolation,
// replication and exact area averaging. The pixel objects draw with it into surfaces; the
// blitter family below draws caller buffers into caller buffers with it.
#pragma once

#include "data/WindowLine.h"
#include "platform/WinTypes.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the visible part of an image goes, as a clip routine hands it to a worker.
struct SBlitPlan {
    int wP = 0; // image-oriented width (w, or h for odd orientation codes)
    int hP = 0;
    double zoom = 0; // (w + h) / (srcW + srcH)
    int ox = 0, ux = 0, oy = 0, uy = 0;
    int U = 0, V = 0, R0 = 0;
    BYTE* first = nullptr; // first destination pixel
    ptrdiff_t pixelStep = 0; // pixels from one written pixel to the next
    ptrdiff_t lineStep = 0; // pixels from the end of one line to the start of the next
};

// A draw request of plain buffers (rows from the top, no padding).
struct SImageDrawRequest {
    const void* src = nullptr;
    int srcW = 0, srcH = 0, srcType = 0; // 0 8-bit grey, 1 16-bit grey, 2 RGB
    void* dst = nullptr;
    int dstW = 0, dstH = 0, dstType = 0; // 0 byte, 1 word, 2 and 3 three bytes
    int x = 0, y = 0, w = 0, h = 0; // where the whole image lands, display orientation
    int orientation = 0;
    DWORD background = 0; // 0x00BBGGRR
    BOOL greyscale = FALSE;
    const void* table = nullptr; // 8-bit entries, 16-bit for a type 1 destination
    BOOL interpolate = FALSE;
};

// Checks a request, picks the member of the family and runs it: 1 when carried out (also
// when nothing of the image is visible), 0 when refused.
int ImageDraw(const SImageDrawRequest& request);

// Clip routines: fill the destination with the background and plan the visible part; FALSE
// when nothing is visible.
BOOL ClipImageDraw(const SImageDrawRequest& request, SBlitPlan* plan);
BOOL ClipImageDraw24(const SImageDrawRequest& request, SBlitPlan* plan);
BOOL ClipImageDraw16(const SImageDrawRequest& request, SBlitPlan* plan);

#define QB_DECLARE_BLIT_WORKER(name)                                                               \
    void name(const void* src, int srcW, int srcH, int wP, int hP, const void* table,              \
        BOOL greyscale, double zoom, const SBlitPlan& plan)
QB_DECLARE_BLIT_WORKER(BlitSrc8Copy);
QB_DECLARE_BLIT_WORKER(BlitSrc8Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc8Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc8Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc16Copy);
QB_DECLARE_BLIT_WORKER(BlitSrc16Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc16Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc16Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc24Copy);
QB_DECLARE_BLIT_WORKER(BlitSrc24Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc24Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc24Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc8To24Copy);
QB_DECLARE_BLIT_WORKER(BlitSrc8To24Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc8To24Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc8To24Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc16To24Copy);
QB_DECLARE_BLIT_WORKER(BlitSrc16To24Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc16To24Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc16To24Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc24To24Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc24To24Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc24To24Nearest);
QB_DECLARE_BLIT_WORKER(BlitSrc16To16Reduce);
QB_DECLARE_BLIT_WORKER(BlitSrc16To16Enlarge);
QB_DECLARE_BLIT_WORKER(BlitSrc16To16Nearest);
#undef QB_DECLARE_BLIT_WORKER

// Colour sources into 3-byte destinations, and 16-bit sources into 16-bit destinations: clip,
// copy same-size images, else call the workers.
int DrawImage24(const SImageDrawRequest& request);
int DrawImage16(const SImageDrawRequest& request);

namespace pixpath
{

// The visible area J mapped to image-oriented ranges, and where and how writing moves in
// displayed coordinates (x to the right, y downwards).
struct SOrientedArea {
    int ox = 0, ux = 0, oy = 0, uy = 0;
    int firstX = 0, firstY = 0; // displayed pixel of the first sample
    int xdx = 0, xdy = 0; // one step in the image-x direction
    int ydx = 0, ydy = 0; // one step in the image-y direction
};
// dstW, dstH: the displayed size as given (not exchanged for odd codes).
SOrientedArea OrientArea(int code, const RECT& J, int dstW, int dstH);

RECT IntersectRect(const RECT& a, const RECT& b);
inline bool IsRectEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// Everything a resampling procedure needs, with destination steps in bytes.
struct SPath {
    int imgW = 0, imgH = 0; // source size
    int wP = 0, hP = 0; // image-oriented destination size W' x H'
    int ox = 0, ux = 0, oy = 0, uy = 0;
    int U = 0, V = 0, R0 = 0;
    BYTE* first = nullptr;
    ptrdiff_t xStep = 0; // bytes between samples of a line
    ptrdiff_t yStep = 0; // bytes between the first pixels of two lines
    int Samples() const { return ux - ox; }
    int Lines() const { return uy - oy; }
};

// First source column, column count and first row of a visible area (truncating divisions).
void SourceSpan(SPath& p);

// Sample formats.
struct Src8 {
    static constexpr int C = 1, B = 1;
    static constexpr uint32_t kMask = 0xFF;
    static void Load(const BYTE* row, int i, uint32_t* v) { v[0] = row[i]; }
};
struct Src16 {
    static constexpr int C = 1, B = 2;
    static constexpr uint32_t kMask = 0xFFFF;
    static void Load(const BYTE* row, int i, uint32_t* v)
    {
        WORD w;
        std::memcpy(&w, row + 2 * size_t(i), 2);
        v[0] = w;
    }
};
struct Src24 {
    static constexpr int C = 3, B = 3;
    static constexpr uint32_t kMask = 0xFF;
    static void Load(const BYTE* row, int i, uint32_t* v)
    {
        const BYTE* p = row + 3 * size_t(i);
        v[0] = p[0]; // red
        v[1] = p[1]; // green
        v[2] = p[2]; // blue
    }
};

inline uint32_t GreyOf(const uint32_t* v)
{
    return (v[0] + 2 * v[1] + v[2]) / 4;
}

// Writers of one output pixel from resampled (masked) channel values.
// The table entry of a sample: a 16-bit sample above the table's last entry (a table built for
// the image's stored bits) takes the last entry.
template <class S> inline uint32_t TableIndex(uint32_t v, uint32_t last)
{
    if constexpr (S::B == 2)
        return v < last ? v : last;
    else
        return v;
}

template <class S> struct OutGrey8 { // 1 byte through an 8-bit table
    static constexpr int OB = 1;
    const BYTE* t;
    // For 16-bit indexes: all entries below lowEnd equal t[0], all from highStart on equal
    // t[last] (see ScanFlatEnds); runs of samples inside those parts skip the lookups.
    uint32_t lowEnd = 0;
    uint32_t highStart = 65536;
    uint32_t last = 65535; // the table's last entry (16-bit samples)
    // The table's own line: runs of 16-bit samples are computed from it instead of looked up.
    const SGreyLine* line = nullptr;
    void operator()(BYTE* d, const uint32_t* v) const
    {
        if constexpr (S::C == 1)
            d[0] = t[TableIndex<S>(v[0], last)];
        else
            d[0] = t[GreyOf(v)];
    }
};
template <class S> struct OutBgr8 { // blue, green, red through an 8-bit table
    static constexpr int OB = 3;
    const BYTE* t;
    BOOL greyscale;
    uint32_t last = 65535; // the table's last entry (16-bit samples)
    void operator()(BYTE* d, const uint32_t* v) const
    {
        if constexpr (S::C == 1) {
            d[0] = d[1] = d[2] = t[TableIndex<S>(v[0], last)];
        } else if (greyscale) {
            d[0] = d[1] = d[2] = t[GreyOf(v)];
        } else {
            d[0] = t[v[2]];
            d[1] = t[v[1]];
            d[2] = t[v[0]];
        }
    }
};
template <class S> struct OutRaw { // the sample format's own bytes
    static constexpr int OB = S::B;
    void operator()(BYTE* d, const uint32_t* v) const
    {
        if constexpr (S::B == 1) {
            d[0] = BYTE(v[0]);
        } else if constexpr (S::B == 2) {
            const WORD w = WORD(v[0]);
            std::memcpy(d, &w, 2);
        } else {
            d[0] = BYTE(v[0]);
            d[1] = BYTE(v[1]);
            d[2] = BYTE(v[2]);
        }
    }
};
struct OutWordTable { // 16-bit entries of a 16-bit table
    static constexpr int OB = 2;
    const WORD* t;
    void operator()(BYTE* d, const uint32_t* v) const
    {
        const WORD w = t[v[0]];
        std::memcpy(d, &w, 2);
    }
};

struct NoAbort {
    bool operator()() const { return false; }
};

template <class T> std::unique_ptr<T[]> Allocate(size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n ? n : 1]);
}

// Exact truncating division of non-negative totals by a fixed divisor, without a hardware
// division per pixel.
class CDivider
{
public:
    explicit CDivider(uint64_t d)
        : m_d(d ? d : 1)
        , m_inv(1.0 / double(m_d))
    {
        if ((m_d & (m_d - 1)) == 0)
            while ((uint64_t(1) << m_shift) < m_d)
                ++m_shift;
        else
            m_shift = -1;
    }
    uint64_t operator()(uint64_t x) const
    {
        if (m_shift >= 0)
            return x >> m_shift;
        uint64_t q = uint64_t(double(x) * m_inv);
        while (q > 0 && q * m_d > x)
            --q;
        while ((q + 1) * m_d <= x)
            ++q;
        return q;
    }

private:
    uint64_t m_d;
    double m_inv;
    int m_shift = 0;
};

// Composes one line of output pixels at a time. When a line's samples lie next to each other
// in the destination it is composed in place; otherwise in a buffer that is then scattered
// along the line. With an abort hook every line goes through the buffer, so that a line is
// written only after the hook has been asked.
template <int OB> class CLineSink
{
public:
    CLineSink(const SPath& p, bool buffered)
        : m_pos(p.first)
        , m_xStep(p.xStep)
        , m_yStep(p.yStep)
        , m_n(p.Samples())
        , m_direct(!buffered && p.xStep == OB)
    {
        if (!m_direct)
            m_buf = Allocate<BYTE>(size_t(m_n) * OB);
    }
    bool Ok() const { return m_direct || m_buf != nullptr; }
    BYTE* Line() { return m_direct ? m_pos : m_buf.get(); }
    void Commit()
    {
        if (!m_direct)
            Scatter();
        m_prev = m_pos;
        m_pos += m_yStep;
    }
    // The line just committed, written again at the next position.
    void Repeat()
    {
        if (m_direct)
            std::memcpy(m_pos, m_prev, size_t(m_n) * OB);
        else
            Scatter();
        m_prev = m_pos;
        m_pos += m_yStep;
    }

private:
    void Scatter()
    {
        BYTE* d = m_pos;
        const BYTE* s = m_buf.get();
        // A line whose pixels lie side by side (only buffered for the abort hook) goes whole.
        if (m_xStep == OB) {
            std::memcpy(d, s, size_t(m_n) * OB);
            return;
        }
        for (int j = 0; j < m_n; ++j, d += m_xStep, s += OB) {
            if constexpr (OB == 1)
                d[0] = s[0];
            else
                std::memcpy(d, s, OB);
        }
    }

    BYTE* m_pos;
    BYTE* m_prev = nullptr;
    ptrdiff_t m_xStep, m_yStep;
    int m_n;
    bool m_direct;
    std::unique_ptr<BYTE[]> m_buf;
};

// Maps count samples of a row through the writer, either one to one or through an index
// table of columns.
template <class S, class Out>
inline void MapRow(const BYTE* row, const int* cols, int n, BYTE* d, const Out& out)
{
    uint32_t v[S::C];
    if (cols) {
        for (int j = 0; j < n; ++j, d += Out::OB) {
            S::Load(row, cols[j], v);
            out(d, v);
        }
    } else {
        for (int j = 0; j < n; ++j, d += Out::OB) {
            S::Load(row, j, v);
            out(d, v);
        }
    }
}

// The flat ends of a table of 8-bit entries for 16-bit samples (out.last + 1 entries): a window
// table is constant below and above its ramp.
inline void ScanFlatEnds(OutGrey8<Src16>& out)
{
    const BYTE* t = out.t;
    const uint32_t count = out.last + 1;
    const uint64_t lowRun = 0x0101010101010101ull * t[0];
    const uint64_t highRun = 0x0101010101010101ull * t[out.last];
    uint32_t lo = 0;
    for (uint64_t q; lo + 8 <= count && (std::memcpy(&q, t + lo, 8), q == lowRun);)
        lo += 8;
    while (lo < count && t[lo] == t[0])
        ++lo;
    uint32_t hi = count;
    for (uint64_t q; hi >= 8 && (std::memcpy(&q, t + hi - 8, 8), q == highRun);)
        hi -= 8;
    while (hi > 0 && t[hi - 1] == t[out.last])
        --hi;
    out.lowEnd = lo;
    out.highStart = hi;
}

// Specialised one-to-one runs of the common grey cases.
template <>
inline void MapRow<Src16, OutGrey8<Src16>>(
    const BYTE* row, const int* cols, int n, BYTE* d, const OutGrey8<Src16>& out)
{
    if (out.line) {
        if (!cols) {
            MapGreyLine(row, n, d, *out.line);
            return;
        }
        // Nearest columns: gathered in pieces, each mapped as one run.
        constexpr int kPiece = 512;
        BYTE gathered[2 * kPiece];
        for (int j = 0; j < n; j += kPiece) {
            const int count = std::min(kPiece, n - j);
            for (int i = 0; i < count; ++i)
                std::memcpy(gathered + 2 * i, row + 2 * size_t(cols[j + i]), 2);
            MapGreyLine(gathered, count, d + j, *out.line);
        }
        return;
    }
    const BYTE* t = out.t;
    const uint32_t last = out.last;
    auto at = [t, last](uint32_t w) { return t[w < last ? w : last]; };
    if (cols) {
        for (int j = 0; j < n; ++j) {
            WORD w;
            std::memcpy(&w, row + 2 * size_t(cols[j]), 2);
            d[j] = at(w);
        }
        return;
    }
    int j = 0;
#if defined(__SSE2__)
    if (out.lowEnd > 0 || out.highStart < 65536) {
        // Eight samples at a time: when all lie in a flat end, write its value without lookups.
        // Samples are compared as signed words after flipping the top bit.
        const __m128i flip = _mm_set1_epi16(short(0x8000));
        const __m128i low = _mm_set1_epi16(short(std::min<uint32_t>(out.lowEnd, 65535) ^ 0x8000));
        const __m128i high
            = _mm_set1_epi16(short(std::min<uint32_t>(out.highStart, 65535) ^ 0x8000));
        const bool highUsable = out.highStart < 65536;
        const uint64_t lowRun = 0x0101010101010101ull * t[0];
        const uint64_t highRun = 0x0101010101010101ull * t[last];
        for (; j + 8 <= n; j += 8) {
            const __m128i v = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * size_t(j))), flip);
            if (_mm_movemask_epi8(_mm_cmplt_epi16(v, low)) == 0xFFFF) {
                std::memcpy(d + j, &lowRun, 8);
                continue;
            }
            if (highUsable && _mm_movemask_epi8(_mm_cmplt_epi16(v, high)) == 0) {
                std::memcpy(d + j, &highRun, 8);
                continue;
            }
            uint64_t q0, q1;
            std::memcpy(&q0, row + 2 * size_t(j), 8);
            std::memcpy(&q1, row + 2 * size_t(j) + 8, 8);
            d[j] = at(q0 & 0xFFFF);
            d[j + 1] = at((q0 >> 16) & 0xFFFF);
            d[j + 2] = at((q0 >> 32) & 0xFFFF);
            d[j + 3] = at(uint32_t(q0 >> 48));
            d[j + 4] = at(q1 & 0xFFFF);
            d[j + 5] = at((q1 >> 16) & 0xFFFF);
            d[j + 6] = at((q1 >> 32) & 0xFFFF);
            d[j + 7] = at(uint32_t(q1 >> 48));
        }
    }
#endif
    for (; j + 4 <= n; j += 4) {
        uint64_t q;
        std::memcpy(&q, row + 2 * size_t(j), 8);
        d[j] = at(q & 0xFFFF);
        d[j + 1] = at((q >> 16) & 0xFFFF);
        d[j + 2] = at((q >> 32) & 0xFFFF);
        d[j + 3] = at(uint32_t(q >> 48));
    }
    for (; j < n; ++j) {
        WORD w;
        std::memcpy(&w, row + 2 * size_t(j), 2);
        d[j] = at(w);
    }
}
template <>
inline void MapRow<Src8, OutGrey8<Src8>>(
    const BYTE* row, const int* cols, int n, BYTE* d, const OutGrey8<Src8>& out)
{
    const BYTE* t = out.t;
    if (cols) {
        for (int j = 0; j < n; ++j)
            d[j] = t[row[cols[j]]];
        return;
    }
    for (int j = 0; j < n; ++j)
        d[j] = t[row[j]];
}

// Same size: line i takes source row R0 + i, columns U onwards, one to one.
template <class S, class Out, class Fetch, class Abort>
bool RunCopy(const SPath& p, Fetch& fetch, const Out& out, Abort& abort)
{
    const int n = p.Samples();
    CLineSink<Out::OB> sink(p, !std::is_same_v<Abort, NoAbort>);
    auto rowBuf = Allocate<BYTE>(size_t(std::max(p.V, n)) * S::B);
    if (!sink.Ok() || !rowBuf)
        return false;
    for (int line = 0; line < p.Lines(); ++line) {
        const BYTE* row = fetch(p.U, p.R0 + line, std::max(p.V, n), rowBuf.get());
        MapRow<S>(row, nullptr, n, sink.Line(), out);
        if (abort())
            return false;
        sink.Commit();
    }
    return true;
}

// Source column (relative to U) of every output column: nearest samples with error stepping.
void NearestColumns(const SPath& p, int* cols);

// Output pixel at X takes column floor(X * imgW / W'), line Y row floor(Y * imgH / H'); a line
// whose source row equals the previous one is written again without being recomputed.
template <class S, class Out, class Fetch, class Abort>
bool RunNearest(const SPath& p, Fetch& fetch, const Out& out, Abort& abort)
{
    const int n = p.Samples();
    auto cols = Allocate<int>(size_t(n));
    CLineSink<Out::OB> sink(p, !std::is_same_v<Abort, NoAbort>);
    if (!cols || !sink.Ok())
        return false;
    NearestColumns(p, cols.get());
    const int count = std::max(p.V, cols[n - 1] + 1);
    auto rowBuf = Allocate<BYTE>(size_t(count) * S::B);
    if (!rowBuf)
        return false;
    int64_t err = p.hP - (int64_t(p.imgH) * p.oy) % p.hP;
    int row = p.R0;
    int lastRow = INT_MIN;
    for (int line = 0; line < p.Lines(); ++line) {
        if (row == lastRow) {
            if (abort())
                return false;
            sink.Repeat();
        } else {
            const BYTE* src = fetch(p.U, row, count, rowBuf.get());
            MapRow<S>(src, cols.get(), n, sink.Line(), out);
            if (abort())
                return false;
            sink.Commit();
            lastRow = row;
        }
        err -= p.imgH;
        while (err < 1) {
            err += p.hP;
            ++row;
        }
    }
    return true;
}

// Whole-number replication: the first source pixel kx - (ox mod kx) times, every following one
// kx times; rows likewise with ky.
template <class S, class Out, class Fetch, class Abort>
bool RunReplicate(const SPath& p, int kx, int ky, Fetch& fetch, const Out& out, Abort& abort)
{
    const int n = p.Samples();
    auto cols = Allocate<int>(size_t(n));
    CLineSink<Out::OB> sink(p, !std::is_same_v<Abort, NoAbort>);
    if (!cols || !sink.Ok())
        return false;
    int c = 0;
    int left = kx - p.ox % kx;
    for (int j = 0; j < n; ++j) {
        cols[j] = c;
        if (--left == 0) {
            ++c;
            left = kx;
        }
    }
    const int count = std::max(p.V, cols[n - 1] + 1);
    auto rowBuf = Allocate<BYTE>(size_t(count) * S::B);
    if (!rowBuf)
        return false;
    int row = p.R0;
    int rowsLeft = ky - p.oy % ky;
    bool fresh = true;
    for (int line = 0; line < p.Lines(); ++line) {
        if (!fresh) {
            if (abort())
                return false;
            sink.Repeat();
        } else {
            const BYTE* src = fetch(p.U, row, count, rowBuf.get());
            MapRow<S>(src, cols.get(), n, sink.Line(), out);
            if (abort())
                return false;
            sink.Commit();
            fresh = false;
        }
        if (--rowsLeft == 0) {
            ++row;
            rowsLeft = ky;
            fresh = true;
        }
    }
    return true;
}

// Bilinear interpolation with denominators dx, dy and steps sx, sy.
template <class S, class Out, class Fetch, class Abort>
bool RunBilinear(const SPath& p, int64_t dx, int64_t sx, int64_t dy, int64_t sy, Fetch& fetch,
    const Out& out, Abort& abort)
{
    const int n = p.Samples();
    auto idxL = Allocate<int>(size_t(n));
    auto idxR = Allocate<int>(size_t(n));
    auto wL = Allocate<int64_t>(size_t(n));
    CLineSink<Out::OB> sink(p, !std::is_same_v<Abort, NoAbort>);
    if (!idxL || !idxR || !wL || !sink.Ok())
        return false;

    int64_t ex = dx / 2 - (sx * p.ox) % dx;
    int64_t U = p.U;
    if (ex < 0) {
        ex += dx;
        ++U;
    }
    int64_t ey = dy / 2 - (sy * p.oy) % dy;
    int64_t rowN = p.R0;
    if (ey < 0) {
        ey += dy;
        ++rowN;
    }
    const int lastCol = p.imgW - 1;
    int lo = INT_MAX, hi = 0;
    int64_t i = 0;
    for (int j = 0; j < n; ++j) {
        idxL[j] = int(std::clamp<int64_t>(U + i - 1, 0, lastCol));
        idxR[j] = int(std::clamp<int64_t>(U + i, 0, lastCol));
        wL[j] = ex;
        lo = std::min(lo, idxL[j]);
        hi = std::max(hi, idxR[j]);
        ex -= sx;
        while (ex <= 0) {
            ex += dx;
            ++i;
        }
    }
    for (int j = 0; j < n; ++j) {
        idxL[j] -= lo;
        idxR[j] -= lo;
    }
    const int count = hi - lo + 1;
    auto bufA = Allocate<BYTE>(size_t(count) * S::B);
    auto bufB = Allocate<BYTE>(size_t(count) * S::B);
    if (!bufA || !bufB)
        return false;

    const CDivider divide(uint64_t(dx * dy));
    const int lastRow = p.imgH - 1;
    // Weights of absurd whole zooms (thousands of screen pixels per sample) would overflow 64
    // bits; those few pixels are weighed in floating point instead.
    const bool wide = dx * dy > (int64_t(1) << 40);
    // When the line's source columns are not many more than its pixels, the two rows are
    // blended once per column and each pixel only blends two columns.
    const bool blendRows = !wide && count <= 2 * int64_t(n);
    auto rowBlend = Allocate<int64_t>(blendRows ? size_t(count) * S::C : 1);
    if (!rowBlend)
        return false;
    int64_t fetched = INT64_MIN;
    const BYTE* A = nullptr;
    const BYTE* B = nullptr;
    for (int line = 0; line < p.Lines(); ++line) {
        if (rowN != fetched) {
            A = fetch(lo, int(std::clamp<int64_t>(rowN - 1, 0, lastRow)), count, bufA.get());
            B = fetch(lo, int(std::clamp<int64_t>(rowN, 0, lastRow)), count, bufB.get());
            fetched = rowN;
        }
        const int64_t wa = ey, wb = dy - ey;
        BYTE* d = sink.Line();
        uint32_t aL[S::C], aR[S::C], bL[S::C], bR[S::C], v[S::C];
        if (blendRows) {
            int64_t* vb = rowBlend.get();
            for (int i = 0; i < count; ++i) {
                S::Load(A, i, aL);
                S::Load(B, i, bL);
                for (int c = 0; c < S::C; ++c)
                    vb[size_t(i) * S::C + c] = wa * aL[c] + wb * bL[c];
            }
            for (int j = 0; j < n; ++j, d += Out::OB) {
                const int64_t wl = wL[j], wr = dx - wL[j];
                const int64_t* l = vb + size_t(idxL[j]) * S::C;
                const int64_t* r = vb + size_t(idxR[j]) * S::C;
                for (int c = 0; c < S::C; ++c)
                    v[c] = uint32_t(divide(uint64_t(wr * r[c] + wl * l[c]))) & S::kMask;
                out(d, v);
            }
        } else {
            for (int j = 0; j < n; ++j, d += Out::OB) {
                S::Load(A, idxL[j], aL);
                S::Load(A, idxR[j], aR);
                S::Load(B, idxL[j], bL);
                S::Load(B, idxR[j], bR);
                const int64_t wl = wL[j], wr = dx - wL[j];
                for (int c = 0; c < S::C; ++c) {
                    if (wide) {
                        const double sum = double(wr) * (double(wa) * aR[c] + double(wb) * bR[c])
                            + double(wl) * (double(wa) * aL[c] + double(wb) * bL[c]);
                        v[c] = uint32_t(sum / (double(dx) * double(dy))) & S::kMask;
                    } else {
                        const int64_t sum
                            = wr * (wa * aR[c] + wb * bR[c]) + wl * (wa * aL[c] + wb * bL[c]);
                        v[c] = uint32_t(divide(uint64_t(sum))) & S::kMask;
                    }
                }
                out(d, v);
            }
        }
        if (abort())
            return false;
        sink.Commit();
        ey -= sy;
        while (ey <= 0) {
            ey += dy;
            ++rowN;
        }
    }
    return true;
}

// Exact area averaging: one output column spans imgW units and one source column W' units;
// one output line spans imgH units and one source row H' units.
template <class S, class Out, class Fetch, class Abort>
bool RunAreaAverage(const SPath& p, Fetch& fetch, const Out& out, Abort& abort)
{
    const int n = p.Samples();
    const int64_t imgW = p.imgW, imgH = p.imgH, wP = p.wP, hP = p.hP;
    // Spans of every output column: (source column relative to U, units), computed once.
    const size_t maxSpans = size_t(n) * size_t(imgW / wP + 2);
    auto spanCol = Allocate<int>(maxSpans);
    auto spanW = Allocate<uint32_t>(maxSpans);
    auto spanStart = Allocate<size_t>(size_t(n) + 1);
    CLineSink<Out::OB> sink(p, !std::is_same_v<Abort, NoAbort>);
    if (!spanCol || !spanW || !spanStart || !sink.Ok())
        return false;
    {
        int64_t rx = wP - (imgW * p.ox) % wP;
        int s = 0;
        size_t k = 0;
        for (int j = 0; j < n; ++j) {
            spanStart[j] = k;
            int64_t gathered = 0;
            while (gathered < imgW) {
                const int64_t w = std::min(rx, imgW - gathered);
                spanCol[k] = s;
                spanW[k] = uint32_t(w);
                ++k;
                rx -= w;
                if (rx == 0) {
                    rx = wP;
                    ++s;
                }
                gathered += w;
            }
        }
        spanStart[n] = k;
    }
    const int count = std::max(p.V, spanCol[spanStart[n] - 1] + 1);
    auto rowBuf = Allocate<BYTE>(size_t(count) * S::B);
    auto colTot = Allocate<int64_t>(size_t(n) * S::C);
    auto lineTot = Allocate<int64_t>(size_t(n) * S::C);
    if (!rowBuf || !colTot || !lineTot)
        return false;

    const CDivider divide(uint64_t(imgW * imgH));
    int64_t ry = hP - (imgH * p.oy) % hP;
    int row = p.R0;
    int totalled = INT_MIN;
    for (int line = 0; line < p.Lines(); ++line) {
        std::fill(lineTot.get(), lineTot.get() + size_t(n) * S::C, 0);
        int64_t gathered = 0;
        while (gathered < imgH) {
            const int64_t t = std::min(ry, imgH - gathered);
            if (row != totalled) {
                const BYTE* src = fetch(p.U, row, count, rowBuf.get());
                for (int j = 0; j < n; ++j) {
                    int64_t tot[S::C] = {};
                    uint32_t v[S::C];
                    for (size_t k = spanStart[j]; k < spanStart[j + 1]; ++k) {
                        S::Load(src, spanCol[k], v);
                        for (int c = 0; c < S::C; ++c)
                            tot[c] += int64_t(v[c]) * spanW[k];
                    }
                    for (int c = 0; c < S::C; ++c)
                        colTot[size_t(j) * S::C + c] = tot[c];
                }
                totalled = row;
            }
            for (size_t k = 0; k < size_t(n) * S::C; ++k)
                lineTot[k] += colTot[k] * t;
            ry -= t;
            if (ry == 0) {
                ry = hP;
                ++row;
            }
            gathered += t;
        }
        if (abort())
            return false;
        BYTE* d = sink.Line();
        uint32_t v[S::C];
        for (int j = 0; j < n; ++j, d += Out::OB) {
            for (int c = 0; c < S::C; ++c)
                v[c] = uint32_t(divide(uint64_t(lineTot[size_t(j) * S::C + c]))) & S::kMask;
            out(d, v);
        }
        sink.Commit();
    }
    return true;
}

} // namespace pixpath
