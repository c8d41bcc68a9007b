/*
 * Serves 8-bit grey samples, where a pixel index is also a byte offset. Geometry, addressing and
 * area means are delegated to shared base operations with a size of one byte a pixel; the value
 * range is found by scanning the locked buffer from its start.
 */
#include "data/MonoImage8.h"

#include <algorithm>
#include <climits>

CMonoImage8::CMonoImage8()
{
    m_significantBits = 8;
}

CMonoImage8::~CMonoImage8() = default;

BOOL CMonoImage8::SetGeometry(int width, int height)
{
    return StoreGeometry(width, height, 1) ? TRUE : FALSE;
}

int CMonoImage8::SetGeometryBytes(int width, int height)
{
    StoreGeometry(width, height, 1);
    return m_bufferSize;
}

BYTE* CMonoImage8::CopyRow(int x, int y, int count, BYTE* destination)
{
    return CopyRowOf(x, y, count, destination);
}

BYTE* CMonoImage8::GetPixelAddress(int x, int y)
{
    return PixelAddress(x, y, 1);
}

void CMonoImage8::GetValueRange(int& smallest, int& largest)
{
    smallest = INT_MAX;
    largest = INT_MIN;
    CScopedDataLock lock(this);
    if (!m_data)
        return;
    // The scan ends at whichever is smaller, the geometry or the buffer: 100 x 100 with 6000 bytes
    // reads 6000 samples.
    const std::int64_t pixels
        = std::min<std::int64_t>(std::int64_t(m_width) * m_height, m_bufferSize);
    for (std::int64_t i = 0; i < pixels; ++i) {
        const int v = m_data[i];
        if (v < smallest)
            smallest = v;
        if (v > largest)
            largest = v;
    }
}

double CMonoImage8::GetRectMean(int x0, int y0, int x1, int y1)
{
    return RectMean(x0, y0, x1, y1);
}

double CMonoImage8::GetEllipseMean(int cx, int cy, int rx, int ry)
{
    return EllipseMean(cx, cy, rx, ry);
}

double CMonoImage8::GetValue(int x, int y)
{
    const BYTE* p = GetPixelAddress(x, y);
    return p ? *p : 0;
}

// Adds one row's part to running totals. Only the address of the first pixel is checked, so xLast
// must already lie within the row; a null address leaves both totals and count unchanged.
void CMonoImage8::AddRowTotals(
    int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count)
{
    const BYTE* p = GetPixelAddress(xFirst, y);
    if (!p)
        return;
    std::int64_t sum = 0;
    for (int x = xFirst; x <= xLast; ++x)
        sum += *p++;
    totals[0] += sum;
    // xLast is included: columns 3 to 5 count as three pixels.
    count += xLast - xFirst + 1;
}
