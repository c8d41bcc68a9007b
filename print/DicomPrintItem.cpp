#include "print/DicomPrintItem.h"

#include "viewer/TileRaster.h"

CDicomPrintItem::~CDicomPrintItem()
{
    if (m_pRaster)
        m_pRaster->Release();
}

std::unique_ptr<CDicomPrintItem> CDicomPrintItemList::RemoveHead()
{
    if (m_items.empty())
        return nullptr;
    std::unique_ptr<CDicomPrintItem> head = std::move(m_items.front());
    m_items.erase(m_items.begin());
    return head;
}
