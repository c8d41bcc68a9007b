// What the viewer and the annotations need of the program above them: the settings and the
// reading modes, the active objects, the frames and their bars, the report and print cards, the
// plug-ins and the collaboration session. The application installs its side at start-up
// (app/ViewerHosts.cpp); the viewer asks these and never the application or a window above it
// (a test installs stubs of its own). What the study model's host already answers (profile
// strings, the modality rows, the open document, the image lock) is asked of it (data/StudyHost.h).
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <vector>

class CCardFrame;
class CCardPanel;
class CDcvGroup;
class CDcvImage;
class CDcvStudy;
class CGridPageSet;
class CImagePanel;
class CImageTile;
class CImageViewState;
class CJobScheduler;
class CLightSetting;
class CMagnifierWindow;
class CMutex;
class CPageCell;
class CPanelContainer;
class CQBMainFrm;
class CQBPanel;
class CReport;
class CSingleLock;
class CSpineLabelDialog;
class CTileView;
class CVector3;
class CWindowLut;
class QCursor;
class QDialog;
class QKeyEvent;
class QPainter;
class QRect;
class QWidget;

// The colours of the settings' Colors group (0x00BBGGRR), by their place in it.
enum ViewerColourIndex {
    kFrameBgrCol, kPanelBgrCol, kSplitLineCol, kImageSelCol, kMultiSelCol, kImageViewCol,
    kMarkLineCol, kGroup0Col, kGroup1Col, kGroup2Col, kGroup3Col, kCalibPenCol, kAnnotPenCol,
    kAnnotSelCol, kHashLineCol, kHashShadCol, kOrientPenCol, kInfoOvlyCol, kInfoBackCol,
    kInfoTextCol, kReportBackCol, kReportTextCol, kColorCount
};

// Key and button state as last sampled: left, right and middle button, Shift and Ctrl.
enum ViewerKeyStateBit {
    kKeyLeft = 1,
    kKeyRight = 2,
    kKeyShift = 4,
    kKeyCtrl = 8,
    kKeyMiddle = 0x10
};

// A monitor's record as the viewer reads it.
struct CViewerMonitor {
    BOOL exists = FALSE;
    BOOL calibrated = FALSE;
    double scaleX = 0;
    double scaleY = 0;
    BOOL calibDeclined = FALSE;
    BOOL calibCheckPending = FALSE;
    BOOL hasFrame = FALSE; // a main frame stands on it
    RECT rcMonitor {};
};

// The settings the viewer reads and the display modes it shares with the bars.
class CViewerSettings
{
public:
    virtual int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) = 0;
    virtual BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) = 0;
    virtual BOOL ProfileSectionExists(LPCSTR section) = 0;
    virtual DWORD Colour(int index) = 0;
    virtual BOOL ShowAnnLabels() = 0;
    virtual BOOL ShowTickMarks() = 0;
    virtual BOOL ShowOrientation() = 0;
    virtual BOOL ShowOrientCube() = 0;
    virtual BOOL ShowImageInfo() = 0;
    virtual BOOL ShowLocalizers() = 0;
    virtual BOOL ToolTips() = 0;
    virtual BOOL SlowScroll() = 0;
    virtual BOOL CenterZoom() = 0;
    virtual BOOL WheelSteppingTools() = 0;
    virtual BOOL MiddleButtonStep() = 0;
    // The zoom mode and stretch of new tiles.
    virtual int ZoomMode() = 0;
    virtual int StretchMode() = 0;
    virtual int AllLocalizerLines() = 0;
    virtual int AllHashMarks() = 0;
    virtual void SetLocalizerLinesMode(int mode) = 0;
    virtual void SetHashMarksMode(int mode) = 0;
    virtual int HashmarkDist() = 0;
    virtual double LocalizerCosine() = 0;
    // The code of the modality whose values are current; "" for the "Default" row.
    virtual std::string CurrentModalityCode() = 0;
    // The window the mouse's window/level drag is measured against.
    virtual int ReferenceWidth() = 0;
    virtual int ReferenceHeight() = 0;
    virtual int OverlayFontSize() = 0;
    // The annotation texts offered, newest first.
    virtual std::vector<std::string> AnnotationTexts() = 0;
    virtual void AddAnnotationTextHistory(const std::string& text) = 0;
    virtual void RemoveAnnotationText(const std::string& text) = 0;
    virtual std::vector<std::string> LayoutNames() = 0;
    // Window/level presets of a modality slot; positions count from 1, 0 is none.
    virtual int GetLightPresetListHead(int slot) = 0;
    virtual const CLightSetting* GetNextLightPresetAt(int slot, int& position) = 0;
    virtual int FindLightPresetNode(int slot, const std::string& name) = 0;
    virtual BOOL IsProtectedLightPreset(int slot, const std::string& name) = 0;
    virtual DWORD GetModalityValue(CDcvImage* image, BOOL prefetch) = 0;
    virtual DWORD GetPacketSizeSetting(LONG kind) = 0;
    virtual BOOL TakesBestWindow(CDcvImage* image) = 0;
    virtual double LimitZoomFactor(double zoom) = 0;
    // The spatial-link mark's colour for a distance.
    virtual DWORD PickRangeColor(double distance) = 0;
    virtual SIZE GetThumbnailSize(int index) = 0;
    virtual int SetThumbnailSize(int size) = 0;
    virtual int StepThumbnailSize(int code) = 0;
    // The tag name table knows the tag.
    virtual BOOL KnowsTagName(WORD group, WORD element) = 0;
    // The older overlay field lists of the profile, read and converted.
    virtual void LoadFieldLists() = 0;
    virtual std::string GetProductName() = 0;

protected:
    ~CViewerSettings() = default;
};

// The reading modes: tools, cursors, the mouse's and keys' shared state, the hot objects.
class CViewerModes
{
public:
    // Shared state the viewer reads and sets as the application does.
    virtual int& ToolMode() = 0;
    virtual int& CursorMode() = 0;
    virtual int& CalibrationStep() = 0;
    virtual int& KeyState() = 0;
    virtual BOOL& NoDrag() = 0;
    virtual BOOL& RightButtonPending() = 0;
    virtual BOOL& MiddleButtonPending() = 0;
    virtual UINT& LastMouseKeys() = 0;
    virtual int& BusyCount() = 0;
    virtual int CursorHolds() = 0;
    virtual int CursorIndex() = 0;
    virtual int DirectionCursor() = 0; // 0, ',' or '-'
    virtual BOOL CalibratingMonitor() = 0;
    // No overlays and no renders while above 0.
    virtual int OverlaySuppress() = 0;
    virtual BOOL IsToolModeActive() = 0;
    virtual BOOL IsViewLocked() = 0;
    virtual int SelectAnnotationTool(int tool) = 0;
    virtual void StepAnnotationTool(int step) = 0;
    virtual void SetCalibrationDialogTool(int tool) = 0;
    virtual void SetCursorMode(int mode) = 0;
    virtual void StepCursorMode(int step) = 0;
    virtual void SetCursorIndex(int index) = 0;
    virtual void SetPendingCursor(int code) = 0;
    virtual void RefreshCursor(int flag) = 0;
    virtual BOOL UpdateKeyState() = 0;
    virtual void NoteActivity(UINT message) = 0;
    virtual BOOL HandleMouseWheel(int delta) = 0;
    virtual const QCursor* GetCursorAt(int index) = 0;
    virtual const QCursor* GetDirectionCursor() = 0;
    virtual const QCursor* GetHotCursor() = 0;
    virtual const QCursor* GetModeCursor() = 0;
    virtual const QCursor* GetResourceCursor(int id) = 0;
    // The hot object under the mouse and the drag of it.
    virtual CQBPanel* HotPanel() = 0;
    virtual int HotKind() = 0;
    virtual CQBPanel*& HotDragPanel() = 0;
    virtual CQBPanel* HotDragObject() = 0;
    virtual POINT HotDragPoint() = 0;
    virtual long long HotDragTime() = 0;
    virtual void SetHotObject(CQBPanel* panel, int kind) = 0;
    virtual BOOL BeginHotDrag(int x, int y, long long time) = 0;
    virtual CQBPanel* TakeHotObject() = 0;
    virtual void EndHotCursor() = 0;
    virtual void EndHotCursorAndOwner() = 0;
    // The spatial-link mark.
    virtual CTileView*& MagicXView() = 0;
    virtual void SetMagicXAt(
        const CVector3& position, const std::string& frameOfReference, CTileView* view)
        = 0;
    virtual void ClearMagicX(CTileView* view) = 0;

protected:
    ~CViewerModes() = default;
};

// The active objects and the open studies: panels, images, tiles, the page sets, the locks and
// schedulers the tiles draw with.
class CViewerObjects
{
public:
    virtual CQBPanel* ActivePanel() = 0;
    virtual void SetActivePanel(CQBPanel* panel, BOOL notify) = 0;
    void SetActivePanel(CQBPanel* panel) { SetActivePanel(panel, TRUE); }
    virtual void SetActiveImage(CDcvImage* image, BOOL refresh) = 0;
    virtual CImageTile* GetActiveTile() = 0;
    virtual void SelectImageAndSeries(CDcvImage* image) = 0;
    virtual CQBPanel*& FallbackPanel() = 0;
    virtual CImageTile*& MarkedTile() = 0;
    // Image panels of the image-view kind that exist.
    virtual int& ImageViewPanels() = 0;
    virtual CDcvStudy* GetCurrentStudy() = 0;
    virtual CGridPageSet* DisplayPageSet() = 0;
    virtual CMagnifierWindow* Magnifier() = 0;
    virtual CSpineLabelDialog* SpineLabelDialog() = 0; // null until made
    virtual CSpineLabelDialog* GetSpineLabelDialog() = 0;
    virtual CMutex* BackDibMutex() = 0;
    virtual CMutex* ImagePanelMutex() = 0;
    virtual BOOL WaitForLock(CSingleLock* lock) = 0;
    virtual CJobScheduler* ProcScheduler() = 0;
    virtual void HoldSchedulers(int release) = 0;
    // A window table shared by every tile of equal parameters.
    virtual CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
        = 0;
    virtual void ReleaseSharedBuffer(CWindowLut* table) = 0;
    virtual void RegisterPanel(CQBPanel* panel) = 0;
    virtual void UnregisterPanel(CQBPanel* panel) = 0;
    virtual void AddImagePanel(CImagePanel* panel) = 0;
    virtual void RemoveImagePanel(CImagePanel* panel) = 0;
    virtual std::vector<CImagePanel*> GetGridImagePanels() = 0;
    virtual BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all) = 0;
    virtual void RemoveSelectedImage() = 0;
    virtual void RemoveFromPanelOrder(char letter) = 0;
    virtual void RefreshViews(UINT flags) = 0;
    // Panels the application makes: from a kind name and state text (null when it does not),
    // and a copy showing a tile's image.
    virtual BOOL MakesPanels() = 0;
    virtual CQBPanel* CreatePanelFromState(CPanelContainer* owner, QWidget* parentWindow,
        const std::string& typeName, const std::string& state, int miniature)
        = 0;
    virtual CImagePanel* CreatePanelWithImageRef(
        CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature)
        = 0;
    // A cell's panel stops being, and a panel becomes, the active one (see CImagePanelMaker).
    virtual void OnCellPanel(CPageCell* cell, CQBPanel* panel) = 0;
    virtual void EndOtherFullScreens(CPageCell* keep) = 0;
    // The study cards (the monitor card's study panel 0, the thumbnail panel 1). A card panel
    // that is a study card gives its place name and the series of the panel in it (null when
    // the panel is none of its items); false for any other card.
    virtual BOOL StudyCardItem(
        CCardPanel* card, const CQBPanel* panel, std::string& placeName, CDcvGroup*& group)
        = 0;
    // The panel of a series in a study card, brought up to date first; null without the card
    // or before it shows the series. The monitor card's is found by its place name.
    virtual CImagePanel* StudyCardGroupPanel(int card, CDcvGroup* group) = 0;
    virtual CImagePanel* MonitorCardGroupPanel(CDcvGroup* group) = 0;

protected:
    ~CViewerObjects() = default;
};

// The frames, cards and bars: what the viewer tells them and the dialogs it shows through them.
class CViewerFrames
{
public:
    virtual int MessageBox(LPCSTR text, LPCSTR caption, UINT flags) = 0;
    int MessageBox(LPCSTR text) { return MessageBox(text, nullptr, MB_OK); }
    virtual int MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) = 0;
    virtual int DoModalDialog(QDialog* dialog, QWidget* owner) = 0;
    int DoModalDialog(QDialog* dialog) { return DoModalDialog(dialog, nullptr); }
    virtual QWidget* GetModalOwner() = 0;
    virtual void NoAnnotationSelected(QWidget* owner) = 0;
    virtual void ShowOverlayFontSizeDialog(QWidget* owner) = 0;
    virtual void RefreshToolbars(int state) = 0;
    virtual void UpdateToolboxBarsForActiveTile() = 0;
    virtual void UpdateLightBarsForActiveTile() = 0;
    virtual void SetLightBarsWindowLevel(int monitor, LONG window, LONG level) = 0;
    virtual void ClearLightSettingName() = 0;
    virtual void UpdateFrameNumberOnBars(CImagePanel* panel) = 0;
    virtual void UpdateCineSpeedOnBars(CImagePanel* panel) = 0;
    virtual void UpdateCineCyclicOnBars(CImagePanel* panel) = 0;
    virtual void UpdateLinkSelectionBars(CImagePanel* panel) = 0;
    virtual void SetLinkGroupsOnBars() = 0;
    virtual void StopCineBarsForPanel(CQBPanel* panel) = 0;
    virtual void DetachPanelFromLinkBars(CQBPanel* panel) = 0;
    virtual void DetachPanelFromCineBars(CQBPanel* panel) = 0;
    virtual void ShowCursorPosition(int x, int y) = 0;
    virtual void ShowCursorLevel(double level) = 0;
    virtual void ResetSavedLayout() = 0;
    virtual void ResetCalibrationDeclined() = 0;
    virtual void ShowCard(CCardPanel* panel, BOOL show) = 0;
    // The card that shows panels of a panel kind is up; the kinds of no card answer false.
    virtual BOOL IsCardOfKindVisible(int panelKind) = 0;
    virtual void ShowContextMenu(QWidget* window, int x, int y) = 0;
    virtual void ToggleFullScreenPanel() = 0;
    virtual CImagePanel* OpenPanelInFreeCell(CImagePanel* panel, int monitor, BOOL report) = 0;
    virtual void CloneIntoCell(CImagePanel* panel) = 0;
    virtual CQBPanel* FindWindowAtPoint(POINT screen) = 0;
    // The layout manager's window holds the widget.
    virtual BOOL InLayoutManager(const QWidget* widget) = 0;
    // The active main frame handles the key as its own window's key; false when it does not.
    virtual BOOL ForwardKeyToActiveFrame(const QKeyEvent& key) = 0;
    // The main frame a window lies in; null when none.
    virtual CQBMainFrm* AsMainFrame(QWidget* window) = 0;
    // The card frames: the frame a window is (null when none), a frame taking its card panel
    // (its window comes back), its title, bringing it up.
    virtual CCardFrame* AsCardFrame(QWidget* window) = 0;
    virtual QWidget* AttachCardFrame(CCardFrame* frame, CCardPanel* panel) = 0;
    virtual void SetCardFrameTitle(CCardFrame* frame, const std::string& title) = 0;
    virtual void BringCardFrameToForeground(CCardFrame* frame) = 0;
    virtual int MonitorCount() = 0;
    virtual CViewerMonitor Monitor(int index) = 0;
    virtual QWidget* MonitorFrame(int index) = 0;
    virtual void SetMonitorCalibDeclined(int index, BOOL declined) = 0;
    virtual BOOL RunMonitorCalibration(int index, int flag) = 0;
    virtual BOOL IsMonitorPortrait(int monitor) = 0;

protected:
    ~CViewerFrames() = default;
};

// The report card: its figures, its lock and the report's figure numbers.
class CViewerReports
{
public:
    virtual BOOL HasReportLock(CDcvStudy* study) = 0;
    virtual int GetReportLockState(CDcvStudy* study) = 0;
    virtual void ShowReportChangeError(int code) = 0;
    virtual int ConfirmRemoveReportImage(CImageTile* tile) = 0;
    virtual int ShowReportCardWith(void* item) = 0;
    virtual void SetReportImageFlag(CImagePanel* panel, BOOL flag) = 0;
    // The report card's figure of the panel, -1 when none; the panel of a figure.
    virtual int FindFigureItemIndex(const CQBPanel* panel) = 0;
    virtual CQBPanel* GetFigureItemPanel(int index) = 0;
    virtual int NextFigureNumber(CReport* report) = 0;
    virtual void RaiseHighestFigureNumber(CReport* report, int number) = 0;
    virtual std::vector<CImageViewState*> ReportFigures(CReport* report) = 0;
    virtual void SetFigureOutputSize(CReport* report, int width, int height) = 0;
    virtual CDcvStudy* ReportStudy(CReport* report) = 0;

protected:
    ~CViewerReports() = default;
};

// The print card: its pages' panels and the localizer lines it draws.
class CViewerPrint
{
public:
    virtual int FindImagePanelIndex(const CQBPanel* panel) = 0;
    virtual CQBPanel* GetImagePanel(int index) = 0;
    virtual void DrawLocalizerLines(QPainter* dc, CImagePanel* panel) = 0;

protected:
    ~CViewerPrint() = default;
};

// The plug-ins: a page's plug-in windows and the input forwarded to them.
class CViewerPlugins
{
public:
    // A plug-in's container made in a cell from its saved state; null when it was not made.
    virtual CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved) = 0;
    virtual BOOL IsPluginContainer(const CQBPanel* panel) = 0;
    // A plug-in's cell takes an image panel only when the plug-in wants it.
    virtual BOOL PluginCanDropPanel(CQBPanel* container, CImagePanel* panel) = 0;
    virtual void DropPanelOnPlugin(CQBPanel* container, CImagePanel* panel) = 0;
    // The container moves to the cell; the panel the cell held comes back.
    virtual CQBPanel* AttachPluginToCell(CQBPanel* container, CPageCell* cell) = 0;
    // To the plug-in module of the name, with a tile; TRUE when it answered.
    virtual BOOL ForwardToPlugin(
        const std::string& module, UINT message, WPARAM data, CImageTile* tile)
        = 0;

protected:
    ~CViewerPlugins() = default;
};

// The collaboration session: whether this member holds the control and what the viewer tells
// the other members. Without a running session the calls do nothing.
class CViewerCollab
{
public:
    virtual BOOL CheckCollaborationControl() = 0;
    virtual BOOL SessionRuns() = 0;
    // Another member holds the control and this one follows without it.
    virtual BOOL FollowsWithoutControl() = 0;
    virtual void SendPageSetRecord(CGridPageSet* set, const std::string& record) = 0;
    virtual void SendThumbnailCommand(CDcvGroup* group, const std::string& command) = 0;
    virtual void SendPanelCommand(CImagePanel* panel, const std::string& command) = 0;
    // Changes the viewer makes between these are its own, not echoes of a member's.
    virtual void BeginViewerChange() = 0;
    virtual void EndViewerChange() = 0;
    virtual void NotifyCineStarted(CImagePanel* panel) = 0;
    virtual void NotifyCineStopped(CImagePanel* panel) = 0;
    virtual void NotifyCineLinksChanged(CImagePanel* panel) = 0;
    virtual void NotifyFullScreen(CQBPanel* panel, BOOL on) = 0;
    virtual void NotifyCardScrolled(CCardPanel* panel) = 0;
    virtual void NotifyTileButtonUp(CImagePanel* panel, int button) = 0;
    virtual void NotifyMagnifier(BOOL shown, double factor, const RECT& rect) = 0;
    virtual bool GetMagnifierRemotePosition(CTileView** view, POINT* point) = 0;
    virtual void OfferCalibration(CDcvImage* image, int scope, BOOL overrideExisting) = 0;
    virtual void SendWLRoi(CTileView* view) = 0;
    // The members' pointers: where they lie over a view, whether the panel's window holds
    // them, drawing them, and this member's pointer moving.
    virtual std::vector<RECT> GetPeerPointerRects(const CTileView* view) = 0;
    virtual BOOL HoldsPointerRects(const CImagePanel* panel) = 0;
    virtual void DrawPointerIcons(QPainter& painter, QWidget* window) = 0;
    virtual void OnLocalMouseMove(CTileView* view, int x, int y) = 0;
    virtual void OnPanelMouseMove(CQBPanel* panel, int x, int y) = 0;
    // A series named in the session's records, and its name.
    virtual std::string MakeGroupRef(const CDcvGroup* group) = 0;
    virtual CDcvGroup* FindGroupByRef(const char*& cursor) = 0;

protected:
    ~CViewerCollab() = default;
};

// Installs the hosts (the application at start-up, a test its stubs); returns what was there.
struct CViewerHosts {
    CViewerSettings* settings = nullptr;
    CViewerModes* modes = nullptr;
    CViewerObjects* objects = nullptr;
    CViewerFrames* frames = nullptr;
    CViewerReports* reports = nullptr;
    CViewerPrint* print = nullptr;
    CViewerPlugins* plugins = nullptr;
    CViewerCollab* collab = nullptr;
};
CViewerHosts SetViewerHosts(const CViewerHosts& hosts);

// The hosts installed; calling one before start-up installed it is a fault.
CViewerSettings& ViewerSettings();
CViewerModes& ViewerModes();
CViewerObjects& ViewerObjects();
CViewerFrames& ViewerFrames();
CViewerReports& ViewerReports();
CViewerPrint& ViewerPrint();
CViewerPlugins& ViewerPlugins();
CViewerCollab& ViewerCollab();
