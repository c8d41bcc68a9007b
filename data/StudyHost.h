// What the study model needs of the program above it: the application (its locks, the session a
// study file sets up, the settings, the open document) and the views that show a study. The
// application object installs them at start-up; the study model asks them and never the
// application, the viewer or the frames (a test installs stubs of its own).
#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CDicomDoc;
class CDicomImage;
class CImagePanel;
class CImageTile;
class CImageViewState;
class CReport;
class CSpineLabelModel;
class CStudyHeader;
class CTileRaster;
class CWindowLut;
class CMutex;
class DcmItem;

// The application as the study model sees it.
class CStudyHost
{
public:
    // The named locks over the image lists and the images' tile lists.
    virtual CMutex* ImageListLock() = 0;
    virtual CMutex* DcvImageLock() = 0;

    // The session and transfer choices a study file sets up.
    virtual void SetFrameRequestPath(const char* path) = 0;
    virtual void SetCompression(const char* name) = 0;
    virtual std::string Compression() = 0;
    virtual void SetViewSessionId(const char* id) = 0;
    virtual void SplitStudyUrl(LPCSTR url) = 0;
    virtual void SetMultiPart(const char* text) = 0;
    virtual void SetThisUrl(const char* url) = 0;
    virtual void SetNextUrl(const char* url) = 0;
    virtual void SetPrevUrl(const char* url) = 0;
    virtual BOOL FindSessionName(LPCSTR name) = 0;
    virtual void AddSessionName(LPCSTR name) = 0;
    virtual void ClearSessionNames() = 0;
    virtual void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path)
        = 0;
    virtual BOOL ConnectToServer(DWORD connection) = 0;
    virtual BOOL CheckSessionServer(DWORD connection) = 0;
    virtual BOOL WithoutServer() = 0;
    virtual BOOL GetTransferCompression(BOOL prefetch) = 0;
    virtual BOOL ThumbnailStream() = 0;
    // The program is closing or was told to stop.
    virtual BOOL IsStopping() = 0;
    // Runs the call later from the interface thread's event loop, when this is that thread and
    // it has one; false otherwise, and the caller does the work at once.
    virtual bool RunLater(std::function<void()> call)
    {
        (void)call;
        return false;
    }

    // Loading progress and the reading modes a study file may ask for.
    virtual void BeginLoadProgress() = 0;
    virtual void StepLoadProgress(int images) = 0;
    virtual void EndLoadProgress() = 0;
    virtual int LoadingCount() = 0;
    virtual void LeaveReadingModes() = 0;
    virtual BOOL EnterDictationMode() = 0;
    virtual BOOL EnterTranscriptionMode(BOOL reportEditor) = 0;
    // Cleared for a study file that gives an edit-report address and no transcription address.
    virtual void SetApproveAllowed(BOOL allowed) = 0;

    // The settings.
    // The row of the modality settings for a modality code; 0 the "Default" row.
    virtual int ModalityIndex(const char* modality) = 0;
    virtual void SelectModalitySettings(const char* modality) = 0;
    virtual DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection)
        = 0;
    virtual int GetAutoWindowPercent(const char* modality) = 0;
    virtual void GetLevelRange(int modality, int* automatic, int* lower, int* upper) = 0;
    virtual BOOL NegLevel() = 0;
    virtual BOOL CemaxKludge() = 0;
    virtual std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) = 0;
    virtual BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) = 0;
    virtual BOOL DeleteProfileSection(LPCSTR section) = 0;
    virtual void RegisterAttributeTag(WORD group, WORD element) = 0;
    virtual void ClearAttributeTags() = 0;

    // The open study document and what goes with it.
    virtual CDicomDoc* CurrentDocument() = 0;
    virtual void SetCurrentDocument(CDicomDoc* document) = 0;
    virtual void ClearCurrentDocument() = 0;
    virtual void ForgetDocument(CDicomDoc* document) = 0;
    virtual void DrainPendingLoads(BOOL stopAgain) = 0;
    virtual void ClearFocusRecords() = 0;
    virtual void AdvanceStudyGeneration() = 0;
    virtual void ChangeStudyReadingCount(int delta) = 0;
    virtual void ChangeOpenedImageCount(int delta) = 0;
    // The report store keeps the report documents that come with a study's images.
    virtual void ClearReportStore() = 0;
    virtual void StoreSrDocument(const std::string& studyUid, DcmItem* dataset) = 0;
    virtual void StoreDictationDocument(const std::string& studyUid, DcmItem* dataset) = 0;
    // The report of a study: made when the study is attached, released at its teardown.
    virtual CReport* NewReport(CDcvStudy* study) = 0;
    virtual void ReleaseReport(CReport* report) = 0;
    // Puts a view state into the report as a figure (scaled to the report's figure size when
    // width and height are given); false when the report refused it.
    virtual BOOL InsertReportFigure(
        CReport* report, CImageViewState* state, int position, int width, int height, int x, int y)
        = 0;

protected:
    ~CStudyHost() = default;
};

// The views of a study: what the model tells them when it changes.
class CStudyViews
{
public:
    virtual void RefreshStudyPanels() = 0;
    virtual void RefreshStudyPanel() = 0;
    // A group was split (added after source) or joined (added absent).
    virtual void TellStudyPanels(CDcvGroup* source, CDcvGroup* added, bool addAfter) = 0;
    virtual void ApplyGroupColors() = 0;
    virtual void RelayoutAllFrames() = 0;
    // The info card, the thumbnails and the monitor card's miniatures let go of the images.
    virtual void ReleaseStudyViews() = 0;
    virtual CDcvImage* GetActiveImage() = 0;
    virtual void ClearActivePanel() = 0;
    virtual void RefreshActiveWindowLevel() = 0;
    virtual void InvalidateImageThumbnails(CDcvImage* image) = 0;
    virtual CDcvImage* CurrentImage() = 0;
    virtual int AllLocalizerLines() = 0;
    virtual int AllHashMarks() = 0;
    virtual void ApplySpineLabelSettings() = 0;
    // The tag settings read the next study's tags when they next add one.
    virtual void MarkTagSettingsChanged() = 0;
    // A study's spine labels, made with the study and let go with it.
    virtual CSpineLabelModel* NewSpineLabels() = 0;
    virtual void DeleteSpineLabels(CSpineLabelModel* labels) = 0;
    // The panel a study's header view belongs to.
    virtual const void* HeaderPanel(CStudyHeader* header) = 0;

protected:
    ~CStudyViews() = default;
};

// What the tiles drawing a pixel object ask of it: the tile's drawing choices.
struct CTileDrawing {
    int orientation = 0;
    BOOL calibrated = FALSE; // on a calibrated (grey) monitor
    const CWindowLut* windowLut = nullptr;
    int resampleMode = 1;
    BOOL greyscale = FALSE;
};

// The tiles that show an image, the panels they lie in and the view states captured from them,
// all of the viewer: the image keeps its tiles and tells them of its changes through these.
class CTileViews
{
public:
    virtual CImageTile* NewTile(CDcvImage* image, CImagePanel* panel) = 0;
    virtual void DeleteTile(CImageTile* tile) = 0;
    virtual CImagePanel* TilePanel(CImageTile* tile) = 0;
    virtual int TilePanelKind(CImageTile* tile) = 0; // -1 without panel
    virtual void* TileOwnerView(CImageTile* tile) = 0;
    virtual CDicomImage* TileSource(CImageTile* tile) = 0;
    virtual BOOL IsTileViewActive(CImageTile* tile) = 0;
    virtual BOOL IsTileVisible(CImageTile* tile) = 0;
    virtual DWORD TileVisibility(CImageTile* tile) = 0;
    virtual void SetTileVisibility(CImageTile* tile, DWORD bits) = 0;
    virtual void SetTileDownloadPriority(CImageTile* tile, int priority) = 0;
    virtual void TellTileImageChanged(CImageTile* tile, UINT changeFlags) = 0;
    virtual void InvalidateTile(CImageTile* tile) = 0;
    virtual void InvalidateTileRect(CImageTile* tile, const RECT& rect) = 0;
    virtual void InvalidateTileOverlayText(CImageTile* tile, int valueIndex) = 0;
    virtual void ClearTileOverlayText(CImageTile* tile) = 0;
    virtual void InvalidateTileAnnotations(CImageTile* tile) = 0;
    // The ends of the other image's localizer line across the tile; false when it shows none.
    virtual BOOL ComputeTileLayout(CImageTile* tile, POINT ends[2], CDcvImage* other) = 0;
    // The tile's window (stored pixel values) and the stored window it started with.
    virtual void GetTileWindow(CImageTile* tile, int& width, int& centre) = 0;
    virtual int TileInitialLightIndex(CImageTile* tile) = 0;
    virtual void UseTileWindowLevel(
        CImageTile* tile, int width, int centre, int* changed, BOOL notify)
        = 0;
    // The tile's panel takes the tile's window as its light window.
    virtual void GivePanelTileWindow(CImageTile* tile) = 0;
    virtual int PanelCurrentIndex(CImagePanel* panel) = 0;
    // The panel shows the image at the index (no activation, no message, no paint now).
    virtual void SetPanelCinePhase(CImagePanel* panel, int index) = 0;
    virtual void RemovePanelImages(CImagePanel* panel, const std::vector<CDcvImage*>& images) = 0;
    // How far the image lies from the panel's current one; -1 when not in the panel.
    virtual int PanelImageDistance(CImagePanel* panel, const CDcvImage* image) = 0;

    // Drawing into a tile: its choices, the part of it a drawing covers, its raster.
    virtual CTileDrawing TileDrawing(const CImageTile* tile) = 0;
    virtual RECT TileClippedRect(CImageTile* tile, int x, int y, int w, int h) = 0;
    // The tile no longer holds the raster (a new one replaced it).
    virtual bool TileRasterReplaced(const CImageTile* tile, const CTileRaster* raster) = 0;
    virtual int RasterWidth(CTileRaster* raster) = 0;
    virtual int RasterHeight(CTileRaster* raster) = 0;
    virtual int RasterBytesPerPixel(CTileRaster* raster) = 0;
    virtual double RasterZoomX(CTileRaster* raster) = 0;
    virtual double RasterZoomY(CTileRaster* raster) = 0;
    virtual BYTE* RasterBuffer(CTileRaster* raster) = 0;
    virtual CDicomImage* RasterPixelObject(CTileRaster* raster) = 0;
    virtual const BYTE* RasterPixelAddress(
        CTileRaster* raster, int x, int y, int count, BYTE* buffer)
        = 0;

    // View states: what a tile shows (window, zoom, place), kept and given to the report.
    virtual CImageViewState* NewViewState(CDcvImage* image) = 0;
    virtual void DeleteViewState(CImageViewState* state) = 0;
    virtual void ResetViewState(CImageViewState* state) = 0;
    virtual void CaptureViewState(CImageViewState* state, CImageTile* tile) = 0;
    virtual void ParseViewState(CImageViewState* state, const char* text) = 0;

protected:
    ~CTileViews() = default;
};

// Installs the hosts (the application at start-up, a test its stubs); returns what was there.
struct CStudyHosts {
    CStudyHost* study = nullptr;
    CStudyViews* views = nullptr;
    CTileViews* tiles = nullptr;
};
CStudyHosts SetStudyHosts(const CStudyHosts& hosts);

// The hosts installed; calling one before start-up installed it is a fault.
CStudyHost& StudyHost();
CStudyViews& StudyViews();
CTileViews& TileViews();
