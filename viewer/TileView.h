// The window of one tile slot of an image panel: draws the tile that occupies the slot and
// hands every geometric question to it.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <string>
#include <vector>

class CDcvImage;
class CImagePanel;
class CImageTile;

class CTileView : public QWidget
{
public:
    explicit CTileView(QWidget* parent = nullptr);
    ~CTileView() override;

    void SetPanel(CImagePanel* panel) { m_pPanel = panel; }
    CImagePanel* GetPanel() const { return m_pPanel; }
    // 0 when the tile is already shown, else 1.
    int SetTile(CImageTile* tile, BOOL repaint);
    void ClearTile(BOOL repaint) { SetTile(nullptr, repaint); }
    void AttachTile(CImageTile* tile, BOOL repaint);
    CImageTile* GetTile() const { return m_pTile; }
    CDcvImage* GetImage() const;
    int GetPanelKind() const;

    int GetZoomMode() const;
    double GetZoomX() const;
    double GetZoomY() const;
    SIZE GetClientSize() const { return SIZE { width(), height() }; }
    POINT ViewToImage(POINT view, BOOL clamp) const;
    POINT ViewCenterToImage() const;
    POINT ImageToView(POINT image) const;
    RECT GetImageRect() const;
    POINT GetDisplayOrigin() const;
    SIZE GetDisplaySize() const;
    void RedrawNow();

    // Which rectangles of an update region are painted one by one: 2 to 7 rectangles that
    // cover no more than half their bounding box; otherwise the bounding box alone.
    static std::vector<RECT> ChooseRepaintRects(const std::vector<RECT>& region);
    // Paints one view rectangle: the tile, or the background without one; true when drawn.
    BOOL PaintRect(QPainter* dc, const RECT& rect);

    // The tool tip: the series description, or "Series %d" without one; empty without a tile.
    std::string GetToolTipText() const;
    // Turns the tool tip on or off (off in image views while an annotation tool is selected).
    void SendModeToChild(BOOL activate);
    BOOL IsToolTipActive() const { return m_toolTipActive; }
    void RebuildToolTip();
    // The monitor palette was realised: grey surfaces carry their own colour table here, so
    // this only marks the view and repaints it.
    void OnPaletteMessage(void* cause);
    BOOL m_paletteRealized = FALSE;
    // A kind-3, -5, -6 or -8 view, or a kind-5 view of a report image, shows the full image.
    BOOL ShowsFullImage() const;

    // Repaints the strip of status icons in the view's corner (current view, marker, report
    // figure, link); returns how many icons the strip holds, 0 when nothing was repainted.
    int InvalidateStatusIcons(BOOL figure, BOOL link);
    RECT m_iconRects[4] {}; // where the tile drew its status icons

    // Printing the view: pages of the printable size over the displayed image, row by row.
    static void ComputePrintPages(int displayWidth, int displayHeight, int printableWidth,
        int printableHeight, int* columns, int* rows);
    // The viewport origin of page n (from 1).
    static POINT PrintPageOrigin(int page, int columns, int printableWidth, int printableHeight);

    BOOL m_laidOut = FALSE; // set by the panel once the slot is sized
    int m_paintedRects = 0; // rectangles painted since creation

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CImageTile* m_pTile = nullptr;
    CImagePanel* m_pPanel = nullptr;
    BOOL m_toolTipActive = FALSE;
};
