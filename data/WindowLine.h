// The line a window/level table follows: flat below the window, a ramp of whole steps inside it,
// flat above. The table builder fills its entries from it, and grey drawing of 16-bit samples
// evaluates it for many samples at once, so a window change need not wait for a new table.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

// Entry i of a table of n entries: below for i < a, above for i >= b, else
// (below + m + sign * floor(mag * (i - lo) / span)) cut to the entry's width.
struct SWindowLine {
    bool ok = false; // false: parameters no table can be built for
    std::int64_t n = 0;
    std::int64_t lo = 0, span = 0;
    std::int64_t a = 0, b = 0;
    int below = 0, above = 0, m = 0;
};

SWindowLine MakeWindowLine(double intercept, double slope, int windowWidth, int windowCenter,
    BOOL invert, int inputBits, int shift, int outputBits);

// The same line for 16-bit samples read into 8-bit display values, in the terms drawing needs:
// a sample above the last entry takes the last entry, and the ramp is stepped from a.
struct SGreyLine {
    bool usable = false; // false: draw through the table instead
    std::uint32_t last = 0; // highest entry
    std::uint32_t a = 0, b = 0; // b may be 65,536: nothing lies above
    BYTE below = 0, above = 0;
    bool falling = false; // the ramp runs downwards (inverted)
    std::uint32_t base = 0; // the value at a, before the remainder's steps
    std::uint32_t r0 = 0, mag = 0, span = 1; // step k from a: floor((r0 + mag * k) / span)
};

SGreyLine MakeGreyLine(const SWindowLine& line, int entryBits, int outputBits);

// The display value of one sample.
inline BYTE GreyLineValue(const SGreyLine& g, std::uint32_t sample)
{
    const std::uint32_t i = sample < g.last ? sample : g.last;
    if (i < g.a)
        return g.below;
    if (i >= g.b)
        return g.above;
    const std::uint32_t q = (g.r0 + g.mag * (i - g.a)) / g.span;
    return BYTE(g.falling ? g.base - q : g.base + q);
}

enum class EGreyLinePath { Portable, Avx2, Avx512 };

// The fastest path this processor runs.
EGreyLinePath BestGreyLinePath();

// n 16-bit samples (little-endian, any alignment) to n display values. A path the processor
// lacks runs as the best one it has.
void MapGreyLine(const BYTE* row, int n, BYTE* d, const SGreyLine& line, EGreyLinePath path);
inline void MapGreyLine(const BYTE* row, int n, BYTE* d, const SGreyLine& line)
{
    MapGreyLine(row, n, d, line, BestGreyLinePath());
}
