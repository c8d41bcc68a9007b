#include "viewer/ImagePanel.h"

#include "data/DcvImage.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <algorithm>
#include <cstdlib>

CImagePanel::CImagePanel(int kind)
    : CQBPanel(0)
    , m_kind(kind)
{
}

CImagePanel::~CImagePanel()
{
    for (CTileView* view : m_tileViews)
        delete view;
    m_tileViews.clear();
    while (!m_tiles.empty())
        delete m_tiles.back(); // the tile's teardown removes it from m_tiles
}

void CImagePanel::SetMiniature(int miniature)
{
    if (miniature == m_miniature)
        return;
    m_miniature = miniature;
    RedrawAll();
}

CImageTile* CImagePanel::AddImage(CDcvImage* image)
{
    CImageTile* tile = image ? image->CreateTile(this) : nullptr;
    if (tile)
        AssignTilesToViews();
    return tile;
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

void CImagePanel::SetCurrentIndex(int index)
{
    const int last = std::max(static_cast<int>(m_tiles.size()) - 1, 0);
    const int clamped = std::clamp(index, 0, last);
    if (clamped == m_current)
        return;
    m_current = clamped;
    AssignTilesToViews();
}

BOOL CImagePanel::Scroll(int delta)
{
    if (m_tiles.size() < 2)
        return FALSE;
    const int before = m_current;
    SetCurrentIndex(m_current + delta);
    return m_current != before ? TRUE : FALSE;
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
    AssignTilesToViews();
}

void CImagePanel::SetCinePhase(int index, int, int, int)
{
    SetCurrentIndex(index);
}

void CImagePanel::UseLightWindowLevel(int width, int centre, int)
{
    for (CImageTile* tile : m_tiles)
        tile->UseWindowLevel(width, centre, nullptr, TRUE);
}

void CImagePanel::RedrawAll()
{
    ++m_redraws;
    for (CTileView* view : m_tileViews)
        view->update();
}

void CImagePanel::SetTileLayout(int columns, int rows, int flag)
{
    m_columns = std::max(columns, 1);
    m_rows = std::max(rows, 1);
    m_tileLayoutFlag = flag;
    if (!m_tileViews.empty() && m_tileViews.front()->parentWidget())
        CreateTileViews(m_tileViews.front()->parentWidget());
    else if (m_layoutWidth > 0)
        LayoutTiles(m_layoutWidth, m_layoutHeight);
}

RECT CImagePanel::GetSlotRect(int slot, int width, int height) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return RECT {};
    const int column = slot % m_columns;
    const int row = slot / m_columns;
    // Remainders are spread so that the slots meet without gaps.
    return RECT { width * column / m_columns, height * row / m_rows,
        width * (column + 1) / m_columns, height * (row + 1) / m_rows };
}

CImageTile* CImagePanel::GetTileForSlot(int slot) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return nullptr;
    const size_t index = size_t(m_current) + size_t(slot);
    return index < m_tiles.size() ? m_tiles[index] : nullptr;
}

void CImagePanel::LayoutTiles(int width, int height)
{
    m_layoutWidth = std::max(width, 0);
    m_layoutHeight = std::max(height, 0);
    const RECT first = GetSlotRect(0, m_layoutWidth, m_layoutHeight);
    m_tileSize = SIZE { first.right - first.left, first.bottom - first.top };
    for (size_t i = 0; i < m_tileViews.size(); ++i) {
        const RECT r = GetSlotRect(int(i), m_layoutWidth, m_layoutHeight);
        m_tileViews[i]->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_tileViews[i]->m_laidOut = TRUE;
    }
    for (CImageTile* tile : m_tiles)
        if (m_tileSize.cx > 0 && m_tileSize.cy > 0)
            tile->SetViewSize(m_tileSize.cx, m_tileSize.cy);
    AssignTilesToViews();
}

void CImagePanel::CreateTileViews(QWidget* parent)
{
    for (CTileView* view : m_tileViews)
        delete view;
    m_tileViews.clear();
    for (int i = 0; i < m_columns * m_rows; ++i) {
        auto* view = new CTileView(parent);
        view->SetPanel(this);
        m_tileViews.push_back(view);
    }
    if (parent)
        LayoutTiles(parent->width(), parent->height());
}

void CImagePanel::AssignTilesToViews()
{
    for (size_t i = 0; i < m_tileViews.size(); ++i)
        m_tileViews[i]->SetTile(GetTileForSlot(int(i)), TRUE);
}
