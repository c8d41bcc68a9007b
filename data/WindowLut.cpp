/*
 * Turns window/level settings into a lookup table and keeps it with the parameters it came from.
 * MakeWindowLine works out the line, BuildWindowLut allocates the array, and FillTable writes the
 * flat ends and the ramp between them. A CWindowLut has its grey line from construction on, but
 * its table only once Build has succeeded; it owns that memory and frees it on destruction.
 */
#include "data/WindowLut.h"
#include "data/WindowLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

template <typename T> void FillTable(T* table, const SWindowLine& line)
{
    const std::int64_t n = line.n, a = line.a, b = line.b, lo = line.lo, span = line.span;
    const int below = line.below, above = line.above;
    std::fill(table, table + a, static_cast<T>(below));
    // a and b are the ramp's ends clamped to the table, so a < b also means span > 0 and the
    // divisions below never meet zero.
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
        const std::int64_t base = std::int64_t(below) + line.m;
        // With mag 255, span 100 and a = lo, dq is 2 and dr is 55: q runs 0, 2, 5, 7, 10, the same
        // as floor(255 * k / 100).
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
    const SWindowLine line = MakeWindowLine(
        intercept, slope, windowWidth, windowCenter, invert, inputBits, shift, outputBits);
    // Refused bit counts also give null, not only a lack of memory.
    if (!line.ok)
        return nullptr;
    const bool wide = entryBits > 8;
    void* table = std::malloc(static_cast<size_t>(line.n) * (wide ? 2 : 1));
    if (!table)
        return nullptr;
    if (wide)
        FillTable(static_cast<WORD*>(table), line);
    else
        FillTable(static_cast<BYTE*>(table), line);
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
    , m_greyLine(MakeGreyLine(MakeWindowLine(intercept, slope, windowWidth, windowCenter, invert,
                                  inputBits, shift, outputBits),
          entryBits, outputBits))
{
}

CWindowLut::~CWindowLut()
{
    std::free(m_table);
}

void* CWindowLut::Build()
{
    // A failed build leaves the pointer null, so a later call tries again.
    if (!m_table)
        m_table = BuildWindowLut(m_intercept, m_slope, m_windowWidth, m_windowCenter, m_invert,
            m_inputBits, m_shift, m_entryBits, m_outputBits);
    return m_table;
}

BOOL CWindowLut::Matches(double intercept, double slope, int windowWidth, int windowCenter,
    BOOL invert, int inputBits, int shift, int entryBits, int outputBits) const
{
    // The doubles must be exactly equal; a NaN matches nothing, itself included.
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
    // The same size as the line's n; a built table proves the bit count was accepted.
    return 1 << std::max(m_inputBits, m_outputBits);
}
