// Pixel object of 16-bit grey samples, one little-endian word a pixel.
#pragma once

#include "data/PixelImage.h"

// Describes a two-byte grey pixel to the CPixelImage template, which builds geometry, addressing,
// range scan and totals from these constants and Value, so the class below adds only the drawing
// operations.
struct CMono16Format {
    static constexpr int kBytes = 2;
    static constexpr int kSampleKind = 2;
    static constexpr int kSignificantBits = 16;
    static constexpr int kChannels = 1;
    static int Value(const BYTE* p) { return p[0] | (p[1] << 8); }
};

class CMonoImage16 : public CPixelImage<CMono16Format>
{
public:
    BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table) override;
    // With a raster the average goes there and surfaceSlot is left alone; otherwise the slot
    // receives a new surface, or null after a failure.
    BOOL DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface** surfaceSlot, CTileRaster* raster) override;
    BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table) override;
};
