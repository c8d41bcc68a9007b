// A tile's raster: a copy of its pixel object resampled to the displayed size (image
// orientation), filled by a background job so that a reduced image is redrawn one to one.
// Counted: the tile, its render job and a paint each hold a reference.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>

class CDicomImage;

class CTileRaster
{
public:
    // Holds a reference on the pixel object while the raster lives.
    CTileRaster(CDicomImage* image, int width, int height, double zoomX, double zoomY);
    // A copy of the source at the given zooms, width x height pixels; it has a zero-filled
    // buffer (one spare row) unless both zooms are 1, when its pixels are the source's own.
    static CTileRaster* CreateScaled(
        CDicomImage* source, int width, int height, double zoomX, double zoomY);
    virtual ~CTileRaster();
    CTileRaster(const CTileRaster&) = delete;
    CTileRaster& operator=(const CTileRaster&) = delete;

    // Gives the raster its own sample buffer of width x height pixels in the pixel object's
    // format; FALSE when it cannot be had.
    BOOL AllocateBuffer();

    CDicomImage* GetPixelObject() const { return m_image; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    double GetZoomX() const { return m_zoomX; }
    double GetZoomY() const { return m_zoomY; }
    BYTE* GetBuffer() const { return m_buffer; }
    int GetBytesPerPixel() const;

    // Address of count pixels of row y from column x: from the raster's own buffer (read in
    // place when wholly inside, else copied into buffer with zeros outside) or, without one,
    // from the pixel object.
    BYTE* GetPixelAddress(int x, int y, int count, BYTE* buffer);

    // 1 after construction; the release that reaches 0 deletes.
    LONG AddRef() { return ++m_refCount; }
    LONG Release();

private:
    CDicomImage* m_image;
    int m_width;
    int m_height;
    double m_zoomX;
    double m_zoomY;
    BYTE* m_buffer = nullptr;
    std::atomic<LONG> m_refCount { 1 };
};
