// The overlay texts of a tile: four corner texts (and the print header) built from the overlay
// tag layouts of the image's modality. Without a tag layout table there is nothing to build,
// and a tile then has no overlay text object at all.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CImageTile;
class QPainter;

// Value indexes a corner may depend on.
enum : int {
    kOverlayWindow = 0,
    kOverlayLevel = 1,
    kOverlayAnnotation = 2,
    kOverlayZoom = 3,
    kOverlayCompletion = 4,
    kOverlayCompression = 5,
    kOverlayPacketSize = 6,
};

class COverlayText
{
public:
    // True when one of the four image corners dropped its cached text.
    BOOL Invalidate(int valueIndex);
    void ClearCache();
    void Draw(QPainter* dc, int width, int height, double scale, BOOL roomForIcons, BOOL useCache);
};

// A new overlay text bound to the tile; null while the application has no tag layouts.
COverlayText* CreateOverlayText(CImageTile* tile);

// Two decimals cut (not rounded); a whole number without decimals: 2.0 "2", 1.5 "1.50",
// 2.999 "2.99".
std::string FormatOverlayNumber(double value);
// "2 : 1", "1 : 4", or "h / v" when the two axes differ; empty for factors of 0.0001 or less.
std::string FormatOverlayZoom(double zoomX, double zoomY);
