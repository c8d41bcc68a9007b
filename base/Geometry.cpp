/*
 * Answers hit tests with whole-pixel rectangles, turns offsets and picks the monitor for a
 * rectangle. The hit tests normalise the rectangle first and treat one without area as never hit;
 * HitTestPolygon builds on SegmentIntersectsRect for its edges. The monitor choice works on a list
 * that comes from an installed source or from the Qt screens, and the source is shared between
 * threads under a mutex.
 */
#include "base/Geometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace
{

std::mutex g_monitorMutex;
MonitorRectSource g_monitorSource;

std::vector<RECT> ScreenRects()
{
    std::vector<RECT> rects;
    // Without the Qt application object there are no screens to ask, and the empty list makes the
    // monitor search return -1.
    if (!QGuiApplication::instance())
        return rects;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect g = screen->geometry();
        // Built from width and height because QRect's own right() and bottom() are one pixel short
        // of the exclusive edge.
        rects.push_back(RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() });
    }
    return rects;
}

// Even-odd test of a pixel's centre against the polygon.
bool CentreInPolygon(double x, double y, const POINT* points, int count)
{
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const double xi = points[i].x, yi = points[i].y;
        const double xj = points[j].x, yj = points[j].y;
        // Comparing with > on both ends counts a shared corner once and skips level edges, which
        // would otherwise divide by zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

} // namespace

BOOL PtInRect(const RECT& rect, POINT point)
{
    return (point.x >= rect.left && point.x < rect.right && point.y >= rect.top
               && point.y < rect.bottom)
        ? TRUE
        : FALSE;
}

RECT NormalizeRect(RECT rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    return rect;
}

BOOL HitTestPolygon(const RECT& rectIn, const POINT* points, int count)
{
    const RECT rect = NormalizeRect(rectIn);
    if (!points || count < 1 || rect.right - rect.left < 1 || rect.bottom - rect.top < 1)
        return FALSE;
    if (count < 2)
        return PtInRect(rect, points[0]);
    // The rectangle touches the filled polygon when an edge crosses it, or when it lies wholly
    // inside (then its first pixel's centre is inside).
    for (int i = 0; i < count; ++i) {
        const POINT a = points[i];
        // The modulo joins the last point back to the first.
        const POINT b = points[(i + 1) % count];
        if (SegmentIntersectsRect(rect, a, b))
            return TRUE;
    }
    return CentreInPolygon(rect.left + 0.5, rect.top + 0.5, points, count) ? TRUE : FALSE;
}

BOOL SegmentIntersectsRect(const RECT& rectIn, POINT p1, POINT p2)
{
    const RECT rect = NormalizeRect(rectIn);
    if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1)
        return FALSE;
    if (PtInRect(rect, p1) || PtInRect(rect, p2))
        return TRUE;
    // 64 bits: the products below would overflow 32 for points far off screen.
    std::int64_t x1 = std::int64_t(p1.x) - rect.left, x2 = std::int64_t(p2.x) - rect.left;
    std::int64_t y1 = std::int64_t(p1.y) - rect.top, y2 = std::int64_t(p2.y) - rect.top;
    // Width and height less one are the last pixel inside, so the range tests below include both
    // ends.
    const std::int64_t w = std::int64_t(rect.right) - rect.left - 1;
    const std::int64_t h = std::int64_t(rect.bottom) - rect.top - 1;
    // Mirrors the segment within the rectangle, which maps onto itself, until x and y both grow.
    // With w = 9, x from 12 to -3 becomes -3 to 12.
    if (x1 > x2) {
        x1 = w - x1;
        x2 = w - x2;
    }
    if (y1 > y2) {
        y1 = h - y1;
        y2 = h - y2;
    }
    if (x2 < 0 || x1 > w || y2 < 0 || y1 > h)
        return FALSE;
    // Neither end is inside, yet both ranges overlap the rectangle; if one coordinate stays in
    // range throughout, the other must run right across.
    if ((x1 >= 0 && x2 <= w) || (y1 >= 0 && y2 <= h))
        return TRUE;
    const std::int64_t dx = x2 - x1;
    const std::int64_t dy = y2 - y1;
    if (dx == 0 || dy == 0)
        return FALSE;
    auto within = [](std::int64_t v, std::int64_t hi) { return v >= 0 && v <= hi; };
    // The four tests find where the line meets the top, left, bottom and right edge. With w = h =
    // 9, the segment (-2, 4) to (6, 12) misses the top at x = -6 but meets the left edge at y = 6.
    if (within(x1 - dx * y1 / dy, w))
        return TRUE;
    if (within(y1 - dy * x1 / dx, h))
        return TRUE;
    if (within(x1 + dx * (h - y1) / dy, w))
        return TRUE;
    if (within(y1 + dy * (w - x1) / dx, h))
        return TRUE;
    return FALSE;
}

BOOL PointNearRect(const RECT& rectIn, POINT point, int dx, int dy)
{
    const RECT rect = NormalizeRect(rectIn);
    if (rect.right - rect.left < 1 || rect.bottom - rect.top < 1)
        return FALSE;
    const std::int64_t x = point.x, y = point.y;
    if (x < std::int64_t(rect.left) - dx || x >= std::int64_t(rect.right) + dx
        || y < std::int64_t(rect.top) - dy || y >= std::int64_t(rect.bottom) + dy)
        return FALSE;
    // How far the point lies outside on each axis; right and bottom are exclusive, so the first
    // pixel beyond counts as 1.
    double tx = 0, ty = 0;
    if (x < rect.left)
        tx = double(rect.left - x);
    else if (x >= rect.right)
        tx = double(x - rect.right + 1);
    if (y < rect.top)
        ty = double(rect.top - y);
    else if (y >= rect.bottom)
        ty = double(y - rect.bottom + 1);
    const double ddx = dx, ddy = dy;
    // The ellipse equation multiplied out, so a zero margin needs no division. With margins of 5,
    // distances 3 and 4 give 625 <= 625, a hit; 4 and 4 give 800, a miss.
    return (tx * tx * ddy * ddy + ty * ty * ddx * ddx <= ddx * ddx * ddy * ddy) ? TRUE : FALSE;
}

// Codes 1 to 3 are quarter turns, and 4 to 7 repeat 0 to 3 with the resulting x negated: (3, 1)
// becomes (1, -3) under 1 and (-1, -3) under 5. Other codes change nothing.
POINT TransformOffset(int x, int y, int orientation)
{
    switch (orientation) {
    case 1:
        return POINT { y, -x };
    case 2:
        return POINT { -x, -y };
    case 3:
        return POINT { -y, x };
    case 4:
        return POINT { -x, y };
    case 5:
        return POINT { -y, -x };
    case 6:
        return POINT { x, -y };
    case 7:
        return POINT { y, x };
    default:
        return POINT { x, y };
    }
}

int FindMonitorOfRect(const RECT& rect, const std::vector<RECT>& monitors)
{
    int best = -1;
    std::int64_t bestArea = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i];
        const std::int64_t w
            = std::int64_t(std::min(rect.right, m.right)) - std::max(rect.left, m.left);
        const std::int64_t h
            = std::int64_t(std::min(rect.bottom, m.bottom)) - std::max(rect.top, m.top);
        // Two negative extents would multiply to a positive area, so each is tested by itself.
        if (w <= 0 || h <= 0)
            continue;
        if (w * h > bestArea) {
            bestArea = w * h;
            best = static_cast<int>(i);
        }
    }
    if (best >= 0)
        return best;
    const std::int64_t centre = (std::int64_t(rect.left) + rect.right) / 2;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].left <= centre && centre <= monitors[i].right)
            return static_cast<int>(i);
    }
    return -1;
}

int FindMonitorOfRect(const RECT& rect)
{
    return FindMonitorOfRect(rect, MonitorRects());
}

void SetMonitorRectSource(MonitorRectSource source)
{
    std::lock_guard<std::mutex> guard(g_monitorMutex);
    g_monitorSource = std::move(source);
}

std::vector<RECT> MonitorRects()
{
    MonitorRectSource source;
    {
        // The source is copied under the lock and called after it is released, so it may take its
        // time or even install another source.
        std::lock_guard<std::mutex> guard(g_monitorMutex);
        source = g_monitorSource;
    }
    return source ? source() : ScreenRects();
}
