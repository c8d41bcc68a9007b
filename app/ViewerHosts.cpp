/*
 * Links the viewer code to the running application. Eight adapter classes each implement one
 * abstract host interface, and most of their methods pass the call straight to one of the
 * application's objects, reached through accessors such as AppModes() or AppFrames(). The adapters
 * keep no fields of their own, so the state stays in those objects and is read afresh at each
 * call. InstallViewerHosts makes one static instance of each adapter and hands over all eight
 * addresses together; this has to happen before viewer code asks for a host. Calls that depend on
 * an optional part, such as a card, a monitor record or a collaboration session, mostly check for
 * it here and answer with null, FALSE, -1 or nothing.
 */
#include "app/ViewerHosts.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDialogs.h"
#include "app/AppFrames.h"
#include "app/AppJobs.h"
#include "app/AppLayouts.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "app/AppMainFrames.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppMonitors.h"
#include "app/AppPlugins.h"
#include "app/AppProfile.h"
#include "app/AppReports.h"
#include "app/AppResources.h"
#include "app/AppSessions.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "app/AppViewer.h"
#include "app/AppViews.h"
#include "app/FieldLists.h"
#include "app/ImagePanelMaker.h"
#include "app/ModalitySettings.h"
#include "app/MonitorInfo.h"
#include "app/OverlayFontSize.h"
#include "app/OverlayFontSizeDlg.h"
#include "base/FrameMessages.h"
#include "base/PanelKinds.h"
#include "collab/CollabManager.h"
#include "collab/CollabManagerHooks.h"
#include "collab/CollabStudyChannel.h"
#include "collab/CursorOutlet.h"
#include "data/DcvGroup.h"
#include "frames/CardFrame.h"
#include "frames/CardWindows.h"
#include "frames/FrameKeys.h"
#include "frames/InfoPanel.h"
#include "frames/LayoutManager.h"
#include "frames/MonitorCard.h"
#include "frames/QBMainFrm.h"
#include "frames/StudyPanel.h"
#include "platform/Mutex.h"
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"
#include "print/PrintPanel.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/LightSetting.h"
#include "viewer/TagNameMap.h"
#include "viewer/ViewerHost.h"

namespace
{

// Settings are handed out by value, so a caller holds a snapshot and has to ask again to see a
// later change. Changes go back only through the Set, Write, Add, Remove and Step methods, which
// run the owning object's own code.
class CAppViewerSettings final : public CViewerSettings
{
public:
    int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) override
    {
        return AppProfile().GetProfileInt(section, entry, defaultValue);
    }
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) override
    {
        return AppProfile().WriteProfileInt(section, entry, value);
    }
    BOOL ProfileSectionExists(LPCSTR section) override
    {
        return AppProfile().ProfileSectionExists(section);
    }
    // The index goes into m_colors as it comes, so the caller must keep it within that table.
    DWORD Colour(int index) override { return AppSettings().m_colors[index]; }
    BOOL ShowAnnLabels() override { return AppSettings().m_showAnnLabels; }
    BOOL ShowTickMarks() override { return AppSettings().m_showTickMarks; }
    BOOL ShowOrientation() override { return AppViewer().m_showOrientation; }
    BOOL ShowOrientCube() override { return AppViewer().m_showOrientCube; }
    BOOL ShowImageInfo() override { return AppViewer().m_showImageInfo; }
    BOOL ShowLocalizers() override { return AppViewer().m_showLocalizers; }
    BOOL ToolTips() override { return AppSettings().m_toolTips; }
    BOOL SlowScroll() override { return AppSettings().m_slowScroll; }
    BOOL CenterZoom() override { return AppSettings().m_centerZoom; }
    BOOL WheelSteppingTools() override { return AppViewer().m_wheelSteppingTools; }
    BOOL MiddleButtonStep() override { return AppFrames().m_middleButtonStep; }
    int ZoomMode() override { return AppModality().m_zoomMode; }
    int StretchMode() override { return AppModality().m_stretchMode; }
    int AllLocalizerLines() override { return AppStudyDoc().m_allLocalizerLines; }
    int AllHashMarks() override { return AppStudyDoc().m_allHashMarks; }
    // The two halves of this setting are reached through different objects: the mode is set on the
    // modality object, while AllLocalizerLines reads a field of the study document. Follow both
    // when changing either; the hash marks are split the same way.
    void SetLocalizerLinesMode(int mode) override { AppModality().SetLocalizerLinesMode(mode); }
    void SetHashMarksMode(int mode) override { AppModality().SetHashMarksMode(mode); }
    int HashmarkDist() override { return AppSettings().m_hashmarkDist; }
    double LocalizerCosine() override { return AppSettings().m_localizerCosine; }
    std::string CurrentModalityCode() override
    {
        // Row 0 and anything outside the table count as no modality and give an empty string, so
        // RowName is asked only for rows 1 to kRows - 1. A current row of 0 gives "", 1 gives
        // RowName(1), and kRows gives "" again.
        const int row = AppModality().m_currentModality;
        if (row < 1 || row >= CModalitySettings::kRows)
            return {};
        return CModalitySettings::RowName(row);
    }
    int ReferenceWidth() override { return AppModes().m_referenceWidth; }
    int ReferenceHeight() override { return AppModes().m_referenceHeight; }
    int OverlayFontSize() override { return GetOverlayFontSize(); }
    // The caller gets a copy of the list, so it can add or remove texts while walking its copy;
    // the copy does not follow those changes.
    std::vector<std::string> AnnotationTexts() override { return AppSettings().m_annotationTexts; }
    void AddAnnotationTextHistory(const std::string& text) override
    {
        AppSettings().AddAnnotationTextHistory(text);
    }
    void RemoveAnnotationText(const std::string& text) override
    {
        AppSettings().RemoveAnnotationText(text);
    }
    std::vector<std::string> LayoutNames() override { return AppLayouts().m_layoutNames; }
    int GetLightPresetListHead(int slot) override
    {
        return AppViewer().GetLightPresetListHead(slot);
    }
    // The position is passed on by reference, so the viewer object can move it for the next call
    // of the walk that GetLightPresetListHead starts. Passing a local copy instead would leave the
    // caller's position where it was.
    const CLightSetting* GetNextLightPresetAt(int slot, int& position) override
    {
        return AppViewer().GetNextLightPresetAt(slot, position);
    }
    int FindLightPresetNode(int slot, const std::string& name) override
    {
        return AppViewer().FindLightPresetNode(slot, name);
    }
    BOOL IsProtectedLightPreset(int slot, const std::string& name) override
    {
        return AppViewer().IsProtectedLightPreset(slot, name);
    }
    DWORD GetModalityValue(CDcvImage* image, BOOL prefetch) override
    {
        return AppSessions().GetModalityValue(image, prefetch);
    }
    DWORD GetPacketSizeSetting(LONG kind) override
    {
        return AppTransfers().GetPacketSizeSetting(kind);
    }
    BOOL TakesBestWindow(CDcvImage* image) override { return AppModality().TakesBestWindow(image); }
    double LimitZoomFactor(double zoom) override { return AppLayouts().LimitZoomFactor(zoom); }
    DWORD PickRangeColor(double distance) override { return AppViewer().PickRangeColor(distance); }
    // Reading a thumbnail size asks the viewer object, but setting or stepping one goes to the
    // layouts object, so a change to how sizes are kept has to look at both.
    SIZE GetThumbnailSize(int index) override { return AppViewer().GetThumbnailSize(index); }
    int SetThumbnailSize(int size) override { return AppLayouts().SetThumbnailSize(size); }
    int StepThumbnailSize(int code) override { return AppLayouts().StepThumbnailSize(code); }
    BOOL KnowsTagName(WORD group, WORD element) override
    {
        return AppStudyDoc().GetTagNameMap().Contains(group, element);
    }
    void LoadFieldLists() override { LoadDicomFieldLists(); }
    std::string GetProductName() override { return AppLife().GetProductName(); }
};

// Some methods here return a reference and others a value, and the difference matters. A reference
// lets viewer code write the application's field directly, with no setter running; a value can
// only be read, and changing it takes one of the Set, Step, Begin, Take or End calls.
class CAppViewerModes final : public CViewerModes
{
public:
    int& ToolMode() override { return AppModes().m_toolMode; }
    // Writing through this reference changes m_cursorMode in the frames object and nothing else,
    // while SetCursorMode and StepCursorMode run application code. The two routes are not
    // interchangeable.
    int& CursorMode() override { return AppFrames().m_cursorMode; }
    int& CalibrationStep() override { return AppModes().m_calibrationStep; }
    int& KeyState() override { return AppFrames().m_keyState; }
    BOOL& NoDrag() override { return AppFrames().m_noDrag; }
    BOOL& RightButtonPending() override { return AppFrames().m_rightButtonPending; }
    BOOL& MiddleButtonPending() override { return AppFrames().m_middleButtonPending; }
    UINT& LastMouseKeys() override { return AppModes().m_lastMouseKeys; }
    int& BusyCount() override { return AppLife().m_busyCount; }
    // The counter is read with load(), so the result is a snapshot that another thread may already
    // have changed when the caller looks at it.
    int CursorHolds() override { return AppModes().m_cursorHolds.load(); }
    int CursorIndex() override { return AppModes().m_cursorIndex; }
    int DirectionCursor() override { return AppModes().m_directionCursor; }
    BOOL CalibratingMonitor() override { return AppFrames().m_calibratingMonitor; }
    int OverlaySuppress() override { return AppViewer().m_overlaySuppress; }
    BOOL IsToolModeActive() override { return AppViewer().IsToolModeActive(); }
    BOOL IsViewLocked() override { return AppViewer().IsViewLocked(); }
    int SelectAnnotationTool(int tool) override { return AppModes().SelectAnnotationTool(tool); }
    void StepAnnotationTool(int step) override { AppFrames().StepAnnotationTool(step); }
    void SetCalibrationDialogTool(int tool) override
    {
        AppCommands().SetCalibrationDialogTool(tool);
    }
    void SetCursorMode(int mode) override { AppModes().SetCursorMode(mode); }
    void StepCursorMode(int step) override { AppFrames().StepCursorMode(step); }
    void SetCursorIndex(int index) override { AppModes().SetCursorIndex(index); }
    void SetPendingCursor(int code) override { AppModes().SetPendingCursor(code); }
    void RefreshCursor(int flag) override { AppFrames().RefreshCursor(flag); }
    BOOL UpdateKeyState() override { return AppFrames().UpdateKeyState(); }
    void NoteActivity(UINT message) override { AppFrames().NoteActivity(message); }
    BOOL HandleMouseWheel(int delta) override { return AppModes().HandleMouseWheel(delta); }
    const QCursor* GetCursorAt(int index) override { return AppModes().GetCursorAt(index); }
    const QCursor* GetDirectionCursor() override { return AppModes().GetDirectionCursor(); }
    const QCursor* GetHotCursor() override { return AppModes().GetHotCursor(); }
    const QCursor* GetModeCursor() override { return AppModes().GetModeCursor(); }
    const QCursor* GetResourceCursor(int id) override
    {
        return AppResources().GetResourceCursor(id);
    }
    // Returned by value, unlike HotDragPanel below: the hot panel is changed through SetHotObject,
    // TakeHotObject and the End calls, not by assignment from viewer code.
    CQBPanel* HotPanel() override { return AppModes().m_pHotPanel; }
    int HotKind() override { return AppModes().m_hotKind; }
    // A reference to the pointer itself, so the caller can set or clear the application's drag
    // panel by assignment. MagicXView works the same way.
    CQBPanel*& HotDragPanel() override { return AppModes().m_pHotDragPanel; }
    CQBPanel* HotDragObject() override { return AppModes().m_pHotDragObject; }
    POINT HotDragPoint() override { return AppModes().m_hotDragPoint; }
    long long HotDragTime() override { return AppModes().m_hotDragTime; }
    void SetHotObject(CQBPanel* panel, int kind) override { AppModes().SetHotObject(panel, kind); }
    BOOL BeginHotDrag(int x, int y, long long time) override
    {
        return AppModes().BeginHotDrag(x, y, time);
    }
    CQBPanel* TakeHotObject() override { return AppModes().TakeHotObject(); }
    void EndHotCursor() override { AppModes().EndHotCursor(); }
    void EndHotCursorAndOwner() override { AppModes().EndHotCursorAndOwner(); }
    CTileView*& MagicXView() override { return AppModes().m_pMagicXView; }
    void SetMagicXAt(
        const CVector3& position, const std::string& frameOfReference, CTileView* view) override
    {
        AppModes().SetMagicXAt(position, frameOfReference, view);
    }
    void ClearMagicX(CTileView* view) override { AppModes().ClearMagicX(view); }
};

// A study card's panel of a series, brought up to date first.
CImagePanel* GroupPanelIn(CStudyPanel* studies, CDcvGroup* group)
{
    // Either pointer may be null, which lets callers pass a card slot that is still empty without
    // testing it themselves.
    if (!studies || !group)
        return nullptr;
    // The order matters: a view looked up before the update could be missing or out of step with
    // what the card holds afterwards.
    studies->BringUpToDate();
    // The card itself is the key, so a group that is shown on several cards gives the panel
    // belonging to this one. A group without a view here gives null; this function makes no panel
    // to fill the gap.
    CGroupView* view = group->FindView(studies);
    return view ? view->panel : nullptr;
}

// The pointers handed out here are lent. Those taken with get(), such as the magnifier, the
// mutexes and the scheduler, stay owned by the application's smart pointers, so viewer code must
// not delete them and has to allow for null while the object does not exist.
class CAppViewerObjects final : public CViewerObjects
{
public:
    CQBPanel* ActivePanel() override { return AppActive().m_pActivePanel; }
    void SetActivePanel(CQBPanel* panel, BOOL notify) override
    {
        AppActive().SetActivePanel(panel, notify);
    }
    void SetActiveImage(CDcvImage* image, BOOL refresh) override
    {
        AppActive().SetActiveImage(image, refresh);
    }
    CImageTile* GetActiveTile() override { return AppActive().GetActiveTile(); }
    void SelectImageAndSeries(CDcvImage* image) override
    {
        AppActive().SelectImageAndSeries(image);
    }
    // This and MarkedTile return the pointer by reference, so viewer code can clear the
    // application's field directly, for instance when the panel or tile it names goes away.
    CQBPanel*& FallbackPanel() override { return AppLayouts().m_pFallbackPanel; }
    CImageTile*& MarkedTile() override { return AppActive().m_pMarkedTile; }
    int& ImageViewPanels() override { return AppViewer().m_imageViewPanels; }
    CDcvStudy* GetCurrentStudy() override { return AppStudyDoc().GetCurrentStudy(); }
    CGridPageSet* DisplayPageSet() override { return AppViewer().m_pDisplayPageSet; }
    CMagnifierWindow* Magnifier() override { return AppCards().m_pMagnifier.get(); }
    // Gives the dialog as it stands, null when there is none. GetSpineLabelDialog goes through a
    // function of the settings object instead, so use this one when merely looking must have no
    // other effect.
    CSpineLabelDialog* SpineLabelDialog() override
    {
        return AppSettings().m_pSpineLabelDialog.get();
    }
    CSpineLabelDialog* GetSpineLabelDialog() override
    {
        return AppSettings().GetSpineLabelDialog();
    }
    CMutex* BackDibMutex() override { return AppLocks().m_pBackDibMutex.get(); }
    CMutex* ImagePanelMutex() override { return AppLocks().m_pImagePanelMutex.get(); }
    BOOL WaitForLock(CSingleLock* lock) override { return AppLocks().WaitForLock(lock); }
    CJobScheduler* ProcScheduler() override { return AppJobs().m_pProcScheduler.get(); }
    void HoldSchedulers(int release) override { AppJobs().HoldSchedulers(release); }
    // Six of the arguments are plain integers in a row or nearly so, and a swapped pair would
    // still compile; keep the order the same here, in the interface and in the study document. A
    // table obtained here goes back through ReleaseSharedBuffer rather than being deleted.
    CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits,
        int outputBits) override
    {
        return AppStudyDoc().AcquireSharedBuffer(slope, intercept, windowWidth, windowCenter,
            invert, inputBits, shift, entryBits, outputBits);
    }
    void ReleaseSharedBuffer(CWindowLut* table) override
    {
        AppStudyDoc().ReleaseSharedBuffer(table);
    }
    void RegisterPanel(CQBPanel* panel) override { AppViews().RegisterPanel(panel); }
    void UnregisterPanel(CQBPanel* panel) override { AppViews().UnregisterPanel(panel); }
    void AddImagePanel(CImagePanel* panel) override { AppViews().AddImagePanel(panel); }
    void RemoveImagePanel(CImagePanel* panel) override { AppViews().RemoveImagePanel(panel); }
    // The vector is the caller's own copy, but the panels in it are not: the pointers are good
    // only as long as the panels live.
    std::vector<CImagePanel*> GetGridImagePanels() override
    {
        return AppViews().GetGridImagePanels();
    }
    BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all) override
    {
        return AppModes().CollectActivePanelImages(list, all);
    }
    void RemoveSelectedImage() override { AppCommands().RemoveSelectedImage(); }
    void RemoveFromPanelOrder(char letter) override { AppFrames().RemoveFromPanelOrder(letter); }
    void RefreshViews(UINT flags) override { AppViews().RefreshViews(flags); }
    // Looks at the pointer only, so asking does not go through GetImagePanelMaker.
    // CreatePanelFromState makes the same test and returns null when there is no maker.
    BOOL MakesPanels() override { return AppViewer().m_pImagePanelMaker != nullptr; }
    CQBPanel* CreatePanelFromState(CPanelContainer* owner, QWidget* parentWindow,
        const std::string& typeName, const std::string& state, int miniature) override
    {
        CImagePanelMaker* maker = AppViewer().m_pImagePanelMaker.get();
        return maker ? maker->CreateFromState(owner, parentWindow, typeName, state, miniature)
                     : nullptr;
    }
    CImagePanel* CreatePanelWithImageRef(
        CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature) override
    {
        // Unlike CreatePanelFromState, this and OnCellPanel go through GetImagePanelMaker and use
        // its result without a null test, so they rely on that function always supplying a maker.
        return GetImagePanelMaker().CreateWithImageRef(owner, parentWindow, tile, miniature);
    }
    void OnCellPanel(CPageCell* cell, CQBPanel* panel) override
    {
        GetImagePanelMaker().OnCellPanel(cell, panel);
    }
    // The leading :: is needed. Without it the name would find this very method, and the call
    // would repeat itself without end.
    void EndOtherFullScreens(CPageCell* keep) override { ::EndOtherFullScreens(keep); }
    // FALSE means that the card is not a study card, and then placeName and group are left as the
    // caller had them. TRUE says nothing about the panel: group must still be tested for null.
    BOOL StudyCardItem(CCardPanel* card, const CQBPanel* panel, std::string& placeName,
        CDcvGroup*& group) override
    {
        auto* studies = dynamic_cast<CStudyPanel*>(card);
        if (!studies)
            return FALSE;
        // A panel that belongs to no item gives a null group, yet the place name is still filled
        // in and the answer is TRUE, because the card itself was recognised.
        CStudyItem* item = studies->FindItemOfPanel(panel);
        group = item ? item->GetGroup() : nullptr;
        placeName = studies->GetPlaceName();
        return TRUE;
    }
    CImagePanel* StudyCardGroupPanel(int card, CDcvGroup* group) override
    {
        // Only the value 1 picks the second slot and every other number falls back to the first,
        // so the index cannot leave the array: 1 gives slot 1, while 0, 2 and -1 all give slot 0.
        return GroupPanelIn(AppCards().m_pStudyPanels[card == 1 ? 1 : 0], group);
    }
    CImagePanel* MonitorCardGroupPanel(CDcvGroup* group) override
    {
        // The monitor card is found by its place name, not by its slot, and empty slots are
        // skipped. The first match settles the answer: if the group has no view there, null is
        // returned and no further slot is tried.
        for (CStudyPanel* panel : AppCards().m_pStudyPanels)
            if (panel && panel->GetPlaceName() == "monitorpanel")
                return GroupPanelIn(panel, group);
        return nullptr;
    }
};

// Gathers what the viewer needs from the windows around it: dialogs, tool bars, cards, frames and
// monitors. Frame classes are handled through QWidget pointers and the casts below, and monitor
// records leave as CViewerMonitor copies, so viewer code can work without the application's own
// definitions of them.
class CAppViewerFrames final : public CViewerFrames
{
public:
    int MessageBox(LPCSTR text, LPCSTR caption, UINT flags) override
    {
        return AppDialogs().MessageBox(text, caption, flags);
    }
    int MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) override
    {
        return AppDialogs().MessageBoxOwned(owner, text, caption, flags);
    }
    int DoModalDialog(QDialog* dialog, QWidget* owner) override
    {
        return AppDialogs().DoModalDialog(dialog, owner);
    }
    QWidget* GetModalOwner() override { return AppDialogs().GetModalOwner(); }
    void NoAnnotationSelected(QWidget* owner) override { AppDialogs().NoAnnotationSelected(owner); }
    void ShowOverlayFontSizeDialog(QWidget* owner) override
    {
        // The dialog lives on the stack and is destroyed on return, so it must be run modally here
        // and no pointer to it may be kept. The owner goes to the constructor; DoModalDialog is
        // left to its default for its own owner argument.
        COverlayFontSizeDlg dialog(owner);
        AppDialogs().DoModalDialog(&dialog);
    }
    void RefreshToolbars(int state) override { AppFrames().RefreshToolbars(state); }
    void UpdateToolboxBarsForActiveTile() override { AppFrames().UpdateToolboxBarsForActiveTile(); }
    void UpdateLightBarsForActiveTile() override { AppFrames().UpdateLightBarsForActiveTile(); }
    void SetLightBarsWindowLevel(int monitor, LONG window, LONG level) override
    {
        AppViewer().SetLightBarsWindowLevel(monitor, window, level);
    }
    void ClearLightSettingName() override { AppViewer().ClearLightSettingName(); }
    void UpdateFrameNumberOnBars(CImagePanel* panel) override
    {
        AppViewer().UpdateFrameNumberOnBars(panel);
    }
    void UpdateCineSpeedOnBars(CImagePanel* panel) override
    {
        AppViewer().UpdateCineSpeedOnBars(panel);
    }
    void UpdateCineCyclicOnBars(CImagePanel* panel) override
    {
        AppViewer().UpdateCineCyclicOnBars(panel);
    }
    void UpdateLinkSelectionBars(CImagePanel* panel) override
    {
        AppViewer().UpdateLinkSelectionBars(panel);
    }
    void SetLinkGroupsOnBars() override { AppViewer().SetLinkGroupsOnBars(); }
    void StopCineBarsForPanel(CQBPanel* panel) override { AppFrames().StopCineBarsForPanel(panel); }
    void DetachPanelFromLinkBars(CQBPanel* panel) override
    {
        AppFrames().DetachPanelFromLinkBars(panel);
    }
    void DetachPanelFromCineBars(CQBPanel* panel) override
    {
        AppFrames().DetachPanelFromCineBars(panel);
    }
    void ShowCursorPosition(int x, int y) override { AppFrames().ShowCursorPosition(x, y); }
    void ShowCursorLevel(double level) override { AppFrames().ShowCursorLevel(level); }
    void ResetSavedLayout() override { AppLayouts().ResetSavedLayout(); }
    void ResetCalibrationDeclined() override { AppMonitors().ResetCalibrationDeclined(); }
    void ShowCard(CCardPanel* panel, BOOL show) override { AppCards().ShowCard(panel, show); }
    BOOL IsCardOfKindVisible(int panelKind) override
    {
        // Stays null when the kind is known but its card has not been made, which the final test
        // turns into FALSE.
        CCardPanel* card = nullptr;
        switch (panelKind) {
        case kPanelMiniature:
            // The miniature kind stands for the monitor card; the other kinds map to the card of
            // the same name.
            card = AppCards().m_pMonitorPanel;
            break;
        case kPanelInfo:
            card = AppCards().m_pInfoPanel;
            break;
        case kPanelReport:
            card = AppCards().m_pReportPanel;
            break;
        case kPanelTranscription:
            card = AppCards().m_pTranscribePanel;
            break;
        case kPanelPrint:
            // The print card is kept by the plugins object, not with the other cards, but its
            // frame is still checked through AppCards like the rest.
            card = AppPlugins().m_pPrintPanel;
            break;
        default:
            return FALSE;
        }
        // The null test has to come first, since a card that was never made has no frame to ask
        // about. A card that exists but whose frame is hidden also gives FALSE.
        return card && AppCards().IsCardFrameVisible(card);
    }
    void ShowContextMenu(QWidget* window, int x, int y) override
    {
        AppFrames().ShowContextMenu(window, x, y);
    }
    void ToggleFullScreenPanel() override { AppCards().ToggleFullScreenPanel(); }
    CImagePanel* OpenPanelInFreeCell(CImagePanel* panel, int monitor, BOOL report) override
    {
        return AppCommands().OpenPanelInFreeCell(panel, monitor, report);
    }
    void CloneIntoCell(CImagePanel* panel) override { AppLayouts().CloneIntoCell(panel); }
    CQBPanel* FindWindowAtPoint(POINT screen) override
    {
        return AppCards().FindWindowAtPoint(screen);
    }
    BOOL InLayoutManager(const QWidget* widget) override
    {
        const CCardWindows* cards = AppCards().m_pCardWindows.get();
        // Both the card windows and their frame may be absent, and either case gives FALSE.
        const QWidget* manager = cards ? cards->m_pFrame : nullptr;
        // isAncestorOf is false for the frame itself and for a widget in a separate top-level
        // window, so a dialog opened from the layout manager does not count as being inside it.
        return manager && manager->isAncestorOf(widget);
    }
    BOOL ForwardKeyToActiveFrame(const QKeyEvent& key) override
    {
        CQBMainFrm* frame = AppMainFrames().m_pActiveFrame;
        if (!frame)
            return FALSE;
        // The message the frame would see for the key in its own window.
        CFrameMessage message;
        // The message is filled in by MakeKeyMessage, so the frame may see it only when that
        // succeeds; && keeps this order. A key that has no message gives FALSE without reaching
        // the frame, and otherwise the frame's own answer decides.
        return MakeKeyMessage(key, message) && frame->PreTranslateMessage(message);
    }
    // Null for any window that is not a main frame, and for a null window, so the result serves as
    // a type test as well as a conversion. AsCardFrame behaves the same way.
    CQBMainFrm* AsMainFrame(QWidget* window) override
    {
        return dynamic_cast<CQBMainFrm*>(window);
    }
    CCardFrame* AsCardFrame(QWidget* window) override { return dynamic_cast<CCardFrame*>(window); }
    // Returns the same frame as a plain QWidget, a conversion that needs the full class definition
    // included here. A null frame gives null, and the panel is then attached to nothing.
    QWidget* AttachCardFrame(CCardFrame* frame, CCardPanel* panel) override
    {
        if (frame)
            frame->SetPanel(panel);
        return frame;
    }
    // The frame must not be null here or in BringCardFrameToForeground, unlike in AttachCardFrame.
    void SetCardFrameTitle(CCardFrame* frame, const std::string& title) override
    {
        frame->SetTitle(title);
    }
    void BringCardFrameToForeground(CCardFrame* frame) override { frame->BringToForeground(); }
    int MonitorCount() override { return static_cast<int>(AppMonitors().m_monitorInfos.size()); }
    // Returns a copy of the record's values at this moment. Later changes, including those made by
    // SetMonitorCalibDeclined, do not reach a copy taken earlier.
    CViewerMonitor Monitor(int index) override
    {
        CViewerMonitor monitor;
        const CMonitorInfo* info = AppMonitors().GetMonitorInfo(index);
        // With no record for the index, the caller gets the structure with its initial values, so
        // exists has to be checked before the other fields mean anything.
        if (!info)
            return monitor;
        monitor.exists = TRUE;
        monitor.calibrated = info->m_calibrated;
        monitor.scaleX = info->m_scaleX;
        monitor.scaleY = info->m_scaleY;
        monitor.calibDeclined = info->m_calibDeclined;
        monitor.calibCheckPending = info->m_calibCheckPending;
        // Only the presence of a frame is copied; the window itself comes from MonitorFrame.
        monitor.hasFrame = info->m_pFrame != nullptr;
        monitor.rcMonitor = info->m_rcMonitor;
        return monitor;
    }
    QWidget* MonitorFrame(int index) override
    {
        const CMonitorInfo* info = AppMonitors().GetMonitorInfo(index);
        return info ? info->m_pFrame : nullptr;
    }
    void SetMonitorCalibDeclined(int index, BOOL declined) override
    {
        // Writes to the application's live record, and an index without a record is ignored
        // silently.
        if (CMonitorInfo* info = AppMonitors().GetMonitorInfo(index))
            info->m_calibDeclined = declined;
    }
    BOOL RunMonitorCalibration(int index, int flag) override
    {
        CMonitorInfo* info = AppMonitors().GetMonitorInfo(index);
        // FALSE also covers an index without a record, so the caller cannot tell that case from a
        // calibration that itself returned FALSE.
        return info ? AppFrames().RunMonitorCalibration(info, flag) : FALSE;
    }
    BOOL IsMonitorPortrait(int monitor) override { return AppViews().IsMonitorPortrait(monitor); }
};

// Study and card questions go to the application's objects, whereas the methods that take a
// CReport act directly on that report, which must therefore not be null.
class CAppViewerReports final : public CViewerReports
{
public:
    BOOL HasReportLock(CDcvStudy* study) override { return AppReports().HasReportLock(study); }
    int GetReportLockState(CDcvStudy* study) override
    {
        return AppReports().GetReportLockState(study);
    }
    void ShowReportChangeError(int code) override { AppReports().ShowReportChangeError(code); }
    int ConfirmRemoveReportImage(CImageTile* tile) override
    {
        return AppModes().ConfirmRemoveReportImage(tile);
    }
    // The item passes through as an untyped pointer, so no compiler check guards it: the caller
    // must supply the kind of object that AppReports().ShowReportCardWith expects.
    int ShowReportCardWith(void* item) override { return AppReports().ShowReportCardWith(item); }
    void SetReportImageFlag(CImagePanel* panel, BOOL flag) override
    {
        AppModes().SetReportImageFlag(panel, flag);
    }
    int FindFigureItemIndex(const CQBPanel* panel) override
    {
        // Without a report card the answer is -1, so a caller must test for a negative index
        // before using it with GetFigureItemPanel.
        return AppCards().m_pReportPanel ? AppCards().m_pReportPanel->FindFigureItemIndex(panel)
                                         : -1;
    }
    CQBPanel* GetFigureItemPanel(int index) override
    {
        return AppCards().m_pReportPanel ? AppCards().m_pReportPanel->GetFigureItemPanel(index)
                                         : nullptr;
    }
    int NextFigureNumber(CReport* report) override { return report->NextFigureNumber(); }
    void RaiseHighestFigureNumber(CReport* report, int number) override
    {
        report->RaiseHighestFigureNumber(number);
    }
    std::vector<CImageViewState*> ReportFigures(CReport* report) override
    {
        return report->GetFigures();
    }
    void SetFigureOutputSize(CReport* report, int width, int height) override
    {
        report->SetFigureOutputSize(width, height);
    }
    CDcvStudy* ReportStudy(CReport* report) override { return report->GetOwner(); }
};

// The print card may not exist. Each method tests for it at the time of the call, so viewer code
// can ask at any moment and gets -1, null or no drawing.
class CAppViewerPrint final : public CViewerPrint
{
public:
    int FindImagePanelIndex(const CQBPanel* panel) override
    {
        return AppPlugins().m_pPrintPanel ? AppPlugins().m_pPrintPanel->FindImagePanelIndex(panel)
                                          : -1;
    }
    CQBPanel* GetImagePanel(int index) override
    {
        return AppPlugins().m_pPrintPanel ? AppPlugins().m_pPrintPanel->GetImagePanel(index)
                                          : nullptr;
    }
    void DrawLocalizerLines(QPainter* dc, CImagePanel* panel) override
    {
        if (AppPlugins().m_pPrintPanel)
            AppPlugins().m_pPrintPanel->DrawLocalizerLines(dc, panel);
    }
};

class CAppViewerPlugins final : public CViewerPlugins
{
public:
    CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved) override
    {
        // The :: selects the free function; the bare name would call this method again with the
        // same arguments and never end.
        return ::CreatePluginContainer(cell, saved);
    }
    BOOL IsPluginContainer(const CQBPanel* panel) override
    {
        // This is the checked test that the unchecked casts below depend on. A null panel gives
        // FALSE.
        return dynamic_cast<const CPluginContainer*>(panel) != nullptr;
    }
    BOOL PluginCanDropPanel(CQBPanel* container, CImagePanel* panel) override
    {
        // static_cast checks nothing at run time, so the container must already have passed
        // IsPluginContainer. The same holds for DropPanelOnPlugin and AttachPluginToCell.
        return static_cast<CPluginContainer*>(container)->CanDropPanel(panel);
    }
    void DropPanelOnPlugin(CQBPanel* container, CImagePanel* panel) override
    {
        static_cast<CPluginContainer*>(container)->DropPanel(panel);
    }
    CQBPanel* AttachPluginToCell(CQBPanel* container, CPageCell* cell) override
    {
        return static_cast<CPluginContainer*>(container)->AttachToCell(cell);
    }
    BOOL ForwardToPlugin(
        const std::string& module, UINT message, WPARAM data, CImageTile* tile) override
    {
        return AppPlugins().PluginManager().ForwardToPlugin(module, message, data, tile);
    }
};

// Every call but the control check does nothing without a running session.
class CAppViewerCollab final : public CViewerCollab
{
public:
    BOOL CheckCollaborationControl() override { return AppLayouts().CheckCollaborationControl(); }
    // A session counts as running exactly while there is a manager. The other methods look the
    // manager up themselves, so callers need this only to avoid preparing data that nobody would
    // receive.
    BOOL SessionRuns() override { return GetCollabManager() != nullptr; }
    BOOL FollowsWithoutControl() override
    {
        CCollabManager* collab = GetCollabManager();
        return collab && collab->FollowsWithoutControl();
    }
    void SendPageSetRecord(CGridPageSet* set, const std::string& record) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->SendPageSetRecord(set, record);
    }
    void SendThumbnailCommand(CDcvGroup* group, const std::string& command) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->SendThumbnailCommand(group, command);
    }
    void SendPanelCommand(CImagePanel* panel, const std::string& command) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->SendPanelCommand(panel, command);
    }
    // Begin and End each look up the manager anew. If the session goes away between them, End
    // simply does nothing, so the caller can pair them without remembering whether a session was
    // running.
    void BeginViewerChange() override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->BeginViewerChange();
    }
    void EndViewerChange() override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->EndViewerChange();
    }
    void NotifyCineStarted(CImagePanel* panel) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyCineStarted(panel);
    }
    void NotifyCineStopped(CImagePanel* panel) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyCineStopped(panel);
    }
    void NotifyCineLinksChanged(CImagePanel* panel) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyCineLinksChanged(panel);
    }
    void NotifyFullScreen(CQBPanel* panel, BOOL on) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyFullScreen(panel, on);
    }
    void NotifyCardScrolled(CCardPanel* panel) override
    {
        if (CCollabManager* collab = GetCollabManager())
            ::NotifyCardScrolled(collab, panel);
    }
    void NotifyTileButtonUp(CImagePanel* panel, int button) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyTileButtonUp(panel, button);
    }
    void NotifyMagnifier(BOOL shown, double factor, const RECT& rect) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->NotifyMagnifier(shown, factor, rect);
    }
    bool GetMagnifierRemotePosition(CTileView** view, POINT* point) override
    {
        CCollabManager* collab = GetCollabManager();
        // Without a session the result is false and neither view nor point is written, so the
        // caller must not read them unless the answer is true.
        return collab && collab->GetMagnifierRemotePosition(view, point);
    }
    void OfferCalibration(CDcvImage* image, int scope, BOOL overrideExisting) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->OfferCalibration(image, scope, overrideExisting);
    }
    void SendWLRoi(CTileView* view) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->SendWLRoi(view);
    }
    std::vector<RECT> GetPeerPointerRects(const CTileView* view) override
    {
        CCollabManager* collab = GetCollabManager();
        // No session gives an empty list, which lets the caller loop over the result without a
        // separate test.
        return collab ? collab->GetPeerPointerRects(view) : std::vector<RECT> {};
    }
    BOOL HoldsPointerRects(const CImagePanel* panel) override
    {
        CCollabManager* collab = GetCollabManager();
        return collab && collab->HoldsPointerRects(panel);
    }
    void DrawPointerIcons(QPainter& painter, QWidget* window) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->GetCursorOutlet()->DrawPointerIcons(painter, window);
    }
    void OnLocalMouseMove(CTileView* view, int x, int y) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->GetCursorOutlet()->OnLocalMouseMove(view, x, y);
    }
    void OnPanelMouseMove(CQBPanel* panel, int x, int y) override
    {
        if (CCollabManager* collab = GetCollabManager())
            collab->GetCursorOutlet()->OnPanelMouseMove(panel, x, y);
    }
    std::string MakeGroupRef(const CDcvGroup* group) override
    {
        // Uses a static function of the channel, as FindGroupByRef does, so neither method asks
        // for the manager.
        return CCollabStudyChannel::MakeGroupRef(group);
    }
    CDcvGroup* FindGroupByRef(const char*& cursor) override
    {
        // The cursor is a reference to the caller's text pointer and is handed on as such, so the
        // channel can move it past what it has read and the caller can go on from there.
        return CCollabStudyChannel::FindGroupByRef(cursor);
    }
};

} // namespace

// Constructing the adapters calls none of the application's objects; those are first reached when
// a host method runs. That is what makes this possible so early. Calling it again makes no new
// adapters and only installs the same eight addresses once more.
void InstallViewerHosts()
{
    // Made on first use: the application object installs them while statics are still made.
    static CAppViewerSettings settings;
    static CAppViewerModes modes;
    static CAppViewerObjects objects;
    static CAppViewerFrames frames;
    static CAppViewerReports reports;
    static CAppViewerPrint print;
    static CAppViewerPlugins plugins;
    static CAppViewerCollab collab;
    // The addresses stay valid after this function returns because the adapters are static. The
    // list is matched by position, so its order has to follow the members of the structure that
    // SetViewerHosts takes.
    SetViewerHosts({ &settings, &modes, &objects, &frames, &reports, &print, &plugins, &collab });
}
