// One image of a film page for DICOM printing, and the ordered list of them that owns its items.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <vector>

class CDcvImage;
class CDicomFile;
class CImageTile;

class CDicomPrintItem
{
public:
    CDicomPrintItem(CDcvImage* image, CImageTile* tile)
        : m_pImage(image)
        , m_pTile(tile)
    {
    }
    CDicomPrintItem(const CDicomPrintItem&) = delete;
    CDicomPrintItem& operator=(const CDicomPrintItem&) = delete;

    // An item for the tile and its image; null without either.
    static std::unique_ptr<CDicomPrintItem> Create(CImageTile* tile);

    // What the tile shows, at image scale, as 12-bit grey values in 16-bit samples; 1 on
    // success, 0 (and no raster) without full-resolution pixels or when the tile does not draw.
    int Render();
    void FreeRaster();
    bool HasRaster() const { return !m_raster.empty(); }
    void GetRasterSize(int* width, int* height) const;
    // Rows top first.
    const WORD* GetRasterPixels() const { return m_raster.empty() ? nullptr : m_raster.data(); }
    // The DICOM file the image document keeps for its image; null when it keeps none.
    CDicomFile* GetDicomFile() const;

    CDcvImage* GetImage() const { return m_pImage; }
    CImageTile* GetTile() const { return m_pTile; }

private:
    CDcvImage* m_pImage; // not owned
    CImageTile* m_pTile; // not owned
    std::vector<WORD> m_raster;
    int m_width = 0;
    int m_height = 0;
};

class CDicomPrintItemList
{
public:
    CDicomPrintItemList() = default;
    ~CDicomPrintItemList() { RemoveAllItems(); }
    CDicomPrintItemList(const CDicomPrintItemList&) = delete;
    CDicomPrintItemList& operator=(const CDicomPrintItemList&) = delete;

    void AddTail(std::unique_ptr<CDicomPrintItem> item) { m_items.push_back(std::move(item)); }
    // Takes the first item off the list; null when it is empty.
    std::unique_ptr<CDicomPrintItem> RemoveHead();
    void RemoveAllItems() { m_items.clear(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    CDicomPrintItem* GetAt(int n) const { return m_items[static_cast<std::size_t>(n)].get(); }

private:
    std::vector<std::unique_ptr<CDicomPrintItem>> m_items;
};
