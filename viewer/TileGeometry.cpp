#include "viewer/TileGeometry.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

int RoundHalf(double v)
{
    return static_cast<int>(v + 0.5);
}

bool IsOddOrientation(int code)
{
    return (code & 1) != 0;
}

int CombineTileOrientation(int code, TileOrientationOp op)
{
    int mirror = (code >> 2) & 1;
    int turns = code & 3;
    switch (op) {
    case TileOrientationOp::FlipX: // a mirror after k turns equals -k turns after the mirror
        mirror ^= 1;
        turns = (4 - turns) & 3;
        break;
    case TileOrientationOp::FlipY: // top-bottom is a left-right mirror and a half turn
        mirror ^= 1;
        turns = (6 - turns) & 3;
        break;
    case TileOrientationOp::RotateRight:
        turns = (turns + 1) & 3;
        break;
    case TileOrientationOp::RotateLeft:
        turns = (turns + 3) & 3;
        break;
    }
    return (mirror << 2) | turns;
}

POINT OrientPoint(int code, int x, int y, int w, int h)
{
    switch (code & 7) {
    case 1:
        return POINT { h - y, x };
    case 2:
        return POINT { w - x, h - y };
    case 3:
        return POINT { y, w - x };
    case 4:
        return POINT { w - x, y };
    case 5:
        return POINT { h - y, w - x };
    case 6:
        return POINT { x, h - y };
    case 7:
        return POINT { y, x };
    default:
        return POINT { x, y };
    }
}

POINT UnorientPoint(int code, int x, int y, int w, int h)
{
    // A quarter turn is undone by the opposite one and every other code by itself; a turned
    // code sees the oriented image with width and height exchanged.
    code &= 7;
    const int inverse = code == 1 ? 3 : code == 3 ? 1 : code;
    return IsOddOrientation(code) ? OrientPoint(inverse, x, y, h, w)
                                  : OrientPoint(inverse, x, y, w, h);
}

RECT OrientRect(int code, const RECT& r, int w, int h)
{
    POINT a = OrientPoint(code, r.left, r.top, w, h);
    POINT b = OrientPoint(code, r.right, r.bottom, w, h);
    return RECT { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

std::string FormatZoomText(double zoom)
{
    if (!(zoom > 0))
        return std::string();
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", zoom >= 1 ? zoom : 1 / zoom);
    std::string text = number;
    if (text.size() > 3 && text.compare(text.size() - 3, 3, ".00") == 0)
        text.resize(text.size() - 3);
    return zoom >= 1 ? text + " : 1" : "1 : " + text;
}

double StepZoomFactor(double zoom, int code)
{
    static const double kFine[]
        = { 1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 5, 6, 7, 8 };
    static const double kCoarse[] = { 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8 };
    const bool coarse = code == 305 || code == 307;
    const bool up = code == 304 || code == 305;
    if (code < 304 || code > 307)
        return zoom;
    const double* steps = coarse ? kCoarse : kFine;
    const int count = coarse ? int(std::size(kCoarse)) : int(std::size(kFine));
    constexpr double kSame = 1e-3; // a factor this close to a step is on it
    if (up) {
        for (int i = 0; i < count; ++i)
            if (steps[i] > zoom * (1 + kSame))
                return steps[i];
    } else {
        for (int i = count - 1; i >= 0; --i)
            if (steps[i] < zoom * (1 - kSame))
                return steps[i];
    }
    return zoom;
}
