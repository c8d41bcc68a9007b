#include "data/WindowLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
// The compiler's own vector headers warn of their deliberately undefined registers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define QB_GREY_LINE_X86 1
#endif

namespace
{

std::int64_t TruncateToInt64(double v)
{
    // Conversions truncate toward zero; out-of-range values are held at the int32 limits so
    // that a degenerate slope cannot make the conversion undefined.
    constexpr double lim = 2147483647.0;
    if (std::isnan(v))
        return 0;
    v = std::clamp(v, -lim - 1.0, lim);
    return static_cast<std::int64_t>(v);
}

std::int64_t EdgeIndex(std::int64_t edge, std::int64_t interceptInt, double s)
{
    const std::int64_t k = edge - interceptInt;
    if (s == 0.0 || s == 1.0)
        return k;
    return TruncateToInt64(static_cast<double>(k) / s);
}

// Tables above this many index bits are refused: no sample format we hold has more than 16,
// and a bogus header value must not ask for gigabytes.
constexpr int kMaxTableBits = 24;

// The ramp's quotient is exact in the vector paths while (mag + 1) * span stays below 2^31.
constexpr std::int64_t kMaxVectorSpan = std::int64_t(1) << 23;

} // namespace

SWindowLine MakeWindowLine(double intercept, double slope, int windowWidth, int windowCenter,
    BOOL invert, int inputBits, int shift, int outputBits)
{
    SWindowLine line;
    const int bits = std::max(inputBits, outputBits);
    if (bits < 0 || bits > kMaxTableBits || outputBits < 0 || outputBits > 16)
        return line;
    line.ok = true;
    line.n = std::int64_t(1) << bits;

    const std::int64_t w = std::abs(static_cast<std::int64_t>(windowWidth));
    const std::int64_t lower = windowCenter - w / 2;
    const std::int64_t upper = lower + w;

    double pow2 = 1.0;
    if (shift != 0)
        pow2 = std::ldexp(1.0, std::clamp(shift, -62, 62));
    const double s = slope * pow2;

    const std::int64_t t = TruncateToInt64(intercept);
    std::int64_t lo = EdgeIndex(lower, t, s);
    std::int64_t hi = EdgeIndex(upper, t, s);
    if (slope < 0)
        std::swap(lo, hi);

    line.lo = lo;
    line.span = hi - lo;
    line.a = std::clamp<std::int64_t>(lo, 0, line.n);
    line.b = std::clamp<std::int64_t>(hi, 0, line.n);

    const int top = (1 << outputBits) - 1;
    line.below = invert ? top : 0;
    line.above = invert ? 0 : top;
    const int diff = line.above - line.below;

    if ((w & 1) != 0 && line.span != 0) {
        // Half a stored step toward the ramp's upper level. After a negative slope has turned
        // the index ends round, the ramp still runs from below to above in index order, so
        // the step's size counts, not its sign: a signed step would push the entries at the
        // window's edge past the level and wrap them to the other one.
        const double half = (s == 0.0) ? 0.5 : 0.5 / std::fabs(s);
        line.m = static_cast<int>(TruncateToInt64((half * diff) / static_cast<double>(line.span)));
    }
    return line;
}

SGreyLine MakeGreyLine(const SWindowLine& line, int entryBits, int outputBits)
{
    SGreyLine g;
    if (!line.ok || entryBits > 8 || outputBits > 8 || line.n > 65536
        || (line.a < line.b && line.span >= kMaxVectorSpan))
        return g;
    g.usable = true;
    g.last = std::uint32_t(line.n - 1);
    g.a = std::uint32_t(line.a);
    g.b = std::uint32_t(line.b);
    g.below = BYTE(line.below);
    g.above = BYTE(line.above);
    if (line.a < line.b) {
        const std::int64_t diff = line.above - line.below;
        const std::int64_t mag = diff < 0 ? -diff : diff;
        const std::int64_t start = mag * (line.a - line.lo); // a >= lo, so never negative
        const std::int64_t q0 = start / line.span;
        g.falling = diff < 0;
        g.mag = std::uint32_t(mag);
        g.span = std::uint32_t(line.span);
        g.r0 = std::uint32_t(start % line.span);
        const std::int64_t base = std::int64_t(line.below) + line.m + (g.falling ? -q0 : q0);
        // Only the low byte counts, as in a table entry.
        g.base = std::uint32_t(static_cast<std::uint64_t>(base));
    }
    return g;
}

namespace
{

void MapPortable(const BYTE* row, int n, BYTE* d, const SGreyLine& g)
{
    for (int j = 0; j < n; ++j) {
        WORD w;
        std::memcpy(&w, row + 2 * size_t(j), 2);
        d[j] = GreyLineValue(g, w);
    }
}

#if defined(QB_GREY_LINE_X86)

// Both vector paths: the quotient of the ramp comes from a single-precision product with the
// reciprocal (off by at most one, as it is below 256) and is set right by its remainder.

// Lambdas would not inherit a function's target, so the constants travel in a struct.
struct SAvx2Line {
    __m256i a, bMinus1, r0, mag, span, spanMinus1, base, below, above, zero, byteMask;
    __m256 inverse;
};

template <bool Falling>
__attribute__((target("avx2"))) inline __m256i RampAvx2(const SAvx2Line& c, __m256i x)
{
    const __m256i k = _mm256_sub_epi32(x, c.a);
    const __m256i num = _mm256_add_epi32(c.r0, _mm256_mullo_epi32(k, c.mag));
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(num), c.inverse));
    const __m256i rem = _mm256_sub_epi32(num, _mm256_mullo_epi32(q, c.span));
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, c.spanMinus1));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(c.zero, rem));
    __m256i v = Falling ? _mm256_sub_epi32(c.base, q) : _mm256_add_epi32(c.base, q);
    v = _mm256_blendv_epi8(v, c.below, _mm256_cmpgt_epi32(c.a, x));
    v = _mm256_blendv_epi8(v, c.above, _mm256_cmpgt_epi32(x, c.bMinus1));
    return _mm256_and_si256(v, c.byteMask);
}

template <bool Falling>
__attribute__((target("avx2"))) void MapAvx2(const BYTE* row, int n, BYTE* d, const SGreyLine& g)
{
    const __m256i last = _mm256_set1_epi16(short(g.last));
    SAvx2Line c;
    c.a = _mm256_set1_epi32(int(g.a));
    c.bMinus1 = _mm256_set1_epi32(int(g.b) - 1);
    c.r0 = _mm256_set1_epi32(int(g.r0));
    c.mag = _mm256_set1_epi32(int(g.mag));
    c.span = _mm256_set1_epi32(int(g.span));
    c.spanMinus1 = _mm256_set1_epi32(int(g.span) - 1);
    c.inverse = _mm256_set1_ps(float(1.0 / double(g.span)));
    c.base = _mm256_set1_epi32(int(g.base));
    c.below = _mm256_set1_epi32(g.below);
    c.above = _mm256_set1_epi32(g.above);
    c.zero = _mm256_setzero_si256();
    c.byteMask = _mm256_set1_epi32(0xFF);
    // Whole runs in a flat end are written without the ramp: a sample lies below the window
    // when it is at most a - 1 (g.a <= g.last here, so the table's end does not count).
    const bool lowRuns = g.a > 0;
    const __m256i aMinus1 = _mm256_set1_epi16(short(lowRuns ? g.a - 1 : 0));
    const bool highRuns = g.b <= g.last;
    const __m256i b16 = _mm256_set1_epi16(short(highRuns ? g.b : 0));
    const __m128i belowRun = _mm_set1_epi8(char(g.below));
    const __m128i aboveRun = _mm_set1_epi8(char(g.above));

    int j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * size_t(j)));
        if (lowRuns
            && _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_min_epu16(w, aMinus1), w)) == -1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), belowRun);
            continue;
        }
        if (highRuns
            && _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(w, b16), w)) == -1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), aboveRun);
            continue;
        }
        const __m256i idx = _mm256_min_epu16(w, last);
        const __m256i v0 = RampAvx2<Falling>(c, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(idx)));
        const __m256i v1
            = RampAvx2<Falling>(c, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(idx, 1)));
        // Lane-wise packs: words [v0 0-3, v1 0-3 | v0 4-7, v1 4-7] put back in order, then bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(v0, v1), 0xD8);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i ordered = _mm256_permute4x64_epi64(bytes, 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm256_castsi256_si128(ordered));
    }
    MapPortable(row + 2 * size_t(j), n - j, d + j, g);
}

struct SAvx512Line {
    __m512i a, b, r0, mag, span, base, below, above, zero, one;
    __m512 inverse;
};

template <bool Falling>
__attribute__((target("avx512f,avx512bw"))) inline __m128i RampAvx512(
    const SAvx512Line& c, __m512i x)
{
    const __m512i k = _mm512_sub_epi32(x, c.a);
    const __m512i num = _mm512_add_epi32(c.r0, _mm512_mullo_epi32(k, c.mag));
    __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(num), c.inverse));
    const __m512i rem = _mm512_sub_epi32(num, _mm512_mullo_epi32(q, c.span));
    q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(rem, c.span), q, c.one);
    q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(rem, c.zero), q, c.one);
    __m512i v = Falling ? _mm512_sub_epi32(c.base, q) : _mm512_add_epi32(c.base, q);
    v = _mm512_mask_mov_epi32(v, _mm512_cmplt_epi32_mask(x, c.a), c.below);
    v = _mm512_mask_mov_epi32(v, _mm512_cmpge_epi32_mask(x, c.b), c.above);
    return _mm512_cvtepi32_epi8(v); // the low byte of each, as a table entry keeps
}

template <bool Falling>
__attribute__((target("avx512f,avx512bw"))) void MapAvx512(
    const BYTE* row, int n, BYTE* d, const SGreyLine& g)
{
    const __m512i last = _mm512_set1_epi16(short(g.last));
    SAvx512Line c;
    c.a = _mm512_set1_epi32(int(g.a));
    c.b = _mm512_set1_epi32(int(g.b));
    c.r0 = _mm512_set1_epi32(int(g.r0));
    c.mag = _mm512_set1_epi32(int(g.mag));
    c.span = _mm512_set1_epi32(int(g.span));
    c.inverse = _mm512_set1_ps(float(1.0 / double(g.span)));
    c.base = _mm512_set1_epi32(int(g.base));
    c.below = _mm512_set1_epi32(g.below);
    c.above = _mm512_set1_epi32(g.above);
    c.zero = _mm512_setzero_si512();
    c.one = _mm512_set1_epi32(1);
    const bool lowRuns = g.a > 0;
    const __m512i a16 = _mm512_set1_epi16(short(g.a));
    const bool highRuns = g.b <= g.last;
    const __m512i b16 = _mm512_set1_epi16(short(highRuns ? g.b : 0));
    const __m256i belowRun = _mm256_set1_epi8(char(g.below));
    const __m256i aboveRun = _mm256_set1_epi8(char(g.above));

    int j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m512i w = _mm512_loadu_si512(row + 2 * size_t(j));
        if (lowRuns && _mm512_cmplt_epu16_mask(w, a16) == ~__mmask32(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), belowRun);
            continue;
        }
        if (highRuns && _mm512_cmpge_epu16_mask(w, b16) == ~__mmask32(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), aboveRun);
            continue;
        }
        const __m512i idx = _mm512_min_epu16(w, last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j),
            RampAvx512<Falling>(c, _mm512_cvtepu16_epi32(_mm512_castsi512_si256(idx))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j + 16),
            RampAvx512<Falling>(c, _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(idx, 1))));
    }
    MapPortable(row + 2 * size_t(j), n - j, d + j, g);
}

#endif

} // namespace

EGreyLinePath BestGreyLinePath()
{
#if defined(QB_GREY_LINE_X86)
    static const EGreyLinePath best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return EGreyLinePath::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return EGreyLinePath::Avx2;
        return EGreyLinePath::Portable;
    }();
    return best;
#else
    return EGreyLinePath::Portable;
#endif
}

void MapGreyLine(const BYTE* row, int n, BYTE* d, const SGreyLine& line, EGreyLinePath path)
{
    if (n <= 0)
        return;
    // Every sample in one flat end (the window lies wholly above or below the table): a fill.
    if (line.a > line.last || line.b == 0) {
        std::memset(d, line.a > line.last ? line.below : line.above, size_t(n));
        return;
    }
    path = std::min(path, BestGreyLinePath());
#if defined(QB_GREY_LINE_X86)
    if (path == EGreyLinePath::Avx512)
        return line.falling ? MapAvx512<true>(row, n, d, line) : MapAvx512<false>(row, n, d, line);
    if (path == EGreyLinePath::Avx2)
        return line.falling ? MapAvx2<true>(row, n, d, line) : MapAvx2<false>(row, n, d, line);
#endif
    MapPortable(row, n, d, line);
}
