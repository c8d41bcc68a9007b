/*
 * Serves colour images of three bytes per pixel by passing that size to the shared routines of the
 * base class; only the value range, the single grey value and the row totals are worked out here.
 */
#include "data/ColorImage.h"

#include <algorithm>
#include <climits>

CColorImage::CColorImage()
{
    m_significantBits = 8;
}

CColorImage::~CColorImage() = default;

BOOL CColorImage::SetGeometry(int width, int height)
{
    return StoreGeometry(width, height, 3) ? TRUE : FALSE;
}

int CColorImage::SetGeometryBytes(int width, int height)
{
    StoreGeometry(width, height, 3);
    return m_bufferSize;
}

BYTE* CColorImage::CopyRow(int x, int y, int count, BYTE* destination)
{
    return CopyRowOf(x, y, count, destination);
}

BYTE* CColorImage::GetPixelAddress(int x, int y)
{
    return PixelAddress(x, y, 3);
}

void CColorImage::GetValueRange(int& smallest, int& largest)
{
    // Without pixel data the range stays inverted, smallest above largest.
    smallest = INT_MAX;
    largest = INT_MIN;
    CScopedDataLock lock(this);
    if (!m_data)
        return;
    // The smaller of geometry and buffer limits the loop: a 4 x 2 image with a 20-byte buffer
    // reads min(8, 6) = 6 pixels.
    const std::int64_t pixels
        = std::min<std::int64_t>(std::int64_t(m_width) * m_height, m_bufferSize / 3);
    for (std::int64_t i = 0; i < pixels; ++i) {
        const BYTE* p = m_data + 3 * i;
        const int lo = std::min({ p[0], p[1], p[2] });
        const int hi = std::max({ p[0], p[1], p[2] });
        if (lo < smallest)
            smallest = lo;
        if (hi > largest)
            largest = hi;
    }
}

double CColorImage::GetRectMean(int x0, int y0, int x1, int y1)
{
    return RectMean(x0, y0, x1, y1);
}

double CColorImage::GetEllipseMean(int cx, int cy, int rx, int ry)
{
    return EllipseMean(cx, cy, rx, ry);
}

double CColorImage::GetValue(int x, int y)
{
    const BYTE* p = GetPixelAddress(x, y);
    // The integer division drops the fraction before the result becomes a double.
    return p ? (p[0] + 2 * p[1] + p[2]) / 4 : 0;
}

void CColorImage::AddRowTotals(
    int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count)
{
    // The address is looked up once, for xFirst, so the caller must keep xLast in the same row.
    const BYTE* p = GetPixelAddress(xFirst, y);
    if (!p)
        return;
    std::int64_t r = 0, g = 0, b = 0;
    for (int x = xFirst; x <= xLast; ++x, p += 3) {
        r += p[0];
        g += p[1];
        b += p[2];
    }
    totals[0] += r;
    totals[1] += g;
    totals[2] += b;
    count += xLast - xFirst + 1;
}
