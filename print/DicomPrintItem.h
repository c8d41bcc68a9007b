// One image of a film page for DICOM printing, and the ordered list of them that owns its items.
#pragma once

#include <memory>
#include <vector>

class CDcvImage;
class CImageTile;
class CTileRaster;

// Least interface until the DICOM print engine is built: an item names its image and tile; no
// raster is ever rendered into it.
class CDicomPrintItem
{
public:
    CDicomPrintItem(CDcvImage* image, CImageTile* tile)
        : m_pImage(image)
        , m_pTile(tile)
    {
    }
    ~CDicomPrintItem();
    CDicomPrintItem(const CDicomPrintItem&) = delete;
    CDicomPrintItem& operator=(const CDicomPrintItem&) = delete;

    CDcvImage* GetImage() const { return m_pImage; }
    CImageTile* GetTile() const { return m_pTile; }

private:
    CDcvImage* m_pImage; // not owned
    CImageTile* m_pTile; // not owned
    CTileRaster* m_pRaster = nullptr; // owned, a reference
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
