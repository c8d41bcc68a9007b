/*
 * Serves 16-bit grey samples from a buffer whose geometry, addressing and area means are handled
 * by shared base operations, given a size of two bytes a pixel. Single values and row totals go
 * through GetPixelAddress and treat a null address as nothing to read, while the range scan walks
 * the buffer itself under the data lock.
 */
#include "data/MonoImage16.h"

#include <algorithm>
#include <climits>

namespace
{
// The low byte comes first whatever the host's byte order: bytes 0x34, 0x12 give 0x1234, or 4660.
inline int Word(const BYTE* p)
{
    return p[0] | (p[1] << 8);
}
} // namespace

CMonoImage16::CMonoImage16()
{
    m_significantBits = 16;
}

CMonoImage16::~CMonoImage16() = default;

BOOL CMonoImage16::SetGeometry(int width, int height)
{
    return StoreGeometry(width, height, 2) ? TRUE : FALSE;
}

int CMonoImage16::SetGeometryBytes(int width, int height)
{
    StoreGeometry(width, height, 2);
    return m_bufferSize;
}

BYTE* CMonoImage16::CopyRow(int x, int y, int count, BYTE* destination)
{
    return CopyRowOf(x, y, count, destination);
}

BYTE* CMonoImage16::GetPixelAddress(int x, int y)
{
    return PixelAddress(x, y, 2);
}

void CMonoImage16::GetValueRange(int& smallest, int& largest)
{
    // With no pixels to scan these stay as set, so smallest above largest means that nothing was
    // found.
    smallest = INT_MAX;
    largest = INT_MIN;
    CScopedDataLock lock(this);
    if (!m_data)
        return;
    // Widened before multiplying so that large dimensions cannot overflow int, and capped by the
    // buffer: 100 x 100 with 5000 bytes scans 2500 samples.
    const std::int64_t pixels
        = std::min<std::int64_t>(std::int64_t(m_width) * m_height, m_bufferSize / 2);
    for (std::int64_t i = 0; i < pixels; ++i) {
        const int v = Word(m_data + 2 * i);
        if (v < smallest)
            smallest = v;
        if (v > largest)
            largest = v;
    }
}

double CMonoImage16::GetRectMean(int x0, int y0, int x1, int y1)
{
    return RectMean(x0, y0, x1, y1);
}

double CMonoImage16::GetEllipseMean(int cx, int cy, int rx, int ry)
{
    return EllipseMean(cx, cy, rx, ry);
}

double CMonoImage16::GetValue(int x, int y)
{
    const BYTE* p = GetPixelAddress(x, y);
    return p ? Word(p) : 0;
}

void CMonoImage16::AddRowTotals(
    int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count)
{
    const BYTE* p = GetPixelAddress(xFirst, y);
    if (!p)
        return;
    std::int64_t sum = 0;
    for (int x = xFirst; x <= xLast; ++x, p += 2)
        sum += Word(p);
    totals[0] += sum;
    count += xLast - xFirst + 1;
}
