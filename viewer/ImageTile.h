// One image as shown in one image panel: which image, in which panel and view, at which zoom,
// pan, clip, orientation and window/level. Pure model: the tile view asks it every geometric
// question and has it paint.
#pragma once

#include "annotations/AnnotationList.h"
#include "annotations/OverlayLayer.h"
#include "base/Vector3.h"
#include "platform/PreparedMemory.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CDcvImage;
class CDicomImage;
class CImagePanel;
class COverlayText;
class CWindowLut;
class CTileRaster;
class CScheduledJob;
class CDibSurface;
class QPainter;
class QWidget;

// Monitor calibration of a panel: millimetres per screen pixel.
struct TileMonitorCalibration {
    BOOL valid = FALSE;
    double mmPerPixelX = 0;
    double mmPerPixelY = 0;
};

// Scale factors fitted from the tile's calibration rulers: mm per image pixel across, down
// and on both axes, and whether the common factor stands for both.
struct CRulerCalibrationInfo {
    double mmPerPixelX = 0;
    double mmPerPixelY = 0;
    double mmPerPixel = 0;
    BOOL common = FALSE;
};

// What DICOM printing asks a tile to fill: width x height samples, top row first.
struct CPrintRaster {
    int width = 0;
    int height = 0;
    WORD* samples = nullptr;
    int format = 2; // 2: 16-bit grey samples
};

// The calibration wizard's "Apply to" scope (0 image, 1 series, 2 study, 3 image stack) and
// its override choice, kept between runs; -1 until first chosen.
struct CCalibrationChoices {
    int scope = -1;
    int override = -1;
};

class CImageTile
{
public:
    CImageTile();
    ~CImageTile(); // leaves its image's tile list and waits for its render jobs
    CImageTile(const CImageTile&) = delete;
    CImageTile& operator=(const CImageTile&) = delete;
    // Tiles live in blocks of a pool whose memory is made ready off the painting thread (an
    // open makes a thousand tiles in one turn); a tile that goes leaves its block to the next.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    static CBlockPool::SCounters GetBlockCounters();
    // A study closed: the tiles' memory beyond the reserve goes back to the system.
    static void TrimBlockPool();

    // Binds the tile to an image shown in a panel and adds it to the image's tiles.
    void SetImage(CDcvImage* image, CImagePanel* panel);
    CDcvImage* GetImage() const { return m_pImage; }
    CImagePanel* GetPanel() const { return m_pPanel; }
    int GetPanelKind() const; // -1 without panel
    SIZE GetImageSize() const { return SIZE { m_imageWidth, m_imageHeight }; }
    CDicomImage* GetSource() const { return m_pSource; }

    void* GetOwnerView() const { return m_pOwnerView; }
    void SetOwnerView(void* view) { m_pOwnerView = view; }
    // Binds another view: the old one drops the tile, the new one takes it (their
    // CTileView::AttachTile); 0 when the view already is the tile's.
    int AttachView(class CTileView* view, BOOL redraw);
    int DetachView(BOOL redraw) { return AttachView(nullptr, redraw); }
    // Whether the tile's view is its frame's active view (the view keeps it in step).
    // Read by the workers that rank downloads while the interface thread moves the focus.
    BOOL IsViewActive() const { return m_viewActive.load(std::memory_order_relaxed); }
    void SetViewActive(BOOL active) { m_viewActive.store(active, std::memory_order_relaxed); }

    // Also moves a pending render job to the priority.
    void SetDownloadPriority(int priority);
    // A pending render job goes before those of tiles out of sight, or back among them.
    void SetRenderUrgent(BOOL urgent);
    int GetDownloadPriority() const { return m_downloadPriority; }

    // 0x100 new pixels, 0x200 new thumbnail pixels; else one repaint bit per panel kind.
    void OnImageChanged(UINT changeFlags);
    void DrawOverlayText(int) { }
    void ClearOverlayText();
    // A shown value changed (window, level, annotation, zoom, ...): the corners that show it
    // repaint.
    void InvalidateOverlayText(int valueIndex);
    COverlayText* GetOverlayText() const { return m_pOverlayText.get(); }
    void InvalidateAnnotations() { }
    CAnnotationList& GetAnnotationList() { return m_annotations; }
    const CAnnotationList& GetAnnotationList() const { return m_annotations; }
    // The factors fitted from the calibration rulers that have a known length.
    CRulerCalibrationInfo GetRulerCalibrationInfo() const;
    // The same with the fit's description; returns how many rulers took part.
    int GetRulerCalibrationInfo(double& x, double& y, double& isotropic, std::string& text) const;
    // Runs the calibration wizard for the tile's image; the scope holder keeps the wizard's
    // "Apply to" and override choices (the panel's own when null). Returns the wizard's result.
    int EditCalibration(CCalibrationChoices* holder = nullptr);
    // The grab mode of the selected annotation.
    int m_selectedHandle = 0;

    // ---- Annotation commands ----
    // Initiating: run where the user acts; they never change the list themselves but send the
    // panel's command, which runs the executing half on every tile of the image.
    CAnnotation* CreateAnnotation(int type, int x, int y);
    void SelectAnnotation(CAnnotation* annotation, int mode, BOOL send = TRUE);
    void DeselectAnnotations(BOOL send = TRUE);
    CAnnotation* GetSelectedAnnotation() const;
    void DeleteSelectedAnnotation();
    // which: 0 annotations, 1 calibration rulers. The answer to the question, 0 when there was
    // nothing to delete.
    int DeleteAllAnnotations(int which);
    void ChangeSelectedAnnotationColor();
    void ToggleSelectedShowIndex();
    void ToggleSelectedShowValue();
    void ToggleSelectedTickMarks();
    void EditSelectedAnnotation();
    void CommitSelectedAnnotation();
    void StepGrabMode(int direction);
    // Executing: what the panel's commands do on each tile.
    CAnnotation* DoCreateAnnotation(int type, int x, int y, BOOL repaint);
    void DoSelectAnnotation(int index, int mode, BOOL repaint);
    void DoDeleteAnnotation(int index, BOOL repaint);
    void DoDeleteAnnotations(int which, BOOL repaint);
    void DoChangeAnnotationColor(int index, COLORREF colour, BOOL repaint);
    void DoToggleShowIndex(int index, BOOL repaint);
    void DoToggleShowValue(int index, BOOL repaint);
    void DoToggleTickMarks(int index, BOOL repaint);
    void DoUpdateAnnotation(int index, const std::string& record, BOOL repaint);
    // After a calibration change: repaints when the measurement texts changed.
    void OnMeasurementsChanged();
    CAnnotation* m_pSelectedAnnotation = nullptr;
    // The whole tile: its view paints it again, overlays and localizer lines drawn anew.
    void Invalidate()
    {
        m_lastInvalidRect = RECT { 0, 0, m_viewWidth, m_viewHeight };
        ++m_repaints;
        if (m_invalidateHook)
            m_invalidateHook(m_lastInvalidRect);
    }
    // ---- Output ----
    // Draws the view's picture scaled into a printer's destination rectangle; lines widen
    // with the printer's resolution (0: screen widths).
    BOOL PrintTo(QPainter* dc, const RECT& destination, double lineFactor, int printerResolution);
    // 12-bit grey samples of the image at one sample per pixel with the overlays; 1 when
    // written.
    int RenderToRaster(struct CPrintRaster& raster);
    // The visible picture as a JPEG file, or on the clipboard; 1 on success, else a message
    // and 0.
    int ExportJpeg(const std::string& path);
    int CopyToClipboard();
    void InvalidateRect(const RECT& rect)
    {
        m_lastInvalidRect = rect;
        ++m_repaints;
        if (m_invalidateHook)
            m_invalidateHook(rect);
    }
    // Where another image's localizer line lies in this tile; false when there is none.
    BOOL ComputeLayout(POINT ends[2], CDcvImage* other);

    // ---- Patient space and localizer lines ----
    // Image pixel of a patient position and back; 0 when the image has no valid plane or no
    // pixel spacing.
    int PatientToImage(const CVector3& position, int& column, int& row) const;
    int GetPatientPosition(int column, int row, CVector3& position) const;
    // Where the other image's plane cuts this tile, in view coordinates: 0 no line, 1 a segment
    // ending at the other image's edges, 2 a line across this image.
    int GetLocalizerLine(CDcvImage* other, POINT ends[2]);
    void DrawLocalizerLine(QPainter* dc, CDcvImage* other, BOOL emphasise);
    // The lines of the active panel's images; the number of images the panel gave.
    int DrawLocalizerLines(QPainter* dc);
    // The localizer lines of the overlay pass.
    void DrawReferenceLines(QPainter* dc);
    // Report mark: re-checks whether the displayed state is one of the report's figures and
    // repaints when that changed; returns the mark.
    BOOL IsVisible();
    // Stores the figure number and raises the study report's highest one to it.
    void SetFigureNumber(int number);
    // The window that owns dialogs opened for the tile and the frame they run over; null
    // without a panel window.
    QWidget* GetViewParent() const;
    QWidget* GetViewFrame() const;
    // Whether a saved state shows what the tile shows: image, zoom mode, orientation, window,
    // level, invert, greyscale, region and annotations, and in explicit zoom also the zoom and
    // the image point at the view centre.
    BOOL MatchesViewState(const class CImageViewState* state) const;
    BOOL MatchesTile(CImageTile* other) const;
    std::string GetZoomText() const;
    // Patient, study, source and zoom in one line; empty without an image.
    std::string GetPatientLabel() const;

    // ---- Geometry: zoom, fit, orientation, pan, coordinates ----
    // Recomputes display size, fit zoom and offsets.
    void UpdateDisplaySize(BOOL mayRender);
    // Recomputes after a change of zoom, orientation, clip or view size, keeping the view centre.
    void Relayout(int oldOrientation, double oldZoomX, double oldZoomY);
    BOOL SetZoom(int mode, double zoomX, double zoomY, int* changed, BOOL notify, BOOL relayout);
    void SetOrientation(int code, int* changed, BOOL notify);
    void FlipX(int* changed, BOOL notify);
    void FlipY(int* changed, BOOL notify);
    void RotateRight(int* changed, BOOL notify);
    void RotateLeft(int* changed, BOOL notify);
    void UpdateTrueSize(BOOL notify);
    void SetViewSize(int width, int height);
    void SetOffset(int x, int y, int* changed, BOOL scroll);
    void PanBy(int dx, int dy, int* changed, BOOL scroll);
    void CenterImage(int* changed, BOOL scroll);
    void ResetView(int* changed, BOOL notify);
    // Region of interest in image pixels, right and bottom exclusive, as a view state
    // carries it.
    void SetRoi(const RECT& roi, BOOL notify);
    // The user's crop: at least one pixel wide and high, inside the image, at the current
    // scale (the zoom becomes explicit); repaints what changed.
    void SetRoi(int left, int top, int right, int bottom);
    // Crops to a rectangle of the view and sends the crop through the panel.
    void SetRoiFromView(const RECT& view);
    void ClearRoi(BOOL notify);
    POINT ImageToView(POINT image) const;
    POINT ViewToImage(POINT view, BOOL clamp) const;
    RECT ImageRectToView(const RECT& rect) const;
    RECT ViewRectToImage(const RECT& rect, BOOL clamp) const;
    POINT GetCenterPoint() const;
    // The part of the destination rectangle (x, y, w, h) that the clip covers.
    RECT GetClippedRect(int x, int y, int w, int h) const;
    RECT GetDisplayedClipRect() const;
    double GetPrintZoom() const;
    double GetRasterScale() const;
    void SaveZoomState();

    // ---- Raster and background rendering ----
    // Display pixels for a tile without an image document (previews, benchmarks).
    void SetSource(CDicomImage* source);
    // Makes the pre-scaled copy for a minified display and queues the job that fills it.
    void StartRender(BOOL force);
    void ReleaseRaster();
    // Composes the tile's part of the view clip into the painter; false when nothing was drawn.
    // The resampled image under the overlays is kept: a repaint that changes nothing it is
    // drawn from copies it instead of resampling the pixels again.
    BOOL Paint(QPainter* dc, const RECT& clip);
    // Makes the next paint resample the pixels (new pixels, table or source).
    void DropImageLayer() { m_imageLayerValid = FALSE; }
    int GetImageDraws() const { return m_imageDraws; } // paints that resampled the pixels
    // Called on the painting thread when a page gets its size: the memory of the first paint of
    // as many tiles of up to this size (each its composed picture and the image kept under the
    // overlays) is made ready off this thread, unless tiles that went left enough of it; so is
    // the pool's reserve of tile blocks.
    static void PrepareFirstPaint(int width, int height, int tiles);
    // Under "BackDIB", from the job that filled the current raster (any thread).
    void OnRenderDone();
    // ---- Drawing additions ----
    // The region-of-interest frame: black, with white dashes of 5 on every 10 view pixels.
    void DrawSelectionRect(CDibSurface* surface, const RECT& rect) const;
    // What is drawn over the image in an image view, figure or print panel: annotations,
    // calibration rulers, the status icons (with icons) and the position marker. 1 when there
    // was nothing to do or it drew, 0 without a surface of bits or an image. The overlay texts
    // follow on the painter once the surface is blitted (m_overlayTextDue). The orientation
    // letters and cube stand in frame: the view's size, or the output's when composing for it.
    int DrawOverlays(CDibSurface* surface, int x, int y, int width, int height, BOOL icons,
        double lineScale, const SIZE* frame = nullptr);
    // Whether the corner texts are drawn in this tile: in image views and print panels whose
    // overlay is shown and whose cine is still, with the image information on.
    bool ShowsOverlayText() const;
    // The rubber band: a dashed grey frame around the normalised band rectangle.
    void DrawBand(CDibSurface* surface) const;
    // The small icons in the view's top-left corner; their rectangles go to the view.
    void DrawStatusIcons(CDibSurface* surface, bool cine);
    void SetBand(POINT from, POINT to);
    // The band of the region tools, in view pixels. Its end crops every tile of the panel
    // (cursor mode 5); returns the band, at least 20 x 20.
    void BandStart(POINT at);
    void BandMove(POINT to);
    RECT BandEnd();
    void ClearBand() { m_bandActive = FALSE; }
    BOOL m_bandActive = FALSE;
    POINT m_bandFrom {}, m_bandTo {};
    BOOL m_overlayTextDue = FALSE;
    double m_lineScale = 1.0;
    CAnnotationList m_annotations;
    // What the overlay pass drew last, kept while it stays the same (window changes, renders),
    // and found again by the next tile of a stack that draws the same.
    COverlayLayer m_overlayLayer { true };
    // ---- Geometry kept across panel kinds ----
    // Stores the current zoom and position as the tile's geometry.
    void KeepGeometry();
    // Leaves a print placement and takes the kept geometry again.
    void RestoreGeometry();
    BOOL m_geometryKept = FALSE;
    int m_keptZoomMode = 0;
    double m_keptZoomX = 1, m_keptZoomY = 1;
    int m_keptOffsetX = 0, m_keptOffsetY = 0, m_keptViewWidth = 0, m_keptViewHeight = 0;
    // Shows the position marker at an image point in a colour (0: the default); nothing when
    // the same marker is shown.
    void SetMarker(int x, int y, int icon);
    void EraseMarker();
    BOOL m_markerShown = FALSE;
    int m_markerX = 0, m_markerY = 0, m_markerIcon = 0;
    // Repaints a part of the view (set by the view; user-interface thread only).
    std::function<void(const RECT&)> m_invalidateHook;

    // Called on the render job's thread when the current raster is ready; views post a repaint.
    void SetRenderDoneHook(std::function<void()> hook);
    // Called when the tile goes away, so that its view forgets it.
    std::function<void()> m_viewDetachHook;
    // Made when something first keeps the tile by a CTileRef; ends when the tile does. Tiles are
    // kept and destroyed on the interface thread.
    mutable std::shared_ptr<const void> m_life;
    friend class CTileRef;
    // Changed under "BackDIB"; read without it where a stale answer does no harm.
    std::atomic<CScheduledJob*> m_pPendingJob { nullptr };
    std::atomic<int> m_jobsInFlight { 0 };
    std::atomic<int> m_renderCompletions { 0 };

    // ---- Window/level ----
    // The window without notice, then the level with the caller's notify; changed is in/out.
    void UseWindowLevel(int width, int centre, int* changed, BOOL notify);
    // "Initial" followed by more: the image's own unit change leaves such a tile's values alone.
    BOOL IsInitialLightSetting() const;
    // -1 when the preset name does not begin with "Initial", 0 for "Initial" itself, else
    // the stored window index after it.
    int GetInitialLightIndex() const;
    std::string GetLightSettingName() const { return m_lightSettingName; }
    void SetLightSettingName(const std::string& name) { m_lightSettingName = name; }
    // Window and level of a preset name; false when no preset has it.
    BOOL GetPresetWindow(const std::string& name, int* width, int* centre) const;
    BOOL MatchesPreset() const;
    void SetWindow(int value, int* changed, BOOL notify);
    void SetLevel(int value, int* changed, BOOL notify);
    void SetInvert(int value, int* changed, BOOL notify);
    void SetGreyscale(int value, int* changed, BOOL notify);
    void SetLight(int window, int level, int invert, int greyscale, int* changed, BOOL notify);
    void ResetLight(int* changed, BOOL notify);
    void ResetWindowLevel(int* changed, BOOL notify);
    void DragWindowLevel(int dw, int dl, int* changed, BOOL notify);
    // Takes the shared window/level table for the current values unless the held one fits.
    void UpdateWindowTable();
    void Refresh(BOOL rerender);

    // ---- View-state exchange ----
    // Takes a saved state of this tile's image whole, its annotations and region too (a new
    // tile of a figure or a print); FALSE when it is of another image.
    BOOL TakeViewState(const class CImageViewState* state);
    // Takes only the display fields of the image's state, and nothing when they are the tile's
    // already (a study card rebuilt); FALSE when it is of another image.
    BOOL ApplyImageViewState(const class CImageViewState* state);
    // The tile's display as an image state text (without the panel-kind line).
    std::string FormatViewState() const;
    // Takes a saved display: light, preset (kept only while it still matches), zoom,
    // orientation, placement (the same image point at the view centre), annotations, print
    // placement and region.
    void ApplyViewState(const class CImageViewState* state, int* changed);
    // Takes over another tile's display through a passing view state.
    void CopyFromTile(CImageTile* other);
    // The window/level base that following shifts start from.
    void StartWindowShift()
    {
        m_dragWindow = m_windowWidth;
        m_dragLevel = m_windowCentre;
    }

    // ---- Navigation frame and report-figure mark ----
    // 0 hides the frame; another value shows it (or recomputes it when it already shows).
    void SetHighlight(int mode);
    int GetHighlight() const { return m_highlight; }
    // The visible part of the active image view's tile of this image, mapped into this tile's
    // view; empty when no such tile exists.
    RECT ComputeNavigationFrame() const;
    void DrawNavigationFrame(QPainter* dc) const;
    // Which of the four patterns the frame's band is painted with; a change repaints the band.
    void SetNavigationPattern(int pattern);
    int GetNavigationPattern() const { return m_navigationPattern; }
    // An image that could not be loaded: a cross and the reason instead of pixels.
    void DrawLoadFailure(QPainter* dc);
    RECT m_navigationFrame {};
    int m_figureNumber = 0;
    int m_figureMark = 0; // 1 when the display equals one of the report's figures

    // What the kept image layer was drawn from; equal keys draw equal pixels.
    struct SImageLayerKey {
        const CDicomImage* source = nullptr;
        const CTileRaster* raster = nullptr; // null: drawn from the source
        const CWindowLut* lut = nullptr;
        const BYTE* table = nullptr;
        // The table's values too: a table at a former one's address is not taken for it.
        double slope = 0, intercept = 0;
        int window = 0, level = 0, invert = 0, inputBits = 0, shift = 0, entryBits = 0;
        int outputBits = 0, entries = 0;
        int sourceWidth = 0, sourceHeight = 0;
        int offsetX = 0, offsetY = 0, displayWidth = 0, displayHeight = 0;
        int imageWidth = 0, imageHeight = 0;
        int orientation = 0, resampleMode = 0;
        BOOL greyscale = FALSE, grey = FALSE, clipActive = FALSE, hasImageClip = FALSE;
        RECT clip {}, imageClip {};
        DWORD background = 0;
        bool operator==(const SImageLayerKey& other) const;
    };

    // Fields that drawing reads.
    int m_orientation = 0; // 0 to 7
    int m_resampleMode = 1; // 1 nearest sample, 2 interpolation
    BOOL m_greyscale = FALSE; // colour images drawn in grey
    DWORD m_orientPenColour = 0x00FF00; // orientation letters and cube
    void SetOrientPenColour(DWORD colour) { m_orientPenColour = colour; }
    CWindowLut* m_pWindowLut = nullptr;
    // Read by render jobs on worker threads.
    std::atomic<CTileRaster*> m_pRaster { nullptr };
    // Drawing: surfaces are grey on a calibrated monitor; the clipped rectangle is the part of
    // the displayed image (x, y, w, h) that the tile's image clipping leaves.
    BOOL IsOnCalibratedMonitor() const { return m_onCalibratedMonitor; }
    BOOL m_onCalibratedMonitor = FALSE;
    BOOL m_hasImageClip = FALSE; // an extra view-space clip the drawing honours
    RECT m_imageClip;
    DWORD m_visibility = 0;
    int m_windowWidth = 0; // window, stored pixel values
    int m_windowCentre = 0; // level
    int m_invert = 0;
    std::string m_lightSettingName;
    int m_dragWindow = 0;
    int m_dragLevel = 0;

    // Geometry fields.
    double m_zoomX = 1, m_zoomY = 1; // effective, view pixels per image pixel
    double m_storedZoomX = 1, m_storedZoomY = 1;
    int m_zoomMode = 0; // a ZoomMode
    int m_stretch = 0;
    int m_imageWidth = 0, m_imageHeight = 0;
    int m_displayWidth = 0, m_displayHeight = 0;
    int m_offsetX = 0, m_offsetY = 0;
    int m_viewWidth = 0, m_viewHeight = 0;
    int m_sharedOffsetX = 0, m_sharedOffsetY = 0, m_sharedViewWidth = 0, m_sharedViewHeight = 0;
    BOOL m_printSetup = FALSE;
    int m_sourceKind = -1;
    int m_sourceViewWidth = 0, m_sourceViewHeight = 0;
    BOOL m_trueSizeValid = FALSE;
    double m_trueSizeX = 1, m_trueSizeY = 1;
    BOOL m_roiSet = FALSE;
    BOOL m_clipActive = FALSE;
    RECT m_roi;
    RECT m_clip;

    // What the tile was told, until the viewer draws.
    UINT m_lastChangeFlags = 0;
    int m_repaints = 0;
    RECT m_lastInvalidRect;

private:
    // After one light value was set: counts a change, marks the overlay value showing it
    // (none below 0) and redraws when asked to, or when an earlier value changed.
    void NoteLightChange(bool differs, int overlayValue, int* changed, BOOL notify);
    bool IsSmallPanel() const; // thumbnails and miniatures always fit
    bool IsClipWholeImage() const;
    TileMonitorCalibration GetCalibration() const;
    void ComputeTrueSize(BOOL* changed);
    void FitToView(double* zoomX, double* zoomY);
    double ScreenZoomX() const;
    double ScreenZoomY() const;
    SImageLayerKey MakeImageLayerKey(const CTileRaster* raster, const BYTE* table) const;
    // Fills the surface with the kept layer's part under clip; false when it cannot serve.
    bool CopyImageLayer(const SImageLayerKey& key, const RECT& clip, CDibSurface* surface);
    // Keeps the surface's bits as the layer drawn from key (holds the raster).
    void KeepImageLayer(const SImageLayerKey& key, const CDibSurface& surface, CTileRaster* raster);
    void ReleaseLayerRaster(); // under "BackDIB" for the raster's last release

    CDcvImage* m_pImage = nullptr;
    CDicomImage* m_pSource = nullptr;
    CImagePanel* m_pPanel = nullptr;
    void* m_pOwnerView = nullptr;
    std::atomic<BOOL> m_viewActive { FALSE };
    int m_downloadPriority = 5;
    int m_highlight = 0;
    int m_navigationPattern = 0; // 0 to 3
    std::unique_ptr<COverlayText> m_pOverlayText; // none without overlay layouts
    double m_fitZoomX = 1, m_fitZoomY = 1;
    std::function<void()> m_renderDoneHook; // guarded by "BackDIB"
    // Painting (user-interface thread): the surface each paint composes in, kept so that a
    // repaint does not allocate and touch fresh memory, and the kept image layer.
    std::unique_ptr<CDibSurface> m_pPaintSurface;
    std::unique_ptr<CDibSurface> m_pImageLayer;
    SImageLayerKey m_imageLayerKey;
    BOOL m_imageLayerValid = FALSE;
    CTileRaster* m_pLayerRaster = nullptr; // a reference, so that its address is not reused
    int m_imageDraws = 0;
};
