// The window of one tile slot of an image panel: draws the tile that occupies the slot and
// hands every geometric question to it.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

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

    BOOL m_laidOut = FALSE; // set by the panel once the slot is sized
    int m_paintedRects = 0; // rectangles painted since creation

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CImageTile* m_pTile = nullptr;
    CImagePanel* m_pPanel = nullptr;
};
