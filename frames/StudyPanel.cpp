/*
 * Shows the series of the open studies as thumbnails under study headers, in a single row for the
 * layout manager and wrapped into columns for the thumbnail panel. RefreshCard runs a refresh at
 * once or keeps its hint for BringUpToDate; a refresh rebuilds the lists if asked, measures the
 * headers and then places everything by a computed geometry. Items and cells are matched by index
 * alone, so the item list and the per-study counts must change together. The geometry is in
 * content coordinates, from which the scroll position is subtracted for placing and drawing.
 */
#include "frames/StudyPanel.h"
#include "platform/WindowsVersion.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppDocument.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLocks.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/ImagePanelMaker.h"
#include "base/FrameMessages.h"
#include "base/LockHolder.h"
#include "collab/CollabManager.h"
#include "collab/CollabStudyChannel.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/StudyHeader.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ImageViewState.h"
#include "viewer/TileView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace
{

constexpr int kMaxExtent = 32767;
constexpr int kGap = 10;
constexpr COLORREF kLoadedBlue = 0xC00000; // RGB(0, 0, 192)
constexpr COLORREF kPendingBlue = 0x800000; // RGB(0, 0, 128)
// Bits of a refresh hint that ask for new lists and for a scroll back to the origin. RefreshCard
// looks at them only when bit 0 is set as well.
constexpr UINT kRebuildHint = 1u << 9;
constexpr UINT kResetScrollHint = 1u << 12;
// The thumbnail-size mouse mode and the left button's bit among the mouse keys.
constexpr int kThumbnailSizeMode = 1;
constexpr UINT kMkLeftButton = 0x0001;

QRect Grown(const QRect& r, int by)
{
    return r.adjusted(-by, -by, by, by);
}

// Draws the outline of a rectangle one pixel wide.
void Ring(QPainter& painter, const QRect& r, COLORREF colour)
{
    CCardPanel::FillRect(painter, QRect(r.left(), r.top(), r.width(), 1), colour);
    CCardPanel::FillRect(painter, QRect(r.left(), r.bottom(), r.width(), 1), colour);
    CCardPanel::FillRect(painter, QRect(r.left(), r.top(), 1, r.height()), colour);
    CCardPanel::FillRect(painter, QRect(r.right(), r.top(), 1, r.height()), colour);
}

// The list is returned by value and copied under the lock, so a caller can walk it afterwards. The
// pointers in it do not keep the studies alive.
std::vector<CDcvStudy*> OpenStudies()
{
    if (!AppDocument().m_pStudyDoc)
        return {};
    CAppLockHolder lock(AppLocks().m_pImageListMutex);
    return AppDocument().m_pStudyDoc->GetStudies();
}

} // namespace

// ---- Layout arithmetic ----

CStudyPanelGeometry ComputeStudyPanelGeometry(
    const std::vector<int>& counts, int size, int columns, BOOL oneRow, int headerHeight)
{
    // With counts 3 and 1, size 100, 2 columns and headers of 30, the step is 110 and there are 2
    // + 1 rows. The total is 2 * 110 + 10 = 230 wide and 3 * 110 + 2 * 40 + 10 = 420 high. The
    // cells start at (10, 50), (120, 50), (10, 160) and, below the second header, (10, 310).
    CStudyPanelGeometry g;
    const int step = size + kGap;
    columns = std::max(columns, 1);
    int rows = 0;
    int items = 0;
    for (int count : counts) {
        // Rounds up, as a started row takes full height: 7 series in 3 columns give (7 + 2) / 3 =
        // 3 rows.
        rows += (count + columns - 1) / columns;
        items += count;
    }
    const int studies = static_cast<int>(
        std::count_if(counts.begin(), counts.end(), [](int c) { return c > 0; }));
    if (oneRow)
        g.total = QSize(items * step + kGap, headerHeight + size + 3 * kGap);
    else
        g.total = QSize(columns * step + kGap,
            rows * step + static_cast<int>(counts.size()) * (headerHeight + kGap) + kGap);
    g.total = QSize(std::min(g.total.width(), kMaxExtent), std::min(g.total.height(), kMaxExtent));
    (void)studies;

    int left = kGap;
    int top = headerHeight + 2 * kGap;
    for (int count : counts) {
        for (int i = 0; i < count; ++i) {
            const QRect cell(left, top, size, size);
            if (i == 0) {
                // A QRect made from two corners includes both, hence the - 1. In one row the
                // header ends with its study's last cell: 3 cells of 100 give 3 * 110 - 10 = 320
                // pixels. In columns it spans the full row, however few series the study has.
                if (oneRow)
                    g.headers.push_back(QRect(QPoint(left, kGap),
                        QPoint(left + count * step - kGap - 1, headerHeight + kGap - 1)));
                else
                    g.headers.push_back(QRect(QPoint(left, top - kGap - headerHeight),
                        QPoint(left + columns * step - kGap - 1, top - kGap - 1)));
            }
            // Cells come out study by study in series order. The item list must keep that order,
            // since nothing else ties an item to its cell.
            g.cells.push_back(cell);
            if (oneRow) {
                // A row ends when it is full or when the study ends. As one condition, a last cell
                // that also fills its row moves down once, not twice.
                left += step;
            } else if ((i + 1) % columns == 0 || i + 1 == count) {
                left = kGap;
                top += step;
            } else {
                left += step;
            }
        }
        if (!oneRow && count > 0)
            top += headerHeight + kGap;
    }
    return g;
}

// Splits a bar 4 pixels high, right below the cell, into three parts that meet without gaps. For a
// cell at left 10, 200 wide, with 30 received and 50 loading, the parts start at 10, 70 and 110
// and end at 210. The second value is raised to the first if it is lower, so no part gets a
// negative width. From 100 on all three are empty.
CProgressStrip ComputeProgressStrip(const QRect& cell, int received, int loading)
{
    CProgressStrip strip;
    if (received >= 100)
        return strip;
    received = std::clamp(received, 0, 100);
    loading = std::clamp(loading, received, 100);
    const int width = cell.width();
    const int top = cell.bottom() + 1;
    const int p = cell.left() + width * received / 100;
    const int q = cell.left() + width * loading / 100;
    const int end = cell.left() + width;
    strip.received = QRect(cell.left(), top, p - cell.left(), 4);
    strip.loaded = QRect(p, top, q - p, 4);
    strip.pending = QRect(q, top, end - q, 4);
    return strip;
}

// ---- Items ----

CStudyItem::CStudyItem(CDcvGroup* group, CImagePanel* panel, CStudyPanel* owner)
    : m_pGroup(group)
    , m_pPanel(panel)
    , m_pOwner(owner)
{
    // The group records the pair of card and thumbnail, by which AddSeriesItem finds an existing
    // thumbnail again. The pair has to be taken off with the same values, so neither pointer may
    // change before RemoveView.
    if (m_pGroup)
        m_pGroup->AddView(CGroupView { m_pOwner, m_pPanel });
}

CStudyItem::~CStudyItem()
{
    // The view is taken off while the panel still exists, so that the group does not keep a
    // pointer to a deleted one. The item owns its panel.
    if (m_pGroup)
        m_pGroup->RemoveView(CGroupView { m_pOwner, m_pPanel });
    delete m_pPanel;
}

// Re-registers the item under the new panel, using the old pointer to take off the former pair.
// The former panel is not deleted: it passes to the caller, as RemovePanel relies on.
void CStudyItem::SetPanel(CImagePanel* panel)
{
    if (m_pGroup) {
        m_pGroup->RemoveView(CGroupView { m_pOwner, m_pPanel });
        m_pGroup->AddView(CGroupView { m_pOwner, panel });
    }
    m_pPanel = panel;
}

// ---- Study panel ----

CStudyPanel::CStudyPanel()
    : CCardPanel(kCardStudies, 'M')
{
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
}

CStudyPanel::~CStudyPanel()
{
    Clear();
}

void CStudyPanel::AttachCard(CCardFrame* frame, CCardWindows* windows, CCardContainer* container)
{
    m_pCardWindows = windows;
    SetOwnerContainer(container);
    if (container)
        container->SetCardPanel(this);
    InitKind(kCardStudies);
    (void)frame;
    UpdateCaption();
}

// The tile's patient label goes first, then the title of the current study; with neither, the
// caption stays without a suffix.
std::string CStudyPanel::MakeCaption(const CImageTile* tile)
{
    std::string caption = " Layout manager";
    std::string more = tile ? tile->GetPatientLabel() : std::string();
    if (more.empty())
        more = AppStudyDoc().GetCurrentStudyTitle();
    if (!more.empty())
        caption += " - " + more;
    return caption;
}

void CStudyPanel::UpdateCaption()
{
    ++m_captionBuilds;
    SetCaption(MakeCaption(AppActive().GetActiveTile()));
}

// Builds the lists anew but does not place anything; Refresh measures and lays out afterwards. The
// scroll positions are saved before Clear deletes the tiles that hold them and restored once the
// new tiles exist. OpenStudies, Clear and AddSeriesItem take locks this method already holds, so
// both locks must allow nesting on one thread.
void CStudyPanel::Rebuild()
{
    CAppLockHolder images(AppLocks().m_pImageListMutex);
    SaveScrollPositions();
    Clear();
    {
        CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
        for (CDcvStudy* study : OpenStudies()) {
            if (!AddStudyHeader(study))
                continue;
            int added = 0;
            for (CDcvGroup* group : study->GetGroups()) {
                // A removed group gets neither an item nor a place in the count, which keeps the
                // counts in step with the items.
                if (group->IsRemoved())
                    continue;
                AddSeriesItem(group, nullptr);
                ++added;
            }
            m_counts.push_back(added);
            m_maxSeriesCount = std::max(m_maxSeriesCount, added);
        }
        RestoreScrollPositions();
    }
    // By now this method has given up both locks, so the colours are applied without them.
    images.Unlock();
    AppStudyDoc().ApplyGroupColors();
}

void CStudyPanel::Refresh(int rebuild, int resetScroll)
{
    if (rebuild) {
        // The rebuild covers a kept one.
        if (m_pendingHint & kResetScrollHint)
            resetScroll = 1;
        m_pendingHint = 0;
        Rebuild();
    }
    if (m_isThumbPanel)
        AppLayouts().ApplyThumbStrip();
    // The headers come first, because the layout places the cells below strips of the height
    // measured here.
    MeasureHeaders();
    LayoutItems(resetScroll ? TRUE : FALSE);
    viewport()->update();
}

// A refresh ends in one of three ways: run now, kept for a hidden panel, or kept while the studies
// are closing. In the last case the lists are emptied at once. A hint that arrives during loading,
// under the paint lock or without bit 0 is not kept.
void CStudyPanel::RefreshCard(UINT hint)
{
    CCardPanel::RefreshCard(hint);
    if (AppStudyDoc().m_loadingCount >= 1 || IsPaintLocked() || !(hint & 1))
        return;
    // The studies are going: laying out and drawing a thumbnail of every series only to drop
    // them again would hold up the close (and the open that follows it). The refresh waits
    // for the list without them.
    if (AppDocument().m_pStudyDoc && AppDocument().m_pStudyDoc->IsClosing()) {
        // Combined before Clear, which resets the pending hint. The rebuild bit is added because
        // the lists are empty from here on and a mere layout would show nothing.
        const UINT kept = m_pendingHint | hint | kRebuildHint;
        CAppLockHolder images(AppLocks().m_pImageListMutex);
        Clear();
        m_pendingHint = kept;
        viewport()->update();
        return;
    }
    // The layout manager is mostly hidden once a layout shows the study, and its rebuild makes
    // a tile for every image of every series. Its series go at once, as in a rebuild, so that
    // nothing keeps a panel of the former list.
    if (!m_isThumbPanel && !isVisible()) {
        // Without the rebuild bit the items stay, and just the layout is put off. The value is
        // taken before Clear for the same reason as above.
        const UINT kept = m_pendingHint | hint;
        if (hint & kRebuildHint) {
            CAppLockHolder images(AppLocks().m_pImageListMutex);
            SaveScrollPositions();
            Clear();
        }
        m_pendingHint = kept;
        return;
    }
    hint |= std::exchange(m_pendingHint, 0u);
    // Setting the scroll sizes can resize the viewport. Under the paint lock resizeEvent and
    // paintEvent return early, so the layout is not entered a second time from within.
    SetPaintLock(TRUE);
    Refresh(hint & kRebuildHint ? 1 : 0, hint & kResetScrollHint ? 1 : 0);
    SetPaintLock(FALSE);
}

// Runs a refresh that was put off. showEvent calls it, and so does FindSeriesItem, so that a
// search in a hidden panel sees the current series and not an emptied list. The hint is taken out
// before the refresh starts, so it runs once.
void CStudyPanel::BringUpToDate()
{
    // Nor is a kept refresh run for studies that are going.
    if (!m_pendingHint || IsPaintLocked()
        || (AppDocument().m_pStudyDoc && AppDocument().m_pStudyDoc->IsClosing()))
        return;
    const UINT hint = std::exchange(m_pendingHint, 0u);
    SetPaintLock(TRUE);
    Refresh(hint & kRebuildHint ? 1 : 0, hint & kResetScrollHint ? 1 : 0);
    SetPaintLock(FALSE);
}

// Empties the panel and forgets a kept hint; a caller that still needs the hint must copy it
// first. The hot tile is let go at the start, since it belongs to one of the thumbnails about to
// be deleted.
void CStudyPanel::Clear()
{
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    m_pendingHint = 0;
    SetHotItem(nullptr);
    // Out of the lists first: a thumbnail going tells the application, which asks the lists.
    const std::vector<CStudyHeader*> headers = std::exchange(m_headers, {});
    const std::vector<CStudyItem*> items = std::exchange(m_items, {});
    m_geometry = CStudyPanelGeometry {};
    for (CStudyHeader* header : headers)
        delete header;
    for (CStudyItem* item : items) {
        // The application must let go of the panel before it is deleted, or its active pointer
        // would dangle.
        if (AppActive().m_pActivePanel == item->GetPanel())
            AppActive().SetActivePanel(nullptr);
        delete item;
    }
    m_counts.clear();
    m_headerHeight = 0;
    m_imageCount = 0;
    m_maxSeriesCount = 1;
    m_geometry = CStudyPanelGeometry {};
}

// Adds a thumbnail for a group, or hands the images to the one this panel already has for it. A
// new item goes in front of the item of the given group, to the front of the list if that group is
// not found, and to the end if none is given. The per-study counts are not touched: the caller has
// to count the item, as Rebuild does.
void CStudyPanel::AddSeriesItem(CDcvGroup* group, CDcvGroup* before)
{
    if (!group)
        return;
    std::vector<CDcvImage*> images;
    for (CDcvImage* image : group->GetImages())
        if (image)
            images.push_back(image);
    if (CGroupView* view = group->FindView(this); view && view->panel) {
        m_imageCount += view->panel->SetImages(images);
        return;
    }
    CStudyItem* item = CreateSeriesItem(group, images);
    if (!item)
        return;
    m_imageCount += static_cast<int>(images.size());
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    auto at = m_items.end();
    if (before) {
        at = std::find_if(m_items.begin(), m_items.end(),
            [before](CStudyItem* each) { return each->GetGroup() == before; });
        if (at == m_items.end())
            at = m_items.begin();
    }
    m_items.insert(at, item);
}

// The item is made only once its panel exists, so a failed creation leaves no view registered with
// the group.
CStudyItem* CStudyPanel::CreateSeriesItem(CDcvGroup* group, const std::vector<CDcvImage*>& images)
{
    CImagePanel* panel
        = GetImagePanelMaker().CreateWithViewStates(GetOwner(), viewport(), images, 0, 0);
    if (!panel)
        return nullptr;
    auto* item = new CStudyItem(group, panel, this);
    panel->RedrawAll(TRUE);
    return item;
}

// A header this panel already has for the study is replaced. It leaves the list before it is
// deleted, so the list holds no dead pointer, and the new one goes to the end.
CStudyHeader* CStudyPanel::AddStudyHeader(CDcvStudy* study)
{
    if (!study)
        return nullptr;
    if (CStudyHeader* old = study->FindHeaderView(this)) {
        m_headers.erase(std::remove(m_headers.begin(), m_headers.end(), old), m_headers.end());
        delete old;
    }
    auto* header = new CStudyHeader(study, this, viewport());
    header->show();
    m_headers.push_back(header);
    m_headerHeight = std::max(m_headerHeight, header->GetTextHeight() + 10);
    return header;
}

// Finds the height anew, so it can also shrink, whereas AddStudyHeader can only raise it. The
// headers share the height of the tallest, plus 5 pixels of margin above and below; without
// headers it is 0, margins included.
void CStudyPanel::MeasureHeaders()
{
    int tallest = 0;
    for (CStudyHeader* header : m_headers) {
        header->MeasureText();
        tallest = std::max(tallest, header->GetTextHeight());
    }
    m_headerHeight = m_headers.empty() ? 0 : tallest + 10;
    InvalidateHeaders();
}

void CStudyPanel::InvalidateHeaders()
{
    for (CStudyHeader* header : m_headers)
        header->update();
}

// Repaints just the header strip of the study; its thumbnails are left alone.
void CStudyPanel::InvalidateItemsWithKey(CDcvStudy* study)
{
    if (!study)
        return;
    for (CStudyHeader* header : m_headers)
        if (header->GetStudy() == study)
            header->update();
}

// Computes the geometry, sets the scroll range and then moves the thumbnails. It does nothing
// while studies are being read, and during loading it stops after the scrolling, before any window
// is moved.
void CStudyPanel::LayoutItems(BOOL resetScroll)
{
    if (AppStudyDoc().m_studyReadingCount > 0)
        return;
    // Read before the new geometry replaces them, as the scroll position is scaled from the old
    // total to the new one.
    const QSize oldTotal = GetTotalSize();
    const QPoint oldScroll = GetScrollPosition();
    const int size = AppModality().m_thumbSize;
    m_thumbWidth = m_thumbHeight = size;
    m_geometry = ComputeStudyPanelGeometry(
        m_counts, size, GetColumns(), m_isThumbPanel ? FALSE : TRUE, m_headerHeight);
    const QSize total = m_geometry.total;
    QPoint scroll(0, 0);
    if (!resetScroll) {
        // The visible part stays proportionally where it was.
        scroll = oldScroll;
        // A scroll of 300 in a width of 1000 becomes 600 in a width of 2000. On a first layout the
        // old width is 0, and the test avoids the division.
        if (oldTotal.width() != 0 && total.width() != oldTotal.width())
            scroll.setX(static_cast<int>(
                static_cast<long long>(scroll.x()) * total.width() / oldTotal.width()));
        if (oldTotal.height() != 0 && total.height() != oldTotal.height())
            scroll.setY(static_cast<int>(
                static_cast<long long>(scroll.y()) * total.height() / oldTotal.height()));
        scroll = QPoint(std::min(scroll.x(), kMaxExtent), std::min(scroll.y(), kMaxExtent));
    }
    m_content = total;
    SetScrollSizes(total.width(), total.height(), size + kGap, (size + kGap) / 8);
    const QSize view = viewport()->size();
    // The inner maximum keeps the range valid when the content is smaller than the view: 230 in a
    // view of 400 allows just 0.
    scroll.setX(std::clamp(scroll.x(), 0, std::max(0, total.width() - view.width() + 1)));
    scroll.setY(std::clamp(scroll.y(), 0, std::max(0, total.height() - view.height() + 1)));
    ScrollToPosition(scroll);
    if (AppStudyDoc().m_loadingCount > 0)
        return;

    // SetHotItem reads this flag, so a tile that becomes hot while the windows move stays unlit
    // until the end, when the hot tile is lit again.
    m_highlightOn = FALSE;
    if (m_pHotTile)
        m_pHotTile->SetHighlight(0);
    // Read back rather than taken from the requested value, so the windows follow the position the
    // scroll bars really have.
    const QPoint at = GetScrollPosition();
    {
        CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
        // Both lengths are tested, because the lists can change between two layouts, before the
        // geometry follows.
        for (std::size_t i = 0; i < m_headers.size() && i < m_geometry.headers.size(); ++i)
            m_headers[i]->setGeometry(m_geometry.headers[i].translated(-at));
        for (std::size_t i = 0; i < m_items.size() && i < m_geometry.cells.size(); ++i) {
            const QRect r = m_geometry.cells[i].translated(-at);
            m_items[i]->GetPanel()->MoveToRect(
                RECT { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() });
            m_items[i]->GetPanel()->Show(TRUE);
        }
    }
    m_highlightOn = TRUE;
    if (m_pHotTile)
        m_pHotTile->SetHighlight(1);
}

// The result is at least 1, even without studies, which keeps it a valid upper bound for the
// clamps in GetColumns and SnapWidth.
int CStudyPanel::GetMaxSeriesCount() const
{
    int most = 1;
    for (int count : m_counts)
        most = std::max(most, count);
    return most;
}

// Rounds up for each study as the geometry does, but for a column count that is only being tried.
int CStudyPanel::CountRows(int columns) const
{
    columns = std::max(columns, 1);
    int rows = 0;
    for (int count : m_counts)
        rows += (count + columns - 1) / columns;
    return rows;
}

CStudyItem* CStudyPanel::FindSeriesItem(CDcvGroup* group)
{
    BringUpToDate();
    for (CStudyItem* item : m_items)
        if (item->GetGroup() == group)
            return item;
    return nullptr;
}

CStudyItem* CStudyPanel::FindItemOfPanel(const CQBPanel* panel) const
{
    if (!panel)
        return nullptr;
    for (CStudyItem* item : m_items)
        if (item->GetPanel() == panel)
            return item;
    return nullptr;
}

// Takes viewport coordinates and adds the scroll position itself. A point in a gap or on a header
// finds nothing.
CStudyItem* CStudyPanel::ItemAt(int x, int y) const
{
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    const QPoint point = QPoint(x, y) + GetScrollPosition();
    for (std::size_t i = 0; i < m_items.size() && i < m_geometry.cells.size(); ++i)
        if (m_geometry.cells[i].contains(point))
            return m_items[i];
    return nullptr;
}

// Tests the thumbnail windows themselves, not the cells, so the answer holds for where they really
// are on the screen.
CQBPanel* CStudyPanel::HitTest(POINT screen) const
{
    const QPoint global(screen.x, screen.y);
    for (CStudyItem* item : m_items) {
        CImagePanelWnd* window = item->GetPanel()->GetWindow();
        if (window && window->isVisible() && window->rect().contains(window->mapFromGlobal(global)))
            return item->GetPanel();
    }
    return nullptr;
}

// Takes content coordinates, unlike ItemAt, so the scroll position comes off here and is added
// again there: a click at 40 with a scroll of 200 arrives as 240 and goes on as 40. A place
// without an image activates the image cell instead.
void CStudyPanel::SelectAt(int x, int y)
{
    CStudyItem* item = ItemAt(x - GetScrollPosition().x(), y - GetScrollPosition().y());
    if (item && item->GetPanel()->GetCurrentImage())
        AppActive().SelectImageAndSeries(item->GetPanel()->GetCurrentImage());
    else
        AppLayouts().ActivateImageCell();
}

// The tile may belong to another panel: what is lit is this panel's own tile of the same image,
// the last one if several items show it. Null, or an image not shown here, puts the light out.
void CStudyPanel::SetHotItem(CImageTile* tile)
{
    CImageTile* hot = nullptr;
    if (CDcvImage* image = tile ? tile->GetImage() : nullptr)
        for (CStudyItem* item : m_items)
            if (item->GetPanel()->ShowsImage(image))
                hot = image->FindTile(item->GetPanel());
    if (m_pHotTile && m_pHotTile != hot)
        m_pHotTile->SetHighlight(0);
    m_pHotTile = hot;
    if (m_pHotTile)
        m_pHotTile->SetHighlight(m_highlightOn);
}

// Compares the image in the first tile of a thumbnail. Other images of the series do not match,
// even though the series contains them.
std::vector<std::size_t> CStudyPanel::ItemsOf(const CDcvImage* image) const
{
    std::vector<std::size_t> items;
    for (std::size_t i = 0; i < m_items.size() && i < m_geometry.cells.size(); ++i) {
        const std::vector<CImageTile*>& tiles = m_items[i]->GetPanel()->GetTiles();
        if (!tiles.empty() && tiles.front()->GetImage() == image)
            items.push_back(i);
    }
    return items;
}

std::vector<QRect> CStudyPanel::CellsOf(const CDcvImage* image) const
{
    std::vector<QRect> cells;
    for (std::size_t i : ItemsOf(image))
        cells.push_back(m_geometry.cells[i]);
    return cells;
}

// Adds to the region in content coordinates, so a caller can collect several images. For a cell
// whose last row is 149, the bottom part covers rows 150 to 154, enough for the 4 pixel progress
// bar. Otherwise it is a frame 5 pixels wide around the cell, which leaves out the cell itself.
void CStudyPanel::GetStudyRegion(CDcvImage* image, QRegion& region, BOOL bottomOnly) const
{
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    for (const QRect& cell : CellsOf(image)) {
        const QRect grown = Grown(cell, 5);
        if (bottomOnly)
            region += QRect(QPoint(grown.left(), cell.bottom() + 1), grown.bottomRight());
        else
            region += QRegion(grown).subtracted(QRegion(cell));
    }
}

void CStudyPanel::InvalidateRegion(const QRegion& region)
{
    viewport()->update(region.translated(-GetScrollPosition()));
}

void CStudyPanel::InvalidateProgress(CDcvImage* image)
{
    QRegion region;
    GetStudyRegion(image, region, TRUE);
    InvalidateRegion(region);
}

void CStudyPanel::InvalidateThumbnails(CDcvImage* image)
{
    QRegion region;
    // The panels are collected under the lock and redrawn after it, so the redraws do not run
    // inside it.
    std::vector<CImagePanel*> panels;
    {
        CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
        for (std::size_t i : ItemsOf(image)) {
            region += Grown(m_geometry.cells[i], 5);
            panels.push_back(m_items[i]->GetPanel());
        }
    }
    InvalidateRegion(region);
    // The thumbnails are windows of their own over the cells.
    for (CImagePanel* panel : panels)
        panel->RedrawAll();
}

void CStudyPanel::InvalidateImages(const std::vector<CDcvImage*>& images)
{
    QRegion region;
    for (CDcvImage* image : images)
        GetStudyRegion(image, region, TRUE);
    InvalidateRegion(region);
}

// The state goes into the groups and images, which a rebuild does not delete, so that
// RestoreScrollPositions can give it to the new tiles. An item must have a group here;
// AddSeriesItem sees to that by refusing null.
void CStudyPanel::SaveScrollPositions()
{
    for (CStudyItem* item : m_items) {
        item->GetGroup()->SaveScrollPosition();
        for (CImageTile* tile : item->GetPanel()->GetTiles())
            if (tile->GetImage())
                tile->GetImage()->CaptureViewState(tile);
    }
}

void CStudyPanel::RestoreScrollPositions()
{
    for (CStudyItem* item : m_items) {
        item->GetGroup()->RestoreScrollPosition();
        for (CImageTile* tile : item->GetPanel()->GetTiles())
            if (tile->GetImage() && tile->GetImage()->GetViewState())
                tile->ApplyImageViewState(tile->GetImage()->GetViewState());
    }
}

// Releases a thumbnail that is dragged away. On TRUE the panel has no owner or parent left and the
// item no longer deletes it, so it is the caller's to place or delete. The clone is made before
// anything changes, so on failure the list stays as it was.
BOOL CStudyPanel::RemovePanel(CQBPanel* panel)
{
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    CStudyItem* item = FindItemOfPanel(panel);
    auto* dragged = dynamic_cast<CImagePanel*>(panel);
    if (!item || !dragged)
        return FALSE;
    // The thumbnail stays: a clone takes the dragged panel's place in the list.
    CImagePanel* clone = dragged->Clone(GetOwner(), viewport());
    if (!clone)
        return FALSE;
    item->SetPanel(clone);
    clone->MoveToRect(dragged->GetRect());
    clone->Show(TRUE);
    CTileView::ForgetActiveView(window());
    // If the dragged panel was the active one, the clone takes over that role, so the application
    // keeps pointing at a panel of this list.
    if (AppActive().m_pActivePanel == dragged) {
        AppActive().SetActivePanel(clone, TRUE);
        AppLayouts().m_pFallbackPanel = clone;
    }
    dragged->SetOwner(nullptr);
    dragged->Reparent(nullptr);
    return TRUE;
}

BOOL CStudyPanel::CanAcceptPanel(int, int, CQBPanel* panel)
{
    return panel ? TRUE : FALSE;
}

void CStudyPanel::paintEvent(QPaintEvent* event)
{
    if (IsPaintLocked())
        return;
    // Keeps a repaint or a resize set off by the drawing from entering this panel again. While
    // studies are read or loaded, only the background is filled.
    SetPaintLock(TRUE);
    QPainter painter(viewport());
    FillRect(painter, event->rect(), AppSettings().m_colors[CAppSettings::kPanelBgrCol]);
    if (!m_items.empty() && AppStudyDoc().m_loadingCount <= 0
        && AppStudyDoc().m_studyReadingCount <= 0) {
        AppJobs().HoldSchedulers(0);
        DrawItems(painter, viewport()->rect());
        AppJobs().HoldSchedulers(1);
    }
    SetPaintLock(FALSE);
}

namespace
{

// The series colours a thumbnail is framed in. While this member follows a peer's study the
// thumbnail card takes the colours the peer gave the series, so that all members speak of a
// series by the same colour.
void GroupColors(const CStudyPanel& panel, CDcvGroup* group, DWORD& first, DWORD& second)
{
    // The group's own colours are set first, so that an early return below, or a series the peer
    // has no detail for, leaves valid values.
    first = group->GetColor();
    second = group->GetTextColor();
    if (!dynamic_cast<const CThumbPanel*>(&panel))
        return;
    CCollabManager* collab = GetCollabManager();
    CCollabStudyChannel* channel = collab ? collab->GetStudyChannel() : nullptr;
    if (!channel || !channel->IsConnected())
        return;
    if (const CCollabStudyChannel::CGroupDetail* detail = channel->GetGroupDetail(group)) {
        first = detail->color;
        second = detail->intensity;
    }
}

} // namespace

// Draws the frames and marks around the thumbnails, whose windows cover the cells themselves. For
// a cell starting at 100 the frames start at 96, 95, 94 and 92, the last being two pixels thick.
// The lock is held throughout, so the items cannot change under the loop.
void CStudyPanel::DrawItems(QPainter& painter, const QRect&)
{
    CAppLockHolder lock(AppLocks().m_pStudyDrawerListMutex);
    const QPoint at = GetScrollPosition();
    const COLORREF background = AppSettings().m_colors[CAppSettings::kPanelBgrCol];
    const COLORREF selected = AppSettings().m_colors[CAppSettings::kImageSelCol];
    const COLORREF imageView = AppSettings().m_colors[CAppSettings::kImageViewCol];
    auto* active = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    for (std::size_t i = 0; i < m_items.size() && i < m_geometry.cells.size(); ++i) {
        CStudyItem* item = m_items[i];
        CImagePanel* thumb = item->GetPanel();
        const std::vector<CImageTile*>& tiles = thumb->GetTiles();
        CDcvImage* image = tiles.empty() ? nullptr : tiles.front()->GetImage();
        if (!image)
            continue;
        const QRect cell = m_geometry.cells[i].translated(-at);
        // A thumbnail scrolled out of sight downloads behind those in sight.
        image->SetTileFlags(
            tiles.front()->GetOwnerView(), cell.intersects(viewport()->rect()) ? 1 : 0);
        CDcvGroup* group = item->GetGroup();
        // True for a thumbnail, other than the active panel itself, that shows the same view as
        // the active panel. Both inner rings then take the second colour, and the frame for an
        // opened image is left out.
        const bool sameView = active && active != thumb && thumb->IsSameView(active);
        const QRect ring1 = Grown(cell, 4);
        Ring(painter, ring1, background);
        FillRect(painter, QRect(Grown(ring1, 1).topLeft(), QSize(4, 4)), background);
        DWORD firstColor = 0;
        DWORD secondColor = 0;
        GroupColors(*this, group, firstColor, secondColor);
        const QRect ring2 = Grown(ring1, 1);
        const QRect ring3 = Grown(ring2, 1);
        Ring(painter, ring2, sameView ? secondColor : background);
        Ring(painter, ring3, sameView ? secondColor : firstColor);
        const QRect ring4 = Grown(ring3, 2);
        if (image->IsOpened() && !sameView) {
            Ring(painter, ring4, selected);
            Ring(painter, Grown(ring4, -1), selected);
        } else if (image->IsShownInImageView()) {
            Ring(painter, ring4, imageView);
            Ring(painter, Grown(ring4, -1), imageView);
        }
        // Three short bars at the upper left edge mark a series with more than one image.
        if (thumb->GetTiles().size() > 1 || group->GetImageCount() > 1)
            for (int dy : { 6, 8, 10 })
                FillRect(painter, QRect(ring4.left() - 1, ring4.top() + dy, 5, 1), selected);
        // A small square on the corner of the outer frame marks an image that a report refers to.
        if (image->GetReportReferences() > 0) {
            const QRect mark(ring4.topLeft(), QSize(4, 4));
            FillRect(painter, mark, background);
            Ring(painter, mark, selected);
        }
        // A failed image waits for nothing: its cross is all it shows.
        if (image->IsLoadFailed())
            continue;
        const int received = static_cast<int>(image->GetLoadPercent());
        // The received part is not painted and shows the background, so the bar shortens from the
        // left as data arrives.
        const CProgressStrip strip
            = ComputeProgressStrip(cell, received, image->GetStoredLoadPercent());
        if (!strip.loaded.isEmpty())
            FillRect(painter, strip.loaded, kLoadedBlue);
        if (!strip.pending.isEmpty())
            FillRect(painter, strip.pending, kPendingBlue);
    }
}

void CStudyPanel::resizeEvent(QResizeEvent* event)
{
    CCardPanel::resizeEvent(event);
    // The scroll position is kept in proportion. Under the paint lock a layout is already running
    // and takes care of the new size.
    if (!IsPaintLocked())
        LayoutItems(FALSE);
}

void CStudyPanel::showEvent(QShowEvent* event)
{
    CCardPanel::showEvent(event);
    BringUpToDate();
}

// Handles left presses and releases before passing them on, so the base class sees each of them
// too.
bool CStudyPanel::viewportEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return CCardPanel::viewportEvent(event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return CCardPanel::viewportEvent(event);
    const Qt::KeyboardModifiers mods = mouse->modifiers();
    // The button bit is set on a press and missing on a release, so the step code below is worked
    // out from Shift and Ctrl alone.
    AppModes().m_lastMouseKeys = (mods & Qt::ShiftModifier ? MK_SHIFT : 0)
        | (mods & Qt::ControlModifier ? MK_CONTROL : 0)
        | (type == QEvent::MouseButtonPress ? kMkLeftButton : 0);
    if (type == QEvent::MouseButtonPress && !m_capture) {
        if (AppFrames().m_cursorMode == kThumbnailSizeMode) {
            // The release steps the thumbnail size.
            m_capture = TRUE;
            // With the mouse held, the release arrives even if the pointer has left the viewport
            // by then.
            viewport()->grabMouse();
        } else if (AppLayouts().CheckCollaborationControl()) {
            const QPoint p = mouse->position().toPoint() + GetScrollPosition();
            SelectAt(p.x(), p.y());
        }
    } else if (type == QEvent::MouseButtonRelease && m_capture) {
        // The mouse is freed before the mode is tested, so a mode change between press and release
        // does not leave it held.
        m_capture = FALSE;
        viewport()->releaseMouse();
        if (AppFrames().m_cursorMode == kThumbnailSizeMode) {
            const int size
                = AppLayouts().StepThumbnailSize(StepCodeForKeys(AppModes().m_lastMouseKeys));
            if (size > 0)
                AppLayouts().SetThumbnailSize(size);
        }
    }
    return CCardPanel::viewportEvent(event);
}

// ---- Thumbnail panel ----

CThumbPanel::CThumbPanel()
{
    m_isThumbPanel = TRUE;
}

void CThumbPanel::AttachFrame(CCardContainer* container)
{
    m_isThumbPanel = TRUE;
    SetOwnerContainer(container);
    if (container)
        container->SetCardPanel(this);
    InitKind(kCardStudies);
}

CThumbPanel::~CThumbPanel()
{
    // The shared pointers are cleared only if they still name this panel, so a successor that has
    // taken the place stays registered.
    if (AppCards().m_pStudyPanels[1] == this) {
        AppCards().m_pStudyPanels[1] = nullptr;
        AppCards().m_pThumbContainer = nullptr;
    }
}

// With 5 configured and 3 series at most this gives 3; a configured 0 gives 1.
int CThumbPanel::GetColumns() const
{
    // The configured columns, no more than the most series of one study.
    return std::clamp(AppLayouts().m_thumbStripColumns, 1, GetMaxSeriesCount());
}

// The local value is a height in pixels, the same sum as the total height in
// ComputeStudyPanelGeometry: 2 studies with headers of 30 and 3 rows of size 100 need 2 * 40 + 3 *
// 110 + 10 = 420. Without an owner there is no height to compare, and the answer is FALSE.
BOOL CThumbPanel::NeedsScrollBar(int columns) const
{
    const int rows = static_cast<int>(GetStudyCounts().size()) * (GetHeaderRowHeight() + kGap)
        + CountRows(columns) * (AppModality().m_thumbSize + kGap) + kGap;
    const QWidget* pane = GetOwner();
    return pane && rows > pane->height() ? TRUE : FALSE;
}

// Returns 0 when the strip has no fixed number of columns. The 14 or 12 is the gap of 10 plus two
// borders of 2 or 1, so the result agrees with SnapWidth: 2 columns of size 100 give 234 in both.
int CThumbPanel::GetDefaultWidth()
{
    const int size = AppModality().m_thumbSize;
    if (!AppLayouts().m_thumbStripFixed || AppLayouts().m_thumbStripColumns < 1)
        return 0;
    const int columns = GetColumns();
    int width = (size + kGap) * columns + (IsWindows4OrLater() ? 14 : 12);
    if (NeedsScrollBar(columns))
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return width;
}

// Turns a dragged width into a whole number of columns, stores that number and returns the width
// it needs, or 0 for no column. While a refresh of the strip runs, the configured columns are used
// instead of the drag.
int CThumbPanel::SnapWidth(int oldWidth, int newWidth)
{
    const int border = IsWindows4OrLater() ? 2 : 1;
    const int column = AppModality().m_thumbSize + kGap;
    int columns = 0;
    if (AppLayouts().m_thumbRefreshRunning) {
        columns = AppLayouts().m_thumbStripFixed ? AppLayouts().m_thumbStripColumns : 0;
    } else {
        // Rounds to the nearest column. With a step of 110 and borders of 2, a width of 234 gives
        // (234 + 55 - 4 - 10) / 110 = 2, and 300 gives 3.
        auto count = [&](int width) { return (width + column / 2 - 2 * border - kGap) / column; };
        columns = count(newWidth);
        // A drag of more than 10 pixels moves on by one column even if rounding would undo it:
        // from 234 to 250 gives 3, while 240 falls back to 2.
        if (columns == count(oldWidth) && std::abs(newWidth - oldWidth) > 10)
            columns += newWidth > oldWidth ? 1 : -1;
        columns = std::clamp(columns, 0, GetMaxSeriesCount());
    }
    int width = 0;
    if (columns >= 1) {
        width = column * columns + 2 * border + kGap;
        if (NeedsScrollBar(columns))
            width += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    AppLayouts().SetThumbColumns(columns);
    return width;
}

void CThumbPanel::resizeEvent(QResizeEvent* event)
{
    // Goes past CStudyPanel's handler, which would lay out a first time before the lock below is
    // set. A minimized window is skipped, as its size says nothing about the strip.
    CCardPanel::resizeEvent(event);
    QWidget* top = window();
    if ((top && top->isMinimized()) || IsPaintLocked())
        return;
    SetPaintLock(TRUE);
    GetDefaultWidth();
    LayoutItems(FALSE);
    // Still under the paint lock, so a resize that this call brings about returns early instead of
    // starting another layout.
    if (AppCards().m_pCardWindows)
        AppCards().m_pCardWindows->OnMonitorChanged(0);
    SetPaintLock(FALSE);
}
