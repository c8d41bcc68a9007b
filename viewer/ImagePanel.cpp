#include "viewer/ImagePanel.h"

#include "data/DcvImage.h"
#include "viewer/ImageTile.h"

#include <algorithm>
#include <cstdlib>

CImagePanel::~CImagePanel()
{
    while (!m_tiles.empty())
        delete m_tiles.back(); // the tile's teardown removes it from m_tiles
}

CImageTile* CImagePanel::AddImage(CDcvImage* image)
{
    return image ? image->CreateTile(this) : nullptr;
}

void CImagePanel::AddTile(CImageTile* tile)
{
    if (tile && std::find(m_tiles.begin(), m_tiles.end(), tile) == m_tiles.end())
        m_tiles.push_back(tile);
}

void CImagePanel::RemoveTile(CImageTile* tile)
{
    auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (it != m_tiles.end())
        m_tiles.erase(it);
    if (m_current >= static_cast<int>(m_tiles.size()))
        m_current = m_tiles.empty() ? 0 : static_cast<int>(m_tiles.size()) - 1;
}

CImageTile* CImagePanel::GetCurrentTile() const
{
    return m_current >= 0 && m_current < static_cast<int>(m_tiles.size()) ? m_tiles[m_current]
                                                                          : nullptr;
}

CDcvImage* CImagePanel::GetCurrentImage() const
{
    CImageTile* tile = GetCurrentTile();
    return tile ? tile->GetImage() : nullptr;
}

BOOL CImagePanel::ShowsImage(const CDcvImage* image) const
{
    for (CImageTile* tile : m_tiles)
        if (tile->GetImage() == image)
            return TRUE;
    return FALSE;
}

int CImagePanel::GetImageDistance(const CDcvImage* image) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i]->GetImage() == image)
            return std::abs(static_cast<int>(i) - m_current);
    return -1;
}

void CImagePanel::RemoveImages(const std::vector<CDcvImage*>& images)
{
    CDcvImage* current = GetCurrentImage();
    std::vector<CImageTile*> ordered;
    for (CDcvImage* image : images)
        for (CImageTile* tile : m_tiles)
            if (tile->GetImage() == image
                && std::find(ordered.begin(), ordered.end(), tile) == ordered.end())
                ordered.push_back(tile);
    for (CImageTile* tile : m_tiles)
        if (std::find(ordered.begin(), ordered.end(), tile) == ordered.end())
            ordered.push_back(tile);
    m_tiles = ordered;
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i]->GetImage() == current)
            m_current = static_cast<int>(i);
}

void CImagePanel::SetCinePhase(int index, int, int, int)
{
    int last = static_cast<int>(m_tiles.size()) - 1;
    m_current = std::clamp(index, 0, std::max(last, 0));
}

void CImagePanel::UseLightWindowLevel(int width, int centre, int)
{
    for (CImageTile* tile : m_tiles)
        tile->UseWindowLevel(width, centre, nullptr, TRUE);
}
