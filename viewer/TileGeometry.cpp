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
    // A factor up to 0.01 off a fractional step counts as that step: the thresholds lie that far
    // beside the steps.
    switch (code) {
    case 304: // one fine step up
        if (zoom >= 8)
            return zoom;
        if (zoom >= 4)
            return zoom < 5 ? 5 : zoom < 6 ? 6 : zoom < 7 ? 7 : 8;
        if (zoom >= 2)
            return zoom < 3 ? 3 : 4;
        if (zoom >= 1)
            return 2;
        if (zoom >= 0.49)
            return 1;
        if (zoom >= 0.24)
            return zoom < 0.3233333 ? 1.0 / 3 : 0.5;
        if (zoom >= 0.115)
            return zoom < 0.1328571 ? 1.0 / 7
                : zoom < 0.1566667  ? 1.0 / 6
                : zoom < 0.19       ? 0.2
                                    : 0.25;
        return 0.125;
    case 305: // one coarse step up
        if (zoom >= 8)
            return zoom;
        return zoom >= 4 ? 8
            : zoom >= 2  ? 4
            : zoom >= 1  ? 2
            : zoom >= 0.49  ? 1
            : zoom >= 0.24  ? 0.5
            : zoom >= 0.115 ? 0.25
                            : 0.125;
    case 306: // one fine step down
        if (zoom <= 0.135)
            return zoom;
        if (zoom <= 0.26)
            return zoom > 0.21 ? 0.2
                : zoom > 0.1766667 ? 1.0 / 6
                : zoom > 0.1528571 ? 1.0 / 7
                                   : 0.125;
        if (zoom <= 0.51)
            return zoom > 0.3433333 ? 1.0 / 3 : 0.25;
        if (zoom <= 1)
            return 0.5;
        if (zoom <= 2)
            return 1;
        if (zoom <= 4)
            return zoom > 3 ? 3 : 2;
        if (zoom <= 8)
            return zoom > 7 ? 7 : zoom > 6 ? 6 : zoom > 5 ? 5 : 4;
        return 8;
    case 307: // one coarse step down
        if (zoom <= 0.135)
            return zoom;
        return zoom <= 0.26 ? 0.125
            : zoom <= 0.51  ? 0.25
            : zoom <= 1     ? 0.5
            : zoom <= 2     ? 1
            : zoom <= 4     ? 2
            : zoom <= 8     ? 4
                            : 8;
    default:
        return zoom;
    }
}
