// Orientation codes and rounding of the tile geometry. A code's bit 2 mirrors the image
// left-right first, bits 0 and 1 then give quarter turns clockwise; odd codes exchange the
// image's width and height.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// v + 0.5 truncated toward zero, the rounding every display length and position uses.
int RoundHalf(double v);

bool IsOddOrientation(int code);

enum class TileOrientationOp { FlipX, FlipY, RotateRight, RotateLeft };
int CombineTileOrientation(int code, TileOrientationOp op);

// Where image point (x, y) of an image width x height lands after orientation, and back.
POINT OrientPoint(int code, int x, int y, int width, int height);
POINT UnorientPoint(int code, int x, int y, int width, int height);
// The rectangle (right and bottom exclusive) as it lies in the oriented image.
RECT OrientRect(int code, const RECT& rect, int width, int height);

// "2 : 1", "2.50 : 1", "1 : 4"; empty for a zoom of 0 or less.
std::string FormatZoomText(double zoom);

// A zoom factor one step up or down the zoom scale: 304 fine up, 305 coarse up, 306 fine down,
// 307 coarse down; other codes and factors beyond the scale stay unchanged.
double StepZoomFactor(double zoom, int code);
