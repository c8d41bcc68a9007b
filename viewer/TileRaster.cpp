/*
 * Holds a resampled or table-mapped copy of an image and serves its pixels row by row. A display
 * copy starts without a buffer and is given one later through NewScaledBuffer and AdoptBuffer; an
 * output copy gets its buffer on creation and is then filled by FillFromSource. Filling averages
 * source pixels and passes each average through the window table if there is one. While there is
 * no buffer, GetPixelAddress reads from the source image instead.
 */
#include "viewer/TileRaster.h"

#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/WindowLut.h"
#include "viewer/ImageTile.h"
#include "viewer/TileGeometry.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <vector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Negative sizes become 0, so the byte counts computed from them cannot wrap to huge values.
CTileRaster::CTileRaster(CDicomImage* image, int width, int height, double zoomX, double zoomY)
    : m_image(image)
    , m_width(width > 0 ? width : 0)
    , m_height(height > 0 ? height : 0)
    , m_zoomX(zoomX)
    , m_zoomY(zoomY)
{
    if (m_image)
        m_image->AddRef();
}

CTileRaster::~CTileRaster()
{
    // The buffer is released with free, so whatever is passed to AdoptBuffer must come from the
    // malloc family, as NewScaledBuffer's result does.
    std::free(m_buffer);
    if (m_pWindowLut)
        ViewerObjects().ReleaseSharedBuffer(m_pWindowLut);
    if (m_image)
        m_image->Release();
}

CTileRaster* CTileRaster::CreateScaled(
    CDicomImage* source, int width, int height, double zoomX, double zoomY)
{
    return new CTileRaster(source, width, height, zoomX, zoomY);
}

// Leaves the raster unchanged: the caller owns the result until it is adopted and must free it
// otherwise.
BYTE* CTileRaster::NewScaledBuffer() const
{
    if (!IsResampled())
        return nullptr;
    const size_t bytes = size_t(m_width) * size_t(m_height + 1) * size_t(GetBytesPerPixel());
    return bytes ? static_cast<BYTE*>(std::calloc(bytes, 1)) : nullptr;
}

// Frees the previous buffer, so addresses taken from it earlier become invalid.
void CTileRaster::AdoptBuffer(BYTE* buffer)
{
    std::free(m_buffer);
    m_buffer = buffer;
}

// An output copy has its own depth; other copies follow the source, or use 1 byte without one.
int CTileRaster::GetBytesPerPixel() const
{
    if (m_bytesPerPixel > 0)
        return m_bytesPerPixel;
    return m_image ? m_image->GetBytesPerPixel() : 1;
}

CTileRaster* CTileRaster::CreateForOutput(
    CImageTile* tile, double zoomX, double zoomY, int tableBits, BOOL fromClip)
{
    CDicomImage* source = tile ? tile->GetSource() : nullptr;
    if (!source || source->GetWidth() <= 0 || source->GetHeight() <= 0)
        return nullptr;
    const bool odd = IsOddOrientation(tile->m_orientation);
    int width = 0;
    int height = 0;
    // The raster lies in image orientation, so a quarter turn swaps the displayed sides: a 300 x
    // 200 display gives a raster 200 wide and 300 high.
    if (!fromClip) {
        width = odd ? tile->m_displayHeight : tile->m_displayWidth;
        height = odd ? tile->m_displayWidth : tile->m_displayHeight;
    } else if (tile->m_zoomMode != kZoomExplicit) {
        const int cw = tile->m_clip.right - tile->m_clip.left;
        const int ch = tile->m_clip.bottom - tile->m_clip.top;
        width = odd ? ch : cw;
        height = odd ? cw : ch;
    } else {
        const double scale = tile->GetRasterScale();
        width = RoundHalf(tile->m_viewWidth * scale);
        height = RoundHalf(tile->m_viewHeight * scale);
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* raster = new CTileRaster(source, width, height, zoomX, zoomY);
    // Only a clip with a positive area is stored; otherwise the source rectangle stays empty,
    // which FillFromSource takes as the whole image.
    if (fromClip && tile->m_clip.right > tile->m_clip.left
        && tile->m_clip.bottom > tile->m_clip.top)
        raster->m_sourceRect = tile->m_clip;
    const bool colour = source->GetBytesPerPixel() == 3;
    // Up to 8 table bits give one byte per pixel, more give two. With 12, entries are 16 bits wide
    // and 12 is passed on as the table's bit count; anything above 16 is passed as 16.
    if (tableBits && !colour) {
        raster->m_sampleType = tableBits > 8 ? 2 : 1;
        raster->m_bytesPerPixel = tableBits > 8 ? 2 : 1;
        const int entryBits = tableBits > 8 ? 16 : 8;
        const int bits = std::min(tableBits, 16);
        // The same table as the tile's display, only as wide as asked.
        CDcvImage* image = tile->GetImage();
        const double slope = image ? image->GetStoredSlope() : 1.0;
        const double intercept = image ? image->GetStoredIntercept() : 0.0;
        // Without a stated value depth the full storage width counts, such as 16 bits for 2-byte
        // samples.
        const int sampleBits
            = source->GetValueBits() > 0 ? source->GetValueBits() : 8 * source->GetBytesPerPixel();
        const int inputBits = image ? image->GetInputBits() : sampleBits;
        const int shift = source->GetShift();
        // The raster holds this table until its destructor releases it.
        raster->m_pWindowLut = ViewerObjects().AcquireSharedBuffer(slope, intercept, tile->m_windowWidth,
            tile->m_windowCentre, tile->m_invert, inputBits, shift, entryBits, bits);
    } else if (tableBits) {
        raster->m_sampleType = 0;
        raster->m_bytesPerPixel = 3;
    }
    // At zoom 1, without a table and in the source's own format, the copy would equal the source,
    // so no buffer is made and GetPixelAddress reads the image.
    const bool plain
        = zoomX == 1 && zoomY == 1 && !raster->m_pWindowLut && raster->m_sampleType < 0;
    if (!plain) {
        const size_t bytes
            = size_t(width) * size_t(height + 1) * size_t(raster->GetBytesPerPixel());
        raster->m_buffer = static_cast<BYTE*>(std::calloc(bytes, 1));
        if (!raster->m_buffer) {
            // Release drops the only reference, and the destructor then gives back the image and
            // the table.
            raster->Release();
            return nullptr;
        }
    }
    return raster;
}

BOOL CTileRaster::FillFromSource()
{
    if (!m_image || !m_buffer || m_width <= 0 || m_height <= 0)
        return FALSE;
    CScopedDataLock hold(m_image);
    const int imageW = m_image->GetWidth();
    const int imageH = m_image->GetHeight();
    // The copy shows the source rectangle (the clip) or the whole source.
    RECT area { 0, 0, imageW, imageH };
    // The clip is limited to the image so that the rows read below lie inside it. A clip wholly
    // outside shrinks to nothing and ends in FALSE.
    if (m_sourceRect.right > m_sourceRect.left && m_sourceRect.bottom > m_sourceRect.top)
        area = RECT { std::clamp<LONG>(m_sourceRect.left, 0, imageW),
            std::clamp<LONG>(m_sourceRect.top, 0, imageH),
            std::clamp<LONG>(m_sourceRect.right, 0, imageW),
            std::clamp<LONG>(m_sourceRect.bottom, 0, imageH) };
    const int srcW = area.right - area.left;
    const int srcH = area.bottom - area.top;
    const int srcBpp = m_image->GetBytesPerPixel();
    const int outBpp = GetBytesPerPixel();
    // Colour fills colour and grey fills grey; there is no conversion between them.
    if (srcW <= 0 || srcH <= 0 || (srcBpp == 3) != (outBpp == 3))
        return FALSE;
    const int channels = srcBpp == 3 ? 3 : 1;
    const void* table = m_pWindowLut ? m_pWindowLut->GetTable() : nullptr;
    const long long entries = m_pWindowLut ? m_pWindowLut->GetEntryCount() : 0;
    std::vector<BYTE> row(size_t(srcW) * srcBpp);
    std::vector<double> sums(size_t(m_width) * channels);
    std::vector<int> counts(static_cast<size_t>(m_width), 0);
    // Two-byte samples are read as whole words and ignore the channel, which is 0 for grey.
    auto sample = [&](const BYTE* p, int x, int c) -> unsigned {
        if (srcBpp == 2)
            return reinterpret_cast<const WORD*>(p)[x];
        return p[size_t(x) * srcBpp + c];
    };
    // Each output pixel averages the source pixels whose position falls into it.
    for (int y = 0; y < m_height; ++y) {
        // Source rows y0 up to but not including y1 feed this output row. Reducing 10 rows to 4
        // gives 0-2, 2-5, 5-7 and 7-10, with no gap or overlap. Enlarging 2 rows to 4 would leave
        // some ranges empty, so y1 is at least y0 + 1 and rows repeat. The 64-bit product avoids
        // overflow.
        const int y0 = std::min(int(std::int64_t(y) * srcH / m_height), srcH - 1);
        const int y1 = std::max(int(std::int64_t(y + 1) * srcH / m_height), y0 + 1);
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        for (int sy = y0; sy < y1 && sy < srcH; ++sy) {
            // The returned address is used rather than the row buffer, as the two need not be the
            // same. A failed row ends the fill, with the rows above already written.
            const BYTE* p = m_image->CopyRow(area.left, area.top + sy, srcW, row.data());
            if (!p)
                return FALSE;
            for (int x = 0; x < m_width; ++x) {
                const int x0 = std::min(int(std::int64_t(x) * srcW / m_width), srcW - 1);
                const int x1 = std::max(int(std::int64_t(x + 1) * srcW / m_width), x0 + 1);
                for (int sx = x0; sx < x1 && sx < srcW; ++sx) {
                    for (int c = 0; c < channels; ++c)
                        sums[size_t(x) * channels + c] += sample(p, sx, c);
                    // Counted once per source pixel, not per channel, so all channels share one
                    // divisor.
                    ++counts[x];
                }
            }
        }
        BYTE* out = m_buffer + size_t(y) * m_width * outBpp;
        for (int x = 0; x < m_width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Samples are unsigned, so adding 0.5 before the cut rounds to the nearest value.
                const unsigned value
                    = unsigned(sums[size_t(x) * channels + c] / std::max(counts[x], 1) + 0.5);
                // The table is applied to the average, not to the single samples. Values past its
                // end take the last entry.
                if (table && entries > 0) {
                    const long long i = std::min<long long>(value, entries - 1);
                    if (outBpp == 2)
                        reinterpret_cast<WORD*>(out)[x] = static_cast<const WORD*>(table)[i];
                    else
                        out[x] = static_cast<const BYTE*>(table)[i];
                } else if (outBpp == 2) {
                    reinterpret_cast<WORD*>(out)[x] = WORD(value);
                } else {
                    // Without a table, values that do not fit a byte are capped at 255 instead of
                    // wrapping.
                    out[size_t(x) * outBpp + c] = BYTE(std::min(value, 255u));
                }
            }
        }
    }
    return TRUE;
}

// An existing buffer is kept with its contents. A new one is not cleared and has no spare row, so
// the caller must write the pixels before they are read.
BOOL CTileRaster::AllocateBuffer()
{
    if (m_buffer)
        return TRUE;
    const size_t bytes = size_t(m_width) * size_t(m_height) * size_t(GetBytesPerPixel());
    if (bytes == 0)
        return FALSE;
    m_buffer = static_cast<BYTE*>(std::malloc(bytes));
    return m_buffer ? TRUE : FALSE;
}

// Callers must use the returned address, not their buffer, which stays untouched when the pixels
// are read in place. The buffer needs room for count pixels at the raster's depth.
BYTE* CTileRaster::GetPixelAddress(int x, int y, int count, BYTE* buffer)
{
    if (!m_buffer)
        return m_image ? m_image->CopyRow(x, y, count, buffer) : buffer;
    const int bpp = GetBytesPerPixel();
    // The sum is taken in 64 bits, so a large x plus count cannot overflow and pass as inside.
    if (y >= 0 && y < m_height && x >= 0 && std::int64_t(x) + count <= m_width)
        return m_buffer + (size_t(y) * m_width + x) * bpp;
    if (!buffer || count <= 0)
        return buffer;
    std::memset(buffer, 0, size_t(count) * bpp);
    if (y < 0 || y >= m_height)
        return buffer;
    // Only the overlap with the row is copied, shifted to its place. For width 10, x = -2 and
    // count = 5, columns 0 to 2 land at buffer pixels 2 to 4 and the first two stay zero.
    const std::int64_t from = x < 0 ? 0 : x;
    const std::int64_t to = std::int64_t(x) + count < m_width ? std::int64_t(x) + count : m_width;
    if (from < to)
        std::memcpy(buffer + (from - x) * bpp, m_buffer + (size_t(y) * m_width + from) * bpp,
            size_t(to - from) * bpp);
    return buffer;
}
