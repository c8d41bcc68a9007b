#include "data/WindowLut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

// Tables above this many index bits are refused rather than allocated: no sample format we
// hold has more than 16, and a bogus header value must not ask for gigabytes.
constexpr int kMaxTableBits = 24;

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

template <typename T>
void FillTable(T* table, std::int64_t n, std::int64_t a, std::int64_t b, std::int64_t lo,
    std::int64_t span, int below, int above, int m)
{
    std::fill(table, table + a, static_cast<T>(below));
    if (a < b) {
        // below + m + (diff * (i - lo)) / span, truncated toward zero, stepped without a
        // division per entry: the numerator grows by diff for each entry.
        const std::int64_t diff = above - below;
        const std::int64_t mag = diff < 0 ? -diff : diff;
        const std::int64_t sign = diff < 0 ? -1 : 1;
        const std::int64_t start = mag * (a - lo); // a >= lo, so never negative
        std::int64_t q = start / span;
        std::int64_t r = start % span;
        const std::int64_t dq = mag / span;
        const std::int64_t dr = mag % span;
        const std::int64_t base = below + m;
        for (std::int64_t i = a; i < b; ++i) {
            table[i] = static_cast<T>(base + sign * q);
            q += dq;
            r += dr;
            if (r >= span) {
                r -= span;
                ++q;
            }
        }
    }
    if (b < n)
        std::fill(table + b, table + n, static_cast<T>(above));
}

} // namespace

void* BuildWindowLut(double intercept, double slope, int windowWidth, int windowCenter, BOOL invert,
    int inputBits, int shift, int entryBits, int outputBits)
{
    const int bits = std::max(inputBits, outputBits);
    if (bits < 0 || bits > kMaxTableBits || outputBits < 0 || outputBits > 16)
        return nullptr;
    const std::int64_t n = std::int64_t(1) << bits;
    const bool wide = entryBits > 8;
    void* table = std::malloc(static_cast<size_t>(n) * (wide ? 2 : 1));
    if (!table)
        return nullptr;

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

    const std::int64_t span = hi - lo;
    const std::int64_t a = std::clamp<std::int64_t>(lo, 0, n);
    const std::int64_t b = std::clamp<std::int64_t>(hi, 0, n);

    const int top = (1 << outputBits) - 1;
    const int below = invert ? top : 0;
    const int above = invert ? 0 : top;
    const int diff = above - below;

    int m = 0;
    if ((w & 1) != 0 && span != 0) {
        // Half a stored step toward the ramp's upper level. After a negative slope has turned
        // the index ends round, the ramp still runs from below to above in index order, so
        // the step's size counts, not its sign: a signed step would push the entries at the
        // window's edge past the level and wrap them to the other one.
        const double half = (s == 0.0) ? 0.5 : 0.5 / std::fabs(s);
        m = static_cast<int>(TruncateToInt64((half * diff) / static_cast<double>(span)));
    }

    if (wide)
        FillTable(static_cast<WORD*>(table), n, a, b, lo, span, below, above, m);
    else
        FillTable(static_cast<BYTE*>(table), n, a, b, lo, span, below, above, m);
    return table;
}

CWindowLut::CWindowLut(double intercept, double slope, int windowWidth, int windowCenter,
    BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
    : m_intercept(intercept)
    , m_slope(slope)
    , m_windowWidth(windowWidth)
    , m_windowCenter(windowCenter)
    , m_invert(invert)
    , m_inputBits(inputBits)
    , m_shift(shift)
    , m_entryBits(entryBits)
    , m_outputBits(outputBits)
{
}

CWindowLut::~CWindowLut()
{
    std::free(m_table);
}

void* CWindowLut::Build()
{
    if (!m_table)
        m_table = BuildWindowLut(m_intercept, m_slope, m_windowWidth, m_windowCenter, m_invert,
            m_inputBits, m_shift, m_entryBits, m_outputBits);
    return m_table;
}

BOOL CWindowLut::Matches(double intercept, double slope, int windowWidth, int windowCenter,
    BOOL invert, int inputBits, int shift, int entryBits, int outputBits) const
{
    return intercept == m_intercept && slope == m_slope && windowWidth == m_windowWidth
            && windowCenter == m_windowCenter && invert == m_invert && inputBits == m_inputBits
            && shift == m_shift && entryBits == m_entryBits && outputBits == m_outputBits
        ? TRUE
        : FALSE;
}

int CWindowLut::GetEntryCount() const
{
    if (!m_table)
        return 0;
    return 1 << std::max(m_inputBits, m_outputBits);
}
