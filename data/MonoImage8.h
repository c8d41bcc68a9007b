// Pixel object of 8-bit grey samples, one byte a pixel.
#pragma once

#include "data/DicomImage.h"

class CMonoImage8 : public CDicomImage
{
public:
    CMonoImage8();
    ~CMonoImage8() override;

    BOOL SetGeometry(int width, int height) override;
    int SetGeometryBytes(int width, int height) override;
    BYTE* CopyRow(int x, int y, int count, BYTE* destination) override;
    BYTE* GetPixelAddress(int x, int y) override;
    int GetSampleKind() const override { return 1; }
    int GetBytesPerPixel() const override { return 1; }
    void GetValueRange(int& smallest, int& largest) override;
    double GetRectMean(int x0, int y0, int x1, int y1) override;
    double GetEllipseMean(int cx, int cy, int rx, int ry) override;
    double GetValue(int x, int y) override;

    BOOL Draw(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface* surface, int mode, const BYTE* table) override;
    BOOL DrawAveraged(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CDibSurface** surfaceSlot, CTileRaster* raster) override;
    BOOL DrawRaster(int x0, int y0, int dstW, int dstH, const RECT& rect, CImageTile* tile,
        CTileRaster* raster, CDibSurface* surface, const BYTE* table) override;

protected:
    void AddRowTotals(
        int y, int xFirst, int xLast, std::int64_t totals[3], std::int64_t& count) override;
};
