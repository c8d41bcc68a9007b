// The panels that list the open studies as series thumbnails: every series that is not kept
// out of the lists is shown by a small image panel, every study gets a header strip. The layout
// manager's study panel lays all series out in one row; the thumbnail panel of the master
// frame's thumbnail pane stacks the studies, each as a header row and rows of columns.
#pragma once

#include "platform/WinTypes.h"
#include "viewer/CardPanel.h"

#include <QRect>

#include <string>
#include <vector>

class CCardWindows;
class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CImagePanel;
class CImageTile;
class CQBPanel;
class CStudyHeader;
class QRegion;

// One series shown in one study panel: the group and its thumbnail. The group knows it as one
// of its views for as long as it lives.
class CStudyItem
{
public:
    CStudyItem(CDcvGroup* group, CImagePanel* panel, class CStudyPanel* owner);
    virtual ~CStudyItem(); // the thumbnail goes with it
    CStudyItem(const CStudyItem&) = delete;
    CStudyItem& operator=(const CStudyItem&) = delete;

    CDcvGroup* GetGroup() const { return m_pGroup; }
    CImagePanel* GetPanel() const { return m_pPanel; }
    // The item shows another panel (a clone left behind by a drag); the old one is not deleted.
    void SetPanel(CImagePanel* panel);

private:
    CDcvGroup* m_pGroup;
    CImagePanel* m_pPanel;
    CStudyPanel* m_pOwner;
};

// Where the cells of a layout lie: the thumbnails' cells and the headers' strips.
struct CStudyPanelGeometry {
    std::vector<QRect> cells; // one per item, in item order
    std::vector<QRect> headers; // one per study that has items
    QSize total;
};

// The layout arithmetic of a study panel, without windows: counts per study, thumbnail size a,
// the columns (1 for the one-row layout of the layout manager) and the header row height.
CStudyPanelGeometry ComputeStudyPanelGeometry(
    const std::vector<int>& counts, int size, int columns, BOOL oneRow, int headerHeight);

// The strip below a thumbnail cell while its image arrives: the received part p and the loading
// part q in percent; empty rectangles when nothing is drawn.
struct CProgressStrip {
    QRect received; // left in the background colour
    QRect loaded; // RGB(0, 0, 192)
    QRect pending; // RGB(0, 0, 128)
};
CProgressStrip ComputeProgressStrip(const QRect& cell, int received, int loading);

class CStudyPanel : public CCardPanel
{
public:
    CStudyPanel();
    ~CStudyPanel() override;

    // The layout manager's panel: the card's record, frame and container.
    void AttachCard(class CCardFrame* frame, CCardWindows* windows, CCardContainer* container);
    void UpdateCaption();
    // The caption for an active tile (or none): the tile's patient label, else the current
    // study's title.
    static std::string MakeCaption(const CImageTile* tile);
    int GetCaptionBuildCount() const { return m_captionBuilds; }

    // The rebuild from the open studies and the layout, as the application asks.
    virtual void Rebuild();
    // The frame rings follow the active panel's series.
    virtual void OnActivePanelChanged(CQBPanel*) { viewport()->update(); }
    void Refresh(int rebuild, int resetScroll);
    // A study panel other than the thumbnail strip that is not shown keeps the refresh (a
    // series panel per series, each with a tile per image) until it is shown or its series are
    // asked for.
    void RefreshCard(UINT hint = 0) override;
    // Runs a kept refresh now.
    void BringUpToDate();
    BOOL IsRefreshPending() const { return m_pendingHint != 0 ? TRUE : FALSE; }
    void Clear();
    // Adds or refreshes one series: before the item of another group, at the head when that
    // group has no item, at the tail without one.
    void AddSeriesItem(CDcvGroup* group, CDcvGroup* before);
    CStudyHeader* AddStudyHeader(CDcvStudy* study);
    void MeasureHeaders();
    void InvalidateHeaders();
    void InvalidateItemsWithKey(CDcvStudy* study);
    void LayoutItems(BOOL resetScroll);

    int GetMaxSeriesCount() const;
    // Thumbnail rows for a column count: per study, its count divided by columns, rounded up.
    int CountRows(int columns) const;
    CStudyItem* FindSeriesItem(CDcvGroup* group);
    CStudyItem* FindItemOfPanel(const CQBPanel* panel) const;
    // Client points.
    CStudyItem* ItemAt(int x, int y) const;
    // The thumbnail under a screen point.
    CQBPanel* HitTest(POINT screen) const;
    // Document points: a thumbnail selects its image and series, elsewhere the active cell.
    void SelectAt(int x, int y);
    void SetHotItem(CImageTile* tile);
    CImageTile* GetHotTile() const { return m_pHotTile; }

    // The frame rings (or, with bottomOnly, the progress strips) of the image's thumbnails, in
    // document coordinates.
    void GetStudyRegion(CDcvImage* image, QRegion& region, BOOL bottomOnly) const;
    void InvalidateRegion(const QRegion& region);
    void InvalidateProgress(CDcvImage* image);
    // The image's thumbnails whole, with their rings and progress strips: the strip draws a
    // thumbnail's pixels only when it paints.
    void InvalidateThumbnails(CDcvImage* image);
    // What the application tells when images change: their progress strips repaint.
    void InvalidateImages(const std::vector<CDcvImage*>& images);
    void SaveScrollPositions();
    void RestoreScrollPositions();

    BOOL RemovePanel(CQBPanel* panel) override;
    BOOL CanAcceptPanel(int x, int y, CQBPanel* panel) override;

    // "thumbpanel" for the thumbnail panel, "monitorpanel" for the layout manager's.
    std::string GetPlaceName() const { return m_isThumbPanel ? "thumbpanel" : "monitorpanel"; }
    BOOL IsThumbPanel() const { return m_isThumbPanel; }
    const std::vector<CStudyItem*>& GetItems()
    {
        BringUpToDate();
        return m_items;
    }
    const std::vector<CStudyHeader*>& GetHeaders()
    {
        BringUpToDate();
        return m_headers;
    }
    const std::vector<int>& GetStudyCounts() const { return m_counts; }
    int GetHeaderRowHeight() const { return m_headerHeight; }
    int GetImageCount() const { return m_imageCount; }
    // The cells of the last layout, in document coordinates.
    const CStudyPanelGeometry& GetGeometry() const { return m_geometry; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The columns of the layout.
    virtual int GetColumns() const { return 1; }

    BOOL m_isThumbPanel = FALSE;
    CCardWindows* m_pCardWindows = nullptr;

private:
    CStudyItem* CreateSeriesItem(CDcvGroup* group, const std::vector<CDcvImage*>& images);
    void DrawItems(class QPainter& painter, const QRect& visible);
    // The items whose thumbnail is the image, and their cells.
    std::vector<std::size_t> ItemsOf(const CDcvImage* image) const;
    std::vector<QRect> CellsOf(const CDcvImage* image) const;

    int m_captionBuilds = 0;
    UINT m_pendingHint = 0; // the hints of a kept refresh
    int m_thumbWidth = 64;
    int m_thumbHeight = 64;
    BOOL m_capture = FALSE;
    int m_headerHeight = 0;
    std::vector<int> m_counts;
    std::vector<CStudyHeader*> m_headers;
    std::vector<CStudyItem*> m_items;
    int m_imageCount = 0;
    int m_maxSeriesCount = 1;
    CImageTile* m_pHotTile = nullptr;
    BOOL m_highlightOn = TRUE;
    CStudyPanelGeometry m_geometry;
};

// The thumbnail strip in the master frame's thumbnail pane.
class CThumbPanel : public CStudyPanel
{
public:
    CThumbPanel();
    ~CThumbPanel() override;
    using CStudyPanel::AttachFrame;
    void AttachFrame(CCardContainer* container);
    // The pane width for the configured columns (0 without columns).
    int GetDefaultWidth();
    // The pane width for a splitter drag from the old to the new width, snapped to whole
    // columns; the application keeps the column count.
    int SnapWidth(int oldWidth, int newWidth);
    // The width of whole thumbnail columns nearest to the width asked for.
    int SnapWidth(int width) { return SnapWidth(width, width); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    int GetColumns() const override;

private:
    // Rows of all studies at the configured columns do not fit the pane's height.
    BOOL NeedsScrollBar(int columns) const;
};
