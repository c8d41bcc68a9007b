// A tile's raster: a copy of its pixel object resampled to the displayed size (image
// orientation), filled by a background job so that a reduced image is redrawn one to one.
// Counted: the tile, its render job and a paint each hold a reference.
#pragma once

#include "base/RefCounted.h"
#include "platform/WinTypes.h"

class CDicomImage;
class CImageTile;
class CWindowLut;

class CTileRaster : public CRefCounted<CTileRaster>
{
public:
    // Holds a reference on the pixel object while the raster lives.
    CTileRaster(CDicomImage* image, int width, int height, double zoomX, double zoomY);
    // A copy of the source at the given zooms, width x height pixels. Unless both zooms are
    // 1, when its pixels are the source's own, it is filled by its render job, which first
    // gives it its buffer (NewScaledBuffer, AdoptBuffer): the interface thread that makes the
    // copies of a whole series clears none of their memory.
    static CTileRaster* CreateScaled(
        CDicomImage* source, int width, int height, double zoomX, double zoomY);
    // True for a copy that needs a buffer of its own (a zoom other than 1).
    bool IsResampled() const { return !(m_zoomX == 1 && m_zoomY == 1); }
    // A zero-filled buffer for such a copy, with one spare row; null when the size is empty
    // or there is no memory. It is the raster's once handed to AdoptBuffer.
    BYTE* NewScaledBuffer() const;
    void AdoptBuffer(BYTE* buffer);
    // A copy for output (printing, export): sized from the tile's display (or from its clip),
    // and, with table bits 8 or 16, holding grey values already passed through the tile's
    // window/level table (sample type 1 or 2); a colour source keeps its colours (type 0).
    // Null when the tile has no pixels or the size is empty. Fill it with FillFromSource.
    static CTileRaster* CreateForOutput(
        CImageTile* tile, double zoomX, double zoomY, int tableBits, BOOL fromClip);
    // Scales the source into the buffer (area averaging) and applies the table; FALSE when
    // there is nothing to fill.
    BOOL FillFromSource();
    // 0 colour, 1 8-bit grey, 2 16-bit grey; -1 for the source's own format.
    int GetSampleType() const { return m_sampleType; }
    const CWindowLut* GetWindowLut() const { return m_pWindowLut; }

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

private:
    CDicomImage* m_image;
    int m_width;
    int m_height;
    double m_zoomX;
    double m_zoomY;
    BYTE* m_buffer = nullptr;
    int m_sampleType = -1;
    RECT m_sourceRect {}; // the part of the source the copy shows; empty: all of it
    int m_bytesPerPixel = 0; // 0: the source's
    CWindowLut* m_pWindowLut = nullptr; // a shared table, held while the raster lives
};
