// The window/level region of a tile view: a rectangle dragged over an image whose pixels decide
// window and level. The image inside it is always drawn with the region's own table; when it is
// made, and whenever the user lets go after moving or resizing it, the whole panel takes its
// values.
#pragma once

#include "platform/WinTypes.h"

#include <QCursor>

#include <memory>

class CDibSurface;
class CDicomImage;
class CImageTile;
class CTileView;
class CWindowLut;
class QPainter;

// The mouse side of a region: which edge or the inside a point grabs, and the rectangle that
// follows the mouse while it is held.
class CWLRoi
{
public:
    // Tracking codes: edges combine (corners), the inside moves the whole rectangle.
    enum : int { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8, kMove = 16 };

    virtual ~CWLRoi() = default;

    // 0 outside the rectangle widened by the margin; else the edges within the margin (of two
    // opposite edges both hit, neither counts), or kMove inside with no edge.
    int HitTest(int x, int y) const;
    // TRUE when the point grabs the rectangle and tracking starts.
    BOOL OnStartTrack(int x, int y);
    // The rectangle follows the mouse; FALSE when not tracking.
    BOOL OnTrack(int x, int y);
    // TRUE when tracking ended; the values go to the panel.
    BOOL OnEndTrack();
    // The cursor for the tracking code, or for the hit when not tracking; FALSE for none.
    // setNow tells the caller to set the move cursor at once.
    BOOL GetTrackCursor(int x, int y, Qt::CursorShape* shape, BOOL* setNow) const;
    int GetTracking() const { return m_tracking; }
    const RECT& GetViewRect() const { return m_viewRect; }
    // How close two opposite edges may come while one is dragged.
    int GetMinimumSide() const { return 2 * m_penWidth + 10; }

    RECT m_viewRect {};
    int m_penWidth = 1;
    int m_hitMargin = 5;

protected:
    virtual void SetRect(const RECT& rect) = 0;
    virtual void ApplyToPanel() = 0;
    virtual void SetMoveCursor() { }

    int m_tracking = 0;
    int m_grabX = 0, m_grabY = 0;
};

// The range of sample values that a region's histogram search found.
struct CRegionRange {
    int start = 0; // first sample value inside
    int end = 0; // one past the last
};

// Destroys the window/level region of every tile view of the grid pages that shows a full
// image.
void CloseAllWLRois();

class CPanelRoi : public CWLRoi
{
public:
    ~CPanelRoi() override;

    // Makes the view's region over a view rectangle (a previous one goes first), computes its
    // values and gives them to the panel; without a tile only the rectangle repaints.
    static BOOL Create(CTileView* view, int left, int top, int right, int bottom);
    // Removes the region from its view; keepDisplay leaves the screen unrepainted.
    void Destroy(BOOL keepDisplay);

    void UpdateImageRect(BOOL invalidate);
    // The view rectangle from the image rectangle after the display changed; FALSE without a
    // view or tile.
    BOOL UpdateViewRect();
    // The statistics again after the image's pixels changed.
    void Refresh();
    void SetRect(const RECT& rect) override;
    void ToggleInvert();
    void ApplyToPanel() override;
    void ComputeStatistics();

    // The outline and, inside the update rectangle, the image drawn with the region's table.
    void Draw(CDibSurface* surface) const;
    void DrawRect(QPainter* dc) const;
    void DrawInTile(
        CDicomImage* source, CDibSurface* target, const RECT& update, CImageTile* tile) const;

    // The region of a tile view (a view keeps at most one); null when it has none.
    static CPanelRoi* Of(const CTileView* view);

    CTileView* GetView() const { return m_pView; }
    const RECT& GetImageRect() const { return m_imageRect; }
    const CWindowLut* GetLut() const { return m_pLut.get(); }
    // The window and level the region computed last (valid with a table).
    int GetWindowWidth() const { return m_windowWidth; }
    int GetWindowCentre() const { return m_windowCentre; }

    // Compressed count of one histogram bin: the log of the count over a floor of 30, in
    // steps of 0.1 %.
    static DWORD CompressCount(DWORD count);
    // The narrowest range of sample values whose compressed counts hold percent of the
    // region's total (equally narrow: the larger sum). The rectangle is in pixel-matrix
    // coordinates and must lie inside the matrix; FALSE when it holds no pixel.
    static BOOL FindWindowRange(CDicomImage* pixels, const RECT& rect, BOOL signedSamples,
        int percent, CRegionRange* range);

protected:
    void SetMoveCursor() override;

private:
    explicit CPanelRoi(CTileView* view);
    void InvalidateView(const RECT& rect, int inflate) const;

    CTileView* m_pView = nullptr;
    RECT m_imageRect {};
    std::unique_ptr<CWindowLut> m_pLut;
    int m_windowWidth = 0;
    int m_windowCentre = 0;
};
