// Hosts for the viewer and the annotations alone: settings, modes, presets and the displayed
// page set kept in memory, a window table per tile, the processing scheduler a test lends, no
// frames, cards, report, print card, plug-ins or collaboration session; message boxes and dialogs
// go to the dialog service as the application's do, so a test's scripted answers hold. Installed
// for its lifetime, the previous hosts come back afterwards.
#pragma once

#include "base/TextCompare.h"
#include "data/WindowLut.h"
#include "platform/DialogService.h"
#include "platform/Mutex.h"
#include "server/JobScheduler.h"
#include "support/StubStudyHost.h"
#include "viewer/LightSetting.h"
#include "viewer/ViewerHost.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Answers for all eight viewer interfaces with one object, so viewer and annotation code can run
// without frames or panels of the application. Strings and tags are not kept here: profile calls
// go on to the installed study host, and two of the queries need that host to be a CStubStudyHost.
// Modes, presets and active objects live in public fields that tests set and read. Window tables
// are built on request and owned here until released, under a lock because render workers ask for
// them. The scheduler a test puts in procScheduler must finish before the rest of the stub goes,
// which the destructor sees to.
class CStubViewerHost final : public CViewerSettings,
                              public CViewerModes,
                              public CViewerObjects,
                              public CViewerFrames,
                              public CViewerReports,
                              public CViewerPrint,
                              public CViewerPlugins,
                              public CViewerCollab
{
public:
    // The same pointer is given eight times, once for each interface, in the order CViewerHosts
    // declares its members. The set returned by the call is kept for the destructor.
    CStubViewerHost()
        : m_previous(SetViewerHosts({ this, this, this, this, this, this, this, this }))
    {
        // The colours array has no initialiser of its own, so without this loop Colour would
        // return indeterminate values until a test filled it.
        for (int i = 0; i < kColorCount; ++i)
            colours[i] = 0;
    }
    // Order matters here. Left to member destruction, m_tables would go before procScheduler,
    // since members are destroyed in reverse order of declaration, and jobs still ending would
    // return tables to a list that no longer exists.
    ~CStubViewerHost()
    {
        procScheduler.reset(); // its jobs give their tables back first
        SetViewerHosts(m_previous);
    }
    CStubViewerHost(const CStubViewerHost&) = delete;
    CStubViewerHost& operator=(const CStubViewerHost&) = delete;

    // The settings.
    // One store with the study model's stub's strings, as the program has one profile.
    int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) override
    {
        // Empty text counts as a missing entry and gives the default. Otherwise atoi decides: "12"
        // gives 12, and text that does not begin with a number gives 0, not the default.
        const std::string text = StudyHost().GetProfileString(section, entry, "");
        return text.empty() ? defaultValue : std::atoi(text.c_str());
    }
    // The number is stored as decimal text, so -5 becomes "-5" and GetProfileInt reads it back
    // through the same store. The temporary string lives until the call returns.
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) override
    {
        return StudyHost().WriteProfileString(section, entry, std::to_string(value).c_str());
    }
    BOOL ProfileSectionExists(LPCSTR section) override
    {
        // The cast gives null when the installed study host is of another class; the section is
        // then reported as not existing.
        auto* study = dynamic_cast<CStubStudyHost*>(&StudyHost());
        // A section with subsections ("a\\b") exists as the store's sections do.
        const std::string name = section ? section : "";
        // The added backslash keeps names with the same beginning apart: for "a", entries held
        // under "a" or "a\\b" match, but those under "ab" do not. A section whose last entry was
        // erased no longer exists, as only entries are stored.
        return study && std::any_of(study->profile.begin(), study->profile.end(), [&](const auto& item) {
            const std::string& held = item.first.first;
            return held == name || held.starts_with(name + "\\");
        });
    }
    // The index is not checked; it must lie from 0 to kColorCount - 1.
    DWORD Colour(int index) override { return colours[index]; }
    BOOL ShowAnnLabels() override { return showAnnLabels; }
    BOOL ShowTickMarks() override { return showTickMarks; }
    BOOL ShowOrientation() override { return showOrientation; }
    BOOL ShowOrientCube() override { return FALSE; }
    BOOL ShowImageInfo() override { return showImageInfo; }
    BOOL ShowLocalizers() override { return showLocalizers; }
    BOOL ToolTips() override { return toolTips; }
    BOOL SlowScroll() override { return FALSE; }
    BOOL CenterZoom() override { return TRUE; }
    BOOL WheelSteppingTools() override { return FALSE; }
    BOOL MiddleButtonStep() override { return FALSE; }
    int ZoomMode() override { return zoomMode; }
    int StretchMode() override { return stretchMode; }
    int AllLocalizerLines() override { return allLocalizerLines; }
    int AllHashMarks() override { return allHashMarks; }
    // Seen again through AllLocalizerLines of this class only. The method of the same name in
    // CStubStudyHost goes on answering 0, and the same holds for the hash marks.
    void SetLocalizerLinesMode(int mode) override { allLocalizerLines = mode; }
    void SetHashMarksMode(int mode) override { allHashMarks = mode; }
    int HashmarkDist() override { return 0; }
    double LocalizerCosine() override { return 0; }
    std::string CurrentModalityCode() override { return modalityCode; }
    int ReferenceWidth() override { return 800; }
    int ReferenceHeight() override { return 600; }
    int OverlayFontSize() override { return overlayFontSize; }
    std::vector<std::string> AnnotationTexts() override { return annotationTexts; }
    void AddAnnotationTextHistory(const std::string& text) override
    {
        // The newest text comes first. A text added twice is held twice, and the list has no upper
        // length.
        annotationTexts.insert(annotationTexts.begin(), text);
    }
    void RemoveAnnotationText(const std::string& text) override
    {
        // Removes every equal copy, comparing case exactly; a text that is not held changes
        // nothing.
        std::erase(annotationTexts, text);
    }
    std::vector<std::string> LayoutNames() override { return layoutNames; }
    // The presets of a slot as a test lists them; names are found whatever their case.
    int GetLightPresetListHead(int slot) override { return lightPresets[slot].empty() ? 0 : 1; }
    // Positions count from 1 so that 0 can mean the end. With two presets the list head is 1; the
    // first call returns list[0] and sets position to 2, the second returns list[1] and sets
    // position to 0, which stops the caller's loop.
    const CLightSetting* GetNextLightPresetAt(int slot, int& position) override
    {
        // operator[] adds an empty list for a slot not seen before, so an unknown slot behaves
        // like one without presets.
        const std::vector<CLightSetting>& list = lightPresets[slot];
        // The test for zero and below comes first, so a negative position is never turned into a
        // huge unsigned number by the cast.
        if (position <= 0 || size_t(position) > list.size()) {
            position = 0;
            return nullptr;
        }
        // Points into the test's own list, so it holds only until presets are added to or removed
        // from that slot.
        const CLightSetting* preset = &list[size_t(position) - 1];
        position = size_t(position) < list.size() ? position + 1 : 0;
        return preset;
    }
    // Returns a position counted from 1, the same kind GetNextLightPresetAt takes, or 0 when the
    // name is not found. If two names differ only in case, the earlier preset wins.
    int FindLightPresetNode(int slot, const std::string& name) override
    {
        const std::vector<CLightSetting>& list = lightPresets[slot];
        for (size_t i = 0; i < list.size(); ++i)
            if (EqualsNoCase(list[i].m_name, name))
                return int(i) + 1;
        return 0;
    }
    BOOL IsProtectedLightPreset(int slot, const std::string& name) override
    {
        // A name that is not found gives node 0 and so FALSE, which also keeps node - 1 from
        // wrapping round below the start of the list.
        const int node = FindLightPresetNode(slot, name);
        return node ? lightPresets[slot][size_t(node) - 1].m_protected : FALSE;
    }
    DWORD GetModalityValue(CDcvImage*, BOOL) override { return 0; }
    DWORD GetPacketSizeSetting(LONG) override { return 0; }
    BOOL TakesBestWindow(CDcvImage*) override { return FALSE; }
    double LimitZoomFactor(double zoom) override { return zoom; }
    DWORD PickRangeColor(double) override { return 0; }
    SIZE GetThumbnailSize(int) override { return { 128, 128 }; }
    int SetThumbnailSize(int size) override { return size; }
    int StepThumbnailSize(int) override { return 0; }
    // True only for tags registered with the study stub since its last ClearAttributeTags; with a
    // study host of another class no tag is known.
    BOOL KnowsTagName(WORD group, WORD element) override
    {
        auto* study = dynamic_cast<CStubStudyHost*>(&StudyHost());
        return study && study->attributeTags.count({ group, element }) ? TRUE : FALSE;
    }
    void LoadFieldLists() override { }
    std::string GetProductName() override { return "quorbex"; }

    // The modes.
    int& ToolMode() override { return toolMode; }
    // Like its neighbours, this returns a reference: callers change the field itself, and a test
    // sees the new value at once.
    int& CursorMode() override { return cursorMode; }
    int& CalibrationStep() override { return calibrationStep; }
    int& KeyState() override { return keyState; }
    BOOL& NoDrag() override { return noDrag; }
    BOOL& RightButtonPending() override { return rightButtonPending; }
    BOOL& MiddleButtonPending() override { return middleButtonPending; }
    UINT& LastMouseKeys() override { return lastMouseKeys; }
    int& BusyCount() override { return busyCount; }
    int CursorHolds() override { return 0; }
    int CursorIndex() override { return cursorIndex; }
    int DirectionCursor() override { return 0; }
    BOOL CalibratingMonitor() override { return FALSE; }
    int OverlaySuppress() override { return overlaySuppress; }
    // With showAnnotations on, every tool counts as active, even 0 and 12. With it off, tool 3
    // gives TRUE while 0 and 12 give FALSE.
    BOOL IsToolModeActive() override { return showAnnotations || (toolMode != 0 && toolMode != 12); }
    // Depends on the tool alone, so with showAnnotations on and tool 12 the view is both locked
    // and in an active tool mode.
    BOOL IsViewLocked() override { return toolMode == 12; }
    // Returns the tool that was set before, so a caller can put it back. From tool 3, selecting 12
    // returns 3 and makes IsViewLocked TRUE.
    int SelectAnnotationTool(int tool) override
    {
        const int previous = toolMode;
        toolMode = tool;
        return previous;
    }
    void StepAnnotationTool(int) override { }
    // Writes the same field that CalibrationStep gives out by reference, so the later of the two
    // writers wins.
    void SetCalibrationDialogTool(int tool) override { calibrationStep = tool; }
    void SetCursorMode(int mode) override { cursorMode = mode; }
    void StepCursorMode(int) override { }
    void SetCursorIndex(int index) override { cursorIndex = index; }
    void SetPendingCursor(int) override { }
    void RefreshCursor(int) override { }
    BOOL UpdateKeyState() override { return FALSE; }
    void NoteActivity(UINT) override { }
    BOOL HandleMouseWheel(int) override { return FALSE; }
    const QCursor* GetCursorAt(int) override { return nullptr; }
    const QCursor* GetDirectionCursor() override { return nullptr; }
    const QCursor* GetHotCursor() override { return nullptr; }
    const QCursor* GetModeCursor() override { return nullptr; }
    const QCursor* GetResourceCursor(int) override { return nullptr; }
    CQBPanel* HotPanel() override { return nullptr; }
    int HotKind() override { return 0; }
    CQBPanel*& HotDragPanel() override { return hotDragPanel; }
    CQBPanel* HotDragObject() override { return nullptr; }
    POINT HotDragPoint() override { return {}; }
    long long HotDragTime() override { return 0; }
    void SetHotObject(CQBPanel*, int) override { }
    BOOL BeginHotDrag(int, int, long long) override { return FALSE; }
    CQBPanel* TakeHotObject() override { return nullptr; }
    void EndHotCursor() override { }
    // This one drops the drag panel, while EndHotCursor leaves it set.
    void EndHotCursorAndOwner() override { hotDragPanel = nullptr; }
    CTileView*& MagicXView() override { return magicXView; }
    void SetMagicXAt(const CVector3&, const std::string&, CTileView*) override { }
    void ClearMagicX(CTileView*) override { }

    // The active objects: the active panel as set, no study, page sets, cards or dialogs.
    CQBPanel* ActivePanel() override { return activePanel; }
    // The pointer is only remembered, not owned. UnregisterPanel and RemoveImagePanel do not clear
    // it, so a test that deletes the panel has to set another or null.
    void SetActivePanel(CQBPanel* panel, BOOL) override { activePanel = panel; }
    void SetActiveImage(CDcvImage*, BOOL) override { }
    CImageTile* GetActiveTile() override { return nullptr; }
    void SelectImageAndSeries(CDcvImage*) override { }
    CQBPanel*& FallbackPanel() override { return fallbackPanel; }
    CImageTile*& MarkedTile() override { return markedTile; }
    int& ImageViewPanels() override { return imageViewPanels; }
    CDcvStudy* GetCurrentStudy() override { return nullptr; }
    CGridPageSet* DisplayPageSet() override { return displayPageSet; }
    CMagnifierWindow* Magnifier() override { return nullptr; }
    CSpineLabelDialog* SpineLabelDialog() override { return nullptr; }
    CSpineLabelDialog* GetSpineLabelDialog() override { return nullptr; }
    CMutex* BackDibMutex() override { return &backDibLock; }
    CMutex* ImagePanelMutex() override { return &imagePanelLock; }
    // Passes on the lock's own result, which the caller must check before touching what the lock
    // guards. The pointer must not be null.
    BOOL WaitForLock(CSingleLock* lock) override { return lock->Lock(); }
    // Null until a test has set procScheduler.
    CJobScheduler* ProcScheduler() override { return procScheduler.get(); }
    void HoldSchedulers(int) override { }
    // A table of its own for every caller (render jobs ask from their workers).
    CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits,
        int outputBits) override
    {
        // The table's constructor takes intercept before slope, the reverse of this method's
        // parameters. Both are doubles, so a mix-up would compile and only show as wrong pixel
        // values.
        auto table = std::make_unique<CWindowLut>(intercept, slope, windowWidth, windowCenter,
            invert, inputBits, shift, entryBits, outputBits);
        // The table is built before the lock is taken, so workers do not wait for each other's
        // builds. If it fails, the table is freed here and the caller gets null with nothing to
        // release.
        if (!table->Build())
            return nullptr;
        // The lock must cover both the push and the read of back(); otherwise another worker could
        // add its table in between and this caller would get that one.
        std::lock_guard<std::mutex> hold(m_tablesLock);
        // The vector may move its pointers when it grows, but the tables themselves stay where
        // they are, so addresses given out earlier remain valid.
        m_tables.push_back(std::move(table));
        return m_tables.back().get();
    }
    // Each request made its own table, so one release ends it without any use count. The address
    // must not be used afterwards; null or an address not held removes nothing.
    void ReleaseSharedBuffer(CWindowLut* table) override
    {
        std::lock_guard<std::mutex> hold(m_tablesLock);
        std::erase_if(m_tables, [table](const auto& held) { return held.get() == table; });
    }
    void RegisterPanel(CQBPanel*) override { }
    void UnregisterPanel(CQBPanel*) override { }
    void AddImagePanel(CImagePanel*) override { }
    void RemoveImagePanel(CImagePanel*) override { }
    std::vector<CImagePanel*> GetGridImagePanels() override { return {}; }
    BOOL CollectActivePanelImages(std::vector<CDcvImage*>&, BOOL) override { return FALSE; }
    void RemoveSelectedImage() override { }
    void RemoveFromPanelOrder(char) override { }
    void RefreshViews(UINT) override { }
    BOOL MakesPanels() override { return FALSE; }
    CQBPanel* CreatePanelFromState(
        CPanelContainer*, QWidget*, const std::string&, const std::string&, int) override
    {
        return nullptr;
    }
    CImagePanel* CreatePanelWithImageRef(CPanelContainer*, QWidget*, CImageTile*, int) override
    {
        return nullptr;
    }
    void OnCellPanel(CPageCell*, CQBPanel*) override { }
    void EndOtherFullScreens(CPageCell*) override { }
    BOOL StudyCardItem(CCardPanel*, const CQBPanel*, std::string&, CDcvGroup*&) override
    {
        return FALSE;
    }
    CImagePanel* StudyCardGroupPanel(int, CDcvGroup*) override { return nullptr; }
    CImagePanel* MonitorCardGroupPanel(CDcvGroup*) override { return nullptr; }

    // The frames: none; message boxes and dialogs through the dialog service.
    int MessageBox(LPCSTR text, LPCSTR caption, UINT flags) override
    {
        // Goes through MessageBoxOwned without an owner, so both ways of asking reach the dialog
        // service with the same kind of request.
        return MessageBoxOwned(nullptr, text, caption, flags);
    }
    int MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) override
    {
        CMessageBoxRequest request;
        // Null text or caption becomes empty; NoAnnotationSelected relies on this, as it passes no
        // caption.
        request.text = text ? text : "";
        request.caption = caption ? caption : "";
        request.flags = flags;
        request.owner = owner;
        return CDialogService::MessageBox(request);
    }
    // The owner is ignored. Without a dialog the answer is -1 and the dialog service is not
    // called.
    int DoModalDialog(QDialog* dialog, QWidget*) override
    {
        return dialog ? CDialogService::RunModal(dialog) : -1;
    }
    QWidget* GetModalOwner() override { return nullptr; }
    void NoAnnotationSelected(QWidget* owner) override
    {
        // Shown through the same path as other message boxes, so a test has to expect an answer
        // being asked for here too.
        MessageBoxOwned(owner, "No annotation selected", nullptr, MB_ICONERROR);
    }
    void ShowOverlayFontSizeDialog(QWidget*) override { }
    void RefreshToolbars(int) override { }
    void UpdateToolboxBarsForActiveTile() override { }
    void UpdateLightBarsForActiveTile() override { }
    void SetLightBarsWindowLevel(int, LONG, LONG) override { }
    void ClearLightSettingName() override { }
    void UpdateFrameNumberOnBars(CImagePanel*) override { }
    void UpdateCineSpeedOnBars(CImagePanel*) override { }
    void UpdateCineCyclicOnBars(CImagePanel*) override { }
    void UpdateLinkSelectionBars(CImagePanel*) override { }
    void SetLinkGroupsOnBars() override { }
    void StopCineBarsForPanel(CQBPanel*) override { }
    void DetachPanelFromLinkBars(CQBPanel*) override { }
    void DetachPanelFromCineBars(CQBPanel*) override { }
    void ShowCursorPosition(int, int) override { }
    void ShowCursorLevel(double) override { }
    void ResetSavedLayout() override { }
    void ResetCalibrationDeclined() override { }
    void ShowCard(CCardPanel*, BOOL) override { }
    BOOL IsCardOfKindVisible(int) override { return FALSE; }
    void ShowContextMenu(QWidget*, int, int) override { }
    void ToggleFullScreenPanel() override { }
    CImagePanel* OpenPanelInFreeCell(CImagePanel*, int, BOOL) override { return nullptr; }
    void CloneIntoCell(CImagePanel*) override { }
    CQBPanel* FindWindowAtPoint(POINT) override { return nullptr; }
    BOOL InLayoutManager(const QWidget*) override { return FALSE; }
    BOOL ForwardKeyToActiveFrame(const QKeyEvent&) override { return FALSE; }
    CQBMainFrm* AsMainFrame(QWidget*) override { return nullptr; }
    CCardFrame* AsCardFrame(QWidget*) override { return nullptr; }
    QWidget* AttachCardFrame(CCardFrame*, CCardPanel*) override { return nullptr; }
    void SetCardFrameTitle(CCardFrame*, const std::string&) override { }
    void BringCardFrameToForeground(CCardFrame*) override { }
    int MonitorCount() override { return 0; }
    CViewerMonitor Monitor(int) override { return {}; }
    QWidget* MonitorFrame(int) override { return nullptr; }
    void SetMonitorCalibDeclined(int, BOOL) override { }
    BOOL RunMonitorCalibration(int, int) override { return FALSE; }
    BOOL IsMonitorPortrait(int) override { return FALSE; }

    // The report: none; figures are numbered from 1.
    BOOL HasReportLock(CDcvStudy*) override { return FALSE; }
    int GetReportLockState(CDcvStudy*) override { return 0; }
    void ShowReportChangeError(int) override { }
    int ConfirmRemoveReportImage(CImageTile*) override { return 0; }
    int ShowReportCardWith(void*) override { return 0; }
    void SetReportImageFlag(CImagePanel*, BOOL) override { }
    // No panel is ever a figure; -1 says so, as 0 would name the first item.
    int FindFigureItemIndex(const CQBPanel*) override { return -1; }
    CQBPanel* GetFigureItemPanel(int) override { return nullptr; }
    // The number stays 1 on every call, since RaiseHighestFigureNumber keeps nothing.
    int NextFigureNumber(CReport*) override { return 1; }
    void RaiseHighestFigureNumber(CReport*, int) override { }
    std::vector<CImageViewState*> ReportFigures(CReport*) override { return {}; }
    void SetFigureOutputSize(CReport*, int, int) override { }
    CDcvStudy* ReportStudy(CReport*) override { return nullptr; }

    // The print card: none.
    int FindImagePanelIndex(const CQBPanel*) override { return -1; }
    CQBPanel* GetImagePanel(int) override { return nullptr; }
    void DrawLocalizerLines(QPainter*, CImagePanel*) override { }

    // The plug-ins: none.
    CQBPanel* CreatePluginContainer(CPageCell*, const std::string&) override { return nullptr; }
    BOOL IsPluginContainer(const CQBPanel*) override { return FALSE; }
    BOOL PluginCanDropPanel(CQBPanel*, CImagePanel*) override { return FALSE; }
    void DropPanelOnPlugin(CQBPanel*, CImagePanel*) override { }
    CQBPanel* AttachPluginToCell(CQBPanel*, CPageCell*) override { return nullptr; }
    BOOL ForwardToPlugin(const std::string&, UINT, WPARAM, CImageTile*) override { return FALSE; }

    // The collaboration session: none, and this member holds the control.
    BOOL CheckCollaborationControl() override { return TRUE; }
    BOOL SessionRuns() override { return FALSE; }
    BOOL FollowsWithoutControl() override { return FALSE; }
    void SendPageSetRecord(CGridPageSet*, const std::string&) override { }
    void SendThumbnailCommand(CDcvGroup*, const std::string&) override { }
    void SendPanelCommand(CImagePanel*, const std::string&) override { }
    void BeginViewerChange() override { }
    void EndViewerChange() override { }
    void NotifyCineStarted(CImagePanel*) override { }
    void NotifyCineStopped(CImagePanel*) override { }
    void NotifyCineLinksChanged(CImagePanel*) override { }
    void NotifyFullScreen(CQBPanel*, BOOL) override { }
    void NotifyCardScrolled(CCardPanel*) override { }
    void NotifyTileButtonUp(CImagePanel*, int) override { }
    void NotifyMagnifier(BOOL, double, const RECT&) override { }
    // Neither output is written, so the caller must test the result before using them.
    bool GetMagnifierRemotePosition(CTileView**, POINT*) override { return false; }
    void OfferCalibration(CDcvImage*, int, BOOL) override { }
    void SendWLRoi(CTileView*) override { }
    std::vector<RECT> GetPeerPointerRects(const CTileView*) override { return {}; }
    BOOL HoldsPointerRects(const CImagePanel*) override { return FALSE; }
    void DrawPointerIcons(QPainter&, QWidget*) override { }
    void OnLocalMouseMove(CTileView*, int, int) override { }
    void OnPanelMouseMove(CQBPanel*, int, int) override { }
    std::string MakeGroupRef(const CDcvGroup*) override { return {}; }
    // The text pointer is not moved forward, so a caller reading references in a loop has to stop
    // on null.
    CDcvGroup* FindGroupByRef(const char*&) override { return nullptr; }

    // Filled with zeros in the constructor; a test may then set single entries.
    DWORD colours[kColorCount];
    BOOL showAnnLabels = TRUE;
    BOOL showTickMarks = FALSE;
    BOOL showOrientation = TRUE;
    BOOL showImageInfo = FALSE;
    BOOL showLocalizers = FALSE;
    // Has no getter of its own; its one effect in this class is to make IsToolModeActive TRUE.
    BOOL showAnnotations = FALSE;
    BOOL toolTips = FALSE;
    int zoomMode = 0;
    int stretchMode = 2;
    int allLocalizerLines = 0;
    int allHashMarks = 0;
    int overlayFontSize = 9;
    std::string modalityCode;
    std::vector<std::string> annotationTexts;
    std::vector<std::string> layoutNames;
    int toolMode = 0;
    int cursorMode = 0;
    int calibrationStep = 0;
    int keyState = 0;
    BOOL noDrag = TRUE;
    BOOL rightButtonPending = FALSE;
    BOOL middleButtonPending = FALSE;
    UINT lastMouseKeys = 0;
    int busyCount = 0;
    int cursorIndex = 0;
    int overlaySuppress = 0;
    // This and the other panel, view and tile pointers below are borrowed: the destructor deletes
    // none of them.
    CQBPanel* hotDragPanel = nullptr;
    CTileView* magicXView = nullptr;
    CQBPanel* activePanel = nullptr;
    CQBPanel* fallbackPanel = nullptr;
    CImageTile* markedTile = nullptr;
    int imageViewPanels = 0;
    CMutex backDibLock { "BackDIB" };
    CMutex imagePanelLock { "ImagePanel" };
    CGridPageSet* displayPageSet = nullptr;
    // Presets by slot, in the order they are walked. The place in the vector plus 1 is the
    // position the preset methods use.
    std::map<int, std::vector<CLightSetting>> lightPresets;
    // Owned once a test has put it here. The destructor resets it before anything else.
    std::unique_ptr<CJobScheduler> procScheduler;

private:
    CViewerHosts m_previous;
    // Guards m_tables only. The modes, presets and other fields are read without it, so a test
    // should set them before it starts jobs that use them.
    std::mutex m_tablesLock;
    // Tables that were never released are freed with the stub, so their addresses must not outlive
    // it.
    std::vector<std::unique_ptr<CWindowLut>> m_tables;
};

// The stub installed now (the test main's or one a test put in its place).
inline CStubViewerHost& InstalledViewerStub()
{
    // Casting to a reference throws std::bad_cast if the installed modes are not this stub, so a
    // wrong setup shows at once and no null has to be checked.
    return dynamic_cast<CStubViewerHost&>(ViewerModes());
}
