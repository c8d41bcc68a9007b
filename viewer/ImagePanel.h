// The panel that shows the images of a series: its tiles in display order, one of them
// current, laid out in columns and rows of tile views that show consecutive tiles from the
// current one on. Every change to what it shows is a text command that it also hands on to
// the panels that follow it (mirror page, linked cells, panels of the same series).
#pragma once

#include "platform/WinTypes.h"
#include "viewer/ImageTile.h"
#include "viewer/QBPanel.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CAnnotation;
class CAnnotationList;
class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CGridPage;
class CImagePanelWnd;
class CImageViewState;
class CLinkGroup;
class CMessageReceiver;
class CPanelContainer;
class CTileView;
class CVector3;
class QWidget;

constexpr UINT WM_APP_CINE_NEXT_FRAME = 0xA01F;
constexpr UINT WM_APP_CINE_STOP = 0xA020;
constexpr int kImagePanelControlId = 130;

// The zoom a panel state text carries for its current tile.
struct CImagePanelZoomRecord {
    int present = 0;
    int orientation = 0;
    int zoomMode = 0;
    double zoomX = 1.0;
    double zoomY = 1.0;
    double centreX = 0.5;
    double centreY = 0.5;
};

// What a panel state text holds (see CImagePanel::ReadStateText).
struct CImagePanelStateValues {
    int columns = 1;
    int rows = 1;
    int flag = 0;
    int currentIndex = 0;
    int cineLinkKey = 0;
    int spatialLinkId = -1;
    int cineSpeed = 5;
    int cineMode = 0;
    int cineDirection = 1;
    std::vector<CImageViewState*> states; // owned by the reader's caller
    CImagePanelZoomRecord zoom;
    std::string presetName;
    int invert = 0;
};

// The open image with these identifiers (case-sensitive); null when it is not open.
CDcvImage* FindImageByUids(
    const std::string& studyKey, const std::string& seriesUid, const std::string& imageId);

// Cine speeds run 0..10; frame delays in milliseconds.
int ClampCineSpeed(int speed);
int CineDelayForSpeed(int speed);

class CImagePanel : public CQBPanel
{
public:
    explicit CImagePanel(int kind = 3);
    ~CImagePanel() override; // stops cine, deletes its tile views, then its tiles
    CImagePanel(const CImagePanel&) = delete;
    CImagePanel& operator=(const CImagePanel&) = delete;

    // ---- Creation ----
    // The general form. The owner decides the kind: a grid page gives 3 (2 for a miniature),
    // another container its own panel kind, none gives 3. Null for an empty list.
    static CImagePanel* Create(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CImageViewState*>& states, int columns, int rows, int flag,
        int firstIndex, int cineSpeed, int cineMode, int cineDirection, int miniature, int monitor,
        const CImagePanelZoomRecord* zoom);
    static CImagePanel* CreateWithImages(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CImageViewState*>& states, int firstIndex, int miniature);
    static CImagePanel* CreateWithImage(
        CPanelContainer* owner, QWidget* parentWindow, CImageViewState* state, int miniature);
    // States captured from the tiles, freed again.
    static CImagePanel* CreateWithTiles(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CImageTile*>& tiles, int firstIndex, int miniature);
    static CImagePanel* CreateWithImageRef(
        CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature);
    // Default states for the images, freed again.
    static CImagePanel* CreateWithViewStates(CPanelContainer* owner, QWidget* parentWindow,
        const std::vector<CDcvImage*>& images, int firstIndex, int miniature);
    // A panel from a type name and state text; null for another type or a text that names no
    // open image.
    static CImagePanel* CreateFromState(CPanelContainer* owner, QWidget* parentWindow,
        const std::string& typeName, const std::string& text, int miniature);
    CImagePanel* Clone(CPanelContainer* owner, QWidget* parentWindow);
    CImagePanel* CloneInto(CPanelContainer* owner, QWidget* parentWindow);
    BOOL Init(int kind, int miniature, int columns, int rows, int flag,
        const std::vector<CImageViewState*>& states);

    // ---- Panel base ----
    std::string GetTypeName() const override { return "image"; }
    void WriteState(std::string& text, int detailed) override;
    BOOL ReadState(const std::string&) override { return TRUE; }
    void SetMiniature(int miniature) override;
    int IsMiniature() const override { return m_miniature; }
    BOOL ExecuteCommand(const std::string& command) override;
    void SetOwner(CPanelContainer* owner) override;
    // A panel that leaves its cell (another takes its place) stops its film.
    void OnLeaveCell() override { StopCine(); }
    void Refresh() override;
    BOOL ShowFullScreen() override;
    BOOL EndFullScreen() override;

    // ---- State text ----
    // Reads a panel state text; TRUE when at least one view state was collected.
    static BOOL ReadStateText(const std::string& text, CImagePanelStateValues& values);
    void ApplyZoomRecord(const CImagePanelZoomRecord* record);

    // ---- Kind, window, monitor ----
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int UpdateKind();
    // The main frame the panel's window sits in; null elsewhere.
    class CQBMainFrm* GetMainFrame() const;
    // The nearest card among the panel window's parents; null when a frame window comes first.
    class CCardPanel* GetCardPanel() const;
    // A thumbnail never needs a modifier to be dragged, a miniature always; other panels when
    // their current view shows a full image.
    BOOL NeedsModifierToDrag() const;
    CImagePanelWnd* GetWindow() const { return m_pWindow; }
    // Creates the panel's window under a parent (or reparents it); the tile views become its
    // children.
    void AttachWindow(QWidget* parent);
    int GetMonitor() const { return m_monitor; }
    void SetMonitorFromPage(CGridPage* page);
    void UpdateMonitor();

    // ---- Tiles ----
    // Shows an image in a new tile at the end; the image creates and binds the tile.
    CImageTile* AddImage(CDcvImage* image);
    void AddTile(CImageTile* tile);
    void RemoveTile(CImageTile* tile);
    // Called by a tile of this panel whose image was set or changed.
    void NoteTileImageChanged();
    const std::vector<CImageTile*>& GetTiles() const { return m_tiles; }
    void DeleteTiles();

    int GetCurrentIndex() const { return m_current; }
    // Clamped to the tiles; the tile views follow.
    void SetCurrentIndex(int index);
    // Moves the current index by delta in a panel of more than one tile; false when it stays.
    BOOL Scroll(int delta);
    CImageTile* GetCurrentTile() const;
    CTileView* GetCurrentTileView() const;
    CDcvImage* GetCurrentImage() const;
    CDcvGroup* GetCurrentSeries() const;
    CDcvStudy* GetCurrentStudy() const;
    BOOL ShowsImage(const CDcvImage* image) const;
    int GetTileIndex(const CImageTile* tile) const; // tile count when absent
    int IndexOfTile(const CImageTile* tile) const; // -1 when absent
    int IndexOfImage(const CDcvImage* image) const;
    BOOL HasTile(const CImageTile* tile) const { return IndexOfTile(tile) >= 0; }
    // 0 when the image's tile is shown, else how far before the first or after the last shown
    // tile it lies; -1 when absent.
    int GetImageDistance(const CDcvImage* image) const;
    // Puts the tiles into the order of the images and keeps the current image current.
    void RemoveImages(const std::vector<CDcvImage*>& images);
    // Moves the tile of every listed image, in list order, to the end of the tiles; the image
    // that was current stays current. Without repaintKept only views given another tile draw
    // again.
    void ReorderTiles(const std::vector<CDcvImage*>& images, BOOL repaintKept = TRUE);
    // The tile just appended, of an image that the list (the series, in its order) has among
    // its last ones, moves back to the image's place when the tiles at the end and the one
    // before that place follow the list; the current image stays current and views given
    // another tile draw again. False (nothing moved) otherwise: then ReorderTiles.
    bool PlaceAppendedTile(const std::vector<CDcvImage*>& images);
    // Shows these images in this order: tiles of images that stay are kept (with their
    // display), new images get tiles, the rest are deleted; the current image stays current
    // when it stays. Refused (0) in a cine link group; else tiles created less tiles deleted.
    int SetImages(const std::vector<CDcvImage*>& images);
    // Adds tiles for the other panel's images that this panel does not show, with their display.
    int AddImagesFrom(CImagePanel* other);
    BOOL AllTilesHavePlane() const;
    // ---- JPEG export (viewer/ImagePanelExport.cpp) ----
    // The current image, or every image, as JPEG files under a name the user gives.
    BOOL SaveImageAsJpeg();
    BOOL SaveAllImagesAsJpeg();
    // Writes the tile as JpegFileName(base, index, tile count); nothing without a tile.
    void SaveTileAsJpeg(CImageTile* tile, int index, const std::string& base);
    // Asks for a JPEG file name until the folder exists: base name without its extension and
    // the extension. With remember, opens at and keeps the folder and name of the last time.
    // 0 when cancelled or the path is not usable.
    BOOL AskJpegFileName(std::string& base, std::string& extension, BOOL remember);
    // The folder and file name the single-image export remembers.
    static std::string s_jpegFolder;
    static std::string s_jpegName;
    std::string GetLightSettingName() const;
    BOOL IsMultiImage() const { return m_tiles.size() > 1 ? TRUE : FALSE; }

    // ---- Linked cells ----
    // Tiles shown by the panels of the cells before this one in its link chain.
    int CountPrecedingLinkedTiles() const;
    // The image panels of the other cells of the chain, both directions.
    std::vector<CImagePanel*> GetLinkedPanels() const;
    // Kinds 2 and 3: the image panel of the mirror cell when it has the kind.
    CImagePanel* GetPanelOfKind(int kind);
    BOOL IsSameView(CImagePanel* other);
    BOOL CanStepImages() const;

    // ---- Tile layout ----
    void SetTileLayout(int columns, int rows, int flag);
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetTileLayoutFlag() const { return m_tileLayoutFlag; }
    // The rectangle of slot i (row by row) inside a panel of the given size: views are
    // (width + gap) / columns - gap wide, gap 2 unless the layout is 1 x 1, spread so that the
    // first touches the left edge and the last the right.
    RECT GetSlotRect(int slot, int width, int height) const;
    SIZE GetTileViewSize(int width, int height) const;
    // The tile that slot i shows, null past the end.
    CImageTile* GetTileForSlot(int slot) const;
    // Lays the slots out for a panel of the given size: tile sizes and views.
    void LayoutTileViews(int width, int height);
    // Creates one tile view per slot as children of the parent window.
    void CreateTileViews(QWidget* parent);
    // One more view at the end of the view list, shown when its parent is.
    CTileView* AddTileView(QWidget* parent);
    const std::vector<CTileView*>& GetTileViews() const { return m_tileViews; }
    POINT GetTilePosition(const CTileView* view) const;
    // The slot rectangle of a view of this panel in the last layout; empty for another view.
    RECT GetViewSlotRect(const CTileView* view) const;
    // The rectangle of the tile's view in panel coordinates; FALSE when the tile is not shown.
    BOOL GetTileRect(const CImageTile* tile, RECT* rect) const;
    CTileView* GetTileAt(int column, int row) const;
    void RemoveTileView(CTileView* view);
    // The tool tips follow a new window placement (full screen and back).
    void RebuildToolTips(BOOL linked);
    // Every visible tile view repaints.
    void InvalidateTileViews();
    void RedrawAll();
    void RedrawAll(BOOL requestImages);
    void RequestImages(BOOL hold);
    void RefreshTiles();
    void RecomputeTileSizes();
    // Every view's tile recomputes its size and the view repaints.
    void RefreshTileSizes();
    // Every tile stores its zoom and position as its geometry.
    void KeepTileGeometry();
    // Tiles that use zoom factors leave their print placement for their kept geometry.
    void ResetTileLayouts();
    // Every tile drops the spine labels linked from elsewhere.
    void RedrawTileAnnotations();
    // The layout a full-screen tile command replaced (all 0 when none); leaving full screen
    // applies it again.
    void SaveFullScreenLayout(int columns, int rows, int flag);
    BOOL HasFullScreenLayout() const { return m_fullScreenColumns != 0 || m_fullScreenRows != 0; }

    // Size of the view each tile gets; zero until laid out.
    SIZE GetTileSize() const { return m_tileSize; }
    void SetTileSize(int width, int height) { m_tileSize = SIZE { width, height }; }
    TileMonitorCalibration GetMonitorCalibration() const { return m_calibration; }
    // Whether the panel's monitor is calibrated, -1 without a monitor. Runs the calibration
    // first when the monitor was never calibrated nor declined, or a new check is pending; a
    // cancelled first calibration marks the monitor as declined.
    int GetMonitorScale();
    void SetMonitorCalibration(const TileMonitorCalibration& c) { m_calibration = c; }
    // The two size values of a print panel.
    SIZE GetPrintSize() const { return m_printSize; }
    void SetPrintSize(int width, int height) { m_printSize = SIZE { width, height }; }
    // The image view that a thumbnail or miniature panel mirrors; null when none.
    CImagePanel* GetMirrorImageView() const { return m_pMirrorImageView; }
    void SetMirrorImageView(CImagePanel* panel) { m_pMirrorImageView = panel; }

    // ---- Text commands ----
    // Runs every command of the text in turn; received commands are applied, never resent.
    BOOL ParseCommand(const std::string& text, BOOL send);
    void SendCommand(const std::string& text, BOOL linked, int mode);
    BOOL IsEchoGuardSet() const { return m_echoGuard; }

    void ShowFrame(int index, BOOL activate, BOOL send, BOOL paintNow);
    void SetTileMode(int columns, int rows, int flag, BOOL relayout, BOOL send);
    void MoveImagePosition(int dx, int dy, BOOL repaint, BOOL send, BOOL linked);
    void CenterImage(BOOL repaint, BOOL send, BOOL linked);
    void SetImageZoomPosClip(int tileIndex, int zoomMode, double zoomX, double zoomY, int left,
        int top, int viewWidth, int viewHeight, BOOL repaint, BOOL send, BOOL linked);
    // Annotation commands address one tile by index; a tile index outside the list applies
    // nothing but is still sent (a creation only when it made an annotation).
    CAnnotation* CreateAnnotation(
        int tileIndex, int type, int x, int y, BOOL repaint, BOOL send, BOOL linked);
    void SelectAnnotation(
        int tileIndex, int index, int editState, BOOL repaint, BOOL send, BOOL linked);
    void ChangeAnnotationColor(
        int tileIndex, int index, int colour, BOOL repaint, BOOL send, BOOL linked);
    void ToggleShowIndex(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked);
    void ToggleShowValue(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked);
    void ToggleTickMarks(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked);
    void UpdateAnnotation(
        int tileIndex, int index, const std::string& record, BOOL repaint, BOOL send, BOOL linked);
    void DeleteAnnotation(int tileIndex, int index, BOOL repaint, BOOL send, BOOL linked);
    void DeleteAnnotations(int tileIndex, int scope, BOOL repaint, BOOL send, BOOL linked);
    void ResetToolParam(BOOL repaint, BOOL send, BOOL linked);
    // The calibration wizard's choices of this panel's tiles.
    CCalibrationChoices m_calibrationChoices;
    void ResetStretchMode(BOOL repaint, BOOL send, BOOL linked);
    void ResetOrientation(BOOL repaint, BOOL send, BOOL linked);
    void ResetImgZoomFactor(BOOL repaint, BOOL send, BOOL linked);
    void SetStretchMode(int stretch, BOOL repaint, BOOL send, BOOL linked);
    void MoveImgZoomFactor(int zoomMode, double zoomX, double zoomY, int dx, int dy, BOOL repaint,
        BOOL send, BOOL linked);
    void MoveImgZoomFactor(
        int zoomMode, double zoomX, double zoomY, BOOL repaint, BOOL send, BOOL linked)
    {
        MoveImgZoomFactor(zoomMode, zoomX, zoomY, 0, 0, repaint, send, linked);
    }
    void StepImgZoomFactor(int step, int dx, int dy, BOOL repaint, BOOL send, BOOL linked);
    void SetOrientation(int orientation, BOOL repaint, BOOL send, BOOL linked);
    void FlipX(BOOL repaint, BOOL send, BOOL linked);
    void FlipY(BOOL repaint, BOOL send, BOOL linked);
    void RotateRight(BOOL repaint, BOOL send, BOOL linked);
    void RotateLeft(BOOL repaint, BOOL send, BOOL linked);
    void ResetLightSetting(BOOL repaint, BOOL send, BOOL linked);
    void UseLightSetting(
        int width, int level, int invert, int greyscale, BOOL repaint, BOOL send, BOOL linked);
    void ResetLightWindowLevel(BOOL repaint, BOOL send, BOOL linked);
    void UseLightWindowLevel(int width, int level, BOOL repaint, BOOL send, BOOL linked);
    // The form the image's unit change calls: applies to the tiles only.
    void UseLightWindowLevel(int width, int level, int flags);
    void ShiftLightWindowLevelStart(BOOL send, BOOL linked);
    void ShiftLightWindowLevel(int dw, int dl, BOOL repaint, BOOL send, BOOL linked);
    void UseLightWindow(int width, BOOL repaint, BOOL send, BOOL linked);
    void UseLightLevel(int level, BOOL repaint, BOOL send, BOOL linked);
    void UseLightInvert(int invert, BOOL repaint, BOOL send, BOOL linked);
    void ChangeLightInvert(BOOL repaint, BOOL send, BOOL linked);
    void UseGreyscale(int greyscale, BOOL repaint, BOOL send, BOOL linked);
    void SetLightSettingName(const std::string& name, BOOL send, BOOL linked);
    void SetRoi(int tileIndex, int left, int top, int right, int bottom, BOOL send);
    void ResetRoi(BOOL send);

    // ---- Overlay flags ----
    void SetCommandMark(int value, BOOL linked);
    void SetOverlayEnabled(int value, BOOL linked);
    BOOL IsOverlayShown() const { return m_overlayShown && m_overlayEnabled; }
    int GetSpatialLinkId() const { return m_spatialLinkId; }
    void SetSpatialLinkId(int id) { m_spatialLinkId = id; }

    // ---- Cine ----
    void StartCine();
    BOOL StopCine() override;
    BOOL StopCineThread();
    BOOL IsCineRunning() const;
    BOOL IsCineBusy() const;
    BOOL IsCineThreadRunning() const { return m_cineRunning.load(); }
    // Shows an index (clamped), through the cine link group when the panel is in one.
    void SetCinePhase(int index, BOOL activate, BOOL send, BOOL paintNow);
    void SetCineSpeed(int speed, BOOL send, BOOL linked);
    void ApplyCineSpeed(int speed, BOOL send, BOOL linked);
    void SetCineMode(int mode, int direction, BOOL send, BOOL linked);
    void ApplyCineMode(int mode, int direction, BOOL send, BOOL linked);
    int GetCineSpeed() const { return m_cineSpeed.load(); }
    int GetCineMode() const { return m_cineMode; }
    int GetCineDirection() const { return m_cineDirection; }
    int NextCineIndex();
    void OnCineNextFrame();
    int GetPendingFrames() const { return m_pendingFrames.load(); }
    // Ticks of this panel's cine thread since the panel was made, for measuring how many of
    // them showed a frame.
    long long GetCineTicks() const { return m_cineTicks.load(); }
    CLinkGroup* GetCineLinkGroup() const { return m_pCineLinkGroup; }
    void SetCineLinkGroup(CLinkGroup* group);
    void SetCineLinkGroupById(int number);
    // Called by the group: the panel keeps the reference, its marks and the link bars follow.
    void AttachCineLinkGroup(CLinkGroup* group);
    // Leaves its group and starts a new one of its own.
    CLinkGroup* StartCineLinkGroup();
    // Joins the cine of the panel under a screen point: a new group, the group one of the two
    // has, or both groups merged.
    void LinkCineWith(int screenX, int screenY);
    BOOL IsInCineLinkGroup() const { return m_pCineLinkGroup != nullptr; }
    void TakeCineLinkGroup(CImagePanel* other);
    void HandOverCineLinkGroup(BOOL toMirror);
    // The panel's message target (cine frames and stops).
    CMessageReceiver* GetReceiver() const { return m_pReceiver.get(); }

    // ---- Input ----
    BOOL OnWheel(int delta);
    BOOL OnNavigationKey(int virtualKey);
    BOOL HandleDeleteKey(int virtualKey);
    BOOL ToggleSingleTile(CTileView* view);
    // Scroll by dragging: images per pixel from the tile count; returns the target index.
    static int ScrollPixelsPerImage(int tileCount);
    // Starts scrolling through the images from a screen point while the left button is down
    // (one image toward the target per move with the flag); refused while a window holds the
    // mouse or a scroll runs.
    BOOL ScrollByMouse(POINT screenPoint, BOOL oneAtATime);
    void ScrollDragTo(int y);
    void EndScrollDrag();
    BOOL IsScrollDragging() const { return m_scrollDrag; }
    // A key while scrolling: Escape ends the scroll where it is; every key is taken.
    BOOL OnScrollDragKey(UINT virtualKey);
    void ActivateOnClick();
    // What the tile views pass on, in panel coordinates. A left press goes to the page's split
    // lines first (TRUE when a line took it); else the panel is activated and handles it as a
    // panel. The other presses and double clicks activate the same way.
    BOOL OnTileLeftButtonDown(POINT point);
    void OnTileButtonDown(UINT message, POINT point);
    // The panel's own handling of a button message and of a move (a drag of the panel).
    void ForwardButtonMessage(UINT message, POINT point);
    void ForwardMouseMove(POINT point);
    // Collaboration pointers: the parts of the tile views where peers' pointers were drawn
    // are repainted; redrawing invalidates the panel when it holds pointer rectangles, else
    // every tile view's peer pointers.
    void RefreshPeerPointers();
    void RedrawPeerPointers();
    // Where an image drag began; at its end the whole move goes to the collaboration link.
    void SetDragStart(int x, int y) { m_dragStart = POINT { x, y }; }
    void SendMoveToCollaboration(int x, int y);
    POINT m_dragStart {};
    void OnActivated();
    void ActivateAndFocus(BOOL focus);
    // The JPEG file of tile index among count tiles: base, "_", index + 1 padded to the
    // digits of count, ".jpg".
    static std::string JpegFileName(const std::string& base, int index, int count);

    // ---- Cursor (viewer/ImagePanelCursor.cpp) ----
    // The cursor for a panel point: 0 when the default handling runs (the caller's own
    // shape), 1 when the cursor shown stays, 2 with the cursor to show.
    int ChooseCursor(POINT point, class QCursor& cursor);
    // The tile view under a panel point sets the cursor of its region or clip frame there;
    // FALSE when it has none to offer.
    BOOL HitTestTileViews(POINT point);

    // ---- Panel drag and drop (viewer/ImagePanelDrop.cpp) ----
    using CQBPanel::EndDrag;
    // Ends a drag of the panel out of its cell at a panel point: the panel is dropped and,
    // when the drag reached a place where a panel can go, a clone with its cine link group
    // takes its place there. The panel the clone displaced is left free in *replaced for the
    // caller to delete once its own input is over; *arrived is the panel that ended at the
    // drop place (the clone, or this panel). 0 when the drop failed.
    BOOL EndDrag(POINT point, CPanelContainer* target, CQBPanel** displaced, CImagePanel** replaced,
        CImagePanel** arrived = nullptr);
    // Drops the (free) panel at a panel point; the declined-calibration flag of the
    // application comes back through the last argument.
    BOOL PlaceAt(int x, int y, CQBPanel** displaced, CPanelContainer* target,
        BOOL* calibrationDeclined = nullptr);
    // Set when a drag of the panel ends: nonzero when it reached a place where it can go.
    int m_dragResult = 0;
    // When set, dragging the panel out of its owner leaves a clone behind in its place.
    void SetDragCopy(BOOL copy) { m_dragCopy = copy; }
    BOOL IsDragCopy() const { return m_dragCopy; }

    // ---- Spatial positions (viewer/ImagePanelPositions.cpp) ----
    struct CTileProjection {
        CImageTile* tile = nullptr;
        int index = -1;
        double distance = 0;
        BOOL inside = FALSE;
        POINT pixel {};
    };
    // The tile of the series whose plane the patient point projects into, preferring a
    // projection inside the image, then the smaller distance; FALSE when none.
    BOOL FindNearestTile(
        const CVector3& point, const CDcvGroup* series, CTileProjection& nearest) const;
    // Shows the nearest tile and marks the point in it; the other tiles lose their marks.
    BOOL GoToPosition(const CVector3& point, const CDcvGroup* series);
    // Every tile of the series with a plane, keyed by tile; the nearest is marked.
    BOOL ProjectPositionToTiles(const CVector3& point, const CDcvGroup* series,
        std::map<CImageTile*, CTileProjection>& found, CTileProjection* nearest = nullptr) const;
    void EraseMarkersExcept(const CImageTile* keep);

    // Test hooks: mouse buttons held and wheel settings of the application.
    static BOOL s_mouseButtonHeld;
    static BOOL s_wheelSingleSteps;

private:
    // Gives each view the tile of its slot; views that keep theirs draw again when repaintKept.
    void AssignTilesToViews(BOOL paintNow = FALSE, BOOL repaintKept = TRUE);
    // ReorderTiles in one pass; false (nothing changed) when an image is listed twice or has
    // two tiles. The caller holds the image lock.
    bool ReorderDistinctTiles(const std::vector<CDcvImage*>& images);
    // Applies an operation to every tile; repaint when any changed and asked.
    template <class F> void ForEachTile(F apply, BOOL repaint);
    void Distribute(const std::string& text, BOOL send, BOOL linked, int mode);
    int ClampIndex(int index) const;
    // The annotation list of the tile at index, null outside the tiles.
    CAnnotationList* AnnotationsOfTile(int tileIndex) const;
    // Applies an executing operation to the tile at index and every other tile of its image,
    // each once per user action; the tile at index, null outside the tiles.
    CImageTile* ApplyToTilesOfImage(int tileIndex, const std::function<void(CImageTile&)>& apply);
    // Sends an annotation command unless it is about a spine label.
    void DistributeAnnotationCommand(
        const std::string& text, int tileIndex, int index, BOOL send, BOOL linked);
    void TakeMonitorCalibration();
    void CineThread();
    std::thread m_cineThread;

    int m_kind;
    int m_miniature = 0;
    int m_current = 0;
    int m_columns = 1;
    int m_rows = 1;
    int m_tileLayoutFlag = 0;
    int m_layoutWidth = 0;
    int m_layoutHeight = 0;
    int m_overlayShown = 1;
    int m_overlayEnabled = 1;
    BOOL m_echoGuard = FALSE;
    BOOL m_singleTile = FALSE;
    int m_savedColumns = 1, m_savedRows = 1, m_savedFlag = 0, m_savedIndex = 0;
    int m_monitor = -1;
    int m_spatialLinkId = -1;
    BOOL m_scrollDrag = FALSE;
    int m_scrollStartY = 0;
    int m_scrollStartIndex = 0;
    int m_scrollTarget = 0;
    BOOL m_scrollOneAtATime = FALSE;
    std::atomic<int> m_pendingFrames { 0 };
    std::atomic<long long> m_cineTicks { 0 };
    std::atomic<bool> m_cineRunning { false };
    std::atomic<int> m_cineSpeed { 5 };
    int m_cineMode = 0;
    int m_cineDirection = 1;
    CLinkGroup* m_pCineLinkGroup = nullptr;
    std::vector<CImageTile*> m_tiles;
    // Where each image's first tile lies: every step through a stack asks it for every image
    // of the stack, and every arriving image of a series that is being filed. Tiles appended
    // or leaving either end keep it; other changes make it again at the next question. Its
    // own lock, never waited for with messages served: it is asked from within loops over
    // the tiles.
    void ForgetImageIndex();
    // Counts a change of the tiles that the table followed. The caller holds its lock.
    void NoteTilesChanged() { ++m_tilesGeneration; }
    // Takes the tile about to leave the place given out of the table. The caller holds its
    // lock.
    void ForgetIndexedTile(size_t place);
    // The shown tiles, as image distances count them.
    void GetShownRange(int* first, int* last) const;
    // After a step from the shown range given: asks only the images whose download priority
    // the step may change.
    void RequestMovedImages(int previousFirst, int previousLast);
    // What the last pass over every image saw; a step compares against it.
    struct CRequestedRange {
        bool valid = false;
        int first = 0;
        int last = -1;
        unsigned tilesGeneration = 0;
        size_t tileCount = 0;
    };
    // The tiles shown now, as the image requests see them.
    CRequestedRange ShownRangeNow() const;
    CRequestedRange m_requestedRange;
    unsigned m_tilesGeneration = 0; // raised whenever the tiles change
    mutable std::mutex m_imageIndexMutex;
    // Place plus m_imageIndexBase, so that a tile leaving the front moves every place at once.
    mutable std::unordered_map<const CDcvImage*, int> m_imageIndex;
    mutable int m_imageIndexBase = 0;
    mutable size_t m_indexedTiles = 0; // the tiles in front that the table holds
    mutable bool m_imageIndexShared = false; // an image with two tiles was met
    mutable bool m_imageIndexValid = false;
    // The tile AddTile just appended, which learns its image after it joined.
    const CImageTile* m_appendedTile = nullptr;
    BOOL m_dragCopy = FALSE;
    std::vector<CTileView*> m_tileViews; // owned
    CImagePanelWnd* m_pWindow = nullptr; // owned
    std::unique_ptr<CMessageReceiver> m_pReceiver;
    SIZE m_tileSize;
    TileMonitorCalibration m_calibration;
    SIZE m_printSize { 100, 100 };
    CImagePanel* m_pMirrorImageView = nullptr;
    int m_fullScreenColumns = 0, m_fullScreenRows = 0, m_fullScreenFlag = 0;
};

// Where a patient point lies against an image's plane: its distance from the plane, whether
// its projection falls inside the image and then the pixel. FALSE for an image without a
// usable plane.
BOOL ProjectPointToImage(
    CDcvImage* image, const CVector3& point, double& distance, BOOL& inside, POINT& pixel);

// The image panel at a place name; null when the place names no image panel.
CImagePanel* FindImagePanelByPlace(const std::string& place);
