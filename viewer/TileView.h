// The window of one tile slot of an image panel: draws the tile that occupies the slot and
// hands every geometric question to it.
#pragma once

#include "platform/WinTypes.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAnnotation;
class CMessageReceiver;
class CDcvImage;
class CImagePanel;
class CImageTile;
class QMenu;

// The tile view of a place name (CTileView::GetPlaceName); null when the panel or the view at
// that column and row is not there.
class CTileView* FindTileViewByPlace(const std::string& place);

// Picks an item of the annotation menu in place of the user (null: the menu runs itself).
void SetAnnotationMenuTracker(std::function<class QAction*(QMenu&, const QPoint&)> tracker);

class CTileView : public QWidget
{
public:
    explicit CTileView(QWidget* parent = nullptr);
    ~CTileView() override;

    // Stores the panel and makes the view's tool tip.
    void SetPanel(CImagePanel* panel)
    {
        m_pPanel = panel;
        CreateToolTip();
    }
    CImagePanel* GetPanel() const { return m_pPanel; }
    // The tool tip starts off; it follows the tile the view shows.
    void CreateToolTip();
    // The panel window that holds the view's image panel (a card of thumbnails, for one); null
    // when a frame comes first or the image panel stands alone.
    QWidget* GetEnclosingPanel() const;
    // Whether the user can see the view: its panel kind's card shown (kinds 2, 4, 5, 6, 8) and
    // some of the view inside its panel.
    BOOL IsOnScreen() const;
    // The view takes its slot of the panel's layout; it moves only when the slot moved.
    void UpdatePosition();
    // For another viewer: the panel's place, then the view's column and row in its panel.
    std::string GetPlaceName() const;
    // 0 when the tile is already shown, else 1.
    int SetTile(CImageTile* tile, BOOL repaint);
    void ClearTile(BOOL repaint) { SetTile(nullptr, repaint); }
    void AttachTile(CImageTile* tile, BOOL repaint);
    CImageTile* GetTile() const { return m_pTile; }
    CDcvImage* GetImage() const;
    int GetPanelKind() const;
    // The frame's active view is the last of its tile views that took the focus; its tile
    // repaints at every refresh and, in figure and print panels, loads first.
    BOOL IsActiveView() const { return m_active; }
    // Makes the view its frame's active view; the view that was it is deactivated.
    void BecomeActiveView();
    // The frame forgets its active view, which is deactivated.
    static void ForgetActiveView(const QWidget* frame);

    int GetZoomMode() const;
    double GetZoomX() const;
    double GetZoomY() const;
    SIZE GetClientSize() const { return SIZE { width(), height() }; }
    POINT ViewToImage(POINT view, BOOL clamp) const;
    POINT ViewCenterToImage() const;
    POINT ImageToView(POINT image) const;
    RECT GetImageRect() const;
    RECT GetImageScreenRect() const;
    POINT GetDisplayOrigin() const;
    SIZE GetDisplaySize() const;
    void RedrawNow();

    // Which rectangles of an update region are painted one by one: 2 to 7 rectangles that
    // cover no more than half their bounding box; otherwise the bounding box alone.
    static std::vector<RECT> ChooseRepaintRects(const std::vector<RECT>& region);
    // Paints one view rectangle: the tile, or the background without one; true when drawn.
    BOOL PaintRect(QPainter* dc, const RECT& rect);
    // Paints the rectangles of an update region as ChooseRepaintRects picks them; true when
    // any was drawn.
    BOOL PaintUpdateRegion(QPainter* dc, const std::vector<RECT>& region);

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
    // Where the tile drew its status icons: current view, marker, report figure, link (empty
    // when not drawn).
    RECT m_iconRects[4] {};

    // Printing the view: pages of the printable size over the displayed image, row by row.
    static void ComputePrintPages(int displayWidth, int displayHeight, int printableWidth,
        int printableHeight, int* columns, int* rows);
    // The viewport origin of page n (from 1).
    static POINT PrintPageOrigin(int page, int columns, int printableWidth, int printableHeight);

    BOOL m_laidOut = FALSE; // set by the panel once the slot is sized
    int m_paintedRects = 0; // rectangles painted since creation

    // ---- Mouse and keys (viewer/TileViewInput.cpp). Flags are MK_ bits, points view pixels.
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    void OnRButtonDblClk(UINT flags, POINT point);
    void OnMButtonDown(UINT flags, POINT point);
    void OnMButtonUp(UINT flags, POINT point);
    void OnMButtonDblClk(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    BOOL OnMouseWheel(UINT flags, int delta, POINT point);
    BOOL OnKeyDown(UINT key);
    BOOL OnKeyUp(UINT key);
    // The first step of every press and double-click.
    void PreprocessButton(UINT message, UINT flags, int x, int y);
    // The window/level change of a right drag from its start: R x dx / (4 W) and
    // (Lmax - Lmin) x dy / (4 H), in 64 bits, truncated toward zero.
    static void ComputeWindowLevelShift(int windowRange, int levelLow, int levelHigh, int dx,
        int dy, int referenceWidth, int referenceHeight, int* dWindow, int* dLevel);
    int GetDragState() const { return m_dragState; }

    // ---- Annotation keys and menu (viewer/TileViewKeys.cpp) ----
    // Runs before a message reaches the view's handlers; TRUE when it took the message.
    BOOL PreTranslateMessage(UINT message, UINT key, UINT flags);
    void PrepareAnnotationMenu(QMenu* menu);
    void ShowAnnotationMenu(POINT point);
    void OnDeleteSelected();
    void OnDeleteAll();
    void OnChangeColor();
    void OnShowIndex();
    void OnShowValue();
    void OnTickMarks();
    void OnEditAnnotation();
    void OnFontSize();
    void OnSpineLabelSize();
    // The end of a move of the selected annotation (left release, Ctrl release): asks about
    // an annotation out of the image or empty; TRUE when the annotation was kept.
    BOOL FinishAnnotationMove();

    // ---- Drag operations (viewer/TileViewDrag.cpp) ----
    void BeginHotDrag(POINT point);
    void DragHotObject(POINT point, UINT flags);
    void DropHotObject(POINT point, UINT flags);
    // The zoom rectangle runs as a drag of its own from the press to the right release;
    // Escape or a left press end it early with the factor computed last.
    BOOL BeginZoomRect(int x, int y, BOOL centred, int purpose);
    double ComputeZoomRect(POINT point);
    void DrawZoomRect();
    void ResetZoomRect();
    // Ends the rectangle and carries out what it was started for.
    void EndZoomRect(BOOL cancelled);
    BOOL IsTrackingZoomRect() const { return m_zoomRectActive; }
    double GetZoomRectFactor() const { return m_zoomRectFactor; }
    RECT GetZoomRect() const { return m_zoomRect; }
    int HitTestFrame(int x, int y) const;
    BOOL BeginFrameDrag(int x, int y);
    BOOL DragFrame(int x, int y);
    BOOL EndFrameDrag();
    BOOL IsDraggingFrame() const { return m_frameDragEdges != 0; }
    RECT GetFrameRect() const { return m_frameRect; }
    // The application's sizing cursor for the clip frame's edges under the point (or being
    // dragged): its position in the cursor table, 0 for none.
    int GetFrameCursor(int x, int y) const;
    BOOL SetSpecialCursor(int x, int y);
    void UpdateHotObject(int x, int y);
    void SetPendingCursor(int code);
    // Chooses the cursor again for the mouse where it is: a cursor the application shows for a
    // drag under way, the zoom rectangle's or the clip frame's, else the panel's choice.
    void OnSetCursor();
    // The image panel chooses the cursor for the mouse where it is and the view shows it; FALSE
    // when the panel chose none.
    BOOL PanelSetCursor();
    // A scroll drag of the panel ends where it is when the view loses the mouse: another window
    // takes the focus (a popup, a dialog, the desktop) or the press's release never comes.
    void EndScrollOnLostCapture();
    int HitTestAnnotations(int x, int y, CAnnotation** out, BOOL startDrag);
    CAnnotation* CreateAnnotationAt(int x, int y, int tool);
    void SetMagicXAt(int x, int y);
    int ToggleReportAttachmentAt(int x, int y);
    // The annotation the tile has selected, null when none.
    CAnnotation* GetSelectedAnnotation() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // A view that stops being its frame's active view closes its window/level region.
    void OnActivateView(BOOL activate);
    BOOL m_active = FALSE;
    CImageTile* m_pTile = nullptr;
    CImagePanel* m_pPanel = nullptr;
    // Hears that a render job of the tile finished (posted from the worker).
    std::unique_ptr<CMessageReceiver> m_pReceiver;
    BOOL m_toolTipActive = FALSE;
    QMetaObject::Connection m_scrollCaptureWatch; // while this view runs a scroll drag
    RECT m_slotRect {}; // where UpdatePosition put the view, in panel coordinates

    // Input state: 0 idle, 1 left drag, 2 right drag.
    int m_dragState = 0;
    int m_dragLastX = 0, m_dragLastY = 0;
    int m_rightDownX = 0, m_rightDownY = 0;
    int m_grabbedHandle = 0;
    BOOL m_spineKindToggled = FALSE;
    // The drag points of an annotation stay inside the view (the cursor cannot be confined).
    BOOL m_confined = FALSE;
    POINT Confine(POINT point) const;
    void StartPan(POINT point, BOOL panStart);
    void StartWindowLevel(POINT point);
    void PressAnnotation(UINT flags, POINT point);
    void ReleaseAnnotation(UINT flags);
    // While a figure is drawn or moved every motion of the pointer arrives: merged motions (the
    // window system's, when the program lags) would cut the corners of a line drawn by hand.
    void HoldEveryMotion(bool hold);
    bool m_everyMotion = false;
    void ZoomStepAbout(POINT point);
    void ShowPosition(POINT point);
    void ShowCenterPosition();
    void BackToNormal(UINT flags);
    void PanTo(POINT point);
    void DragWindowLevel(UINT flags, POINT point);
    void InsertFreehandVertex(CAnnotation* annotation, POINT point);
    void EndBand(int mode);
    void ShowSeriesInImageArea();
    class CPageCell* m_pHotDragHome = nullptr; // the cell a dragged panel came from

    // Zoom rectangle.
    BOOL m_zoomRectActive = FALSE;
    BOOL m_zoomRectCentred = FALSE;
    int m_zoomRectPurpose = 0;
    int m_zoomRectStartX = 0, m_zoomRectStartY = 0;
    RECT m_zoomRect {};
    RECT m_zoomRectDrawn {};
    BOOL m_zoomRectShown = FALSE;
    double m_zoomRectFactor = 0;
    int m_zoomRectPattern = 0;

    // Clip-frame drag: edges 1 top, 2 bottom, 4 left, 8 right.
    int m_frameDragEdges = 0;
    int m_frameGrabX = 0, m_frameGrabY = 0;
    RECT m_frameRect {};
};
