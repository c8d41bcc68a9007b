#include "viewer/TileRaster.h"

#include "data/DicomImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    std::free(m_buffer);
    if (m_image)
        m_image->Release();
}

CTileRaster* CTileRaster::CreateScaled(
    CDicomImage* source, int width, int height, double zoomX, double zoomY)
{
    auto* raster = new CTileRaster(source, width, height, zoomX, zoomY);
    if (zoomX == 1 && zoomY == 1)
        return raster;
    const size_t bytes = size_t(raster->m_width) * size_t(raster->m_height + 1)
        * size_t(raster->GetBytesPerPixel());
    raster->m_buffer = bytes ? static_cast<BYTE*>(std::calloc(bytes, 1)) : nullptr;
    return raster;
}

LONG CTileRaster::Release()
{
    const LONG left = --m_refCount;
    if (left == 0)
        delete this;
    return left;
}

int CTileRaster::GetBytesPerPixel() const
{
    return m_image ? m_image->GetBytesPerPixel() : 1;
}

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

BYTE* CTileRaster::GetPixelAddress(int x, int y, int count, BYTE* buffer)
{
    if (!m_buffer)
        return m_image ? m_image->CopyRow(x, y, count, buffer) : buffer;
    const int bpp = GetBytesPerPixel();
    if (y >= 0 && y < m_height && x >= 0 && std::int64_t(x) + count <= m_width)
        return m_buffer + (size_t(y) * m_width + x) * bpp;
    if (!buffer || count <= 0)
        return buffer;
    std::memset(buffer, 0, size_t(count) * bpp);
    if (y < 0 || y >= m_height)
        return buffer;
    const std::int64_t from = x < 0 ? 0 : x;
    const std::int64_t to = std::int64_t(x) + count < m_width ? std::int64_t(x) + count : m_width;
    if (from < to)
        std::memcpy(buffer + (from - x) * bpp, m_buffer + (size_t(y) * m_width + from) * bpp,
            size_t(to - from) * bpp);
    return buffer;
}
