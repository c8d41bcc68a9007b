// An image panel's tiles: adding, removing and ordering them, the current one, and finding a
// tile by its image.
#include "viewer/ImagePanel.h"

#include "base/LockHolder.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/StudyHost.h"
#include "viewer/ImagePanelShared.h"
#include "viewer/ImageTile.h"
#include "viewer/TileView.h"

#include <QWidget>

#include <algorithm>
#include <unordered_map>

using namespace image_panel_shared;

CImageTile* CImagePanel::AddImage(CDcvImage* image)
{
    CImageTile* tile = image ? image->CreateTile(this) : nullptr;
    // A tile appended out of view changes nothing shown: while a series arrives, repainting
    // every view for each image would take the interface thread's turns.
    if (tile)
        AssignTilesToViews(FALSE, FALSE);
    return tile;
}

void CImagePanel::AddTile(CImageTile* tile)
{
    // Load workers read the tiles, the current index and the views' count under the image lock.
    CAppLockHolder lock(StudyHost().DcvImageLock());
    std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
    if (tile && std::find(m_tiles.begin(), m_tiles.end(), tile) == m_tiles.end()) {
        m_tiles.push_back(tile); // the table takes it in at the next question
        m_appendedTile = tile;
        NoteTilesChanged();
    } else {
        m_appendedTile = nullptr;
    }
}

void CImagePanel::NoteTileImageChanged()
{
    // A tile is added before it learns its image. Only the tile just appended, not yet in
    // the table, can be left to the next question.
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    const bool appended = m_appendedTile && !m_tiles.empty() && m_tiles.back() == m_appendedTile
        && m_indexedTiles < m_tiles.size();
    m_appendedTile = nullptr;
    if (!appended)
        m_imageIndexValid = false;
    NoteTilesChanged();
}

void CImagePanel::RemoveTile(CImageTile* tile)
{
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        auto it = std::find(m_tiles.begin(), m_tiles.end(), tile);
        if (it != m_tiles.end()) {
            std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
            ForgetIndexedTile(size_t(it - m_tiles.begin()));
            m_tiles.erase(it);
        }
    }
    for (CTileView* view : m_tileViews)
        if (view->GetTile() == tile)
            view->SetTile(nullptr, TRUE);
    CAppLockHolder lock(StudyHost().DcvImageLock());
    if (m_current >= static_cast<int>(m_tiles.size()))
        m_current = m_tiles.empty() ? 0 : static_cast<int>(m_tiles.size()) - 1;
}

void CImagePanel::DeleteTiles()
{
    for (CTileView* view : m_tileViews)
        view->SetTile(nullptr, FALSE);
    while (!m_tiles.empty())
        delete m_tiles.back();
    CAppLockHolder lock(StudyHost().DcvImageLock());
    m_current = 0;
}

int CImagePanel::ClampIndex(int index) const
{
    const int last = std::max(static_cast<int>(m_tiles.size()) - 1, 0);
    return std::clamp(index, 0, last);
}

void CImagePanel::SetCurrentIndex(int index)
{
    const int clamped = ClampIndex(index);
    if (clamped == m_current)
        return;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = clamped;
    }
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

CTileView* CImagePanel::GetCurrentTileView() const
{
    CImageTile* tile = GetCurrentTile();
    if (!tile)
        return nullptr;
    for (CTileView* view : m_tileViews)
        if (view->GetTile() == tile)
            return view;
    return nullptr;
}

CDcvImage* CImagePanel::GetCurrentImage() const
{
    CImageTile* tile = GetCurrentTile();
    return tile ? tile->GetImage() : nullptr;
}

CDcvGroup* CImagePanel::GetCurrentSeries() const
{
    CDcvImage* image = GetCurrentImage();
    return image ? image->GetGroup() : nullptr;
}

CDcvStudy* CImagePanel::GetCurrentStudy() const
{
    CDcvImage* image = GetCurrentImage();
    return image ? image->GetStudy() : nullptr;
}

BOOL CImagePanel::ShowsImage(const CDcvImage* image) const
{
    return IndexOfImage(image) >= 0 ? TRUE : FALSE;
}

int CImagePanel::GetTileIndex(const CImageTile* tile) const
{
    const int index = IndexOfTile(tile);
    return index >= 0 ? index : int(m_tiles.size());
}

int CImagePanel::IndexOfTile(const CImageTile* tile) const
{
    for (size_t i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i] == tile)
            return int(i);
    return -1;
}

void CImagePanel::ForgetImageIndex()
{
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    m_imageIndexValid = false;
    NoteTilesChanged();
}

void CImagePanel::ForgetIndexedTile(size_t place)
{
    // A document closing takes its tiles one by one from an end while questions go on.
    NoteTilesChanged();
    if (m_appendedTile == m_tiles[place])
        m_appendedTile = nullptr;
    if (!m_imageIndexValid || place >= m_indexedTiles)
        return;
    const CDcvImage* image = m_tiles[place]->GetImage();
    const auto known = image ? m_imageIndex.find(image) : m_imageIndex.end();
    const bool first
        = known != m_imageIndex.end() && known->second - m_imageIndexBase == int(place);
    const bool last = place + 1 == m_tiles.size();
    if (place != 0 && !last) {
        m_imageIndexValid = false;
        return;
    }
    if (first) {
        // Another tile of the image can only lie behind the first.
        if (m_imageIndexShared && !last) {
            m_imageIndexValid = false;
            return;
        }
        m_imageIndex.erase(known);
    }
    if (place == 0)
        ++m_imageIndexBase;
    --m_indexedTiles;
}

int CImagePanel::IndexOfImage(const CDcvImage* image) const
{
    if (!image)
        return -1;
    std::lock_guard<std::mutex> lock(m_imageIndexMutex);
    if (!m_imageIndexValid) {
        m_imageIndex.clear();
        m_imageIndex.reserve(m_tiles.size());
        m_imageIndexBase = 0;
        m_indexedTiles = 0;
        m_imageIndexShared = false;
        m_imageIndexValid = true;
    }
    for (; m_indexedTiles < m_tiles.size(); ++m_indexedTiles) {
        const CDcvImage* each = m_tiles[m_indexedTiles]->GetImage();
        if (each && !m_imageIndex.emplace(each, int(m_indexedTiles) + m_imageIndexBase).second)
            m_imageIndexShared = true;
    }
    const auto known = m_imageIndex.find(image);
    return known != m_imageIndex.end() ? known->second - m_imageIndexBase : -1;
}

void CImagePanel::GetShownRange(int* first, int* last) const
{
    *first = CountPrecedingLinkedTiles() + m_current;
    *last = *first + std::max(int(m_tileViews.size()), 1) - 1;
}

int CImagePanel::GetImageDistance(const CDcvImage* image) const
{
    const int index = IndexOfImage(image);
    if (index < 0)
        return -1;
    int first = 0;
    int last = 0;
    GetShownRange(&first, &last);
    return DistanceTo(index, first, last);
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
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tiles = ordered;
        ForgetImageIndex();
        for (size_t i = 0; i < m_tiles.size(); ++i)
            if (m_tiles[i]->GetImage() == current)
                m_current = static_cast<int>(i);
    }
    AssignTilesToViews();
}

bool CImagePanel::ReorderDistinctTiles(const std::vector<CDcvImage*>& images)
{
    // A series that arrives image by image is reordered once per image: in one pass, so that
    // a series of thousands stays linear. When no image is listed twice and none has two
    // tiles, moving each listed tile to the end in turn leaves the others in front in their
    // order and the listed ones behind in list order.
    std::unordered_map<const CDcvImage*, size_t> order;
    order.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        if (!order.emplace(images[i], i).second)
            return false;
    std::vector<CImageTile*> kept;
    std::vector<CImageTile*> listed(images.size(), nullptr);
    kept.reserve(m_tiles.size());
    for (CImageTile* tile : m_tiles) {
        auto it = order.find(tile->GetImage());
        if (it == order.end())
            kept.push_back(tile);
        else if (listed[it->second])
            return false;
        else
            listed[it->second] = tile;
    }
    for (CImageTile* tile : listed)
        if (tile)
            kept.push_back(tile);
    m_tiles.swap(kept);
    return true;
}

void CImagePanel::ReorderTiles(const std::vector<CDcvImage*>& images, BOOL repaintKept)
{
    // A series being filed is reordered once per arriving image, mostly already in order:
    // tiles that follow the list one for one stay where they are.
    if (images.size() == m_tiles.size()
        && std::equal(images.begin(), images.end(), m_tiles.begin(),
            [](const CDcvImage* image, const CImageTile* tile) {
                return tile->GetImage() == image;
            })) {
        AssignTilesToViews(FALSE, repaintKept);
        return;
    }
    CDcvImage* current = GetCurrentImage();
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        if (!ReorderDistinctTiles(images)) {
            for (CDcvImage* image : images) {
                auto it = std::find_if(m_tiles.begin(), m_tiles.end(),
                    [image](const CImageTile* tile) { return tile->GetImage() == image; });
                if (it == m_tiles.end())
                    continue;
                CImageTile* tile = *it;
                m_tiles.erase(it);
                m_tiles.push_back(tile);
            }
        }
        ForgetImageIndex();
    }
    const int index = current ? IndexOfImage(current) : m_current;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = ClampIndex(index < 0 ? m_current : index);
    }
    AssignTilesToViews(FALSE, repaintKept);
}

bool CImagePanel::PlaceAppendedTile(const std::vector<CDcvImage*>& images)
{
    // Images filed by several workers arrive nearly in order: the tile goes back a few places,
    // found from the end of both lists, where a full reorder per image would take a pass over
    // the whole series, and a series of thousands would cost its square. Images of the list
    // without a tile yet (filed, their pixels still coming) are passed over.
    constexpr size_t kFarthest = 256;
    if (m_tiles.size() < 2)
        return false;
    CDcvImage* current = GetCurrentImage();
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        std::lock_guard<std::mutex> indexLock(m_imageIndexMutex);
        const size_t before = m_tiles.size() - 1; // tiles in front of the appended one
        if (!m_imageIndexValid || m_imageIndexShared || m_indexedTiles < before)
            return false;
        CImageTile* appended = m_tiles.back();
        const CDcvImage* image = appended->GetImage();
        auto hasTile = [this, before](const CDcvImage* each) {
            const auto known = m_imageIndex.find(each);
            return known != m_imageIndex.end() && size_t(known->second - m_imageIndexBase) < before;
        };
        // From the end of the list down to the image: each image with a tile is the next tile
        // from the end.
        size_t place = images.size();
        size_t to = before; // where the appended tile goes
        for (size_t seen = 0;; ++seen) {
            if (place == 0 || seen > kFarthest)
                return false;
            const CDcvImage* each = images[--place];
            if (each == image)
                break;
            if (!hasTile(each))
                continue;
            if (to == 0 || m_tiles[to - 1]->GetImage() != each)
                return false;
            --to;
        }
        if (to == before)
            return false; // nothing to pass: it already follows the list
        // Before the place: the first image with a tile is the tile in front of it.
        for (size_t seen = 0, at = place;; ++seen) {
            if (at == 0) {
                if (to != 0)
                    return false;
                break;
            }
            if (seen > kFarthest)
                return false;
            const CDcvImage* each = images[--at];
            if (!hasTile(each))
                continue;
            if (to == 0 || m_tiles[to - 1]->GetImage() != each)
                return false;
            break;
        }
        std::rotate(m_tiles.begin() + std::ptrdiff_t(to), m_tiles.end() - 1, m_tiles.end());
        if (m_appendedTile == appended)
            m_appendedTile = nullptr;
        // The table keeps the tiles in front of the moved ones; the rest are looked up again.
        for (size_t i = to; i < m_tiles.size(); ++i)
            if (const CDcvImage* each = m_tiles[i]->GetImage())
                m_imageIndex.erase(each);
        m_indexedTiles = std::min(m_indexedTiles, to);
        NoteTilesChanged();
    }
    const int index = current ? IndexOfImage(current) : m_current;
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_current = ClampIndex(index < 0 ? m_current : index);
    }
    AssignTilesToViews(FALSE, FALSE);
    return true;
}

int CImagePanel::SetImages(const std::vector<CDcvImage*>& images)
{
    if (m_pCineLinkGroup)
        return 0;
    CDcvImage* current = GetCurrentImage();
    std::vector<CImageTile*> kept;
    int created = 0;
    for (CDcvImage* image : images) {
        if (!image)
            continue;
        CImageTile* tile = nullptr;
        for (CImageTile* t : m_tiles)
            if (t->GetImage() == image && std::find(kept.begin(), kept.end(), t) == kept.end()) {
                tile = t;
                break;
            }
        if (!tile) {
            tile = image->CreateTile(this); // appended to m_tiles
            if (!tile)
                continue;
            ++created;
        }
        kept.push_back(tile);
    }
    std::vector<CImageTile*> surplus;
    for (CImageTile* t : m_tiles)
        if (std::find(kept.begin(), kept.end(), t) == kept.end())
            surplus.push_back(t);
    for (CTileView* view : m_tileViews)
        view->SetTile(nullptr, FALSE);
    for (CImageTile* t : surplus)
        delete t; // leaves m_tiles
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tiles = kept;
        ForgetImageIndex();
        m_current = 0;
        for (size_t i = 0; i < m_tiles.size(); ++i)
            if (m_tiles[i]->GetImage() == current)
                m_current = int(i);
    }
    AssignTilesToViews();
    return created - int(surplus.size());
}

int CImagePanel::AddImagesFrom(CImagePanel* other)
{
    if (!other || other == this)
        return 0;
    std::vector<CDcvImage*> images;
    for (CImageTile* tile : m_tiles)
        images.push_back(tile->GetImage());
    std::vector<CImageTile*> sources;
    for (CImageTile* tile : other->m_tiles)
        if (tile->GetImage() && !ShowsImage(tile->GetImage())) {
            images.push_back(tile->GetImage());
            sources.push_back(tile);
        }
    const int added = SetImages(images);
    for (CImageTile* source : sources)
        if (CImageTile* tile = source->GetImage()->FindTile(this))
            tile->CopyFromTile(source);
    return added;
}

BOOL CImagePanel::AllTilesHavePlane() const
{
    for (CImageTile* tile : m_tiles) {
        double normal[3];
        if (!tile->GetImage() || !tile->GetImage()->GetPlaneNormal(normal))
            return FALSE;
    }
    return TRUE;
}

std::string CImagePanel::GetLightSettingName() const
{
    CImageTile* tile = GetCurrentTile();
    return tile ? tile->GetLightSettingName() : std::string();
}
