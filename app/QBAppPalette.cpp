#include "app/QBApp.h"

namespace {

DWORD Rgb(int red, int green, int blue)
{
    return static_cast<DWORD>(red) | (static_cast<DWORD>(green) << 8)
        | (static_cast<DWORD>(blue) << 16);
}

// The colour palette: sixteen groups of sixteen shades, from grey ramps through the hues.
DWORD ColourEntry(int i)
{
    int d = i % 16;
    int lo = 4 * d + 2, mid = 4 * d + 130, hi = 16 * d + 15;
    switch (i / 16) {
    case 0: return Rgb(lo, lo, lo);
    case 1: return Rgb(4 * d + 66, 4 * d + 66, 4 * d + 66);
    case 2: return Rgb(0, 0, hi);
    case 3: return Rgb(0, lo, hi);
    case 4: return Rgb(0, hi, hi);
    case 5: return Rgb(0, hi, mid);
    case 6: return Rgb(0, hi, 0);
    case 7: return Rgb(mid, hi, 0);
    case 8: return Rgb(hi, hi, 0);
    case 9: return Rgb(hi, lo, 0);
    case 10: return Rgb(hi, 0, 0);
    case 11: return Rgb(hi, 0, 8 * d + 7);
    case 12: return Rgb(hi, 0, hi);
    case 13: return Rgb(8 * d + 7, 0, hi);
    case 14: return Rgb(mid, mid, mid);
    default: return Rgb(4 * d + 194, 4 * d + 194, 4 * d + 194);
    }
}

} // namespace

std::vector<DWORD> CQBApp::BuildPalette(BOOL colour)
{
    std::vector<DWORD> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[static_cast<std::size_t>(i)] = colour ? ColourEntry(i) : Rgb(i, i, i);
    return entries;
}
