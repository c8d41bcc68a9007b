/*
 * Turns what an image tile shows into a raster of 16-bit grey samples and keeps the items of a
 * film page in order. Render measures the tile, allocates the samples and draws into them; the
 * caller reads them and then calls FreeRaster, or they live as long as the item. Tile and image
 * are only pointed to and must outlive the item.
 */
#include "print/DicomPrintItem.h"

#include "data/DcvImage.h"
#include "viewer/ImageTile.h"
#include "viewer/TileRaster.h"

namespace
{

// Film sizes stay far below this; a larger raster is not worth the memory.
constexpr long long kMaxRasterPixels = 0xFFFFLL * 0xFFFFLL / 4;

} // namespace

std::unique_ptr<CDicomPrintItem> CDicomPrintItem::Create(CImageTile* tile)
{
    if (!tile || !tile->GetImage())
        return nullptr;
    return std::make_unique<CDicomPrintItem>(tile->GetImage(), tile);
}

int CDicomPrintItem::Render()
{
    FreeRaster();
    if (!m_pImage || !m_pTile || !m_pImage->GetPixelImage())
        return 0;
    // The output raster of the tile's shown region at zoom 1 gives the size.
    CTileRaster* sizing = CTileRaster::CreateForOutput(m_pTile, 1.0, 1.0, 16, TRUE);
    if (!sizing)
        return 0;
    const int width = sizing->GetWidth(), height = sizing->GetHeight();
    sizing->Release();
    // The product is taken in 64 bits: 32767 x 32767 passes with 1,073,676,289 pixels, 32768 x
    // 32768 is over the limit of 1,073,709,056.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF
        || (long long)width * height > kMaxRasterPixels)
        return 0;
    m_raster.assign(std::size_t(width) * std::size_t(height), 0);
    CPrintRaster raster;
    raster.width = width;
    raster.height = height;
    raster.samples = m_raster.data();
    const int result = m_pTile->RenderToRaster(raster);
    if (result != 1) {
        FreeRaster();
        return result;
    }
    // Set only after the drawing succeeded, so a size other than 0 x 0 comes with pixels.
    m_width = width;
    m_height = height;
    return 1;
}

void CDicomPrintItem::FreeRaster()
{
    m_raster.clear();
    // clear() alone would keep the memory reserved.
    m_raster.shrink_to_fit();
    m_width = m_height = 0;
}

void CDicomPrintItem::GetRasterSize(int* width, int* height) const
{
    *width = m_width;
    *height = m_height;
}

CDicomFile* CDicomPrintItem::GetDicomFile() const
{
    return m_pImage ? m_pImage->GetDicomFile() : nullptr;
}

std::unique_ptr<CDicomPrintItem> CDicomPrintItemList::RemoveHead()
{
    if (m_items.empty())
        return nullptr;
    std::unique_ptr<CDicomPrintItem> head = std::move(m_items.front());
    m_items.erase(m_items.begin());
    return head;
}
