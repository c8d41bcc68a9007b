// A tile's image on printed pages: where the image lands when its clipped part is drawn at a
// place and scale, and the drawing into a band of the page.
#pragma once

#include "platform/WinTypes.h"

class CImageTile;
class QPainter;

// The whole image's origin and size when the tile's clip rectangle, both taken through the
// orientation, is drawn from target (x, y) at the scales.
void ClipToDisplay(const CImageTile& tile, int x, int y, double scaleX, double scaleY,
    int orientation, POINT& origin, SIZE& size);

// Draws the tile's image at origin with size into a band whose painter shows page row bandTop
// at its first row, limited to the cell and to the rows bandTop to bandBottom, with what the
// tile draws over its image; lines and texts grow with the page width over the screen width
// they are drawn for, times scale. Nonzero when it drew.
BOOL PrintToBand(CImageTile& tile, QPainter* band, const RECT& cell, POINT origin, SIZE size,
    int bandTop, int bandBottom, double scale, int pageWidth);
