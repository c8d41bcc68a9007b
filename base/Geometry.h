// Integer geometry for hit tests (does the mouse touch a shape?), the orientation transform
// of offsets and the choice of the monitor a rectangle belongs to. Windows rectangles: right
// and bottom are exclusive.
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <vector>

BOOL PtInRect(const RECT& rect, POINT point);
RECT NormalizeRect(RECT rect);

// TRUE when the rectangle touches the polygon's area (alternate filling) or its outline.
BOOL HitTestPolygon(const RECT& rect, const POINT* points, int count);
BOOL SegmentIntersectsRect(const RECT& rect, POINT p1, POINT p2);
// In the rectangle, or within the elliptic margin dx, dy around it.
BOOL PointNearRect(const RECT& rect, POINT point, int dx, int dy);
// Turns an offset by an orientation code 0..7.
POINT TransformOffset(int x, int y, int orientation);

// The index of the monitor whose rectangle the given one overlaps most (the earlier on a tie);
// failing any overlap, the first whose left..right holds the rectangle's horizontal centre;
// else -1.
int FindMonitorOfRect(const RECT& rect, const std::vector<RECT>& monitors);
// The same over the monitor rectangles in use.
int FindMonitorOfRect(const RECT& rect);

// The screen rectangles of the monitors, in index order: by default those of the screens the
// window system reports; tests put their own in place (an empty function restores the default).
using MonitorRectSource = std::function<std::vector<RECT>()>;
void SetMonitorRectSource(MonitorRectSource source);
std::vector<RECT> MonitorRects();
