/*
 * Computes the 256-entry palettes, grey or coloured, and stores the panel background colour. When
 * a device has static colours of its own, they take the end of the palette and the computed
 * colours are thinned out to fit in front of them.
 */
#include "app/QBApp.h"
#include "data/DibSurface.h"

#include <algorithm>

namespace {

// Red is in the lowest byte and blue in the third, the order of a Windows COLORREF.
DWORD Rgb(int red, int green, int blue)
{
    return static_cast<DWORD>(red) | (static_cast<DWORD>(green) << 8)
        | (static_cast<DWORD>(blue) << 16);
}

// The colour palette: sixteen groups of sixteen shades, from grey ramps through the hues.
DWORD ColourEntry(int i)
{
    int d = i % 16;
    // For d from 0 to 15, lo runs from 2 to 62, mid from 130 to 190 and hi from 15 to 255. Entry
    // 37 is group 2 with d 5: pure blue of 95.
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

std::vector<DWORD> CAppResources::BuildPalette(BOOL colour)
{
    return BuildPalette(colour, nullptr);
}

std::vector<DWORD> CAppResources::BuildPalette(BOOL colour, const std::vector<DWORD>* staticColours)
{
    constexpr int kEntries = 256;
    std::vector<DWORD> entries(kEntries, 0);
    const int statics = staticColours ? static_cast<int>(staticColours->size()) : 0;
    // With no static colours, or with enough to fill the palette, the computed palette is returned
    // alone.
    if (statics <= 0 || statics >= kEntries) {
        for (int i = 0; i < kEntries; ++i)
            entries[static_cast<std::size_t>(i)] = colour ? ColourEntry(i) : Rgb(i, i, i);
        return entries;
    }
    // Static colours are placed backwards, the first one at 255.
    for (int s = 0; s < statics; ++s)
        entries[static_cast<std::size_t>(kEntries - 1 - s)] = (*staticColours)[static_cast<std::size_t>(s)];

    // The computed colours share what the device leaves free; when they do not fit, placed
    // ones are dropped at evenly spread positions, sparing the protected leading greys.
    const int free = kEntries - statics;
    std::vector<DWORD> placed;
    placed.reserve(static_cast<std::size_t>(free));
    int protectedCount = 32;
    bool thinning = false;
    int k = 0;
    int stride = 0;
    int accumulator = 0;
    for (int i = 0; i < kEntries; ++i) {
        DWORD c = colour ? ColourEntry(i) : Rgb(i, i, i);
        // A colour the device already has is not stored twice. If it is one of the first 32, fewer
        // placed entries need sparing.
        if (std::find(staticColours->begin(), staticColours->end(), c) != staticColours->end()) {
            if (i < 32)
                --protectedCount;
            continue;
        }
        if (static_cast<int>(placed.size()) >= free) {
            int count = static_cast<int>(placed.size());
            if (!thinning) {
                thinning = true;
                k = colour ? protectedCount : 0;
                // At least one step, or the last colour would spin here for ever.
                stride = std::max(1, 255 - i);
                accumulator = (count - k) / 2;
            }
            // With 20 static colours, none equal to a computed one, the coloured palette is full
            // at i = 236: stride is 19, accumulator 102 and k 32. Eight steps reach 254, so
            // position 40 is dropped and 18 carries over.
            while (accumulator < count) {
                accumulator += stride;
                ++k;
            }
            do
                accumulator -= count;
            while (accumulator >= count);
            --count;
            if (k >= 0 && k < count)
                placed.erase(placed.begin() + k);
            else
                placed.pop_back();
        }
        placed.push_back(c);
    }
    std::copy(placed.begin(), placed.end(), entries.begin());
    return entries;
}

void CQBApp::SetPanelBackground(DWORD colour)
{
    m_colors[kPanelBgrCol] = colour & 0x00FFFFFF;
    // New off-screen surfaces are cleared to it.
    CDibSurface::SetPanelBackground(m_colors[kPanelBgrCol]);
}
