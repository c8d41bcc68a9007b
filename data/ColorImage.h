// Pixel object of 24-bit colour samples: red, green, blue.
#pragma once

#include "data/PixelImage.h"

// Gives CPixelImage, as its template argument, the sample layout of CColorImage: three channels of
// one byte each. Value reduces a pixel to one grey by integer division, so 10, 20, 31 gives 81 / 4
// = 20, and the result stays within 0 to 255.
struct CColorFormat {
    static constexpr int kBytes = 3;
    static constexpr int kSampleKind = 0;
    static constexpr int kSignificantBits = 8;
    static constexpr int kChannels = 3;
    // The grey value weighs green twice.
    static int Value(const BYTE* p) { return (p[0] + 2 * p[1] + p[2]) / 4; }
};

class CColorImage : public CPixelImage<CColorFormat>
{
public:
    BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table) override;
    BOOL DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface** surfaceSlot, CTileRaster* raster) override;
    BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table) override;
};
