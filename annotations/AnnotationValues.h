// Small point, rectangle and number-text helpers that every annotation kind uses.
#pragma once

#include "platform/WinTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

inline POINT OffsetPoint(POINT a, POINT b)
{
    return POINT { a.x + b.x, a.y + b.y };
}

inline POINT PointDelta(POINT a, POINT b)
{
    return POINT { a.x - b.x, a.y - b.y };
}

inline bool SamePoint(POINT a, POINT b)
{
    return a.x == b.x && a.y == b.y;
}

// The rectangle holding both.
inline RECT UnionRect(RECT a, const RECT& b)
{
    a.left = std::min(a.left, b.left);
    a.top = std::min(a.top, b.top);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
    return a;
}

// A printf form of one number with a full stop whatever the locale.
inline std::string FormatNumber(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::string text = buffer;
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// "%.1f" and "%g" with a full stop.
inline std::string FormatOneDecimal(double value)
{
    return FormatNumber("%.1f", value);
}

inline std::string FormatShort(double value)
{
    return FormatNumber("%g", value);
}

// The value text's place beside the middle of a line, relative to its start: 10 image pixels
// along the normal (-d.y, d.x), below a line drawn to the right.
inline POINT ValueReferenceBesideLine(POINT from, POINT to)
{
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    if (dx == 0 && dy == 0)
        return POINT { 0, 10 };
    const double len = std::sqrt(double(dx) * dx + double(dy) * dy);
    return POINT { dx / 2 + int(-10.0 * dy / len), dy / 2 + int(10.0 * dx / len) };
}

// The rectangle of a segment's view points, normalised, grown by 2 left and top and 4 right
// and bottom.
inline RECT SegmentBounds(POINT a, POINT b)
{
    return RECT { std::min(a.x, b.x) - 2, std::min(a.y, b.y) - 2, std::max(a.x, b.x) + 4,
        std::max(a.y, b.y) + 4 };
}
