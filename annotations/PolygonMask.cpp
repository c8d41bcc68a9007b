/*
 * Builds a one-bit-per-pixel mask of a polygon and counts its pixels. FillPolygon turns the edge
 * crossings of a row into spans that SetSpan writes, ClearOutline walks the same edges and takes
 * their pixels out through ClearPixel, and CountSetBits adds up what is left. The order matters:
 * filling after clearing would set outline pixels again.
 */
#include "annotations/PolygonMask.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace
{

// Set bits of every byte value.
const std::array<std::uint8_t, 256>& BitCounts()
{
    // An entry builds on a smaller one already filled in: t[6] is 0 + t[3], and t[3] is 1 + t[1],
    // which gives 2.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[i] = std::uint8_t((i & 1) + t[i / 2]);
        return t;
    }();
    return table;
}

} // namespace

// A width of 33 becomes 64 bits, or 8 bytes a row. The initialisers read earlier members, so
// m_width, m_height and m_stride must stay declared ahead of m_bits.
CPolygonMask::CPolygonMask(int width, int height)
    : m_width(width > 0 ? (width + 31) / 32 * 32 : 0)
    , m_height(std::max(height, 0))
    , m_stride(m_width / 8)
    , m_bits(std::size_t(m_stride) * std::size_t(m_height), 0)
{
}

// Only x is clipped here; y must already be a valid row, as it is in FillPolygon's loop. The
// leftmost pixel is the top bit: x = 10 is byte 1, mask 0x20.
void CPolygonMask::SetSpan(int y, int x0, int x1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_width);
    std::uint8_t* row = m_bits.data() + std::size_t(y) * m_stride;
    for (int x = x0; x < x1; ++x)
        row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
}

void CPolygonMask::ClearPixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    m_bits[std::size_t(y) * m_stride + (x >> 3)] &= std::uint8_t(~(0x80 >> (x & 7)));
}

void CPolygonMask::FillPolygon(const POINT* points, int count)
{
    if (count < 3)
        return;
    // Non-horizontal edges by their upper end; a row only looks at the edges it crosses.
    struct Edge {
        double top, bottom, x0, y0, slope;
    };
    std::vector<Edge> edges;
    for (int i = 0; i < count; ++i) {
        const POINT a = points[i];
        const POINT b = points[(i + 1) % count];
        if (a.y == b.y)
            continue;
        edges.push_back(Edge { double(std::min(a.y, b.y)), double(std::max(a.y, b.y)), double(a.x),
            double(a.y), double(b.x - a.x) / double(b.y - a.y) });
    }
    std::sort(
        edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.top < r.top; });
    // These point into edges, which must not grow or be reordered once the row loop runs.
    std::vector<const Edge*> active;
    std::vector<double> crossings;
    std::size_t next = 0;
    for (int y = 0; y < m_height; ++y) {
        // Vertices are whole pixels, so a row's centre line never passes through one.
        const double yc = y + 0.5;
        while (next < edges.size() && edges[next].top < yc)
            active.push_back(&edges[next++]);
        std::erase_if(active, [yc](const Edge* e) { return e->bottom < yc; });
        crossings.clear();
        for (const Edge* e : active)
            crossings.push_back(e->x0 + (yc - e->y0) * e->slope);
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair up as enter and leave. A pair at 2.5 and 6.0 gives from 2 and to
        // 6, so pixels 2 to 5 are set.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Pixels whose centre x + 0.5 lies in [from, to).
            const double from = std::ceil(crossings[k] - 0.5);
            const double to = std::ceil(crossings[k + 1] - 0.5);
            // Clamping before the cast keeps far-off crossings within the range of int; SetSpan
            // raises a -1 to 0.
            SetSpan(y, int(std::clamp(from, -1.0, double(m_width))),
                int(std::clamp(to, -1.0, double(m_width))));
        }
    }
}

void CPolygonMask::ClearOutline(const POINT* points, int count)
{
    for (int i = 0; i < count; ++i) {
        POINT a = points[i];
        const POINT b = points[(i + 1) % count];
        // Bresenham from a to b, both ends included.
        const long dx = std::labs(long(b.x) - a.x), dy = -std::labs(long(b.y) - a.y);
        const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
        long error = dx + dy;
        for (;;) {
            ClearPixel(a.x, a.y);
            if (a.x == b.x && a.y == b.y)
                break;
            // One pass may step in x, in y or in both: (0,0) to (4,2) clears (0,0), (1,1), (2,1),
            // (3,2) and (4,2).
            const long e2 = 2 * error;
            if (e2 >= dy) {
                error += dy;
                a.x += sx;
            }
            if (e2 <= dx) {
                error += dx;
                a.y += sy;
            }
        }
    }
}

long long CPolygonMask::CountSetBits() const
{
    const auto& table = BitCounts();
    long long n = 0;
    for (std::uint8_t byte : m_bits)
        n += table[byte];
    return n;
}

BOOL CPolygonMask::IsSet(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return FALSE;
    return (m_bits[std::size_t(y) * m_stride + (x >> 3)] & (0x80 >> (x & 7))) ? TRUE : FALSE;
}
