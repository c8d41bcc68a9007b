// How an image panel lays out its tiles: the linked cells it steps with, the tile views in
// their slots, and which images it asks the server for.
#include "viewer/ImagePanel.h"

#include "base/LockHolder.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "data/StudyHost.h"
#include "viewer/GridPage.h"
#include "viewer/ImagePanelShared.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/PageCell.h"
#include "viewer/TileView.h"
#include "viewer/ViewerHost.h"

#include <QWidget>

#include <algorithm>
#include <set>

using namespace image_panel_shared;

// ---- Linked cells ----

int CImagePanel::CountPrecedingLinkedTiles() const
{
    // Sums the tile slots, filled or not, of the panels earlier in the link chain. GetTileForSlot
    // adds the sum to its index, so linked cells continue one another: after a 2 by 2 panel and a
    // 1 by 1 panel the count is 5.
    CPageCell* cell = GetCell();
    // Asked for every image at every step through a stack: most cells are not linked.
    if (!cell || !cell->GetLinkPrev() || !dynamic_cast<CGridPage*>(GetOwner()))
        return 0;
    int count = 0;
    // Starting with this cell and stopping at the first repeat ends the walk even if the links
    // form a ring.
    std::set<const CPageCell*> seen { cell };
    for (CPageCell* prev = cell->GetLinkPrev(); prev && seen.insert(prev).second;
         prev = prev->GetLinkPrev())
        if (auto* panel = dynamic_cast<CImagePanel*>(prev->GetContent()))
            count += panel->m_columns * panel->m_rows;
    return count;
}

// Lists the panels before this one, nearest first, then those after it, again nearest first. This
// panel is left out, and the list is empty when the owner is not a grid page.
std::vector<CImagePanel*> CImagePanel::GetLinkedPanels() const
{
    std::vector<CImagePanel*> panels;
    CPageCell* cell = GetCell();
    if (!cell || !dynamic_cast<CGridPage*>(GetOwner()))
        return panels;
    // Both walks share this set, so in a ring a cell reached backwards is not collected again
    // forwards.
    std::set<const CPageCell*> seen { cell };
    auto collect = [&](CPageCell* other) {
        if (auto* panel = dynamic_cast<CImagePanel*>(other->GetContent()); panel && panel != this)
            panels.push_back(panel);
    };
    for (CPageCell* c = cell->GetLinkPrev(); c && seen.insert(c).second; c = c->GetLinkPrev())
        collect(c);
    for (CPageCell* c = cell->GetLinkNext(); c && seen.insert(c).second; c = c->GetLinkNext())
        collect(c);
    return panels;
}

CImagePanel* CImagePanel::GetPanelOfKind(int kind)
{
    if (m_kind == kind)
        return this;
    if (m_kind == kPanelMiniature || m_kind == kPanelImageView) {
        auto* mirror = dynamic_cast<CImagePanel*>(GetMirrorPanel());
        if (mirror && mirror->m_kind == kind)
            return mirror;
    }
    return nullptr;
}

// Thumbnail and inserted-image panels match by showing the same series, and two without a series
// do not match. An image view and a miniature match only as mirrors of each other; other pairs
// match only if they are the same panel.
BOOL CImagePanel::IsSameView(CImagePanel* other)
{
    if (!other)
        return FALSE;
    if (other == this)
        return TRUE;
    if ((m_kind == kPanelThumbnail || m_kind == kPanelInsertedImages)
        && (other->m_kind == kPanelThumbnail || other->m_kind == kPanelInsertedImages))
        return GetCurrentSeries() && GetCurrentSeries() == other->GetCurrentSeries();
    if ((m_kind == kPanelImageView && other->m_kind == kPanelMiniature)
        || (m_kind == kPanelMiniature && other->m_kind == kPanelImageView))
        return GetMirrorPanel() == other ? TRUE : FALSE;
    return FALSE;
}

BOOL CImagePanel::CanStepImages() const
{
    if (m_columns * m_rows > 1)
        return TRUE;
    return GetCell() && GetCell()->IsLinked() ? TRUE : FALSE;
}

// ---- Tile layout ----

void CImagePanel::SetTileLayout(int columns, int rows, int flag)
{
    {
        // Both counts change under one hold of the lock, so no other holder sees new columns with
        // old rows. They are kept at 1 or more because the size and position methods divide by
        // them.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_columns = std::max(columns, 1);
        m_rows = std::max(rows, 1);
    }
    m_tileLayoutFlag = flag ? 1 : 0;
    // Without a panel window the parent is taken from the first tile view, which has to happen
    // before CreateTileViews deletes the old views. With no parent at all, only the last known
    // size is laid out again.
    QWidget* parent = m_pWindow;
    if (!parent && !m_tileViews.empty())
        parent = m_tileViews.front()->parentWidget();
    if (parent)
        CreateTileViews(parent);
    else if (m_layoutWidth > 0)
        LayoutTileViews(m_layoutWidth, m_layoutHeight);
}

// Tiles are 2 pixels apart, and a single tile has no gap. For a width of 302 and 3 columns this
// gives (302 + 2) / 3 - 2 = 99. An area too small for its gaps gives 0 instead of a negative size.
SIZE CImagePanel::GetTileViewSize(int width, int height) const
{
    const int gap = m_columns == 1 && m_rows == 1 ? 0 : 2;
    return SIZE { std::max((width + gap) / m_columns - gap, 0),
        std::max((height + gap) / m_rows - gap, 0) };
}

RECT CImagePanel::GetSlotRect(int slot, int width, int height) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return RECT {};
    const SIZE size = GetTileViewSize(width, height);
    const int column = slot % m_columns;
    const int row = slot / m_columns;
    // Pixels left over by the division go into the gaps, so the last column ends exactly at the
    // width: with 302 pixels and 3 columns of 99 the left edges are 0, 101 and 203. A single
    // column is treated apart because the divisor would be 0.
    const int x = m_columns > 1 ? (width - size.cx) * column / (m_columns - 1) : width - size.cx;
    const int y = m_rows > 1 ? (height - size.cy) * row / (m_rows - 1) : height - size.cy;
    return RECT { x, y, x + size.cx, y + size.cy };
}

CImageTile* CImagePanel::GetTileForSlot(int slot) const
{
    if (slot < 0 || slot >= m_columns * m_rows)
        return nullptr;
    // With 4 linked tiles before this panel, a current index of 10 and slot 1, the tile is number
    // 15. Slots past the last tile give null, which leaves their view empty.
    const size_t index = size_t(CountPrecedingLinkedTiles()) + size_t(m_current) + size_t(slot);
    return index < m_tiles.size() ? m_tiles[index] : nullptr;
}

void CImagePanel::LayoutTileViews(int width, int height)
{
    // The size is stored before the views are moved, since GetViewSlotRect works from these
    // members.
    m_layoutWidth = std::max(width, 0);
    m_layoutHeight = std::max(height, 0);
    m_tileSize = GetTileViewSize(m_layoutWidth, m_layoutHeight);
    for (CTileView* view : m_tileViews) {
        view->UpdatePosition();
        view->m_laidOut = TRUE;
    }
    // Tiles that are not on show get the new size too, so they have it when a step brings them
    // into a view. An empty area is not passed on, and the tiles keep their last size.
    for (CImageTile* tile : m_tiles)
        if (m_tileSize.cx > 0 && m_tileSize.cy > 0)
            tile->SetViewSize(m_tileSize.cx, m_tileSize.cy);
    AssignTilesToViews();
}

// Replaces all tile views, so view pointers taken before the call must not be used after it.
// Without a parent the new views are made but not laid out.
void CImagePanel::CreateTileViews(QWidget* parent)
{
    for (CTileView* view : m_tileViews) {
        view->SetPanel(nullptr);
        delete view;
    }
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.clear();
    }
    for (int i = 0; i < m_columns * m_rows; ++i)
        AddTileView(parent);
    if (parent)
        LayoutTileViews(parent->width(), parent->height());
}

CTileView* CImagePanel::AddTileView(QWidget* parent)
{
    auto* view = new CTileView(parent);
    view->SetPanel(this);
    {
        CAppLockHolder lock(StudyHost().DcvImageLock());
        m_tileViews.push_back(view);
    }
    // Qt does not show a child added to a parent that is already visible. Under a hidden parent
    // nothing is needed, as the child appears together with it.
    if (parent && parent->isVisible())
        view->show();
    return view;
}

// Views are stored row by row: with 3 columns the view at index 4 is at column 1, row 1. A view
// that is not in the list gives -1, -1.
POINT CImagePanel::GetTilePosition(const CTileView* view) const
{
    for (size_t i = 0; i < m_tileViews.size(); ++i)
        if (m_tileViews[i] == view)
            return POINT { LONG(int(i) % m_columns), LONG(int(i) / m_columns) };
    return POINT { -1, -1 };
}

// Works from the size of the last LayoutTileViews call, not from the window's present size.
RECT CImagePanel::GetViewSlotRect(const CTileView* view) const
{
    const auto it = std::find(m_tileViews.begin(), m_tileViews.end(), view);
    if (it == m_tileViews.end())
        return RECT {};
    return GetSlotRect(int(it - m_tileViews.begin()), m_layoutWidth, m_layoutHeight);
}

BOOL CImagePanel::GetTileRect(const CImageTile* tile, RECT* rect) const
{
    for (const CTileView* view : m_tileViews) {
        if (!tile || view->GetTile() != tile)
            continue;
        // The far edges are built from width and height because QRect::right() and bottom() lie
        // one pixel short of the exclusive edges a RECT holds.
        const QRect g = view->geometry();
        if (rect)
            *rect = RECT { g.left(), g.top(), g.left() + g.width(), g.top() + g.height() };
        return TRUE;
    }
    return FALSE;
}

CTileView* CImagePanel::GetTileAt(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return nullptr;
    // The layout can name more slots than there are views, so the index is checked against the
    // list as well.
    const size_t index = size_t(row) * m_columns + column;
    return index < m_tileViews.size() ? m_tileViews[index] : nullptr;
}

// Takes the view out of the list only; deleting it is left to the caller.
void CImagePanel::RemoveTileView(CTileView* view)
{
    CAppLockHolder lock(StudyHost().DcvImageLock());
    m_tileViews.erase(std::remove(m_tileViews.begin(), m_tileViews.end(), view), m_tileViews.end());
}

void CImagePanel::AssignTilesToViews(BOOL paintNow, BOOL repaintKept)
{
    for (size_t i = 0; i < m_tileViews.size(); ++i) {
        CImageTile* tile = GetTileForSlot(int(i));
        // A result of 0 from SetTile is treated as a view that kept its tile, and such a view is
        // repainted only if the caller asks for it.
        if (m_tileViews[i]->SetTile(tile, TRUE) == 0 && tile && repaintKept)
            m_tileViews[i]->update();
    }
    // repaint() paints at once, while update() only queues a paint. The separate loop starts after
    // all views have their tiles, so what is painted is the finished assignment.
    if (paintNow)
        for (CTileView* view : m_tileViews)
            if (view->isVisible())
                view->repaint();
}

void CImagePanel::InvalidateTileViews()
{
    for (CTileView* view : m_tileViews)
        view->update();
}

void CImagePanel::RedrawAll()
{
    RedrawAll(FALSE);
}

void CImagePanel::RedrawAll(BOOL requestImages)
{
    if (m_pWindow)
        m_pWindow->update();
    AssignTilesToViews();
    InvalidateTileViews();
    if (requestImages)
        RequestImages(TRUE);
}

// Takes the values that RequestMovedImages compares between two passes. The range is valid only
// for an image view, so other kinds of panel go through the full pass at each step.
CImagePanel::CRequestedRange CImagePanel::ShownRangeNow() const
{
    CRequestedRange range;
    range.valid = m_kind == kPanelImageView;
    GetShownRange(&range.first, &range.last);
    {
        std::lock_guard<std::mutex> lock(m_imageIndexMutex);
        range.tilesGeneration = m_tilesGeneration;
    }
    range.tileCount = m_tiles.size();
    return range;
}

void CImagePanel::RequestImages(BOOL hold)
{
    if (hold)
        ViewerObjects().HoldSchedulers(0);
    // Read before the images are asked and stored afterwards. If the tiles change during the pass,
    // the stored generation is the older one, and the next step falls back to asking all images.
    const CRequestedRange seen = ShownRangeNow();
    for (CImageTile* tile : m_tiles)
        if (CDcvImage* image = tile->GetImage())
            image->UpdatePriority(FALSE);
    m_requestedRange = seen;
    if (hold)
        ViewerObjects().HoldSchedulers(1);
}

namespace
{

// What an image's download priority takes from its distance to the shown tiles: whether it
// is shown, else the step that falls with the distance.
int DistanceWeight(int distance)
{
    return distance > 0 ? CDcvImage::DistanceStep(distance) : -1;
}

} // namespace

void CImagePanel::RequestMovedImages(int previousFirst, int previousLast)
{
    const CRequestedRange now = ShownRangeNow();
    const CRequestedRange& before = m_requestedRange;
    // Only a step from where the last pass left the images is counted from there.
    if (!now.valid || !before.valid || before.tilesGeneration != now.tilesGeneration
        || before.tileCount != now.tileCount || before.first != previousFirst
        || before.last != previousLast) {
        RequestImages(FALSE);
        return;
    }
    // Each step through a long stack would otherwise ask every image again, though nearly
    // all of them end where they were. The tiles shown before and now are asked always (the
    // active view decides theirs); the others only when a request of theirs waits and the
    // weight of their distance changed, as nothing else of theirs follows the step.
    std::vector<CDcvImage*> moved;
    {
        // Images are only collected under the lock. Their priorities are updated after it is
        // released, so this method does not hold it during those calls.
        CAppLockHolder lock(StudyHost().DcvImageLock());
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            CDcvImage* image = m_tiles[i]->GetImage();
            if (!image)
                continue;
            // When the shown range goes from 10..13 to 11..14, image 10 goes from distance 0 to 1
            // and image 14 from 1 to 0, so both are asked. Image 20 goes from 7 to 6 and is asked
            // only if it has a waiting request and the two distances weigh differently.
            const int was = DistanceTo(int(i), before.first, before.last);
            const int is = DistanceTo(int(i), now.first, now.last);
            if (was == 0 || is == 0
                || ((image->GetFullRequest() || image->GetThumbnailRequest())
                    && DistanceWeight(was) != DistanceWeight(is)))
                moved.push_back(image);
        }
    }
    for (CDcvImage* image : moved)
        image->UpdatePriority(FALSE);
    m_requestedRange = now;
}

void CImagePanel::RefreshTiles()
{
    for (CImageTile* tile : m_tiles)
        tile->Refresh(FALSE);
}

void CImagePanel::RecomputeTileSizes()
{
    for (CImageTile* tile : m_tiles)
        tile->UpdateDisplaySize(TRUE);
}

// Covers only the tiles that are in a view, and repaints those views; RecomputeTileSizes goes
// through all tiles and repaints nothing itself.
void CImagePanel::RefreshTileSizes()
{
    for (CTileView* view : m_tileViews) {
        if (CImageTile* tile = view->GetTile())
            tile->UpdateDisplaySize(TRUE);
        view->update();
    }
}

void CImagePanel::KeepTileGeometry()
{
    for (CImageTile* tile : m_tiles)
        tile->KeepGeometry();
}

void CImagePanel::ResetTileLayouts()
{
    // Each tile leaves its print placement: the view size it was printed from, the shared
    // offsets and its stored zooms again, with no print zoom on them.
    for (CImageTile* tile : m_tiles) {
        tile->m_printSetup = FALSE;
        // Tiles in other zoom modes only lose the print flag and keep their size and offsets.
        if (!IsExplicitZoomMode(tile->m_zoomMode))
            continue;
        // Unless both sides of the source size are known, the current view size stays. Size and
        // offsets are put back before SetZoom, so the zoom is applied to the restored placement.
        if (tile->m_sourceViewWidth > 0 && tile->m_sourceViewHeight > 0) {
            tile->m_viewWidth = tile->m_sourceViewWidth;
            tile->m_viewHeight = tile->m_sourceViewHeight;
        }
        tile->m_offsetX = tile->m_sharedOffsetX;
        tile->m_offsetY = tile->m_sharedOffsetY;
        int changed = 0;
        tile->SetZoom(tile->m_zoomMode, tile->m_storedZoomX, tile->m_storedZoomY, &changed, FALSE,
            TRUE);
    }
}

void CImagePanel::RedrawTileAnnotations()
{
    for (CImageTile* tile : m_tiles)
        tile->m_annotations.RemoveLinkedSpineLabels();
}

// Also gives null when the place holds a panel of another type.
CImagePanel* FindImagePanelByPlace(const std::string& place)
{
    return dynamic_cast<CImagePanel*>(FindPanelByPlaceName(place));
}
