#include "print/PrintPanel.h"

#include "viewer/ImagePanel.h"

int CPrintPanel::GetImagePanelCount() const
{
    int count = 0;
    for (CQBPanel* panel : m_imagePanels)
        if (dynamic_cast<CImagePanel*>(panel))
            ++count;
    return count;
}

void CPrintPanel::GetCurrentTiles(std::vector<CImageTile*>& tiles) const
{
    tiles.clear();
    for (CQBPanel* panel : m_imagePanels)
        if (auto* imagePanel = dynamic_cast<CImagePanel*>(panel))
            tiles.push_back(imagePanel->GetCurrentTile());
}
