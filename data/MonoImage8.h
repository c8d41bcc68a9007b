// Pixel object of 8-bit grey samples, one byte a pixel.
#pragma once

#include "data/PixelImage.h"

// Describes a one-byte grey pixel to the CPixelImage template, which supplies everything except
// the drawing operations declared in the class below.
struct CMono8Format {
    static constexpr int kBytes = 1;
    static constexpr int kSampleKind = 1;
    static constexpr int kSignificantBits = 8;
    static constexpr int kChannels = 1;
    static int Value(const BYTE* p) { return *p; }
};

class CMonoImage8 : public CPixelImage<CMono8Format>
{
public:
    // Mode 0 lets the zoom decide: nearest (1) when shrinking or at 1:1, else the tile's own mode.
    // Any mode but 1 or 2 draws no pixels yet still returns TRUE.
    BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table) override;
    BOOL DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface** surfaceSlot, CTileRaster* raster) override;
    BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table) override;
};
