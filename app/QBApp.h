// The one application object. Its definition is spread over app/QBApp*.cpp by role.
// Its members are declared by role, with their data, in app/App*.h: a new member goes in its
// role's header (a function as a pure virtual there and an override here).
#pragma once

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppDialogs.h"
#include "app/AppDocument.h"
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
#include "app/DdeStopService.h"
#include "app/ModalitySettings.h"
#include "app/SpineLabelSettings.h"
#include "platform/Mutex.h"
#include "platform/WinTypes.h"
#include "viewer/LightSetting.h"
#include "viewer/TagNameMap.h"
#include "viewer/ViewerHost.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every role is declared, with its data, in its own header (app/App*.h) for the code that
// uses it alone; this class implements them all. Final: calls through g_app bind directly.
class CQBApp final : public CAppLocks,
                     public CAppProfile,
                     public CAppLife,
                     public CAppDialogs,
                     public CAppMainFrames,
                     public CAppMonitors,
                     public CAppSettings,
                     public CAppModality,
                     public CAppResources,
                     public CAppDocument,
                     public CAppStudyDoc,
                     public CAppJobs,
                     public CAppTransfers,
                     public CAppSessions,
                     public CAppPlugins,
                     public CAppReports,
                     public CAppFrames,
                     public CAppLayouts,
                     public CAppViews,
                     public CAppActive,
                     public CAppModes,
                     public CAppCards,
                     public CAppViewer,
                     public CAppCommands
{
public:
    // Runs for the global g_app during static initialization, before main and so before a Qt
    // application created there exists. It installs the core hosts, the viewer hosts and the modal
    // router, then copies the transfer tables so that the choices have values before the settings
    // are read. Work that needs a window or the Qt application belongs in a later step such as
    // InitInstance.
    CQBApp();
    // Frees none of the twenty objects held by the owning pointers it lists: their addresses are
    // released into a static array of 24 slots. A new owning pointer whose object must not be
    // freed this late has to join that list, which leaves room for four more before the
    // static_assert stops the build.
    ~CQBApp();
    // There is one application object, g_app, and it owns windows, timers and schedulers through
    // single-owner pointers, so a copy would have no meaning. Deleting both operations turns an
    // accidental pass by value into a compile error.
    CQBApp(const CQBApp&) = delete;
    CQBApp& operator=(const CQBApp&) = delete;

    // CAppLocks (app/AppLocks.h)
    BOOL WaitForLock(CSingleLock* lock) override;
    void PumpMessages(UINT first, UINT last) override;
    // One call creates the locks, while deletion is split into the two groups below. When a lock
    // is added, decide which group it belongs to, because the comments there state the order in
    // which the names are handled.
    void CreateLocks() override;
    void DeleteListLocks() override; // "IMAGELIST" .. "DOCUPDATE"
    void DeleteClassLocks() override; // "CACHEDSTUDYLIST" (taken first) .. "DSPIHT", "RtfConverter"

    // CAppProfile (app/AppProfile.h)
    BOOL IsProfileStoreInUse() const override;
    // A caller that needs a range has to enforce it on the result. GetOverlayFontSize passes 9 as
    // the default and clamps what comes back to 5 to 15, so a stored 40 is used as 15.
    int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) override;
    BOOL GetProfileBool(LPCSTR section, LPCSTR entry, BOOL defaultValue) override;
    // Default arguments are chosen by the static type of the call, not by the override that runs.
    // A call through CAppProfile uses the default written there and a call through g_app uses this
    // one, so the two have to stay equal.
    std::string GetProfileString(
        LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr) override;
    // StoreOverlayFontSize hands over its number unchecked and ignores the result, so limits are
    // applied on reading and a failed write passes unnoticed there.
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value) override;
    // Has the same parameters as WriteProfileInt, so the compiler cannot tell when one is called
    // in place of the other.
    BOOL WriteProfileHex(LPCSTR section, LPCSTR entry, int value) override;
    BOOL WriteProfileBool(LPCSTR section, LPCSTR entry, BOOL value) override;
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) override;
    BOOL DeleteProfileEntry(LPCSTR section, LPCSTR entry) override;
    BOOL DeleteProfileSection(LPCSTR section) override;
    BOOL ProfileSectionExists(LPCSTR section) override;
    // The three enumeration calls belong together: the pointer obtained here is passed to
    // NextProfileValue for each value and finally to CloseProfileValueEnum. A loop that leaves
    // early still has to reach the close. The struct is only named here, so users of this header
    // handle it as an opaque pointer.
    struct CProfileValueEnum* OpenProfileValueEnum(LPCSTR section) override;
    // The caller supplies the buffer and its size in bufferSize; pass the size of the array
    // itself, as a char pointer has lost it.
    BOOL NextProfileValue(struct CProfileValueEnum* e, LPSTR buffer, int bufferSize) override;
    void CloseProfileValueEnum(struct CProfileValueEnum* e) override;
    std::string GetProfileRegistryPath() const override;
    std::string GetMachineKeyPath() const override;
    // Asks for read-only or writable access at the time of opening, so a caller that means to
    // write must pass FALSE here and not discover it at the first write.
    RegKey OpenMachineKey(BOOL readOnly) override;
    RegKey OpenMachineSubKey(LPCSTR subKey, BOOL readOnly) override;
    int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue) override;
    BOOL GetMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL defaultValue) override;
    // Carries a default argument like GetProfileString, with the same need to match the role's
    // declaration.
    std::string GetMachineString(
        LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue = nullptr) override;
    BOOL WriteMachineInt(LPCSTR subKey, LPCSTR valueName, int value) override;
    BOOL WriteMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL value) override;
    BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value) override;
    BOOL DeleteMachineValue(LPCSTR subKey, LPCSTR valueName) override;
    // Takes the same arguments as DeleteRegistryTree below. Check which of the two a call names,
    // since swapping them compiles.
    BOOL ClearRegistryKey(RegKey root, LPCSTR subKey) override;
    BOOL DeleteRegistryTree(RegKey root, LPCSTR subKey) override;
    // The source pair comes first and the target pair second. Both pairs have the same types, so a
    // call with them exchanged compiles and copies in the wrong direction; the same holds for
    // MoveRegistryTree.
    BOOL CopyRegistryTree(
        RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey) override;
    BOOL MoveRegistryTree(
        RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey) override;

    // CAppLife (app/AppLife.h)
    BOOL InitInstance() override;
    // This is the place to free objects in a chosen order, while Qt and the other statics still
    // exist. What is still held afterwards is only let go by the destructor, so its own destructor
    // does not run.
    int ExitInstance() override;
    BOOL StartUp(const std::vector<std::string>& arguments) override;
    // The four numbers run from major to revision. Each is a WORD and holds at most 65535, and as
    // they share one type, an exchanged pair goes unnoticed by the compiler.
    BOOL CheckFileVersion(
        LPCSTR library, WORD major, WORD minor, WORD build, WORD revision) override;
    std::string GetProductName() override;
    // Called without arguments through this class it has no owner window and is not quiet.
    void EmptyCache(class QWidget* owner = nullptr, BOOL quiet = FALSE) override;
    void ResetCacheSettings(BOOL reset) override;
    // The folder is a non-const reference, so the call can change the caller's string. Pass a
    // variable of your own and read it again afterwards.
    BOOL CreateCacheFolder(std::string& folder) override;
    BOOL SetStandbyModeSetting(BOOL on) override;
    BOOL SetStandbyMode(BOOL enter) override;
    BOOL ToggleStandby() override;
    BOOL RequestExit() override;
    // Returns nothing, unlike RequestExit, TrayExit and RequestStopFromInstaller, so its caller
    // cannot learn from it whether the exit goes ahead.
    void RequestExitFromFrame() override;
    BOOL TrayExit() override;
    BOOL RequestStopFromInstaller() override;
    void RestoreFrames() override;
    void OnDescriptorText(const std::string& text) override;
    void OnStudyLocked(const std::string& key) override;
    void OnStudyLockAnswer(const struct CStudyLockAnswer& answer) override;
    void NotifyAllTiles(int code) override;
    void OnRequestResult(UINT message, WPARAM wParam) override;
    void FootPedalSeek(int step) override;
    void ShowCacheCard() override;
    BOOL OnIdle(LONG count) override;
    BOOL OnDDECommand(LPCSTR command) override;
    BOOL ParseDdeCommand(LPCSTR command) override;
    void ProcessCommandLine() override;
    BOOL OpenDocumentFile(LPCSTR path) override;
    // The application holds four timers by owning pointers: hourly, marker, activity and prefetch.
    // One that is still held when the destructor runs is released and not deleted, because the Qt
    // application is gone by then. Stopping therefore has to happen earlier, in the exit steps.
    void StartHourlyTimer() override;
    void StopHourlyTimer() override;
    void RunHourlyTask() override;
    void StartMarkerAnimation() override;
    void StopMarkerAnimation() override;
    void StartIdleRefreshTimer() override;
    void StopIdleRefreshTimer() override;
    void UpdateActivityState(UINT message) override;
    void SendRefreshState() override;
    void OnUserActivity(UINT message) override;
    void RunPrefetchCycle() override;
    // The progress dialog may be left out and stays the caller's. One that was passed without
    // Create having been called ignores StepBy, so its count does not move.
    void StopPrefetching(BOOL wait, class CProgressDlg* progress = nullptr) override;
    void StartPrefetchTimer() override;
    // Takes the same two arguments as StopPrefetching but without a default, so the caller must
    // state nullptr when there is no dialog. It also reports a result, which StopPrefetching does
    // not.
    BOOL StopPrefetchTimer(BOOL wait, CProgressDlg* progress) override;
    void StartPrefetchPass() override;

    // CAppDialogs (app/AppDialogs.h)
    using CAppDialogs::MessageBoxOwned;
    // The using line above keeps the role's other overloads visible. Without it this declaration
    // would hide them from calls made through CQBApp, although calls through CAppDialogs would
    // still find them.
    int MessageBoxOwned(class QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags) override;
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT flags = MB_OK) override;
    // Not an override, so it can be reached only through CQBApp and not through the dialog role.
    // The request is passed by value, which needs the complete struct in the code that calls or
    // defines it, though not here.
    int ShowMessageBox(struct CMessageBoxRequest request);
    int DoModalDialog(class QDialog* dialog, QWidget* owner = nullptr) override;
    void CloseOpenDialogs() override;
    void CloseDialogsOfFrame(QWidget* frame) override;
    void FatalError(LPCSTR text) override;
    void NoImageSelected(QWidget* owner) override;
    void NoAnnotationSelected(QWidget* owner) override;
    // Returns a plain pointer, so the caller does not own the window.
    QWidget* GetModalOwner() override;
    // Works as a pair with RestoreModalWindows: the same state object goes to both, carrying what
    // the first recorded to the second. Keep it alive across the modal loop and use a separate one
    // for a nested dialog, or the outer windows would be restored from the inner record.
    void PrepareModalWindows(CModalWindowState& state, BOOL dialog) override;
    void RestoreModalWindows(CModalWindowState& state) override;

    // CAppMainFrames (app/AppMainFrames.h)
    BOOL CreateMainFrames(BOOL hidden) override;
    void CloseAllStudies() override;
    int CountOpenFrames() const override;
    class CQBMainFrm* GetMainFrame(int index) const override;
    // Takes both the monitor record and an index, and the two BOOLs are hidden first, then notify.
    // OpenMonitorFrame has the same order.
    void ShowMasterFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify) override;
    BOOL OpenMonitorFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify) override;
    // The form for a caller that has just the index; the flags keep the order of OpenMonitorFrame.
    BOOL OpenMonitorFrameAt(int index, BOOL hidden, BOOL notify) override;
    void CloseMonitorFrame(CMonitorInfo* info, BOOL notify) override;
    // Both arguments are plain ints, with the old position first.
    void MoveMasterFrame(int from, int to) override;
    void SetActiveFrame(CQBMainFrm* frame) override;
    void UpdateActiveFrameFlags() override;
    BOOL IsActiveFrameMonitor(int index) const override;
    void OnMainFrameDestroyed(CQBMainFrm* frame) override;

    // CAppMonitors (app/AppMonitors.h)
    void LoadMonitorSettings() override;
    // Takes ownership: the caller has to move its pointer in and holds null afterwards. The entry
    // is reached later through GetMonitorEntry, whose result is borrowed and must not be deleted.
    void AddMonitor(std::unique_ptr<CMonitorEntry> entry) override;
    void SetUseAllMonitors(BOOL useAll, BOOL hidden) override;
    void SetMonitorSplit(int columns, int rows) override;
    void AddVirtualMonitors(int count) override;
    // Reports a result where AddVirtualMonitors does not.
    BOOL RemoveVirtualMonitors(int count) override;
    void LayoutVirtualMonitors(int columns, int rows) override;
    CMonitorInfo* GetMonitorInfo(int index) const override;
    CMonitorEntry* GetMonitorEntry(int index) const override;
    int FindMonitorAtPoint(POINT point) const override;
    // Corrects the rectangle in place, so a caller that still needs the original has to copy it
    // first. The method is const because the change is made to the argument and not to the
    // application.
    void KeepRectOnMonitor(int index, RECT& rect) const override;
    BOOL IsLargeMonitor(int index) const override;
    void SetMonitorMark(int index, int mark) override;
    // Same parameters as SetMonitorMark; choose deliberately, as the compiler accepts either.
    void SetMonitorMarkLinked(int index, int mark) override;
    void SetAllMonitorMarks(int mark) override;
    int GetMonitorMark(int index) const override;
    BOOL AreMarkedMonitorsContiguous(int index) const override;
    BOOL PageContinuesFromPrevious(int index) const override;
    BOOL PageContinuesOnNext(int index) const override;
    RECT GetDefaultCardRectStep(int step) const override;
    void OnDisplayChanged() override;
    void SetCalibrationCheckPending() override;
    void ResetCalibrationDeclined() override;
    // The setter and LoadMonitorCalibDisclaimer share this one profile entry, so a change of the
    // section or the entry name has to be made in both.
    void SetMonitorCalibDisclaimer(BOOL accepted) override; // "General" "MonitorCalibDisclaimer"
    void LoadMonitorCalibDisclaimer() override;

    // CAppSettings (app/AppSettings.h)
    void LoadStartupSettings() override;
    void LoadMachineSettings() override;
    void LoadModalitySettings() override;
    void LoadPrefetchModalitySettings() override;
    void SaveModalitySettings() override;
    void SavePrefetchModalitySettings() override;
    void RegisterSoundEvents(BOOL registerEvent) override;
    void LoadSettings() override;
    void RunCustomizeSheet(UINT mask) override;
    // The mask has to agree along the chain: RunCustomizeSheet receives it, this fills the record
    // for it, and ApplySettings takes a record together with a mask. A bit set only when applying
    // would act on values that were not filled for it.
    void FillCustomizeRecord(class CCustomizeSettings& record, UINT mask) override;
    // The last two arguments give the multi-monitor state from before the change, so the caller
    // has to take them before the new settings go in.
    void ApplySettings(CCustomizeSettings& record, UINT mask, int multiMonEntryBefore,
        BOOL multiMonBefore) override;
    void ApplyViewGroup(CCustomizeSettings& record) override;
    void ReadMagicXLimits() override;
    void ReadSpineSettings() override;
    BOOL ReadNormalByDefault() override;
    // Shares its name with the three-argument form for a CCardPanel further down. The number of
    // arguments decides: SetCardOnTop(0, TRUE) picks this one, with 0 as a card number and not as
    // a null panel.
    void SetCardOnTop(int card, BOOL onTop) override;
    void ShowThumbStrip(BOOL fixed) override;
    void BuildUsedMonitorsText() override;
    void SwitchSpeechMike() override;
    void SetPanelBackground(DWORD colour) override;
    void SetMarkerColor(DWORD colour) override;
    void SetFrameBackground(DWORD colour) override;
    void OnSystemColorChange(DWORD systemColour) override;
    // Ten single colours and one array share the type DWORD, so the order of the arguments is the
    // only guard against a mix-up. The 4 in the array parameter is not checked by the compiler,
    // which sees a pointer; the caller has to supply four elements.
    void ApplyColors(DWORD panelBackground, DWORD splitLine, DWORD imageSelection,
        DWORD multiSelection, DWORD imageView, const DWORD groupColours[4], DWORD infoOverlay,
        DWORD infoBackground, DWORD infoText, DWORD reportBackground, DWORD reportText) override;
    void SetOrientPenColour(DWORD colour) override;
    void SetHashMarkColours(DWORD line, DWORD shadow) override;
    class CSpineLabelModel* GetSpineLabelModel() override;
    // The dialog is held by the application in m_pSpineLabelDialog, so a caller borrows the
    // pointer and must not delete it.
    CSpineLabelDialog* GetSpineLabelDialog() override;
    void LoadStdProfileSettings(int entries) override;
    void SaveStdProfileSettings() override;
    // SetOverlayFontSize calls this after a change of the size in effect, and skips it when the
    // clamped size stays the same. Other settings that affect what is drawn over images can follow
    // that pattern to avoid a needless redraw.
    void RedrawAllImages() override;
    // The vector is the caller's own copy, so the loop over it survives changes to the studies.
    // The images are borrowed: a pointer kept past the deletion of its image dangles.
    std::vector<class CDcvImage*> GetOpenImages() override;
    void LoadAnnotationTextHistory() override;
    void SaveAnnotationTextHistory() override;
    void AddAnnotationTextHistory(const std::string& text) override;
    void RemoveAnnotationText(const std::string& text) override;
    void SetAnnotationHistoryLength(int length) override;
    // The unit is megabytes, so convert to bytes in a 64-bit type: 4096 MB is 4294967296 bytes,
    // one more than a DWORD can hold.
    DWORD GetCacheSizeMB() const override;
    BOOL IsGreyscaleMonitor(int index) const override;
    // Returns a pointer and not a copy. Use it at once and do not hold it across a change of the
    // monitor settings.
    const std::vector<DWORD>* GetMonitorPalette(int index) const override;
    void SaveWindowPositions() override;
    void SaveSettings(BOOL send) override;
    BOOL LoadProfileIni() override;
    void ReloadProfileSettings() override;
    // The panel form of SetCardOnTop. Its additional activate flag separates keeping a card on top
    // from giving it the focus.
    void SetCardOnTop(CCardPanel* panel, BOOL onTop, BOOL activate) override;

    // CAppModality (app/AppModality.h)
    void CopyTransferTables() override;
    // Chooses by modality name, while ApplyModalitySettings just below takes an index.
    void SelectModalitySettings(const char* modality) override;
    void ApplyModalitySettings(int index) override;
    BOOL IsModalityOpen(int index) const override;
    // Takes a nested type of CModalitySettings, which cannot be forward-declared from outside its
    // class. That is why ModalitySettings.h is included above.
    void WriteBackModalityValue(CModalitySettings::Table& table, int value) override;
    void SetAutoFindLocalizers(BOOL on) override;
    void SetLocalizerLinesMode(int mode) override;
    void SetHashMarksMode(int mode) override;
    void SetAutoSplitGroups(BOOL on) override;
    void SetAutoSortGroups(BOOL on) override;
    void SetZoomMode(int mode) override;
    void SetStretchMode(int value) override;
    void ApplyOverrideWindow() override;
    BOOL TakesBestWindow(class CDcvImage* image) const override;
    void ApplyImageRangeSettings(CCustomizeSettings& record) override;
    void SetHashmarkDist(int spacing) override;
    // The angle is in degrees, while the cosine functions of the C++ library take radians. As an
    // example, 60 degrees is about 1.047 radians and has the cosine 0.5. A cosine kept from an
    // earlier angle has to be brought up to date by UpdateLocalizerCosine.
    void SetLocalizerAngle(int degrees) override;
    void UpdateLocalizerCosine() override;
    void SetShowImageInfo(BOOL on) override;
    // Goes through the setter and does not write the member, so what the setter does on a change
    // also happens on a toggle. The negation gives exactly 0 or 1: a stored 5 becomes 0, and 0
    // becomes 1.
    void ToggleShowImageInfo() override { SetShowImageInfo(!m_showImageInfo); }
    void ApplyShowAnnotations(BOOL on) override;
    // Reads the same member as IsToolModeActive. Turning annotations on therefore makes that query
    // true even while no tool is selected.
    void ToggleShowAnnotations() override { ApplyShowAnnotations(!m_showAnnotations); }
    void SetShowCalibrationRulers(BOOL on) override;
    // Reads the member that IsViewLocked tests, so switching the calibrations on also locks the
    // view.
    void ToggleShowCalibrations() override { SetShowCalibrationRulers(!m_showCalibrations); }
    void SetShowOrientation(BOOL on) override;
    void ToggleShowOrientation() override { SetShowOrientation(!m_showOrientation); }
    void SetShowOrientCube(BOOL on) override;
    void ToggleShowOrientCube() override { SetShowOrientCube(!m_showOrientCube); }
    // Has no inline body like the toggles above, so do not assume that it merely negates one flag.
    void ToggleShowLocalizers() override;
    void SetNegLevel(BOOL on) override;
    void SetCemaxKludge(BOOL on) override;
    void SetToolTips(BOOL on) override;
    // Four BOOLs in a row, in the order support, click, tick, keepActive. A wrong order compiles.
    void SetSpeechMikeSettings(BOOL support, BOOL click, BOOL tick, BOOL keepActive) override;
    // This and the next three setters only store the flag. They save nothing to the profile and
    // refresh nothing, so the new value counts from the next time the member is read.
    void SetFootPedalPlayHoldDown(BOOL on) override { m_footPedalPlayHoldDown = on; }
    void SetMiddleButtonStep(BOOL on) override { m_middleButtonStep = on; }
    void SetSlowScroll(BOOL on) override { m_slowScroll = on; }
    void SetEnableRecordWarning(BOOL on) override { m_enableRecordWarning = on; }
    void EditProposedReportStates() override;
    void InvalidateAllTiles() override;
    void RefreshTileToolTips() override;

    // CAppResources (app/AppResources.h)
    void LoadCursors() override;
    // The cursor is const and borrowed. Copy the QCursor if it has to be changed or kept.
    const class QCursor* GetResourceCursor(int id) const override;
    void LoadButtonImages() override;
    // The image list is held by m_pButtonImageList. If it is still there when the application
    // object is destroyed, it is let go and not freed, so an orderly release has to happen before
    // that.
    void FreeButtonImages() override;
    void ReloadButtonImages() override;

    // CAppDocument (app/AppDocument.h)
    void RegisterDocTemplate() override; // made once; later calls keep it

    // CAppStudyDoc (app/AppStudyDoc.h)
    void RefreshStudyPanel() override;
    void ApplyStudyThumbnailSize() override;
    void RefreshActiveWindowLevel() override; // window/level menu and bars of the active tile
    void ApplyGroupColors() override;
    int GetAutoWindowPercent(const char* modality) const override;
    // The three results come back through the pointers, in the order automatic, lower, upper. They
    // are all int pointers, so a wrong order is not caught.
    void GetLevelRange(int modality, int* automatic, int* lower, int* upper) const override;
    void SetFrameRequestPath(const char* path) override;
    void SetCompression(const char* name) override;
    void SetViewSessionId(const char* id) override;
    void SetThisUrl(const char* url) override;
    void SetNextUrl(const char* url) override;
    void SetPrevUrl(const char* url) override;
    void SetMultiPart(const char* text) override;
    // The three progress calls form a bracket: begin, any number of steps, end. An early return
    // between them has to end the progress as well.
    void BeginLoadProgress() override;
    // Moves the target and not the part already done: with 50 images done of 100, a step of 50
    // makes it 50 of 150. Arrived data is reported through AddLoadProgress.
    void StepLoadProgress(int images) override; // raises the expected total by this many images
    void EndLoadProgress() override;
    void ShowWaitCount(LONG count) override;
    // A table obtained here goes back through ReleaseWindowLut and is not deleted by the caller.
    // Width precedes center among the arguments, and after invert follow four more ints: input
    // bits, shift, entry bits and output bits. As BOOL and int convert freely, count the arguments
    // when changing a call.
    class CWindowLut* AcquireWindowLut(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits,
        int outputBits) override;
    void ReleaseWindowLut(CWindowLut* table) override;
    // Pointers from AcquireWindowLut that are still kept somewhere dangle after this, so views
    // that draw with them have to be gone by then.
    void DeleteWindowLuts() override; // at exit: the tables still listed
    // Can report failure, so a caller must look at the result before it goes on to open another
    // study or to exit.
    BOOL CloseStudy(BOOL force) override;
    BOOL CheckReportsBeforeClose() override;
    // The entries are passed by non-const reference, so they may differ after the call.
    BOOL ApplyCloseChoices(std::vector<struct CCloseStudyEntry>& entries) override;
    void UnlockStudyReports() override;
    void SendLockCommand(CDcvStudy* study, LPCSTR command) override;
    void AdvanceStudyGeneration() override;
    void HideFramesForClose() override;
    void SetCurrentDocument(class CDicomDoc* document) override;
    void ClearCurrentDocument() override;
    CDcvStudy* GetCurrentStudy() const override;
    BOOL SelectStudyForDictation() override;
    // Not const, unlike GetCurrentStudy and GetStudyInFocus, so it is not a mere query and cannot
    // be called from a const method.
    CDcvStudy* GetDictationStudy(CDcvStudy* study, BOOL force) override;
    CDcvStudy* GetStudyInFocus() const override;
    std::string GetCurrentPatientName() const override;
    std::string GetCurrentStudyTitle() const override;
    // The SOP Instance UID is the identifier that DICOM makes unique for every image, so it names
    // at most one image, where a number within a series would not.
    std::string FindStudyTitleOfImage(const std::string& sopInstanceUid) const override;
    // The general form of the search: the caller supplies the test. The test sees the image
    // through a const reference and so is meant to look without changing it.
    std::string FindStudyTitleWhere(
        const std::function<bool(const CDcvImage&)>& match) const override;
    void DrainPendingLoads(BOOL stopAgain) override;
    // The codes 0xA011 to 0xA018 are spread over this role and those for plug-ins and reports,
    // with one handler for each. A new result needs a number outside that range.
    void OnReportSendResult(CDcvStudy* study, BOOL success) override; // 0xA011
    void OnReportTemplateSent(BOOL success) override; // 0xA012
    void OnReportTemplateDeleted(BOOL success) override; // 0xA013
    void OnStudyLockResult(struct CLockResult* result, BOOL notify, BOOL quiet) override;
    void TellLockRefused(const std::string& word) override;
    void OnReportAnswer(struct CReportAnswer* answer) override;
    void AddLoadProgress(WPARAM count, const struct CStreamProgress* record) override;
    void HandleImageLoaded(WPARAM flags, class CCompressionInfo* record) override;
    // A DICOM tag is a pair of 16-bit numbers, with the group first. The patient's name, for
    // example, is group 0x0010 and element 0x0010.
    void RegisterAttributeTag(WORD group, WORD element) override;
    void ClearAttributeTags() override;

    // CAppJobs (app/AppJobs.h)
    void CreateJobsAndCache(
        const std::string& cacheFolder, DWORD limitHigh, DWORD limitLow) override;
    // The cache manager, the memory manager and the two schedulers are held by owning pointers of
    // the application. Those not freed before the application object ends are only let go, so
    // their destructors do not run.
    void DestroyJobsAndCache() override;
    void ApplyPriorityBounds() override;
    // Eight LONGs: six levels rising from idle to highest, then the low bound and the gap.
    // SetDecompressPriorities takes the same list, so the two calls can be compared argument by
    // argument.
    void SetLoadPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
        LONG highest, LONG lowBound, LONG gap) override;
    void SetDecompressPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
        LONG highest, LONG lowBound, LONG gap) override;
    LONG GetPrefetchActivityCount() const override;
    // The amount is unsigned, so a counter cannot be lowered by passing a negative number: -1
    // would arrive as 18446744073709551615. The 64 bits are needed for sizes past 4 GB, which a
    // DWORD cannot express.
    void AddToCacheCounter(BOOL which, unsigned long long amount) override;
    void SetStatusText(int pane, const char* text, int flag) override;
    // The counter is passed by reference because an atomic cannot be copied, which lets one method
    // serve several counters. The delta is signed: add 1 when a job starts and -1 when it ends, in
    // equal numbers, or the count drifts.
    void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta) override;
    // Mind the sense of the argument: the method is named for holding, the parameter for
    // releasing.
    void HoldSchedulers(int release) override;

    // CAppTransfers (app/AppTransfers.h)
    void AddTransferSample(DWORD bytes, DWORD milliseconds) override;
    // The bounds come first, minimum before maximum, followed by the time in milliseconds. All
    // three are DWORDs, so exchanged bounds compile.
    DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind) override;
    DWORD GetPacketSizeSetting(LONG kind) override;
    void ResetTransferStatistics() override;
    DWORD GetImageQualityFor(int index, BOOL prefetch) override;
    // The prefetch flag recurs in this role and in the sessions role: one image can have different
    // settings for loading ahead and for loading on demand, so pass the kind of load the value is
    // used for.
    BOOL GetTransferCompression(BOOL prefetch) override;
    void EndPrefetchActivity() override;
    unsigned long long GetCacheCounter(int which) override;

    // CAppSessions (app/AppSessions.h)
    CServerClient& ServerClient() override;
    std::string GetSessionId() override;
    void SetSessionId(const char* sessionId) override;
    void SetUserName(const char* userName) override;
    std::string GetCurrentUser() override;
    std::string GetServerScheme() override;
    std::string GetServerHost() override;
    // A WORD covers the port range 0 to 65535. Check a larger number before storing it, since
    // 70000 would silently become 4464.
    WORD GetServerPort() override;
    // The flags at the end are async first and nameEditable second. SignOff takes an async flag
    // too, while OnSignOn and OnSignOff in the command role take no arguments.
    BOOL SignOn(LPCSTR message, LPCSTR scheme, LPCSTR host, WORD port, LPCSTR userName, BOOL async,
        BOOL nameEditable) override;
    BOOL SignOff(BOOL async) override;
    void SplitStudyUrl(LPCSTR url) override;
    // The four parts come back through references and there is no result, so the caller has to
    // judge success by the parts themselves.
    void ParseServerUrl(
        LPCSTR url, std::string& scheme, std::string& host, WORD& port, std::string& path) override;
    BOOL ConnectToServer(DWORD connection) override;
    BOOL CheckSessionServer(DWORD connection) override;
    BOOL OpenStudySession(LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId,
        DWORD connection) override;
    // Has the same parameter list as OpenStudySession, so a call to the wrong one compiles.
    BOOL OpenSecondSession(LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId,
        DWORD connection) override;
    // The raw session and the MFC session have separate close calls; closing one says nothing
    // about the other.
    void CloseRawSession() override;
    void CloseMfcSession() override;
    BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error) override;
    // Works with DisableError: an error is looked up by key and error number together, so both
    // calls have to build the key in the same way.
    BOOL IsErrorDisabled(LPCSTR key, DWORD error) override;
    void DisableError(LPCSTR key, DWORD error) override;
    void OnServerChanges(LPCSTR changes) override;
    void AddSessionName(LPCSTR name) override;
    BOOL FindSessionName(LPCSTR name) override;
    void ClearSessionNames() override;
    void ShowRangeWarning() override;
    void StartServerGet(LONG direction) override;
    std::string GetViewSessionId() override;
    // This and the two getters below return copies, so the caller's string stays as it is when the
    // next study replaces the URLs.
    std::string GetThisUrl() const override { return m_thisUrl; }
    std::string GetNextUrl() const override { return m_nextUrl; }
    std::string GetPrevUrl() const override { return m_prevUrl; }
    unsigned long long GetStandbyTarget() const override; // receiver of the standby window; 0: none
    DWORD GetCompressionFor(int index, BOOL prefetch, DWORD connection) override;
    DWORD GetSessionCompression(int index, BOOL prefetch) override;
    DWORD GetModalityValue(class CDcvImage* image, BOOL prefetch) override;
    DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection) override;
    int GetStudyModalitySetting(class CDcvStudy* study) override;
    int GetWindowFilterPercent(int index) const override;
    BOOL SendImage(CDcvImage* image) override;
    BOOL SendSeriesImages(class CDcvGroup* group) override;
    // The images are not an argument but are taken from the member list, which has to be filled
    // before the call.
    BOOL StartSendImagesJob(LONG priority) override; // sends m_sendList, the pending-send list
    BOOL SendProfile(BOOL send) override;

    // CAppPlugins (app/AppPlugins.h)
    void RequestPrintConfig() override;
    void ReloadPlugins(BOOL asked) override;
    class CPluginManager& PluginManager() override;
    // The application is given a raw pointer here. The container has to be unregistered before it
    // is destroyed, or a later walk over the containers would reach freed memory.
    void RegisterPluginContainer(class CPluginContainer* container) override;
    void UnregisterPluginContainer(class CPluginContainer* container) override;
    void CloseOpenedPlugins() override;
    void UpdatePlugins(class CPluginListHolder* answer) override; // 0xA015
    void OnPluginDownloaded(class CPluginHolder* holder) override; // 0xA016
    void DownloadPluginFile(class CPluginInfo* plugin) override;
    BOOL LoadListedPlugin(CPluginInfo* plugin) override;
    std::string ReadPluginFileVersion(const CPluginInfo& plugin) override;
    void RemovePluginMenus(class CPluginModule* module) override;
    void RemovePluginMenusFromFrames(UINT id) override;
    void FreePluginList() override;
    // Passed by const reference to a shared pointer: code that needs the file after the call has
    // to copy the pointer, which keeps the object alive.
    void OnPrintConfig(const std::shared_ptr<class CTempTextFile>& config) override; // 0xA018
    void ShowPrintCard(BOOL show, BOOL takeActivePanel) override;
    void TogglePrintCard(BOOL takeActivePanel) override;
    void HidePrintCard() override;

    // CAppReports (app/AppReports.h)
    void ForgetStudyOnReportCards(const class CDcvStudy* study) override;
    void RefreshReport(class CReport* report) override;
    void RefreshAllReports() override;
    void ReloadPanelReport(class CDcvStudy* study = nullptr) override;
    void AppendFormatMenu(class QMenuBar* menu, BOOL append) override;
    std::string ChooseReportTemplate(int list, int mode) override;
    std::string ReportRtfToPlainText(const std::string& text) const override;
    std::string ReportHtmlToPlainText(const std::string& text) const override;
    // Gives two results: the converted text as the return value and a second string through the
    // pointer.
    std::string ReportConvertText(const std::string& text, std::string* plain) const override;
    std::string ReportHtmlToText(const std::string& html) const override;
    std::string ReportTextToHtml(const std::string& text) const override;
    void AttachReportToCards(class CImageViewState* figure) override;
    void RequestTemplateList() override;
    void OnImageSent(CDcvImage* image, BOOL success) override; // 0xA014
    BOOL StartLockStudy(CDcvStudy* study, LPCSTR operation) override;
    BOOL HasStudyServer(CDcvStudy* study) override;
    BOOL CheckServerReady(BOOL show) override;
    void SendReport(CDcvStudy* study, BOOL saveOnFailure, BOOL stateOnly, LONG priority) override;
    // The text comes first and the name second, the reverse of DeleteReportTemplate below. Both
    // are LPCSTR, so a call copied from one to the other compiles with the two exchanged.
    void SendReportTemplate(LPCSTR text, LPCSTR name) override;
    void DeleteReportTemplate(LPCSTR name, LPCSTR text) override;
    void WaitForReportUpload() override;
    // An overload with a different result type: this one waits for a single report and returns an
    // int, while the form without arguments returns nothing. A progress dialog passed here belongs
    // to the user-interface thread.
    int WaitForReportUpload(class CReport* report, class CProgressDlg* progress) override;
    // Because other threads may add names, code that touches the list has to guard it. The
    // permission is stated for this method and not for RemoveTemplateName.
    void AddTemplateName(LPCSTR name) override; // any thread
    void RemoveTemplateName(LPCSTR name) override;
    // Returns a copy, so the caller can walk the names while another thread adds one; a name added
    // meanwhile is missing from the copy.
    std::vector<std::string> GetTemplateNames() override;
    void RequestTemplate(LPCSTR name) override;
    void OnTemplateAnswer(int kind, const std::string& text) override; // 0xA017
    // Separate from HasReportLock: a lock that has not been answered yet and one that was refused
    // are different states, so a plain "no lock" is not proof of a refusal.
    BOOL IsLockAnswered(CDcvStudy* study) const override;
    int GetReportLockState(CDcvStudy* study) const override;
    BOOL HasReportLock(CDcvStudy* study) const override;
    BOOL IsReportEditable(CDcvStudy* study) const override;
    BOOL IsInterpretationEditableFor(CDcvStudy* study, int interpretation) const override;
    void ShowReportChangeError(int code) override;
    std::string GetLocalDataFolder() const override;
    std::string GetSpellexFolder() const override;
    // The getters above only give paths. Creating the folder is a step of its own with its own
    // result, to be taken before the first file is written there.
    BOOL CreateLocalDataFolder() override;
    std::string GetLocalReportPath(CDcvStudy* study) const override;
    std::string GetLocalSoundPath(CDcvStudy* study, int index) const override;
    std::string GetTemplatePath(const std::string& name) const override;
    BOOL HasLocalReport(CDcvStudy* study) override;
    BOOL HasUnsentLocalReport(CDcvStudy* study) override;
    BOOL SaveReportLocally(CDcvStudy* study) override;
    BOOL RestoreLocalReport(CDcvStudy* study) override;
    BOOL DeleteLocalReport(CDcvStudy* study) override;
    BOOL SaveReportTemplate(const std::string& name) override;
    BOOL LoadReportTemplate(const std::string& name) override;
    // Takes the report first and the path second, while ReadReportFile takes the path first. The
    // types differ, so here the compiler catches a mix-up.
    BOOL WriteReportFile(
        class CReport* report, const std::string& path, int soundMode, BOOL single) override;
    BOOL ReadReportFile(const std::string& path, class CReport* report) override;
    std::string GetProposedReportStates() const override { return m_proposedReportStates; }
    void ResetCacheCounter(int which) override;
    void MeasureCacheCounter(int which) override;
    void CloseActiveCardFrame() override;
    void ToggleActiveCardFrameOnTop() override;
    BOOL IsReportDocked() const override;
    void DockReport(BOOL check) override;
    void UndockReport(BOOL check) override;
    void HideReport() override;
    // The untyped pointer carries no class, so the caller must pass exactly the type the card
    // expects. Convert a derived object to that type before the call: with multiple base classes
    // the address can differ, and a cast back from void* does not correct it.
    int ShowReportCardWith(void* item) override;
    void ShowReportForDictation() override;
    // Both numbers are unsigned, so compare before subtracting: 100 minus 200 gives 4294967196 and
    // not -100.
    void OnDictationLengthChanged(
        CDcvStudy* study, DWORD length, DWORD position, BOOL update) override;
    void ReorientReportBars() override;
    void SetReportValues(int first, int second) override;
    void SetReportValue(int value) override;
    void UpdateAudioForStudy() override;
    int CloseSpeechMike() override;
    void ResetSpeechMike() override;
    BOOL IsActiveReportChanged() override;
    // Pairs with ReleaseFootPedal; both report success, so do not release on the strength of a
    // capture that failed.
    BOOL CaptureFootPedal() override;
    BOOL ReleaseFootPedal() override;
    // A DWORD of milliseconds wraps after about 49.7 days. Take a duration by unsigned
    // subtraction, which survives the wrap: down at 4294967290 and up at 10 gives 16 ms.
    void OnFootPedalDown(WPARAM buttons, DWORD timeMs) override;
    void OnFootPedalUp(WPARAM buttons, DWORD timeMs) override;

    // CAppFrames (app/AppFrames.h)
    void SetMonitorShowState(int monitor, int showCmd) override;
    int GetMonitorShowState(int monitor) const override;
    // The flag precedes the monitor index here, unlike SetMonitorShowState, where the monitor
    // comes first. As BOOL is an integer, a call in the wrong order compiles.
    void SetMonitorBoardGreyscale(BOOL onBoard, int monitor) override;
    void NoteActivity(UINT message) override;
    void StepCursorMode(int step) override;
    // The cycle joins its ends, so a step of 1 from tool 11 leads to tool 1.
    void StepAnnotationTool(int step) override; // cycles 1..11; nothing with no tool or tool 12
    // Asking uses up the change: a second call with the same keys held returns FALSE. If two
    // places ask in turn, only the first learns of the change, so ask once and pass the answer on.
    BOOL UpdateKeyState() override; // TRUE when Ctrl or Shift changed since the last call
    void RefreshCursor(int flag) override;
    BOOL ShowBusyCursor(class QWidget* window) override;
    void ShowContextMenu(class QWidget* window, int x, int y) override;
    UINT GetContextMenuId(class CQBMainFrm* frame) const override;
    void UpdateOpenMediaMenu(class QWidget* menu) override;
    // Returns a reference to a string, so later changes of the order can show through it. Copy it
    // to keep the order as it is now.
    const std::string& PutPanelOrderFirst(char letter) override;
    void RemovePanelOrderLetter(char letter) override;
    void RemoveFromPanelOrder(char letter) override;
    void ToggleSpineLines() override;
    void CloseMonitorFrameAt(int monitor, int flag) override;
    BOOL RunMonitorCalibration(class CMonitorInfo* info, int flag) override;
    BOOL OnCmdMsg(UINT id, class CCmdUI* ui) override;
    void RefreshToolbars(int state) override;
    void SetToolboxBarsPanel(CQBPanel* panel) override;
    void SetStandardBarsPanel(CQBPanel* panel) override;
    void SetOrientationBarsPanel(CQBPanel* panel) override;
    void SetLightBarsTile(CImageTile* tile) override;
    void UpdateLightBars(CImageTile* tile) override;
    void StopCineBarsForPanel(CQBPanel* panel) override;
    void CopyMasterBarStates() override;
    // The first argument names a monitor to leave out, not the one to update.
    void UpdateToolboxBars(int exceptMonitor, CImageTile* tile) override;
    void UpdateToolboxBarsForActiveTile() override;
    void UpdateLightBarsForActiveTile() override;
    void UpdateLightMenuForActiveTile() override;
    // Bars are given raw panel pointers, so a panel that goes away has to be taken off them first.
    // The link bars and the cine bars have separate calls, and both are needed.
    void DetachPanelFromLinkBars(CQBPanel* panel) override;
    void DetachPanelFromCineBars(CQBPanel* panel) override;
    void RelayoutAllFrames() override;
    void SetStatusTextRes(int pane, UINT stringId, int post) override;
    // The fields are padded to four places, so 7 and 12 read "x:   7, y:  12" and the text keeps
    // its width up to 9999. ShowCursorLevel uses the same pane, so the later of the two texts
    // stays.
    void ShowCursorPosition(int x, int y) override; // "x:%4d, y:%4d" in pane 1
    void ShowCursorLevel(double level) override; // "level:%.1f" in pane 1

    // CAppLayouts (app/AppLayouts.h)
    void ResetSavedLayout() override;
    void CloneIntoCell(class CImagePanel* panel) override;
    void LoadSavedLayoutNames() override;
    void InstallDefaultLayouts() override;
    BOOL ReadSavedLayoutNames(std::string& text) override;
    void SaveLayoutNameList() override;
    void WriteLayoutNameList(const std::string& text) override;
    // Test the pointer before use, and do not keep it while layouts are saved or deleted: it
    // refers to a string held elsewhere.
    const std::string* FindSavedLayoutName(const std::string& name) const override;
    void GetSavedLayoutNames(std::vector<std::string>& names) const override;
    // The text is usable only when the call returns TRUE.
    BOOL ReadSavedLayout(const std::string& name, std::string& text) override;
    BOOL WriteSavedLayout(const std::string& name, const std::string& text) override;
    BOOL ApplySavedLayout(const std::string& name) override;
    void SaveCurrentLayout(const std::string& name) override;
    void DeleteSavedLayout(const std::string& name) override;
    BOOL IsCurrentLayout(const std::string& name) const override;
    BOOL GetCurrentLayoutName(std::string& name) const override;
    void ClearSavedLayoutState() override;
    void SelectTemplateOnBars(const std::string& name) override;
    void RefillTemplatesBars() override;
    void NotifyTemplatesChanged() override;
    int GetModalityTemplate(std::string& name) override;
    std::string ChooseSeriesLayoutName() override;
    void RedrawPageSetPanels(class CGridPageSet* set) override;
    int SetThumbStripLayout(int code) override;
    int GetThumbStripLayout() const override;
    int CreateThumbPanel(class CThumbContainer* container) override;
    void ApplyThumbStrip() override;
    void SetThumbColumns(int columns) override;
    void SetThumbStripColumns(int columns) override;
    // The width is passed by value, so the call alone changes nothing for the caller: the returned
    // width is the one to use.
    int SnapThumbStripWidth(int width, int defaultWidth) override;
    BOOL MonitorHasLoadedImage(int monitor) const override;
    BOOL IsMagnifierShown() const override;
    void ActivateImageCell() override;
    BOOL CreateLayoutManagerCard() override;
    // Ask before changing something that a collaboration may control. The overlay size dialog does
    // so in OnOK: on FALSE it skips the change but still closes.
    BOOL CheckCollaborationControl() const override;
    int GetModalitySlot() const override; // the current modality's slot
    void ApplyGridToMonitor(int monitor) override;
    void ChainCellsAcrossMarkedMonitors() override; // grid kind 11
    // Takes the two numbers by value, and GetGridLayoutSetting returns them through pointers; both
    // put columns before rows.
    void SetGridLayoutSetting(int columns, int rows) override;
    void GetGridLayoutSetting(int* columns, int* rows) const override;
    char GetUsedMonitorLetter(int position) const override;
    void ApplyTileLayout(CQBPanel* panel, int columns, int rows, int custom) override;
    void GetActiveTileLayout(int* columns, int* rows) const override;
    void RememberTileLayout() override;
    void ForgetTileLayout() override;
    int SetThumbnailSize(int size) override;
    int StepThumbnailSize(int code) override;
    BOOL SetZoomLimits(BOOL on) override;
    // Changes nothing in the application and hands the limited factor back, so the result has to
    // be used in place of the argument.
    double LimitZoomFactor(double zoom) const override;

    // CAppViews (app/AppViews.h)
    void RegisterPanel(CQBPanel* panel) override;
    void AddImagePanel(class CImagePanel* panel) override;
    void RemoveImagePanel(class CImagePanel* panel) override;
    // Gives the live list and not a copy. AddImagePanel and RemoveImagePanel may invalidate a
    // running loop over it, so copy the vector first when the loop body can open or close a panel.
    const std::vector<class CImagePanel*>& GetImagePanels() const override { return m_imagePanels; }
    // The counterpart of RegisterPanel, which stores no ownership in its signature: a panel has to
    // be taken out before it is destroyed.
    void UnregisterPanel(CQBPanel* panel) override;
    BOOL IsPanelFullScreen(const CQBPanel* panel) const override;
    void RefreshViews(UINT flags) override;
    void RepaintImageViews(class CDcvImage* image) override;
    void ClearAllViews() override;
    void ClearViewsOfFrame(
        class CQBMainFrm* frame) override; // its client view releases every panel
    // Returns a vector of its own, so unlike with GetImagePanels a loop over it is not disturbed
    // when panels come or go.
    std::vector<class CImagePanel*> GetGridImagePanels() const override;
    BOOL IsStudyOfOpenDocument(const class CDcvStudy* study) const override;
    void ApplyAutomaticWindows() override;
    void BringAllFramesForward() override;
    BOOL ApplyLayoutFromRules() override;
    BOOL ApplyLayoutToStudies(CDcvStudy* study, BOOL combine) override;
    int ChooseSeriesGridMode(int seriesCount) const override;
    BOOL IsMonitorPortrait(int monitor) const override;
    // The two results come back through the pointers, columns first.
    void GetGridDimensions(int kind, int monitor, int* columns, int* rows) const override;
    // Since 15 stands for every frame, it is not available as the number of a single monitor.
    void ApplyGridLayout(int kind, int monitor) override; // monitor 15: every frame
    class CImagePanel* OpenSeriesInFreeCell(
        class CDcvGroup* group, int monitor, BOOL report) override;
    void ShowArrivingImage(CDcvImage* image) override;

    // CAppActive (app/AppActive.h)
    CDcvImage* GetImageInFocus() const override;
    // Notifies unless told otherwise; pass FALSE when the caller sends its own notice, to avoid a
    // second one.
    void SetActivePanel(class CQBPanel* panel, BOOL notify = TRUE) override;
    void SetActiveImage(CDcvImage* image, BOOL refresh) override;
    void SelectImage(CDcvImage* image, BOOL forceFocus, BOOL activatePanel) override;
    void ChangeActiveImage(CDcvImage* image) override;
    // Selection changes are gathered first and drawn later: this method and AddToRepaintList work
    // on the caller's list, and RepaintImages draws it in one go. Use one list for the whole
    // operation and finish with RepaintImages, or the marks on screen stay behind.
    void MarkImageSelected(CDcvImage* image, BOOL selected, std::vector<CDcvImage*>& list) override;
    void AddToRepaintList(CDcvImage* image, std::vector<CDcvImage*>& list) override;
    void RepaintImages(const std::vector<CDcvImage*>& list) override;
    void InvalidateImageThumbnails(CDcvImage* image) override;
    std::vector<CDcvImage*> GetAllOpenImages() const override; // every image of every open study
    void ClearActiveCells() override;
    class CImageTile* GetActiveTile() override;
    void UpdateMarkedTile() override;
    void SetMarkedTile(CImageTile* tile) override;
    class CImagePanel* GetSeriesPanel() const override;
    void SelectImageAndSeries(CDcvImage* image) override;
    void ClearImageSelection() override;
    void ClearFocusRecords() override;
    // Every begin needs its EndSeriesChange, on early returns too. Series edits belong between the
    // two.
    void BeginSeriesChange() override;
    void EndSeriesChange() override;
    void FindAllLocalizers() override;
    void FindSeriesLocalizers() override;
    void AutoSplitSeries() override;
    void SplitAllSeries() override;
    void SplitActiveSeries() override;
    void SortAllSeries() override;
    void SortActiveSeries() override;
    void CutActiveSeries() override;
    // The flag chooses the neighbour: TRUE joins backwards.
    void JoinActiveSeries(BOOL backwards) override;
    void InvertActiveSeries() override;
    void SetActiveLocalizerLines(int mode) override;
    void SetActiveHashMarks(int mode) override;
    class CImagePanel* GetActivePanelView(BOOL skipThumbnail) const override;
    void SetActiveCineMode(int mode) override;
    void SetActiveCineSpeed(int speed) override;
    void SetActiveCinePhase(int index) override;
    int GetActiveCineMode() const override;
    int GetActiveCineSpeed() const override;
    int GetActiveCinePhase() const override;
    // Of the four cine getters, this is the one without a matching setter in this role.
    int GetActiveCineCyclic() const override;
    int GetActiveFrameCount() const override;
    int GetActiveFrameIndex() const override;

    // CAppModes (app/AppModes.h)
    void SetCursorMode(int mode) override;
    int SelectAnnotationTool(int tool) override;
    void StepCalibrationStep(int count) override;
    void EndAnnotationTool() override;
    void DeselectActiveTileAnnotations() override;
    void SetAnnotationsVisible(BOOL on) override;
    // Pairs with ReleaseCursor; a path that leaves without the release would keep the cursor held.
    void HoldCursor() override;
    void ReleaseCursor() override;
    BOOL HandleMouseWheel(int delta) override;
    BOOL PreTranslateMouse(UINT message, const class QMouseEvent& mouse) override;
    BOOL PreTranslateMessage(const struct CFrameMessage& message) override;
    void InstallInputFilter() override;
    BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all) override;
    void SetHotObject(class CQBPanel* panel, int kind) override;
    // The time is 64 bits wide, so it does not wrap after 49.7 days as the DWORD times of the foot
    // pedal do.
    BOOL BeginHotDrag(int x, int y, long long time) override;
    class CQBPanel* TakeHotObject() override;
    void EndHotCursor() override;
    void EndHotCursorAndOwner() override;
    void SetCursorIndex(int index) override;
    void SetPendingCursor(int code) override;
    const class QCursor* GetCursorAt(int index) const override;
    const class QCursor* GetModeCursor() const override;
    // Not const, unlike the three cursor getters around it, so treat it as more than a lookup.
    const class QCursor* GetDirectionCursor() override;
    const class QCursor* GetHotCursor() const override;
    BOOL CanDragWithKeys(class CQBPanel* panel, int keys) const override;
    // In DICOM, positions can be compared only between images that share a frame of reference. The
    // UID therefore has to travel with the position, and a position without it could mark an
    // unrelated place. The overload below takes a CMagicXPosition instead.
    void SetMagicXAt(const class CVector3& position, const std::string& frameOfReference,
        class CTileView* view) override;
    void ClearMagicX(class CTileView* view) override;
    void SetMagicX(const char* imageReference, int x, int y, int z, int a, int b) override;
    void SetMagicXAt(const struct CMagicXPosition& position) override;
    int ConfirmRemoveReportImage(class CImageTile* tile) override;
    void SetReportImageFlag(class CImagePanel* panel, BOOL flag) override;

    // CAppCards (app/AppCards.h)
    void RefreshInfoPanel() override;
    void UpdateReportPanel(int a, int b, int c) override;
    void UpdateTranscribePanel(int a, int b, int c) override;
    void UpdateReportPanels(int a, int b, int c) override; // report first
    void UpdateDictatePanel() override;
    void RefreshStudyPanels() override;
    class CCardPanel* CreateCards() override;
    // Takes a frame and returns one: go on with the returned pointer and not with the argument.
    class CCardFrame* CreateCardFrame(CCardFrame* frame, UINT resourceId, BOOL keepOnTop) override;
    void DestroyCards() override;
    void LoadCardOnTopFlags() override;
    void SaveCardOnTopFlags() override;
    void ShowCard(CCardPanel* panel, BOOL show) override;
    void ToggleCard(CCardPanel* panel) override;
    void HideAllCards() override;
    // Asks about the frame, while IsCardShown asks about the card. They are separate queries, so
    // do not swap one for the other.
    BOOL IsCardFrameVisible(CCardPanel* panel) const override;
    BOOL IsCardShown(CCardPanel* panel) const override;
    BOOL IsCardOnTop(CCardPanel* panel) const override;
    // Cards are looked up in three ways: by setting number here, by letter and by focus kind
    // below. The setting number and the focus kind are both ints, so a value from one numbering is
    // accepted by the other lookup without complaint.
    CCardPanel* GetCardOfSetting(int card) const override;
    CCardFrame* GetCardFrameOfLetter(char letter) const override;
    CCardPanel* GetCardOfFocusKind(int kind) const override;
    BOOL EnterTranscriptionMode() override;
    BOOL EnterDictationMode() override;
    BOOL IsProgramWindow(QWidget* window) const override;
    // The point is in screen coordinates; a position from a mouse event inside a window has to be
    // mapped first.
    QWidget* FindTopWindowAtPoint(POINT screen) const override;
    CQBPanel* FindWindowAtPoint(POINT screen) override;
    CQBPanel* FindPageSetPanelAtPoint(POINT screen) override;
    CMagnifierWindow* CreateMagnifierWindow() override;
    void ToggleFullScreenPanel() override;
    void LeaveFullScreenOthers(class CPageCell* cell) override;
    void RedrawThumbnails() override;
    void RedrawReportCards() override;
    void ActivateCardPanel(CCardFrame* frame) override;
    void ActivateMainFrame(CQBMainFrm* frame) override;
    int SetCurrentCardPanel(int kind, BOOL show) override;
    void SwitchActivePanelKind(int kind) override;

    // CAppViewer (app/AppViewer.h)
    DWORD PickRangeColor(double distance) const override; // the spatial-link mark's colour
    DWORD GetPeerColor(int index) const override;
    DWORD GetPeerTextColor(int index) const override;
    void RemoveInsertedImage(CDcvImage* image) override;
    ListPosition GetFirstInsertedImagePosition() const override;
    // The position is passed by reference and moved on by the call. Start from
    // GetFirstInsertedImagePosition, and take care with RemoveInsertedImage during the walk, as
    // the position may refer to the removed entry.
    CDcvImage* GetNextInsertedImage(ListPosition& position) const override;
    BOOL OnSavedStudiesCommand(UINT id, class CCmdUI* ui) override;
    class CGridPageSetList& GetPageSetList() override;
    void UpdateCineSpeedOnBars(CImagePanel* panel) override;
    void UpdateCineCyclicOnBars(CImagePanel* panel) override;
    void UpdateFrameNumberOnBars(CImagePanel* panel) override;
    void UpdateLinkSelectionBars(CImagePanel* panel) override;
    void SetLinkGroupsOnBars() override;
    SIZE GetThumbnailSize(int index) const override;
    BOOL IsToolModeActive() const override
    {
        // Shown annotations are enough by themselves. With them hidden, tool 0 gives FALSE, the
        // calibration ruler gives FALSE, and any other tool gives TRUE.
        return m_showAnnotations || (m_toolMode != 0 && m_toolMode != kCalibrationRulerTool);
    }
    BOOL IsViewLocked() const override
    {
        // The counterpart for calibration: selecting the ruler locks the view while it leaves
        // IsToolModeActive unaffected. Both queries can be true together, for instance when
        // annotations and calibrations are both shown.
        return m_showCalibrations || m_toolMode == kCalibrationRulerTool;
    }
    int GetLightPresetListHead(int slot) override;
    // The position is updated by the call, so a walk starts with the value of
    // GetLightPresetListHead and passes the same variable each time. The setting is borrowed; do
    // not keep it while presets are added or removed.
    const CLightSetting* GetNextLightPresetAt(int slot, int& position) override;
    int FindLightPresetNode(int slot, const std::string& name) override;
    void AddLightPreset(
        int slot, const std::string& name, LONG window, LONG level, BOOL isProtected) override;
    void RemoveLightPreset(int slot, const std::string& name) override;
    // Ask this before offering removal, since a preset carries its protection from the moment it
    // is added.
    BOOL IsProtectedLightPreset(int slot, const std::string& name) override;
    void ClearLightPresets(int slot) override;
    void ClearAllLightPresets() override;
    void DeleteAllLightPresets() override;
    void LoadLightPresets(int slot) override;
    void LoadAllLightPresets() override;
    // Works on one slot; a change made in several slots needs SaveAllLightPresets or one call for
    // each.
    void SaveLightPresets(int slot) override;
    void SaveAllLightPresets() override;
    void BuildLightMenu(class CImageTile* tile) override;
    void AddLightPresetAndShow(
        const std::string& name, LONG window, LONG level, BOOL isProtected, BOOL show) override;
    void RemoveLightPresetAndHide(const std::string& name, BOOL hide) override;
    void AddLightPresetFromBar(const std::string& name, LONG window, LONG level) override;
    void DeleteLightPreset(const std::string& name) override;
    void SetLightSettingName(const std::string& name) override;
    void ClearLightSettingName() override;
    std::string GetActiveLightSettingName() override;
    void UseLightSetting(const std::string& name) override;
    // Starts with a monitor, while AddLightPreset starts with a slot. Both are ints, and window
    // precedes level in both.
    void SetLightBarsWindowLevel(int monitor, LONG window, LONG level) override;
    void ShowLightPresets(int slot) override;
    void ClearLightMenus() override;
    // Hands out the list itself for changing. Adding an element may move the storage, which
    // invalidates pointers and references to settings taken earlier.
    std::vector<CLightSetting>& LightPresetList(int slot) override;
    int ActiveImageSlot() const override;

    // CAppCommands (app/AppCommands.h)
    BOOL OnAppCommand(UINT id) override;
    // Commands and their menu states come in pairs: OnAppCommand with this method, OnImageCommand
    // with OnImageUpdate. A new command id needs its case in both halves of the pair, or its menu
    // item does not match what the command can do.
    BOOL OnAppUpdate(CCmdUI& ui) override;
    BOOL OnImageCommand(UINT id) override;
    void ApplyTileWindowLevel(class CImagePanel* panel, BOOL initial) override;
    void ReapplyTileInvert(CImagePanel* panel) override;
    void ReapplyTileGreyscale(CImagePanel* panel) override;
    void ReapplyTileZoom(CImagePanel* panel) override;
    void ReapplyTileOrientation(CImagePanel* panel) override;
    BOOL IsAnyReportEditable(CDcvStudy* study) override;
    // Const, so it can be asked at any time without changing a report; IsAnyReportEditable above
    // is not const.
    BOOL HasSavableReportChanges() const override;
    BOOL OnImageUpdate(CCmdUI& ui) override;
    class CPageCell* GetActiveCell() const override;
    void JoinSelectedCell(int side) override;
    void SplitSelectedCell(int side) override;
    // Pass join as TRUE before JoinSelectedCell and FALSE before SplitSelectedCell, with the same
    // side as in the call that follows.
    BOOL CanChangeSelectedCell(BOOL join, int side) const override;
    void RefreshLinkedClones() override;
    class CImagePanel* OpenPanelInFreeCell(
        class CImagePanel* panel, int monitor, BOOL report) override;
    void FillTemplateList(class CTemplatesBarHolder* bar) override;
    class CPluginContainer* GetActivePluginContainer() const override;
    // True in either mode, so leaving dictation does not lift the block while transcription is
    // still on.
    BOOL IsModeBlocked() const override { return m_dictationMode || m_transcriptionMode; }
    BOOL UpdateMouseButtons() override;
    // Connected and collaborating are two states: a connection can exist without a collaboration,
    // so choose the query by what the caller depends on.
    BOOL IsCollaborationConnected() const override;
    BOOL IsCollaborating() const override;
    void OnSignOn() override;
    void OnSignOff() override;
    void RemoveSelectedImage() override;
    void OnReportPanel() override;
    void OnCalibrateImage() override;
    int ShowImageCalibrationInfo(CImageTile* tile) override;
    void SetCalibrationDialogTool(int tool) override;
    void CloseCalibrationDialog() override;
    void SetAllLocalizerLinesMode(int mode, BOOL hashMarks) override;
    void OnCopyImage() override;
    void OnSaveImage(BOOL series) override;
    void OnOpenNeighbourStudy(BOOL next) override;
    void AddViewerImage(CDcvImage* image) override;
    BOOL IsUnsentViewerImage(const CDcvImage* image) const override;
    BOOL SendPanelImages(class CImagePanel* panel) override;
    BOOL SendImageList(const std::vector<CDcvImage*>& list) override;
    // The counterpart of starting a send: wait here before the images or the session go away. The
    // dialog stays the caller's.
    void WaitForPendingSend(class CProgressDlg* progress) override;
    void SendActiveImage() override;
    void SendActivePanelImages() override;
    void DeleteActiveImage() override;
    void DeleteActiveSeries(BOOL askFromFrame) override;
    // The pointer must not be used after the call, and vectors from GetOpenImages or
    // GetAllOpenImages made earlier may still contain it. Fetch those lists again after deleting.
    void DeleteImage(CDcvImage* image, BOOL notify) override;
    std::string BuildArchiveUrl(BOOL queryMode) override;
    void SetActualSize() override;
    void SetAboutMenuText(QWidget* menu) override;
};

// The object is constructed in QBApp.cpp, and the order of construction between source files is
// not fixed. The constructor of another global object must therefore not use it, nor may a
// destructor that could run after it. Code that needs one role should include that role's header
// instead, as the overlay size code does with AppProfile and AppSettings.
extern CQBApp g_app;
