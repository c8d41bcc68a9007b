// A one-bit mask of a polygon: the filled inside (alternate filling, a pixel counts when its
// centre lies inside) less the pixels of its one-pixel outline. Rows are padded to 32 bits.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <vector>

class CPolygonMask
{
public:
    // An empty mask of width (rounded up to a multiple of 32) x height bits.
    CPolygonMask(int width, int height);
    // Points relative to the mask's top-left corner; what lies outside the mask is cut off.
    void FillPolygon(const POINT* points, int count);
    void ClearOutline(const POINT* points, int count);
    // The number of set bits.
    long long CountSetBits() const;
    BOOL IsSet(int x, int y) const;
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

private:
    void SetSpan(int y, int x0, int x1);
    void ClearPixel(int x, int y);

    int m_width;
    int m_height;
    int m_stride;
    std::vector<std::uint8_t> m_bits;
};
