// A position on a tile view as the members name it: the view's panel by its place, the view's
// column and row in the panel, then either an image point ('d') or fractions of the view's
// client area ('n').
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CTileView;

class CPanelPosition
{
public:
    // With explicitPoint (x, y) is kept as given. Without it the view point becomes the image
    // point under it when the view shows a tile, else fractions of the client area (1.0 each
    // for an empty one).
    void Set(CTileView* view, int x, int y, bool explicitPoint);
    std::string Format() const;
    // Finds the view by its place and reads the point; on failure no view, not explicit.
    bool Parse(const std::string& text);

    // The tail after the place, column and row: 'd' and two integers, or another character and
    // two fractions turned into a point of the client size given. False when it does not read,
    // or for fractions on an empty client area.
    static bool ReadPoint(const char*& cursor, SIZE client, POINT& point, bool& explicitPoint);
    // The tail for a point or for fractions.
    static std::string FormatPoint(bool explicitPoint, int x, int y, double fx, double fy);

    CTileView* m_view = nullptr;
    bool m_explicit = false;
    int m_x = 0;
    int m_y = 0;
    double m_fx = 0;
    double m_fy = 0;
};
