#include "app/ViewerHosts.h"

#include "app/FieldLists.h"
#include "app/ImagePanelMaker.h"
#include "app/ModalitySettings.h"
#include "app/MonitorInfo.h"
#include "app/OverlayFontSize.h"
#include "app/OverlayFontSizeDlg.h"
#include "app/QBApp.h"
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
#include "plugins/PluginContainer.h"
#include "plugins/PluginManager.h"
#include "print/PrintPanel.h"
#include "report/Report.h"
#include "report/ReportPanel.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/TagNameMap.h"
#include "viewer/ViewerHost.h"

namespace
{

class CAppViewerSettings final : public CViewerSettings
{
public:
    int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) override
    {
        return g_app.GetProfileInt(section, entry, defaultValue);
    }
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) override
    {
        return g_app.WriteProfileInt(section, entry, value);
    }
    BOOL ProfileSectionExists(LPCSTR section) override
    {
        return g_app.ProfileSectionExists(section);
    }
    DWORD Colour(int index) override { return g_app.m_colors[index]; }
    BOOL ShowAnnLabels() override { return g_app.m_showAnnLabels; }
    BOOL ShowTickMarks() override { return g_app.m_showTickMarks; }
    BOOL ShowOrientation() override { return g_app.m_showOrientation; }
    BOOL ShowOrientCube() override { return g_app.m_showOrientCube; }
    BOOL ShowImageInfo() override { return g_app.m_showImageInfo; }
    BOOL ShowLocalizers() override { return g_app.m_showLocalizers; }
    BOOL ToolTips() override { return g_app.m_toolTips; }
    BOOL SlowScroll() override { return g_app.m_slowScroll; }
    BOOL CenterZoom() override { return g_app.m_centerZoom; }
    BOOL WheelSteppingTools() override { return g_app.m_wheelSteppingTools; }
    BOOL MiddleButtonStep() override { return g_app.m_middleButtonStep; }
    int ZoomMode() override { return g_app.m_zoomMode; }
    int StretchMode() override { return g_app.m_stretchMode; }
    int AllLocalizerLines() override { return g_app.m_allLocalizerLines; }
    int AllHashMarks() override { return g_app.m_allHashMarks; }
    void SetLocalizerLinesMode(int mode) override { g_app.SetLocalizerLinesMode(mode); }
    void SetHashMarksMode(int mode) override { g_app.SetHashMarksMode(mode); }
    int HashmarkDist() override { return g_app.m_hashmarkDist; }
    double LocalizerCosine() override { return g_app.m_localizerCosine; }
    std::string CurrentModalityCode() override
    {
        const int row = g_app.m_currentModality;
        if (row < 1 || row >= CModalitySettings::kRows)
            return {};
        return CModalitySettings::RowName(row);
    }
    int ReferenceWidth() override { return g_app.m_referenceWidth; }
    int ReferenceHeight() override { return g_app.m_referenceHeight; }
    int OverlayFontSize() override { return GetOverlayFontSize(); }
    std::vector<std::string> AnnotationTexts() override { return g_app.m_annotationTexts; }
    void AddAnnotationTextHistory(const std::string& text) override
    {
        g_app.AddAnnotationTextHistory(text);
    }
    void RemoveAnnotationText(const std::string& text) override
    {
        g_app.RemoveAnnotationText(text);
    }
    std::vector<std::string> LayoutNames() override { return g_app.m_layoutNames; }
    int GetLightPresetListHead(int slot) override { return g_app.GetLightPresetListHead(slot); }
    const CLightSetting* GetNextLightPresetAt(int slot, int& position) override
    {
        return g_app.GetNextLightPresetAt(slot, position);
    }
    int FindLightPresetNode(int slot, const std::string& name) override
    {
        return g_app.FindLightPresetNode(slot, name);
    }
    BOOL IsProtectedLightPreset(int slot, const std::string& name) override
    {
        return g_app.IsProtectedLightPreset(slot, name);
    }
    DWORD GetModalityValue(CDcvImage* image, BOOL prefetch) override
    {
        return g_app.GetModalityValue(image, prefetch);
    }
    DWORD GetPacketSizeSetting(LONG kind) override { return g_app.GetPacketSizeSetting(kind); }
    BOOL TakesBestWindow(CDcvImage* image) override { return g_app.TakesBestWindow(image); }
    double LimitZoomFactor(double zoom) override { return g_app.LimitZoomFactor(zoom); }
    DWORD PickRangeColor(double distance) override { return g_app.PickRangeColor(distance); }
    SIZE GetThumbnailSize(int index) override { return g_app.GetThumbnailSize(index); }
    int SetThumbnailSize(int size) override { return g_app.SetThumbnailSize(size); }
    int StepThumbnailSize(int code) override { return g_app.StepThumbnailSize(code); }
    BOOL KnowsTagName(WORD group, WORD element) override
    {
        return g_app.GetTagNameMap().Contains(group, element);
    }
    void LoadFieldLists() override { LoadDicomFieldLists(); }
    std::string GetProductName() override { return g_app.GetProductName(); }
};

class CAppViewerModes final : public CViewerModes
{
public:
    int& ToolMode() override { return g_app.m_toolMode; }
    int& CursorMode() override { return g_app.m_cursorMode; }
    int& CalibrationStep() override { return g_app.m_calibrationStep; }
    int& KeyState() override { return g_app.m_keyState; }
    BOOL& NoDrag() override { return g_app.m_noDrag; }
    BOOL& RightButtonPending() override { return g_app.m_rightButtonPending; }
    BOOL& MiddleButtonPending() override { return g_app.m_middleButtonPending; }
    UINT& LastMouseKeys() override { return g_app.m_lastMouseKeys; }
    int& BusyCount() override { return g_app.m_busyCount; }
    int CursorHolds() override { return g_app.m_cursorHolds.load(); }
    int CursorIndex() override { return g_app.m_cursorIndex; }
    int DirectionCursor() override { return g_app.m_directionCursor; }
    BOOL CalibratingMonitor() override { return g_app.m_calibratingMonitor; }
    int OverlaySuppress() override { return g_app.m_overlaySuppress; }
    BOOL IsToolModeActive() override { return g_app.IsToolModeActive(); }
    BOOL IsViewLocked() override { return g_app.IsViewLocked(); }
    int SelectAnnotationTool(int tool) override { return g_app.SelectAnnotationTool(tool); }
    void StepAnnotationTool(int step) override { g_app.StepAnnotationTool(step); }
    void SetCalibrationDialogTool(int tool) override { g_app.SetCalibrationDialogTool(tool); }
    void SetCursorMode(int mode) override { g_app.SetCursorMode(mode); }
    void StepCursorMode(int step) override { g_app.StepCursorMode(step); }
    void SetCursorIndex(int index) override { g_app.SetCursorIndex(index); }
    void SetPendingCursor(int code) override { g_app.SetPendingCursor(code); }
    void RefreshCursor(int flag) override { g_app.RefreshCursor(flag); }
    BOOL UpdateKeyState() override { return g_app.UpdateKeyState(); }
    void NoteActivity(UINT message) override { g_app.NoteActivity(message); }
    BOOL HandleMouseWheel(int delta) override { return g_app.HandleMouseWheel(delta); }
    const QCursor* GetCursorAt(int index) override { return g_app.GetCursorAt(index); }
    const QCursor* GetDirectionCursor() override { return g_app.GetDirectionCursor(); }
    const QCursor* GetHotCursor() override { return g_app.GetHotCursor(); }
    const QCursor* GetModeCursor() override { return g_app.GetModeCursor(); }
    const QCursor* GetResourceCursor(int id) override { return g_app.GetResourceCursor(id); }
    CQBPanel* HotPanel() override { return g_app.m_pHotPanel; }
    int HotKind() override { return g_app.m_hotKind; }
    CQBPanel*& HotDragPanel() override { return g_app.m_pHotDragPanel; }
    CQBPanel* HotDragObject() override { return g_app.m_pHotDragObject; }
    POINT HotDragPoint() override { return g_app.m_hotDragPoint; }
    long long HotDragTime() override { return g_app.m_hotDragTime; }
    void SetHotObject(CQBPanel* panel, int kind) override { g_app.SetHotObject(panel, kind); }
    BOOL BeginHotDrag(int x, int y, long long time) override
    {
        return g_app.BeginHotDrag(x, y, time);
    }
    CQBPanel* TakeHotObject() override { return g_app.TakeHotObject(); }
    void EndHotCursor() override { g_app.EndHotCursor(); }
    void EndHotCursorAndOwner() override { g_app.EndHotCursorAndOwner(); }
    CTileView*& MagicXView() override { return g_app.m_pMagicXView; }
    void SetMagicXAt(
        const CVector3& position, const std::string& frameOfReference, CTileView* view) override
    {
        g_app.SetMagicXAt(position, frameOfReference, view);
    }
    void ClearMagicX(CTileView* view) override { g_app.ClearMagicX(view); }
};

// A study card's panel of a series, brought up to date first.
CImagePanel* GroupPanelIn(CStudyPanel* studies, CDcvGroup* group)
{
    if (!studies || !group)
        return nullptr;
    studies->BringUpToDate();
    CGroupView* view = group->FindView(studies);
    return view ? view->panel : nullptr;
}

class CAppViewerObjects final : public CViewerObjects
{
public:
    CQBPanel* ActivePanel() override { return g_app.m_pActivePanel; }
    void SetActivePanel(CQBPanel* panel, BOOL notify) override
    {
        g_app.SetActivePanel(panel, notify);
    }
    void SetActiveImage(CDcvImage* image, BOOL refresh) override
    {
        g_app.SetActiveImage(image, refresh);
    }
    CImageTile* GetActiveTile() override { return g_app.GetActiveTile(); }
    void SelectImageAndSeries(CDcvImage* image) override { g_app.SelectImageAndSeries(image); }
    CQBPanel*& FallbackPanel() override { return g_app.m_pFallbackPanel; }
    CImageTile*& MarkedTile() override { return g_app.m_pMarkedTile; }
    int& ImageViewPanels() override { return g_app.m_imageViewPanels; }
    CDcvStudy* GetCurrentStudy() override { return g_app.GetCurrentStudy(); }
    CGridPageSet* DisplayPageSet() override { return g_app.m_pDisplayPageSet; }
    CMagnifierWindow* Magnifier() override { return g_app.m_pMagnifier.get(); }
    CSpineLabelDialog* SpineLabelDialog() override { return g_app.m_pSpineLabelDialog.get(); }
    CSpineLabelDialog* GetSpineLabelDialog() override { return g_app.GetSpineLabelDialog(); }
    CMutex* BackDibMutex() override { return g_app.m_pBackDibMutex.get(); }
    CMutex* ImagePanelMutex() override { return g_app.m_pImagePanelMutex.get(); }
    BOOL WaitForLock(CSingleLock* lock) override { return g_app.WaitForLock(lock); }
    CJobScheduler* ProcScheduler() override { return g_app.m_pProcScheduler.get(); }
    void HoldSchedulers(int release) override { g_app.HoldSchedulers(release); }
    CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits,
        int outputBits) override
    {
        return g_app.AcquireSharedBuffer(slope, intercept, windowWidth, windowCenter, invert,
            inputBits, shift, entryBits, outputBits);
    }
    void ReleaseSharedBuffer(CWindowLut* table) override { g_app.ReleaseSharedBuffer(table); }
    void RegisterPanel(CQBPanel* panel) override { g_app.RegisterPanel(panel); }
    void UnregisterPanel(CQBPanel* panel) override { g_app.UnregisterPanel(panel); }
    void AddImagePanel(CImagePanel* panel) override { g_app.AddImagePanel(panel); }
    void RemoveImagePanel(CImagePanel* panel) override { g_app.RemoveImagePanel(panel); }
    std::vector<CImagePanel*> GetGridImagePanels() override { return g_app.GetGridImagePanels(); }
    BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all) override
    {
        return g_app.CollectActivePanelImages(list, all);
    }
    void RemoveSelectedImage() override { g_app.RemoveSelectedImage(); }
    void RemoveFromPanelOrder(char letter) override { g_app.RemoveFromPanelOrder(letter); }
    void RefreshViews(UINT flags) override { g_app.RefreshViews(flags); }
    BOOL MakesPanels() override { return g_app.m_pImagePanelMaker != nullptr; }
    CQBPanel* CreatePanelFromState(CPanelContainer* owner, QWidget* parentWindow,
        const std::string& typeName, const std::string& state, int miniature) override
    {
        CImagePanelMaker* maker = g_app.m_pImagePanelMaker.get();
        return maker ? maker->CreateFromState(owner, parentWindow, typeName, state, miniature)
                     : nullptr;
    }
    CImagePanel* CreatePanelWithImageRef(
        CPanelContainer* owner, QWidget* parentWindow, CImageTile* tile, int miniature) override
    {
        return GetImagePanelMaker().CreateWithImageRef(owner, parentWindow, tile, miniature);
    }
    void OnCellPanel(CPageCell* cell, CQBPanel* panel) override
    {
        GetImagePanelMaker().OnCellPanel(cell, panel);
    }
    void EndOtherFullScreens(CPageCell* keep) override { ::EndOtherFullScreens(keep); }
    BOOL StudyCardItem(CCardPanel* card, const CQBPanel* panel, std::string& placeName,
        CDcvGroup*& group) override
    {
        auto* studies = dynamic_cast<CStudyPanel*>(card);
        if (!studies)
            return FALSE;
        CStudyItem* item = studies->FindItemOfPanel(panel);
        group = item ? item->GetGroup() : nullptr;
        placeName = studies->GetPlaceName();
        return TRUE;
    }
    CImagePanel* StudyCardGroupPanel(int card, CDcvGroup* group) override
    {
        return GroupPanelIn(g_app.m_pStudyPanels[card == 1 ? 1 : 0], group);
    }
    CImagePanel* MonitorCardGroupPanel(CDcvGroup* group) override
    {
        for (CStudyPanel* panel : g_app.m_pStudyPanels)
            if (panel && panel->GetPlaceName() == "monitorpanel")
                return GroupPanelIn(panel, group);
        return nullptr;
    }
};

class CAppViewerFrames final : public CViewerFrames
{
public:
    int MessageBox(LPCSTR text, LPCSTR caption, UINT flags) override
    {
        return g_app.MessageBox(text, caption, flags);
    }
    int MessageBoxOwned(QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) override
    {
        return g_app.MessageBoxOwned(owner, text, caption, flags);
    }
    int DoModalDialog(QDialog* dialog, QWidget* owner) override
    {
        return g_app.DoModalDialog(dialog, owner);
    }
    QWidget* GetModalOwner() override { return g_app.GetModalOwner(); }
    void NoAnnotationSelected(QWidget* owner) override { g_app.NoAnnotationSelected(owner); }
    void ShowOverlayFontSizeDialog(QWidget* owner) override
    {
        COverlayFontSizeDlg dialog(owner);
        g_app.DoModalDialog(&dialog);
    }
    void RefreshToolbars(int state) override { g_app.RefreshToolbars(state); }
    void UpdateToolboxBarsForActiveTile() override { g_app.UpdateToolboxBarsForActiveTile(); }
    void UpdateLightBarsForActiveTile() override { g_app.UpdateLightBarsForActiveTile(); }
    void SetLightBarsWindowLevel(int monitor, LONG window, LONG level) override
    {
        g_app.SetLightBarsWindowLevel(monitor, window, level);
    }
    void ClearLightSettingName() override { g_app.ClearLightSettingName(); }
    void UpdateFrameNumberOnBars(CImagePanel* panel) override
    {
        g_app.UpdateFrameNumberOnBars(panel);
    }
    void UpdateCineSpeedOnBars(CImagePanel* panel) override { g_app.UpdateCineSpeedOnBars(panel); }
    void UpdateCineCyclicOnBars(CImagePanel* panel) override
    {
        g_app.UpdateCineCyclicOnBars(panel);
    }
    void UpdateLinkSelectionBars(CImagePanel* panel) override
    {
        g_app.UpdateLinkSelectionBars(panel);
    }
    void SetLinkGroupsOnBars() override { g_app.SetLinkGroupsOnBars(); }
    void StopCineBarsForPanel(CQBPanel* panel) override { g_app.StopCineBarsForPanel(panel); }
    void DetachPanelFromLinkBars(CQBPanel* panel) override
    {
        g_app.DetachPanelFromLinkBars(panel);
    }
    void DetachPanelFromCineBars(CQBPanel* panel) override
    {
        g_app.DetachPanelFromCineBars(panel);
    }
    void ShowCursorPosition(int x, int y) override { g_app.ShowCursorPosition(x, y); }
    void ShowCursorLevel(double level) override { g_app.ShowCursorLevel(level); }
    void ResetSavedLayout() override { g_app.ResetSavedLayout(); }
    void ResetCalibrationDeclined() override { g_app.ResetCalibrationDeclined(); }
    void ShowCard(CCardPanel* panel, BOOL show) override { g_app.ShowCard(panel, show); }
    BOOL IsCardOfKindVisible(int panelKind) override
    {
        CCardPanel* card = nullptr;
        switch (panelKind) {
        case kPanelMiniature:
            card = g_app.m_pMonitorPanel;
            break;
        case kPanelInfo:
            card = g_app.m_pInfoPanel;
            break;
        case kPanelReport:
            card = g_app.m_pReportPanel;
            break;
        case kPanelTranscription:
            card = g_app.m_pTranscribePanel;
            break;
        case kPanelPrint:
            card = g_app.m_pPrintPanel;
            break;
        default:
            return FALSE;
        }
        return card && g_app.IsCardFrameVisible(card);
    }
    void ShowContextMenu(QWidget* window, int x, int y) override
    {
        g_app.ShowContextMenu(window, x, y);
    }
    void ToggleFullScreenPanel() override { g_app.ToggleFullScreenPanel(); }
    CImagePanel* OpenPanelInFreeCell(CImagePanel* panel, int monitor, BOOL report) override
    {
        return g_app.OpenPanelInFreeCell(panel, monitor, report);
    }
    void CloneIntoCell(CImagePanel* panel) override { g_app.CloneIntoCell(panel); }
    CQBPanel* FindWindowAtPoint(POINT screen) override { return g_app.FindWindowAtPoint(screen); }
    BOOL InLayoutManager(const QWidget* widget) override
    {
        const CCardWindows* cards = g_app.m_pCardWindows.get();
        const QWidget* manager = cards ? cards->m_pFrame : nullptr;
        return manager && manager->isAncestorOf(widget);
    }
    BOOL ForwardKeyToActiveFrame(const QKeyEvent& key) override
    {
        CQBMainFrm* frame = g_app.m_pActiveFrame;
        if (!frame)
            return FALSE;
        // The message the frame would see for the key in its own window.
        CFrameMessage message;
        return MakeKeyMessage(key, message) && frame->PreTranslateMessage(message);
    }
    CQBMainFrm* AsMainFrame(QWidget* window) override
    {
        return dynamic_cast<CQBMainFrm*>(window);
    }
    CCardFrame* AsCardFrame(QWidget* window) override { return dynamic_cast<CCardFrame*>(window); }
    QWidget* AttachCardFrame(CCardFrame* frame, CCardPanel* panel) override
    {
        if (frame)
            frame->SetPanel(panel);
        return frame;
    }
    void SetCardFrameTitle(CCardFrame* frame, const std::string& title) override
    {
        frame->SetTitle(title);
    }
    void BringCardFrameToForeground(CCardFrame* frame) override { frame->BringToForeground(); }
    int MonitorCount() override { return static_cast<int>(g_app.m_monitorInfos.size()); }
    CViewerMonitor Monitor(int index) override
    {
        CViewerMonitor monitor;
        const CMonitorInfo* info = g_app.GetMonitorInfo(index);
        if (!info)
            return monitor;
        monitor.exists = TRUE;
        monitor.calibrated = info->m_calibrated;
        monitor.scaleX = info->m_scaleX;
        monitor.scaleY = info->m_scaleY;
        monitor.calibDeclined = info->m_calibDeclined;
        monitor.calibCheckPending = info->m_calibCheckPending;
        monitor.hasFrame = info->m_pFrame != nullptr;
        monitor.rcMonitor = info->m_rcMonitor;
        return monitor;
    }
    QWidget* MonitorFrame(int index) override
    {
        const CMonitorInfo* info = g_app.GetMonitorInfo(index);
        return info ? info->m_pFrame : nullptr;
    }
    void SetMonitorCalibDeclined(int index, BOOL declined) override
    {
        if (CMonitorInfo* info = g_app.GetMonitorInfo(index))
            info->m_calibDeclined = declined;
    }
    BOOL RunMonitorCalibration(int index, int flag) override
    {
        CMonitorInfo* info = g_app.GetMonitorInfo(index);
        return info ? g_app.RunMonitorCalibration(info, flag) : FALSE;
    }
    BOOL IsMonitorPortrait(int monitor) override { return g_app.IsMonitorPortrait(monitor); }
};

class CAppViewerReports final : public CViewerReports
{
public:
    BOOL HasReportLock(CDcvStudy* study) override { return g_app.HasReportLock(study); }
    int GetReportLockState(CDcvStudy* study) override { return g_app.GetReportLockState(study); }
    void ShowReportChangeError(int code) override { g_app.ShowReportChangeError(code); }
    int ConfirmRemoveReportImage(CImageTile* tile) override
    {
        return g_app.ConfirmRemoveReportImage(tile);
    }
    int ShowReportCardWith(void* item) override { return g_app.ShowReportCardWith(item); }
    void SetReportImageFlag(CImagePanel* panel, BOOL flag) override
    {
        g_app.SetReportImageFlag(panel, flag);
    }
    int FindFigureItemIndex(const CQBPanel* panel) override
    {
        return g_app.m_pReportPanel ? g_app.m_pReportPanel->FindFigureItemIndex(panel) : -1;
    }
    CQBPanel* GetFigureItemPanel(int index) override
    {
        return g_app.m_pReportPanel ? g_app.m_pReportPanel->GetFigureItemPanel(index) : nullptr;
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

class CAppViewerPrint final : public CViewerPrint
{
public:
    int FindImagePanelIndex(const CQBPanel* panel) override
    {
        return g_app.m_pPrintPanel ? g_app.m_pPrintPanel->FindImagePanelIndex(panel) : -1;
    }
    CQBPanel* GetImagePanel(int index) override
    {
        return g_app.m_pPrintPanel ? g_app.m_pPrintPanel->GetImagePanel(index) : nullptr;
    }
    void DrawLocalizerLines(QPainter* dc, CImagePanel* panel) override
    {
        if (g_app.m_pPrintPanel)
            g_app.m_pPrintPanel->DrawLocalizerLines(dc, panel);
    }
};

class CAppViewerPlugins final : public CViewerPlugins
{
public:
    CQBPanel* CreatePluginContainer(CPageCell* cell, const std::string& saved) override
    {
        return ::CreatePluginContainer(cell, saved);
    }
    BOOL IsPluginContainer(const CQBPanel* panel) override
    {
        return dynamic_cast<const CPluginContainer*>(panel) != nullptr;
    }
    BOOL PluginCanDropPanel(CQBPanel* container, CImagePanel* panel) override
    {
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
        return g_app.PluginManager().ForwardToPlugin(module, message, data, tile);
    }
};

// Every call but the control check does nothing without a running session.
class CAppViewerCollab final : public CViewerCollab
{
public:
    BOOL CheckCollaborationControl() override { return g_app.CheckCollaborationControl(); }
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
        return CCollabStudyChannel::MakeGroupRef(group);
    }
    CDcvGroup* FindGroupByRef(const char*& cursor) override
    {
        return CCollabStudyChannel::FindGroupByRef(cursor);
    }
};

} // namespace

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
    SetViewerHosts({ &settings, &modes, &objects, &frames, &reports, &print, &plugins, &collab });
}
