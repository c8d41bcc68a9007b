// The one application object. Its definition is spread over app/QBApp*.cpp by role.
// Each subsystem adds the members it needs in its own section below; keep edits to your section.
#pragma once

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

// 0 usable, 1 empty or unusable, 2 could not be made, -1 the user declined to make it.
int CheckCacheFolder(const std::string& folder, BOOL quiet);

class CQBApp {
public:
    CQBApp();
    ~CQBApp();
    CQBApp(const CQBApp&) = delete;
    CQBApp& operator=(const CQBApp&) = delete;

    // ---- Start and end (app/QBApp.cpp; the start-up fills these in) ----
    // Called by main() once the QApplication exists, on the thread that runs its loop.
    BOOL InitInstance();
    int ExitInstance();

    // ---- Named locks and the lock wait (app/QBAppLocks.cpp) ----
    // Takes the holder's lock; on the GUI thread tries in 10 ms slices and serves the
    // private messages between tries.
    BOOL WaitForLock(CSingleLock* lock);
    void PumpMessages(UINT first, UINT last);
    // Creates the thirteen locks and "RtfConverter" (missing ones only) and records the calling
    // thread as the GUI thread; the two Delete routines free them in the shutdown's two steps.
    void CreateLocks();
    void DeleteListLocks();  // "IMAGELIST" .. "DOCUPDATE"
    void DeleteClassLocks(); // "CACHEDSTUDYLIST" (taken first) .. "DSPIHT", "RtfConverter"
    bool IsGuiThread() const { return std::this_thread::get_id() == m_guiThreadId; }

    std::thread::id m_guiThreadId;

    std::unique_ptr<CMutex> m_pDocUpdateMutex; // "DOCUPDATE"
    std::unique_ptr<CMutex> m_pPumpMessageDataMutex; // "PUMPMESSAGEDATA"
    std::unique_ptr<CMutex> m_pImageListMutex; // "IMAGELIST"
    std::unique_ptr<CMutex> m_pReportDrawerListMutex; // "REPORTDRAWERLIST"
    std::unique_ptr<CMutex> m_pStudyDrawerListMutex; // "STUDYDRAWERLIST"
    std::unique_ptr<CMutex> m_pLightCharListMutex; // "LIGHTCHARLIST"
    std::unique_ptr<CMutex> m_pCachedStudyListMutex; // "CACHEDSTUDYLIST"
    std::unique_ptr<CMutex> m_pPacketSizeMutex; // "PACKETSIZE"
    std::unique_ptr<CMutex> m_pBackDibMutex; // "BackDIB"
    std::unique_ptr<CMutex> m_pHttpPumpMutex; // "HttpPump"
    std::unique_ptr<CMutex> m_pDcvImageMutex; // "DcvImage"
    std::unique_ptr<CMutex> m_pImagePanelMutex; // "ImagePanel"
    std::unique_ptr<CMutex> m_pDspihtMutex; // "DSPIHT"
    // Held while rich text is loaded into the report panel's converter control and cut into runs.
    std::unique_ptr<CMutex> m_pRtfConverterMutex; // "RtfConverter"

    // ---- Application core: start-up, settings, profile (subsystem 1) ----
    // Profile storage (app/QBAppProfile.cpp). Registry keys are platform/Registry.h's HKEY.
    using RegKey = struct RegKeyHandle*;

    // The profile store: used for every section that is not local-only while it is loaded.
    class CProfileText* m_pProfileText = nullptr;
    // The framework's registry key and profile name, and the setup key's name below it
    // (the start-up's registry paths; these are their values).
    std::string m_registryKey = "Halvern_CD";
    std::string m_profileName = " Halvern Quorbex";
    std::string m_setupKeyName = "Quorbex Setup";

    BOOL IsProfileStoreInUse() const;
    static BOOL IsLocalSection(LPCSTR section);
    int GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    BOOL GetProfileBool(LPCSTR section, LPCSTR entry, BOOL defaultValue);
    std::string GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    BOOL WriteProfileHex(LPCSTR section, LPCSTR entry, int value);
    BOOL WriteProfileBool(LPCSTR section, LPCSTR entry, BOOL value);
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
    BOOL DeleteProfileEntry(LPCSTR section, LPCSTR entry);
    BOOL DeleteProfileSection(LPCSTR section);
    BOOL ProfileSectionExists(LPCSTR section);
    struct CProfileValueEnum* OpenProfileValueEnum(LPCSTR section);
    BOOL NextProfileValue(struct CProfileValueEnum* e, LPSTR buffer, int bufferSize);
    void CloseProfileValueEnum(struct CProfileValueEnum* e);
    // "Software\<registry key>\<profile name>" below HKEY_CURRENT_USER.
    std::string GetProfileRegistryPath() const;
    // "Software\<registry key>\<setup key name>" below HKEY_LOCAL_MACHINE.
    std::string GetMachineKeyPath() const;

    // Machine values below the machine key. Keys returned are the caller's to close.
    RegKey OpenMachineKey(BOOL readOnly);
    RegKey OpenMachineSubKey(LPCSTR subKey, BOOL readOnly);
    int GetMachineInt(LPCSTR subKey, LPCSTR valueName, int defaultValue);
    BOOL GetMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL defaultValue);
    std::string GetMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR defaultValue = nullptr);
    BOOL WriteMachineInt(LPCSTR subKey, LPCSTR valueName, int value);
    BOOL WriteMachineBool(LPCSTR subKey, LPCSTR valueName, BOOL value);
    BOOL WriteMachineString(LPCSTR subKey, LPCSTR valueName, LPCSTR value);
    BOOL DeleteMachineValue(LPCSTR subKey, LPCSTR valueName);

    // Registry trees.
    BOOL ClearRegistryKey(RegKey root, LPCSTR subKey);
    BOOL DeleteRegistryTree(RegKey root, LPCSTR subKey);
    BOOL CopyRegistryTree(RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey);
    BOOL MoveRegistryTree(RegKey sourceRoot, LPCSTR sourceKey, RegKey targetRoot, LPCSTR targetKey);

    // Monitor records (app/MonitorInfo.h), master first; the monitor set-up fills them and
    // the lists own them. The records point at each other (entry and info) without owning.
    std::vector<std::unique_ptr<class CMonitorInfo>> m_monitorInfos;
    std::vector<std::unique_ptr<class CMonitorEntry>> m_monitorEntries;

    // Start-up and shutdown (app/QBAppStart.cpp). Each step done is named in the trace.
    BOOL StartUp(const std::vector<std::string>& arguments);
    std::vector<std::string> m_startTrace;
    std::vector<std::string> m_exitTrace;
    std::string m_cacheFolder;
    BOOL CheckFileVersion(LPCSTR library, WORD major, WORD minor, WORD build, WORD revision);
    static BOOL HasUnregServer(const std::string& rawCommandLine);
    std::string GetProductName();
    // Cache folder, settings and byte budgets (app/QBAppCache.cpp).
    void EmptyCache(class QWidget* owner = nullptr, BOOL quiet = FALSE);
    void ResetCacheSettings(BOOL reset);
    BOOL CreateCacheFolder(std::string& folder);
    std::atomic<unsigned long long> m_cacheBudgets[2] = { 0, 0 };

    // Message boxes and modal dialogs (app/QBAppMessageBox.cpp).
    int MessageBoxOwned(class QWidget* owner, LPCSTR text, LPCSTR caption, UINT flags);
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT flags = MB_OK);
    int DoModalDialog(class QDialog* dialog, QWidget* owner = nullptr);
    void CloseOpenDialogs();
    void CloseDialogsOfFrame(QWidget* frame);
    void FatalError(LPCSTR text);
    void NoImageSelected(QWidget* owner);
    void NoAnnotationSelected(QWidget* owner);
    QWidget* GetModalOwner();
    int m_modalDepth = 0;
    BOOL m_messageBoxPending = FALSE;
    std::vector<QDialog*> m_openDialogs;
    std::string m_cardActivationOrder;     // first letter: the card or monitor with the focus
    std::vector<QWidget*> m_topmostPanels; // image panels shown full screen, kept on top
    struct CModalWindowState;
    void PrepareModalWindows(CModalWindowState& state, BOOL dialog);
    void RestoreModalWindows(CModalWindowState& state);

    // Monitors and main frames (app/QBAppMonitors.cpp). Tests inject screens as
    // (monitor, work) rectangles in enumeration order; m_testPrimaryScreen names the primary.
    static constexpr int kMaxMonitors = 8;
    BOOL CreateMainFrames(BOOL hidden);
    void CloseAllStudies();
    int CountOpenFrames() const;
    class CQBMainFrm* GetMainFrame(int index) const;
    std::vector<std::pair<RECT, RECT>> m_testScreens;
    int m_testPrimaryScreen = 0;
    class CQBMasterFrm* m_pMasterFrame = nullptr;
    CQBMainFrm* m_pActiveFrame = nullptr;
    // Machine values of "Special": read before the frames are made, written back at exit.
    void LoadMonitorSettings();
    void AddMonitor(std::unique_ptr<CMonitorEntry> entry);
    void SetUseAllMonitors(BOOL useAll, BOOL hidden);
    void ShowMasterFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify);
    BOOL OpenMonitorFrame(CMonitorInfo* info, int index, BOOL hidden, BOOL notify);
    BOOL OpenMonitorFrameAt(int index, BOOL hidden, BOOL notify);
    void CloseMonitorFrame(CMonitorInfo* info, BOOL notify);
    void MoveMasterFrame(int from, int to);
    void SetMonitorSplit(int columns, int rows);
    void AddVirtualMonitors(int count);
    BOOL RemoveVirtualMonitors(int count);
    void LayoutVirtualMonitors(int columns, int rows);
    CMonitorInfo* GetMonitorInfo(int index) const;
    CMonitorEntry* GetMonitorEntry(int index) const;
    int FindMonitorAtPoint(POINT point) const;
    void KeepRectOnMonitor(int index, RECT& rect) const;
    BOOL IsLargeMonitor(int index) const;
    void SetMonitorMark(int index, int mark);
    void SetMonitorMarkLinked(int index, int mark);
    void SetAllMonitorMarks(int mark);
    int GetMonitorMark(int index) const;
    BOOL AreMarkedMonitorsContiguous(int index) const;
    void SetActiveFrame(CQBMainFrm* frame);
    void UpdateActiveFrameFlags();
    BOOL IsActiveFrameMonitor(int index) const;
    void OnMainFrameDestroyed(CQBMainFrm* frame);
    BOOL PageContinuesFromPrevious(int index) const;
    BOOL PageContinuesOnNext(int index) const;
    RECT GetDefaultCardRect() const { return GetDefaultCardRectStep(0); }
    RECT GetDefaultCardFrameRect() const { return GetDefaultCardRectStep(1); }
    RECT GetDefaultReportFrameRect() const { return GetDefaultCardRectStep(2); }
    RECT GetDefaultLayoutManagerRect() const { return GetDefaultCardRectStep(3); }
    RECT GetDefaultCardRectStep(int step) const;
    void OnDisplayChanged();
    // Calibration of the monitors' scales: checks asked for when a study opens, answers kept.
    void SetCalibrationCheckPending();
    void ResetCalibrationDeclined();
    void SetMonitorCalibDisclaimer(BOOL accepted); // "General" "MonitorCalibDisclaimer"
    void LoadMonitorCalibDisclaimer();
    BOOL IsMonitorCalibDisclaimerAccepted() const { return m_calibDisclaimerAccepted; }
    BOOL m_calibDisclaimerAccepted = TRUE;
    int m_monitorCount = 0;
    int m_openSlaveFrames = 0;
    BOOL m_singleMonitor = FALSE;
    BOOL m_portraitMonitor = FALSE;
    BOOL m_splitMonitor = FALSE;
    int m_splitColumns = 1;       // "SplitMonitors"
    int m_splitRows = 1;          // "SplitMonitorsV"
    int m_minSplitWidth = 800;    // smallest split cell seen
    int m_minSplitHeight = 600;
    int m_debugMonitors = 0;      // "DebugMonitors": copies of the primary for tests
    std::string m_usedMonitors;   // "UsedMonitors": a role letter per monitor position
    BOOL m_multiMonitor = TRUE;   // slave frames open (the current modality's "MultiMon")
    BOOL m_hideFrames = FALSE; // frames opened or placed meanwhile stay hidden

    // Standby window, tray and private messages (app/QBWnd.cpp, app/QBAppStandby.cpp).
    std::unique_ptr<class CQBWnd> m_pStandbyWnd;
    BOOL m_standbyModeSetting = FALSE;   // the user's setting
    BOOL m_standbyMode = FALSE;          // in effect: the tray icon is shown
    BOOL m_standbyState = FALSE;         // frames hidden
    BOOL m_exitRequested = FALSE;
    BOOL m_studiesClosing = FALSE;
    BOOL m_commandInProgress = FALSE;
    BOOL m_firstCommand = FALSE;
    BOOL m_forcedEnd = FALSE;
    BOOL m_fromDescriptorText = FALSE;
    int m_toolMode = 0;                  // 12: calibration ruler
    static constexpr int kCalibrationRulerTool = 12;
    BOOL SetStandbyModeSetting(BOOL on);
    BOOL SetStandbyMode(BOOL enter);
    BOOL ToggleStandby();
    BOOL RequestExit();
    // RequestExit for a command or close box of the master frame, which the exit deletes.
    void RequestExitFromFrame();
    BOOL TrayExit();
    void MarkForcedEnd() { m_forcedEnd = TRUE; }
    BOOL RequestStopFromInstaller();
    void RestoreFrames();
    int m_busyCount = 0;                 // raised around long work with the wait cursor
    BOOL m_ddeCommandRunning = FALSE;
    // Handlers the standby window calls for the results workers post; every request result
    // is also recorded, in order.
    void OnDescriptorText(const std::string& text);
    void OnStudyLocked(const std::string& key);
    // What the server said to a "Lock" of an open study (0xA010).
    void OnStudyLockAnswer(const struct CStudyLockAnswer& answer);
    void NotifyAllTiles(int code);
    void OnRequestResult(UINT message, WPARAM wParam);
    // A step of the dictation devices (0xA038): a relative seek of the dictation, after a stop
    // has completed.
    void FootPedalSeek(int step);
    // The cache card shown once start-up is done; the cards come with the main window.
    void ShowCacheCard();
    std::vector<UINT> m_requestResults;  // messages handed to the hooks above, in order
    std::vector<std::string> m_lockedStudies;
    int m_tileNotices = 0;
    // Idle time of the message loop: the plug-ins get theirs after the framework's.
    BOOL OnIdle(LONG count);
    int m_pluginIdleCalls = 0;

    // ---- Settings model (app/QBAppSettings.cpp, app/QBAppApplySettings.cpp,
    // app/QBAppModality.cpp, app/QBAppResources.cpp) ----
    // Start-up settings, read into the members below; written back at exit, on entering
    // standby, when the server changes and at sign-off.
    void LoadStartupSettings();
    void LoadMachineSettings();
    void LoadModalitySettings();
    void LoadPrefetchModalitySettings();
    void SaveModalitySettings();
    void SavePrefetchModalitySettings();
    void RegisterSoundEvents(BOOL registerEvent);
    // The settings from the profile into a record, applied for every group.
    void LoadSettings();
    // The Customize exchange: fill a record for a page mask, run the sheet, apply on OK.
    void RunCustomizeSheet(UINT mask);
    void FillCustomizeRecord(class CCustomizeSettings& record, UINT mask);
    void ApplySettings(CCustomizeSettings& record, UINT mask, int multiMonEntryBefore,
                       BOOL multiMonBefore);
    void ApplyViewGroup(CCustomizeSettings& record);
    void ReadMagicXLimits();
    void ReadSpineSettings();
    BOOL ReadNormalByDefault();
    // Receivers of the apply that the controller's parts own.
    void SetCardOnTop(int card, BOOL onTop);
    void ShowThumbStrip(BOOL fixed);
    void BuildUsedMonitorsText();
    BOOL m_cardOnTop[5] = {};
    BOOL m_useAllHidden = FALSE;          // the hidden argument last given to SetUseAllMonitors
    std::unique_ptr<class CPluginManager> m_pPluginManager;
    std::unique_ptr<class CSpeechMike> m_pSpeechMike;
    void SwitchSpeechMike();
    unsigned long long m_cacheSizeBytes = 2097152000ull;
    BOOL m_prefetchInStandbyOnly = FALSE;
    // The steps of the last apply, by name, in order (tests and the log read it).
    std::vector<std::string> m_applyTrace;
    BOOL m_settingsLoaded = FALSE;       // read at start-up: the exit saves them
    BOOL m_settingsChanged = FALSE;
    BOOL m_studySettingsChanged = FALSE; // set by the Images page when it takes a change
    std::string m_versionRead;           // "Version" as found
    static constexpr const char* kVersionText = "5.1 (Build 06.3)";
    std::string m_proposedReportStates = "RRDP";
    BOOL m_normalByDefault = TRUE;       // "server\gui.conf" "isNormalByDefault"
    // Colours, 0x00BBGGRR, in the order of the Colors group (the viewer's indices).
    using enum ViewerColourIndex;
    static const char* ColorKey(int index);
    static DWORD DefaultColor(int index);
    DWORD m_colors[kColorCount] = {};
    BOOL m_frameBgrDefault = FALSE;       // "FrameBgrDef": the frame follows the workspace colour
    DWORD m_workspaceColor = 0xA0A0A0;    // the palette's colour of the application workspace
    void SetPanelBackground(DWORD colour);
    // Receivers of the colours.
    void SetMarkerColor(DWORD colour);
    void SetFrameBackground(DWORD colour);
    // The system's workspace colour changed; a frame background that follows it moves along.
    void OnSystemColorChange(DWORD systemColour);
    void ApplyColors(DWORD panelBackground, DWORD splitLine, DWORD imageSelection,
                     DWORD multiSelection, DWORD imageView, const DWORD groupColours[4],
                     DWORD infoOverlay, DWORD infoBackground, DWORD infoText,
                     DWORD reportBackground, DWORD reportText);
    void SetOrientPenColour(DWORD colour);
    void SetHashMarkColours(DWORD line, DWORD shadow);
    // Switches of section "General" and the machine switches of "Special".
    BOOL m_toolTips = TRUE;               // "ToolTips"
    BOOL m_antMarker = TRUE;              // "AntMarker"
    BOOL m_showAnnLabels = TRUE;          // "ShowAnnLabels"
    BOOL m_showTickMarks = FALSE;         // "ShowTickMarks"
    BOOL m_centerZoom = TRUE;             // "CenterZoom"
    BOOL m_slowScroll = FALSE;            // "SlowScroll"
    BOOL m_enableRecordWarning = TRUE;    // "EnableRecordWarning"
    // The display switches "ShowImageInfo" ... "ShowLocalizers" are the viewer's view flags.
    int m_hashmarkDist = 0;               // "HashmarkDist"
    int m_localizerAngle = 10;            // "LocalizerAngle"
    double m_localizerCosine = 0;         // cosine of the angle
    BOOL m_magicX1 = TRUE;                // "MagicXLimit1": on when stored above 0
    int m_magicXLimit1 = 10;
    BOOL m_magicX2 = TRUE;                // "MagicXLimit2"
    int m_magicXLimit2 = 100;
    int m_multiMonLimit = 0x7FFFFFFF;     // "MultiMonLimit", at least 1
    std::string m_speechMikeSound = "start.wav"; // "SpeechMikeClick" of the profile
    BOOL m_disableRangeWarning = FALSE;   // machine values of "Special"
    BOOL m_useProxy = TRUE;
    BOOL m_speechMikeSupport = TRUE;
    BOOL m_speechMikeClick = TRUE;
    BOOL m_speechMikeTick = TRUE;
    BOOL m_speechMikeKeepActive = TRUE;
    BOOL m_footPedalPlayHoldDown = FALSE;
    std::string m_debugLayout;            // "DebugLayout"
    DWORD m_forcedGreyscaleMonitors = 0;  // "ForcedGreyscaleMonitors"
    DWORD m_forcedColorMonitors = 0;      // "ForcedColorMonitors"
    BOOL m_debugAutoRange = FALSE;
    BOOL m_disableRangeHeader = FALSE;
    int m_printerMemory = 2000;           // "PrinterMemory", 100 ... 2,000,000
    CSpineLabelSettings m_spine;
    std::unique_ptr<class CSpineLabelDialog> m_pSpineLabelDialog;
    class CSpineLabelModel* GetSpineLabelModel();
    CSpineLabelDialog* GetSpineLabelDialog();
    // The framework's recent-file list of 4 entries.
    std::vector<std::string> m_recentFiles;
    void LoadStdProfileSettings(int entries);
    void SaveStdProfileSettings();

    // Per-modality settings (app/QBAppModality.cpp, app/ModalitySettings.h).
    CModalitySettings m_modalityTables;
    // Working copies of "Compression" and "ImgQuality": download workers read them while a
    // study's close resets them.
    std::atomic<int> m_compressionInForce[CModalitySettings::kRows] = {};
    std::atomic<int> m_imgQualityInForce[CModalitySettings::kRows] = {};
    void CopyTransferTables();
    int m_currentModality = 0;            // index of the modality whose values are current
    static const char* ModalityName(int index);
    void SelectModalitySettings(const char* modality);
    void ApplyModalitySettings(int index);
    BOOL IsModalityOpen(int index) const;
    // The current values and their setters; a changed value is written back to the current
    // modality's entry unless it equals the entry in effect.
    BOOL m_autoFindLocalizers = TRUE;
    BOOL m_autoSplitGroups = TRUE;
    BOOL m_autoSortGroups = TRUE;
    int m_splitLength = 0;                // the current modality's own "SplitLength"
    int m_zoomMode = 0;                   // tile zoom mode of new tiles (from "ZoomFit")
    int m_stretchMode = 2;                // "Stretch" of new tiles
    int m_thumbSize = 64;
    int m_thumbSizeEntry = -1;            // the modality's own "ThumbSize" entry
    int m_customGridX = 1;                // the custom grid in use
    int m_customGridY = 1;
    void WriteBackModalityValue(CModalitySettings::Table& table, int value);
    void SetAutoFindLocalizers(BOOL on);
    void SetLocalizerLinesMode(int mode);
    void SetHashMarksMode(int mode);
    void SetAutoSplitGroups(BOOL on);
    void SetAutoSortGroups(BOOL on);
    void SetZoomMode(int mode);
    void SetStretchMode(int value);
    void ApplyOverrideWindow();
    // Whether the window override of the image's study modality gives the image its best window.
    BOOL TakesBestWindow(class CDcvImage* image) const;
    void ApplyImageRangeSettings(CCustomizeSettings& record);
    void SetHashmarkDist(int spacing);
    void SetLocalizerAngle(int degrees);
    void UpdateLocalizerCosine();
    // Display switches.
    void SetShowImageInfo(BOOL on);
    void ToggleShowImageInfo() { SetShowImageInfo(!m_showImageInfo); }
    void ApplyShowAnnotations(BOOL on);
    void ToggleShowAnnotations() { ApplyShowAnnotations(!m_showAnnotations); }
    void SetShowCalibrationRulers(BOOL on);
    void ToggleShowCalibrations() { SetShowCalibrationRulers(!m_showCalibrations); }
    void SetShowOrientation(BOOL on);
    void ToggleShowOrientation() { SetShowOrientation(!m_showOrientation); }
    void SetShowOrientCube(BOOL on);
    void ToggleShowOrientCube() { SetShowOrientCube(!m_showOrientCube); }
    void ToggleShowLocalizers();
    void SetNegLevel(BOOL on);
    void SetCemaxKludge(BOOL on);
    void SetToolTips(BOOL on);
    void SetSpeechMikeSettings(BOOL support, BOOL click, BOOL tick, BOOL keepActive);
    void SetFootPedalPlayHoldDown(BOOL on) { m_footPedalPlayHoldDown = on; }
    void SetMiddleButtonStep(BOOL on) { m_middleButtonStep = on; }
    void SetSlowScroll(BOOL on) { m_slowScroll = on; }
    void SetEnableRecordWarning(BOOL on) { m_enableRecordWarning = on; }
    void EditProposedReportStates();
    void InvalidateAllTiles();
    void RefreshTileToolTips();
    // Marks every image of the open study for drawing again (app/QBAppDisplay.cpp).
    void RedrawAllImages();
    int m_redrawAllRequests = 0;
    // The images of the open study document, taken under "IMAGELIST".
    std::vector<class CDcvImage*> GetOpenImages();
    // Annotation text history, most recent first.
    std::vector<std::string> m_annotationTexts;
    int m_annotationHistoryLength = 20;   // "AnnTextHistory", 10 ... 99
    void LoadAnnotationTextHistory();
    void SaveAnnotationTextHistory();
    void AddAnnotationTextHistory(const std::string& text);
    void RemoveAnnotationText(const std::string& text);
    void SetAnnotationHistoryLength(int length);
    // Transfer compression of the current modality and its fallbacks (from the sign-on).
    BOOL m_imageCompressionFallback = FALSE;
    BOOL m_prefetchCompressionFallback = FALSE;
    DWORD GetCacheSizeMB() const;
    // Monitor colour flags.
    BOOL IsGreyscaleMonitor(int index) const;
    const std::vector<DWORD>* GetMonitorPalette(int index) const;
    // Cursors and button images (app/QBAppResources.cpp), loaded at start-up.
    void LoadCursors();
    // The loaded cursor of a cursor resource id; null when the table does not hold it.
    const class QCursor* GetResourceCursor(int id) const;
    void LoadButtonImages();
    void FreeButtonImages();
    void ReloadButtonImages();
    std::vector<class QCursor> m_cursors;
    std::vector<std::unique_ptr<class CT3Image>> m_buttonImages; // null where an image failed to load
    std::unique_ptr<class CT3ImageList> m_pButtonImageList;
    std::vector<class QIcon> m_icons;

    // Command line and shell commands (app/QBAppCommandLine.cpp).
    std::vector<std::string> m_arguments;     // without the program name
    std::vector<std::string> m_debugPlugins;  // plain parameters after "dlldebug"
    std::string m_lastDdeCommand;             // kept until it runs (at once, or in standby)
    std::string m_commandLineFile;            // the file the start-up parse found
    BOOL OnDDECommand(LPCSTR command);
    BOOL ParseDdeCommand(LPCSTR command);
    void ProcessCommandLine();
    // Opens a study file; the study document is given it when it exists.
    BOOL OpenDocumentFile(LPCSTR path);
    std::vector<std::string> m_openedFiles;   // every file opened, in order
    std::unique_ptr<class CLocalService> m_pLocalService;
    // The setup program's stop topic on that service, and the conversations ended at exit.
    CDdeStopService m_ddeStopService;
    std::unique_ptr<CDdeConversationList> m_pDdeConversations;
    static constexpr const char* kServiceName = "Quorbex Viewer";

    // Timers (app/QBAppTimers.cpp).
    void StartHourlyTimer();
    void StopHourlyTimer();
    void RunHourlyTask();
    void StartMarkerAnimation();
    void StopMarkerAnimation();
    void StartIdleRefreshTimer();
    void StopIdleRefreshTimer();
    std::unique_ptr<class QTimer> m_pHourlyTimer;
    std::unique_ptr<QTimer> m_pMarkerTimer;
    std::unique_ptr<QTimer> m_pActivityTimer;
    int m_markerPhase = 0;
    int m_hourlyRuns = 0;
    BOOL m_purgeCache = FALSE;
    DWORD m_purgeDays = 30;
    BOOL m_userActive = FALSE;
    // The activity sign (every minute, and at once when the user comes back).
    void UpdateActivityState(UINT message);
    void SendRefreshState();
    // What a user message means for the activity sign; the frames' note of activity calls it.
    void OnUserActivity(UINT message);
    int m_activityState = 0;         // -1 idle, 0, 1 active
    BOOL m_idleMark = FALSE;
    BOOL m_signPending = FALSE;      // a sign is due at the next activity
    BOOL m_noRefreshSigns = FALSE;   // the session asks for no refresh signs
    std::atomic<LONG> m_activityRequestState = 0; // 7 while a sign is in flight
    std::string m_lastActivitySign;  // text of the last sign queued
    int m_activitySignsQueued = 0;
    // The prefetch cycle: the first tick after 10 s, then one per cycle time. No pass is
    // started while the prefetch switch is off (it always is at start-up).
    void RunPrefetchCycle();
    void StopPrefetching(BOOL wait, class CProgressDlg* progress = nullptr);
    void StartPrefetchTimer();
    BOOL StopPrefetchTimer(BOOL wait, CProgressDlg* progress);
    std::unique_ptr<QTimer> m_pPrefetchTimer;
    BOOL m_prefetchCycleRunning = FALSE;
    int m_prefetchCycleMinutes = 0;  // never set here; a period of 0 is never used
    BOOL m_prefetchEnabled = FALSE;  // the prefetch switch
    BOOL m_prefetchStop = TRUE;
    int m_prefetchPasses = 0;        // passes started (the hook below)
    void StartPrefetchPass();

    // The application's 256-entry grey and colour palettes, 0x00BBGGRR, built at start-up
    // without static colours (app/QBAppPalette.cpp).
    static std::vector<DWORD> BuildPalette(BOOL colour);
    // With static colours (fewer than 256), those take the last entries, the first colour in
    // entry 255, and the computed ones are thinned evenly into the entries left.
    static std::vector<DWORD> BuildPalette(BOOL colour, const std::vector<DWORD>* staticColours);
    std::vector<DWORD> m_greyPalette;
    std::vector<DWORD> m_colourPalette;

    // ---- Study and image data (subsystem 2) ----
    // Study model (data/Dcv*): what images, groups and studies ask of the application.
    // The open study and the images in focus (app/QBAppStudyModel.cpp).
    static constexpr int kModalityCount = 37; // row 0 default, 1..36 modality codes
    static int ModalityIndex(const char* modality);
    class CDicomDoc* m_pStudyDoc = nullptr;  // the open study document
    class CDcvImage* m_pActiveImage = nullptr; // image of the active panel's current tile
    CDcvImage* m_pCurrentImage = nullptr; // the application's current image (in focus)
    class CDcvStudy* m_pStudyInFocus = nullptr; // kept by SelectImage unless m_keepStudyInFocus
    BOOL m_keepStudyInFocus = FALSE;
    WORD m_audioGeneration = 0; // the study generation the audio source was last set in
    CDcvImage* GetActiveImage() const { return m_pActiveImage; }
    void RefreshStudyPanel();
    // Refresh forwards to the cards (app/QBAppCardForwards.cpp).
    void RefreshInfoPanel();
    void UpdateReportPanel(int a, int b, int c);
    void UpdateTranscribePanel(int a, int b, int c);
    void UpdateReportPanels(int a, int b, int c); // report first
    void UpdateDictatePanel();
    void RefreshStudyPanels();
    // A closing study: the report cards let go of it and of its report.
    void ForgetStudyOnReportCards(const class CDcvStudy* study);
    // A report comes back from its texts: dictation files re-stored, figures rebuilt; the
    // report cards follow when it is the one they show.
    void RefreshReport(class CReport* report);
    void RefreshAllReports();
    // The report card tells every main frame's report bar its chosen state, and the current
    // interpretation with its confirmed state.
    void SetReportBarsChoice(int choice) { SetReportValue(choice); }
    void SetReportBarsState(int interpretation, int state)
    {
        SetReportValues(interpretation, state);
    }
    // The study (by default the report card's) asks for its lock again, whose answer reloads
    // the report.
    void ReloadPanelReport(class CDcvStudy* study = nullptr);
    // The report frames' "&Format" popup, inserted into their menu bar (the transcription
    // frame appends "&Formatting tools" to its second popup instead of inserting it).
    void AppendFormatMenu(class QMenuBar* menu, BOOL append);
    // The report frames' record commands need it; the dictation card's do not.
    BOOL m_dictationPermitted = TRUE;
    // A template name from the user: list 1 the server's, 0 the local ones; mode 1 names a new
    // one. Empty when cancelled.
    std::string ChooseReportTemplate(int list, int mode);
    // Cleared for a study opened only to edit its report: "Final" stays out of reach.
    BOOL m_approveAllowed = TRUE;
    // The report card's converters; without the card the text comes back unchanged.
    std::string ReportRtfToPlainText(const std::string& text) const;
    std::string ReportHtmlToPlainText(const std::string& text) const;
    // The report card's HTML of a text, its plain text into plain; without the card the text
    // comes back and plain is left as it was.
    std::string ReportConvertText(const std::string& text, std::string* plain) const;
    // The rich text of report HTML from the server; without the card the HTML comes back.
    std::string ReportHtmlToText(const std::string& html) const;
    // The plain text of a rich text, under "RtfConverter"; without the card the text comes back.
    std::string ReportTextToHtml(const std::string& text) const;
    // A figure that left its report: the report and transcription cards drop its items and
    // the state goes.
    void AttachReportToCards(class CImageViewState* figure);
    // The report of the study in focus takes the figure size of the study's modality.
    void ApplyStudyThumbnailSize();
    // The active image, else the current image of the image panel that has the focus.
    CDcvImage* GetImageInFocus() const;
    void RefreshActiveWindowLevel();         // window/level menu and bars of the active tile
    void ApplyGroupColors();
    int GetAutoWindowPercent(const char* modality) const;
    int m_openedImageCount = 0;
    std::atomic<int> m_closingStudies = 0;   // raised by CloseStudy; render workers read it
    int m_loadingCount = 0;                  // raised by BeginLoadProgress
    BOOL m_panelRebuild = FALSE;             // read by the second study panel's layout
    class CStudyPanel* m_pStudyPanels[2] = {nullptr, nullptr};
    std::vector<CStudyPanel*> m_furtherStudyPanels;
    // Per-modality display settings of the images.
    BOOL m_negLevel = FALSE;                 // "NegLevel"
    BOOL m_cemaxKludge = TRUE;               // "CemaxKludge"
    int m_allLocalizerLines = 0;             // "AllLocalizerLines", 0-2
    int m_allHashMarks = 0;                  // "AllHashMarks", 0-2
    // From the per-modality tables ("WLFilter", "LevelRangeAuto", "LevelRangeMin/Max").
    void GetLevelRange(int modality, int* automatic, int* lower, int* upper) const;
    int m_studyReadingCount = 0; // raised while a study document is read
    // Every address line of a study file checks the connection: the profile file is read at
    // the first of them only, and again at the next study file.
    BOOL m_profileReadWhileReading = FALSE;

    // Opening a study (app/QBAppStudyOpen.cpp): the values a study descriptor sets. The mode
    // switches and the load progress stand in until the main frame and the report modes exist.
    void SetFrameRequestPath(const char* path);
    void SetCompression(const char* name);
    void SetViewSessionId(const char* id);
    void SetThisUrl(const char* url);
    void SetNextUrl(const char* url);
    void SetPrevUrl(const char* url);
    void SetMultiPart(const char* text);
    void BeginLoadProgress();
    void StepLoadProgress(int images); // raises the expected total by this many images
    void EndLoadProgress();
    // "WAIT : %d" in status pane 1 of every main frame; blank at 0.
    void ShowWaitCount(LONG count);
    std::string m_compression;
    std::string m_thisUrl;
    std::string m_nextUrl;
    std::string m_prevUrl;
    std::string m_selectedModality;
    BOOL m_multiPart = FALSE;
    BOOL m_transcriptionMode = FALSE;        // also set for the report editor
    BOOL m_dictationMode = FALSE;
    BOOL m_reportEditor = FALSE;             // 1 report editor, 0 transcription
    BOOL m_withoutServer = FALSE;            // started without its server
    BOOL m_closing = FALSE;                  // the program is closing
    BOOL m_stopRequested = FALSE;
    long long m_expectedLoadImages = 0;      // expected total of the loading progress

    // Shared window/level tables (app/QBAppWindowLut.cpp), listed under "LIGHTCHARLIST".
    class CWindowLut* AcquireWindowLut(double slope, double intercept, int windowWidth,
                                       int windowCenter, BOOL invert, int inputBits, int shift,
                                       int entryBits, int outputBits);
    void ReleaseWindowLut(CWindowLut* table);
    // The same two as the tiles know them: a table shared by every tile of equal parameters.
    CWindowLut* AcquireSharedBuffer(double slope, double intercept, int windowWidth,
        int windowCenter, BOOL invert, int inputBits, int shift, int entryBits, int outputBits)
    {
        return AcquireWindowLut(slope, intercept, windowWidth, windowCenter, invert, inputBits,
            shift, entryBits, outputBits);
    }
    void ReleaseSharedBuffer(CWindowLut* table) { ReleaseWindowLut(table); }
    void DeleteWindowLuts(); // at exit: the tables still listed
    std::vector<std::unique_ptr<CWindowLut>> m_windowLuts; // the list owns the tables

    // ---- Server client, downloads and cache (subsystem 3) ----
    // Jobs, schedulers and the disk cache (app/QBAppServer.cpp).
    std::unique_ptr<class CCacheManager> m_pCacheManager; // owns "CacheScheduler"
    std::unique_ptr<class CMemoryManager> m_pMemoryManager;
    std::unique_ptr<class CJobScheduler> m_pProcScheduler; // "ProcScheduler"
    std::unique_ptr<class CJobScheduler> m_pStartScheduler; // "StartScheduler"
    // Creates the cache manager over an existing folder, then the memory manager and the two
    // schedulers of the application, and applies the priority bounds.
    void CreateJobsAndCache(const std::string& cacheFolder, DWORD limitHigh, DWORD limitLow);
    // Stops and deletes them again (the cache manager's shutdown first).
    void DestroyJobsAndCache();
    void ApplyPriorityBounds();
    void SetLoadPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
                           LONG highest, LONG lowBound, LONG gap);
    void SetDecompressPriorities(LONG idle, LONG lowest, LONG below, LONG normal, LONG above,
                                 LONG highest, LONG lowBound, LONG gap);
    // What the cache asks of the application.
    LONG GetPrefetchActivityCount() const;
    void AddToCacheCounter(BOOL which, unsigned long long amount);
    // Shows the text in the given status pane of every main frame.
    void SetStatusText(int pane, const char* text, int flag);

    // Server sessions, sign-on and certificate questions (app/QBAppSessions.cpp).
    std::shared_ptr<class CServerClient> m_pServerClient;
    std::once_flag m_serverClientOnce;
    CServerClient& ServerClient();
    std::string GetSessionId();
    void SetSessionId(const char* sessionId);
    void SetUserName(const char* userName);
    std::string GetCurrentUser();
    std::string GetServerScheme();
    std::string GetServerHost();
    WORD GetServerPort();
    BOOL SignOn(LPCSTR message, LPCSTR scheme, LPCSTR host, WORD port, LPCSTR userName,
                BOOL async, BOOL nameEditable);
    BOOL SignOff(BOOL async);
    void SplitStudyUrl(LPCSTR url);
    void ParseServerUrl(LPCSTR url, std::string& scheme, std::string& host, WORD& port,
                        std::string& path);
    BOOL ConnectToServer(DWORD connection);
    BOOL CheckSessionServer(DWORD connection);
    BOOL OpenStudySession(LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user, LPCSTR sessionId,
                          DWORD connection);
    BOOL OpenSecondSession(LPCSTR scheme, LPCSTR host, WORD port, LPCSTR user,
                           LPCSTR sessionId, DWORD connection);
    void CloseRawSession();
    void CloseMfcSession();
    BOOL AskCertificateError(LPCSTR host, WORD port, DWORD error);
    BOOL IsErrorDisabled(LPCSTR key, DWORD error);
    void DisableError(LPCSTR key, DWORD error);
    void OnServerChanges(LPCSTR changes);
    void AddSessionName(LPCSTR name);
    BOOL FindSessionName(LPCSTR name);
    void ClearSessionNames();
    void ShowRangeWarning();
    // Fetches the open study's descriptor again (direction 0), or the next or previous one.
    void StartServerGet(LONG direction);
    std::string GetViewSessionId();
    std::string GetThisUrl() const { return m_thisUrl; }
    std::string GetNextUrl() const { return m_nextUrl; }
    std::string GetPrevUrl() const { return m_prevUrl; }
    unsigned long long GetStandbyTarget() const; // receiver of the standby window; 0: none

    // Per-modality transfer choices from the tables of the settings model.
    DWORD GetCompressionFor(int index, BOOL prefetch, DWORD connection);
    DWORD GetSessionCompression(int index, BOOL prefetch);
    DWORD GetModalityValue(class CDcvImage* image, BOOL prefetch);
    DWORD GetModalitySettingByName(const char* modality, BOOL prefetch, DWORD connection);
    int GetStudyModalitySetting(class CDcvStudy* study);
    int GetWindowFilterPercent(int index) const;

    // Viewer-made images and their upload (app/QBAppSessions.cpp).
    std::vector<CDcvImage*> m_viewerImages; // images made in the viewer, not yet on the server
    std::vector<CDcvImage*> m_sendList;     // what the next send job uploads
    BOOL SendImage(CDcvImage* image);
    BOOL SendSeriesImages(class CDcvGroup* group);
    BOOL StartSendImagesJob(LONG priority); // sends m_sendList, the pending-send list
    // With `send`, sends the user's profile when it is loaded, a user is signed on and it was
    // not sent yet, serving every message until the upload has ended. A store that is not
    // loaded is dropped.
    BOOL SendProfile(BOOL send);

    // Window positions and changed settings; the frames and the settings store fill these in.
    void SaveWindowPositions();
    void SaveSettings(BOOL send);
    BOOL LoadProfileIni();
    void ReloadProfileSettings();
    void RequestPrintConfig();
    void ReloadPlugins(BOOL asked);
    void RequestTemplateList();
    // The server's plug-ins and printer configuration (app/QBAppPlugins.cpp).
    class CPluginManager& PluginManager();
    // The plug-in containers open in grid cells, in the order they opened
    // (app/QBAppPluginContainers.cpp).
    void RegisterPluginContainer(class CPluginContainer* container);
    void UnregisterPluginContainer(class CPluginContainer* container);
    // Closes every open container, the first registered first.
    void CloseOpenedPlugins();
    std::vector<class CPluginContainer*> m_pluginContainers;
    void UpdatePlugins(class CPluginListHolder* answer);   // 0xA015
    void OnPluginDownloaded(class CPluginHolder* holder);  // 0xA016
    void DownloadPluginFile(class CPluginInfo* plugin);
    BOOL LoadListedPlugin(CPluginInfo* plugin);
    std::string ReadPluginFileVersion(const CPluginInfo& plugin);
    void RemovePluginMenus(class CPluginModule* module);
    void RemovePluginMenusFromFrames(UINT id);
    void FreePluginList();
    void OnPrintConfig(const std::shared_ptr<class CTempTextFile>& config); // 0xA018
    std::vector<CPluginInfo*> m_plugins;             // the signed-on server's list
    std::shared_ptr<CTempTextFile> m_pPrintConfig;

    // Reports found in DICOM objects: made at start-up, emptied when a study closes, gone at
    // the end (null then).
    class CDicomReportStore* GetReportStore() const { return m_pReportStore.get(); }
    std::unique_ptr<class CDicomReportStore> m_pReportStore;
    // Uploads, lock answers, templates and the prefetch room (app/QBAppRequests.cpp). The
    // report forms, panels and local report files come with reporting.
    void OnImageSent(CDcvImage* image, BOOL success); // 0xA014
    std::vector<std::string> m_sentUids;          // SOP Instance UIDs of the images sent
    std::atomic<LONG> m_profileRequestState = 0;  // 28 sending, 29 failed, 30 sent
    std::atomic<class CDcvStudy*> m_pPendingLockStudy = nullptr;
    BOOL StartLockStudy(CDcvStudy* study, LPCSTR operation);
    // What the user is told of a study that no server holds.
    static constexpr const char* kNoServerText
        = "Opened from files, the study has no server: its report is kept on this computer "
          "(Report > Save to hard disk, Restore saved report)";
    // True when the study came from the server signed on (its report's lock, sending).
    BOOL HasStudyServer(CDcvStudy* study);
    std::atomic<BOOL> m_closeAfterSend = FALSE;   // the study closes once its report is sent
    CDcvStudy* m_pSendingStudy = nullptr;         // whose report or template is being sent
    BOOL m_templateUpload = FALSE;
    BOOL m_saveOnFailure = FALSE;
    CDcvStudy* m_pReportStudy = nullptr;          // the study the report panel shows
    BOOL CheckServerReady(BOOL show);
    void SendReport(CDcvStudy* study, BOOL saveOnFailure, BOOL stateOnly, LONG priority);
    void SendReportTemplate(LPCSTR text, LPCSTR name);
    void DeleteReportTemplate(LPCSTR name, LPCSTR text);
    void WaitForReportUpload();
    // Closing the open study (app/QBAppStudyClose.cpp).
    BOOL CloseStudy(BOOL force);
    BOOL CheckReportsBeforeClose();
    // Carries out what the user chose in the "Close studies" dialog; false when the studies
    // must stay open. Entries the dialog never showed are left alone.
    BOOL ApplyCloseChoices(std::vector<struct CCloseStudyEntry>& entries);
    int WaitForReportUpload(class CReport* report, class CProgressDlg* progress);
    void UnlockStudyReports();
    void SendLockCommand(CDcvStudy* study, LPCSTR command);
    void AdvanceStudyGeneration();
    void HideFramesForClose();
    // The open study document and the studies the user works on (app/QBAppCurrentStudy.cpp).
    // Opening one closes the document in use; clearing lets it go without closing it.
    void SetCurrentDocument(class CDicomDoc* document);
    void ClearCurrentDocument();
    CDcvStudy* GetCurrentStudy() const;
    // Before dictation with several studies open: lets the user pick the study (its own file).
    BOOL SelectStudyForDictation();
    // The study a dictation goes into: the given one when its report may be changed (unless
    // forced), else the newest open study of the same patient whose report may be; that study's
    // series becomes the active panel and its report takes an editable interpretation. Null
    // when there is none, or (with a box) when the open studies are of several patients.
    CDcvStudy* GetDictationStudy(CDcvStudy* study, BOOL force);
    CDcvStudy* GetStudyInFocus() const;
    std::string GetCurrentPatientName() const;
    std::string GetCurrentStudyTitle() const;
    std::string FindStudyTitleOfImage(const std::string& sopInstanceUid) const;
    // The title of the open study holding the last image that matches; empty when none.
    std::string FindStudyTitleWhere(const std::function<bool(const CDcvImage&)>& match) const;
    // Stops the foreground loads and waits until none is pending, serving the private
    // messages and dropping keyboard and mouse input; stopAgain repeats the stop each turn.
    void DrainPendingLoads(BOOL stopAgain);
    static LONG GetWaitCount();
    int m_droppedInput = 0;          // input events dropped by the drains
    BOOL m_studyClosed = FALSE; // set by the first close
    void OnReportSendResult(CDcvStudy* study, BOOL success); // 0xA011
    void OnReportTemplateSent(BOOL success);                 // 0xA012
    void OnReportTemplateDeleted(BOOL success);              // 0xA013
    void OnStudyLockResult(struct CLockResult* result, BOOL notify, BOOL quiet);
    // A lock the server did not grant: why, in a box.
    void TellLockRefused(const std::string& word);
    // A report answer (0xA00F): its lock word, then its text, go to its report.
    void OnReportAnswer(struct CReportAnswer* answer);
    void AddTemplateName(LPCSTR name);   // any thread
    void RemoveTemplateName(LPCSTR name);
    std::vector<std::string> GetTemplateNames();
    void RequestTemplate(LPCSTR name);
    void OnTemplateAnswer(int kind, const std::string& text); // 0xA017
    BOOL IsLockAnswered(CDcvStudy* study) const;
    int GetReportLockState(CDcvStudy* study) const;
    BOOL HasReportLock(CDcvStudy* study) const;
    BOOL IsReportEditable(CDcvStudy* study) const;
    BOOL IsInterpretationEditableFor(CDcvStudy* study, int interpretation) const;
    void ShowReportChangeError(int code);
    // Local report, dictation and template files in "QBData" of the user's data folder
    // (app/QBAppLocalReports.cpp). A study key or template name that cannot stand as a file
    // name gives an empty path: no file.
    std::string GetLocalDataFolder() const;
    // The spell checker's lexicons: "Spellex" in the user's data folder.
    std::string GetSpellexFolder() const;
    BOOL CreateLocalDataFolder();
    std::string GetLocalReportPath(CDcvStudy* study) const;
    std::string GetLocalSoundPath(CDcvStudy* study, int index) const;
    std::string GetTemplatePath(const std::string& name) const;
    BOOL HasLocalReport(CDcvStudy* study);
    BOOL HasUnsentLocalReport(CDcvStudy* study);
    BOOL SaveReportLocally(CDcvStudy* study);
    BOOL RestoreLocalReport(CDcvStudy* study);
    BOOL DeleteLocalReport(CDcvStudy* study);
    BOOL SaveReportTemplate(const std::string& name);
    BOOL LoadReportTemplate(const std::string& name);
    // Writes beside the path and renames, so that a failed write leaves no cut file.
    BOOL WriteReportFile(class CReport* report, const std::string& path, int soundMode, BOOL single);
    BOOL ReadReportFile(const std::string& path, class CReport* report);
    std::vector<std::string> m_localTemplateNames;
    std::string GetProposedReportStates() const { return m_proposedReportStates; }
    void ResetCacheCounter(int which);
    void MeasureCacheCounter(int which);
    std::mutex m_templateNamesMutex;
    std::vector<std::string> m_templateNames;
    // Drawing routines and the saved-studies commands (app/QBAppRoutines.cpp).
    DWORD PickRangeColor(double distance) const; // the spatial-link mark's colour
    DWORD GetPeerColor(int index) const;
    DWORD GetPeerTextColor(int index) const;
    DWORD m_magicXColor = 0x0000FFFF;    // yellow
    DWORD m_magicXFarColor = 0x000080FF; // orange, past the first limit
    // The members' pointer colours (0x00BBGGRR) in the order of the cursor outlet's colour
    // names: green, red, yellow, blue, orange, violet, greenblue, pink; the text colour of each
    // is the one that reads on it.
    DWORD m_peerColors[8] = { 0x0000FF00, 0x000000FF, 0x0000FFFF, 0x00FF0000, 0x000080FF,
        0x00FF008F, 0x00C0C000, 0x00C080FF };
    DWORD m_peerTextColors[8] = { 0x00000000, 0x00FFFFFF, 0x00000000, 0x00FFFFFF, 0x00000000,
        0x00FFFFFF, 0x00000000, 0x00000000 };
    void RemoveInsertedImage(CDcvImage* image);
    // Walking the viewer-made images: a position is the place of the next entry, 0 when
    // none is left.
    using ListPosition = std::size_t;
    ListPosition GetFirstInsertedImagePosition() const;
    // The entry at the position; the position moves on to the next one (0 after the last).
    CDcvImage* GetNextInsertedImage(ListPosition& position) const;
    // No saved-studies store is ever made: "Bookmark" (3681) and "Restore" (3682) stay off.
    class CSavedStudies* m_pSavedStudies = nullptr;
    BOOL OnSavedStudiesCommand(UINT id, class CCmdUI* ui);

    // The running-job counters and the cursor (app/QBAppServer.cpp). A change that makes the
    // sum of the foreground and request counters 1 or 0 refreshes the cursor.
    void ChangeRunningJobCount(std::atomic<LONG>& counter, LONG delta);
    static LONG RunningJobSum();

    // Download pacing (app/QBAppServer.cpp): smoothed transfer totals under "PACKETSIZE".
    void AddTransferSample(DWORD bytes, DWORD milliseconds);
    DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind);
    DWORD GetPacketSizeSetting(LONG kind);
    void ResetTransferStatistics();
    double m_transferBytes = 0;
    double m_transferMs = 0;
    LONG m_connectionCounters[4] = { 0, 0, 0, 0 };
    // "Special"/"PacketSize"; 0: measured. Downloads read it while the settings change it.
    std::atomic<DWORD> m_fixedPacketSize { 0 };
    std::atomic<LONG> m_currentPacketSize[2] = { -1, -1 }; // per request kind; -1 "Auto"
    // Whether each request kind downloads images compressed ("DicomCompress", on by default):
    // the first packets before any measurement are larger then.
    BOOL m_packetCompression[2] = { TRUE, TRUE };
    unsigned long long m_packetSizeReceiver = 0; // told of a new foreground size; 0: standby window


    // Image transfers (app/QBAppTransfers.cpp): what the frame, thumbnail and stream
    // requests ask of the application.
    // Receiver of the image notices; 0: none. Workers read it while the master frame sets or
    // clears it.
    std::atomic<unsigned long long> m_masterFrameTarget = 0;
    std::atomic<WORD> m_studyGeneration = 0; // workers compare their requests against it
    BOOL m_workOffline = FALSE;
    BOOL m_thumbnailStream = TRUE;
    std::string m_framePage;                   // empty: "/cases/frame.jsp?f="
    std::string m_compressedExtension = "j2k"; // name extension of the compressed transfer
    int m_imageQuality = 1;                    // divisor of the decoded length; 1 lossless
    DWORD GetImageQualityFor(int index, BOOL prefetch);
    // Whether image data of the current modality is downloaded compressed.
    BOOL GetTransferCompression(BOOL prefetch);
    void EndPrefetchActivity();
    unsigned long long GetCacheCounter(int which);

    // ---- Main window, bars and panels (subsystem 4) ----
    // What the main frames ask of the application core (app/QBAppFrames.cpp).
    std::vector<int> m_monitorShowStates;   // per monitor, written by the frames' placement
    int m_reportMonitor = 0;                // the monitor whose frame may show the Report bar
    int m_frameMinWidth = 0;                // the smallest monitor area
    int m_frameMinHeight = 0;
    BOOL m_noDrag = TRUE;                   // cleared while a study-panel drag runs
    BOOL m_middleButtonStep = TRUE;         // "MiddleButtonStep"
    BOOL m_rightButtonPending = FALSE;      // shared by all frames
    BOOL m_middleButtonPending = FALSE;
    int m_cursorMode = 0;
    int m_cursorModeSteps = 0;              // net steps asked of the mouse-mode cycle
    // Key and button state: left, right and middle button, Shift and Ctrl as last sampled.
    using enum ViewerKeyStateBit;
    int m_keyState = 0;
    int m_activityNotes = 0;
    UINT m_lastActivity = 0;
    int m_contextMenus = 0;                 // context menus asked for with a window
    int m_monitorCalibrations = 0;
    std::vector<class CImagePanel*> m_imagePanels;
    std::vector<std::vector<CLightSetting>> m_lightPresets; // per modality slot
    // Slots read from a profile: only these are saved, so that a save before the first read
    // cannot store an empty list over the built-in presets.
    std::vector<bool> m_lightPresetsRead;
    BOOL m_calibratingMonitor = FALSE; // a monitor calibration runs
    int m_spineLineToggles = 0;
    std::vector<int> m_closedMonitorFrames;
    void SetMonitorShowState(int monitor, int showCmd);
    int GetMonitorShowState(int monitor) const;
    void SetMonitorBoardGreyscale(BOOL onBoard, int monitor);
    void NoteActivity(UINT message);
    void StepCursorMode(int step);
    void StepAnnotationTool(int step); // cycles 1..11; nothing with no tool or tool 12
    BOOL UpdateKeyState();             // TRUE when Ctrl or Shift changed since the last call
    // Every main frame chooses its cursor again (GUI thread; a worker's call is posted).
    void RefreshCursor(int flag);
    // While foreground loads, decodes or server requests run, shows the busy cursor on the
    // window and returns TRUE; TRUE without touching it while the wait cursor is up (a study
    // closing, long work); FALSE when the window should show its own cursor.
    BOOL ShowBusyCursor(class QWidget* window);
    // The context menu for a right click at (x, y) in the window's own coordinates.
    void ShowContextMenu(class QWidget* window, int x, int y);
    UINT GetContextMenuId(class CQBMainFrm* frame) const;
    // Adjusts the File menu's media items by the mode; nothing to adjust in these menus yet.
    void UpdateOpenMediaMenu(class QWidget* menu);
    // The activation order of the windows (m_cardActivationOrder, app/QBAppActivation.cpp):
    // one character per window, most recent first, '0' + n for the main frame of monitor n.
    static char GetMonitorOrderLetter(int monitor); // 0: the monitor has no letter
    const std::string& PutPanelOrderFirst(char letter);
    void RemovePanelOrderLetter(char letter);
    // Removes the letter; the window named first afterwards comes forward.
    void RemoveFromPanelOrder(char letter);
    void ToggleSpineLines();
    void CloseMonitorFrameAt(int monitor, int flag);
    BOOL RunMonitorCalibration(class CMonitorInfo* info, int flag);
    // The application's part of command routing; TRUE when it took the command.
    BOOL OnCmdMsg(UINT id, class CCmdUI* ui);
    // Forgets the saved layout in use, so the next layout change is not taken as unchanged.
    // Saved layouts (app/QBAppSavedLayouts.cpp): names in the order read or added.
    void ResetSavedLayout();
    // A panel copy arrived in a grid cell: it becomes the active, focused panel, its page is
    // repainted and the spine labels are projected again so the new views show theirs.
    void CloneIntoCell(class CImagePanel* panel);
    std::string m_savedLayoutName; // the layout in use
    std::string m_savedLayoutText;
    BOOL m_savedLayoutInUse = FALSE;
    BOOL m_applyingLayout = FALSE;
    int m_savedLayoutResets = 0;
    std::vector<std::string> m_layoutNames;
    static std::vector<std::pair<std::string, std::string>> GetBuiltInLayouts();
    void LoadSavedLayoutNames();
    void InstallDefaultLayouts();
    BOOL ReadSavedLayoutNames(std::string& text);
    void SaveLayoutNameList();
    void WriteLayoutNameList(const std::string& text);
    const std::string* FindSavedLayoutName(const std::string& name) const;
    void GetSavedLayoutNames(std::vector<std::string>& names) const;
    BOOL ReadSavedLayout(const std::string& name, std::string& text);
    BOOL WriteSavedLayout(const std::string& name, const std::string& text);
    BOOL ApplySavedLayout(const std::string& name);
    void SaveCurrentLayout(const std::string& name);
    void DeleteSavedLayout(const std::string& name);
    BOOL IsCurrentLayout(const std::string& name) const;
    BOOL GetCurrentLayoutName(std::string& name) const;
    void ClearSavedLayoutState();
    void SelectTemplateOnBars(const std::string& name);
    void RefillTemplatesBars();
    void NotifyTemplatesChanged();
    // The modality's layout name: 0 none, 1 applied without noting it, 2 noted for the learner.
    int GetModalityTemplate(std::string& name);
    std::string ChooseSeriesLayoutName();
    void RedrawPageSetPanels(class CGridPageSet* set);
    // Panels shown full screen, each with the window it had when it went full screen.
    std::vector<std::pair<class CQBPanel*, class QWidget*>> m_fullScreenPanels;
    void RegisterPanel(CQBPanel* panel);
    // The image panels that exist, each listed once.
    void AddImagePanel(class CImagePanel* panel);
    void RemoveImagePanel(class CImagePanel* panel);
    const std::vector<class CImagePanel*>& GetImagePanels() const { return m_imagePanels; }
    void UnregisterPanel(CQBPanel* panel);
    BOOL IsPanelFullScreen(const CQBPanel* panel) const;
    // Card panels whose image panels are named by place; none until their cards exist.
    class CReportPanel* m_pReportPanel = nullptr;
    class CPrintPanel* m_pPrintPanel = nullptr;
    // The road of a study file to the screen: the document template (app/QBAppCommandLine.cpp),
    // the loading notices the master frame hands on (app/QBAppLoadNotices.cpp) and the layout
    // of the loaded series in the grid cells (app/QBAppSeriesLayout.cpp).
    std::unique_ptr<class CDicomDocTemplate> m_pDocTemplate;
    void RegisterDocTemplate(); // made once; later calls keep it
    void AddLoadProgress(WPARAM count, const struct CStreamProgress* record);
    void HandleImageLoaded(WPARAM flags, class CCompressionInfo* record);
    void RefreshViews(UINT flags);
    // Repaints the image panels of the grid pages that show the image.
    void RepaintImageViews(class CDcvImage* image);
    // Empties every cell of the main frames' pages (before the studies they show go).
    void ClearAllViews();
    void ClearViewsOfFrame(class CQBMainFrm* frame); // its client view releases every panel
    // The image panels in the cells of every main frame's page, monitor by monitor.
    std::vector<class CImagePanel*> GetGridImagePanels() const;
    BOOL IsStudyOfOpenDocument(const class CDcvStudy* study) const;
    void ApplyAutomaticWindows();
    void BringAllFramesForward();
    BOOL ApplyLayoutFromRules();
    BOOL ApplyLayoutToStudies(CDcvStudy* study, BOOL combine);
    int ChooseSeriesGridMode(int seriesCount) const;
    BOOL IsMonitorPortrait(int monitor) const;
    // Columns and rows of a grid kind on a monitor; 0 columns or rows: a split page.
    void GetGridDimensions(int kind, int monitor, int* columns, int* rows) const;
    void ApplyGridLayout(int kind, int monitor); // monitor 15: every frame
    // Shows a series in a new image panel in the first free cell; null when there is none.
    class CImagePanel* OpenSeriesInFreeCell(class CDcvGroup* group, int monitor, BOOL report);
    // While a study loads, an image whose pixels arrived joins the panel of its series, or its
    // series takes a free cell, until the study-loaded layout replaces them.
    void ShowArrivingImage(CDcvImage* image);
    unsigned long long m_loadedBytes = 0;    // of the study being loaded
    BOOL m_refreshRunning = FALSE;           // under "DOCUPDATE"
    int m_imageUpdates = 0;                  // under "DOCUPDATE"
    UINT m_pendingRefreshFlags = 0;          // a refresh asked for while another one ran
    int m_deferredImageNotices = 0;          // notices put back while a refresh ran
    int m_gridKind = 0;                      // the kind last applied to the frames
    // The thumbnail strip of the master frame's splitter (app/QBAppThumbStrip.cpp). Its layout
    // code holds the column count in bits 0-15, the mode in bits 16-17 and the fixed-width
    // flag in bit 20.
    int m_thumbStripColumns = 0;
    int m_thumbStripMode = 0;
    BOOL m_thumbStripFixed = FALSE;
    // Stores the code's parts and returns the thumbnail pane's width for it: whole columns
    // while the fixed-width flag is set and the count is not 0, else 0.
    int SetThumbStripLayout(int code);
    int GetThumbStripLayout() const;
    // Makes the thumbnail panel inside the master frame's thumbnail pane and records both;
    // 0, or -1 when the panel cannot be made.
    int CreateThumbPanel(class CThumbContainer* container);
    // The count is lowered to the most series of a listed study and the thumbnail pane takes
    // the width of the strip's columns (0 while the strip is not shown).
    void ApplyThumbStrip();
    // 0 hides the strip; the present count shows it; another count is stored and shown.
    void SetThumbColumns(int columns);
    // SetThumbColumns on the count's low 16 bits, then the pane follows.
    void SetThumbStripColumns(int columns);
    // A dragged pane width snapped to whole columns; the default width without a strip panel.
    int SnapThumbStripWidth(int width, int defaultWidth);
    // Set around the views' refresh after a thumbnail-size or series change.
    BOOL m_thumbRefreshRunning = FALSE;
    // Offered a monitor's cells: the monitor's frame shows at least one loaded image.
    BOOL MonitorHasLoadedImage(int monitor) const;
    BOOL IsMagnifierShown() const;
    // A click beside the thumbnails: the active image's cell becomes the active one again.
    void ActivateImageCell();
    // The layout manager card: frame, monitor row and study panel; FALSE leaves none.
    BOOL CreateLayoutManagerCard();
    // The panel that becomes active when the active one goes (a thumbnail's clone left behind
    // by a drag).
    class CQBPanel* m_pFallbackPanel = nullptr;
    // Whether this user may act on the shared layout; no peer ever holds the control here.
    BOOL CheckCollaborationControl() const;

    // ---- Viewer controller (app/QBAppController.cpp) ----
    // Makes an image panel (or none) the active one: every image is marked selected exactly
    // when the panel shows it, the bars and cards are told.
    void SetActivePanel(class CQBPanel* panel, BOOL notify = TRUE);
    void SetActiveImage(CDcvImage* image, BOOL refresh);
    void SelectImage(CDcvImage* image, BOOL forceFocus, BOOL activatePanel);
    void ChangeActiveImage(CDcvImage* image);
    void MarkImageSelected(CDcvImage* image, BOOL selected, std::vector<CDcvImage*>& list);
    void AddToRepaintList(CDcvImage* image, std::vector<CDcvImage*>& list);
    void RepaintImages(const std::vector<CDcvImage*>& list);
    void InvalidateImageThumbnails(CDcvImage* image);
    std::vector<CDcvImage*> GetAllOpenImages() const; // every image of every open study
    void ClearActiveCells();
    class CImageTile* GetActiveTile();
    void UpdateMarkedTile();
    void SetMarkedTile(CImageTile* tile);
    // The image panel of the layout manager's study card that shows the active image's series.
    class CImagePanel* GetSeriesPanel() const;
    // A click on a thumbnail: the images of its series are the marked ones.
    void SelectImageAndSeries(CDcvImage* image);
    void ClearImageSelection();
    void ClearFocusRecords();
    // Series operations on the open studies (app/QBAppSeries.cpp). Each is one series change:
    // no panel is active while it runs; the panel active before (else the image) is again after.
    void BeginSeriesChange();
    void EndSeriesChange();
    int m_seriesChangeDepth = 0;
    CQBPanel* m_pSeriesChangePanel = nullptr;
    CDcvImage* m_pSeriesChangeImage = nullptr;
    void FindAllLocalizers();
    void FindSeriesLocalizers();
    void AutoSplitSeries();
    void SplitAllSeries();
    void SplitActiveSeries();
    void SortAllSeries();
    void SortActiveSeries();
    void CutActiveSeries();
    void JoinActiveSeries(BOOL backwards);
    void InvertActiveSeries();
    void SetActiveLocalizerLines(int mode);
    void SetActiveHashMarks(int mode);
    // 0 pauses, 1 resumes the start, processing and cache schedulers.
    void HoldSchedulers(int release);
    int m_schedulerHoldDepth = 0;
    int m_schedulerHoldPeriods = 0; // times the schedulers went from free to held
    CImageTile* m_pMarkedTile = nullptr;
    // Forwards to the bars of every main frame.
    void RefreshToolbars(int state);
    void SetToolboxBarsPanel(CQBPanel* panel);
    void SetStandardBarsPanel(CQBPanel* panel);
    void SetOrientationBarsPanel(CQBPanel* panel);
    void SetLightBarsTile(CImageTile* tile);
    void UpdateLightBars(CImageTile* tile);
    void StopCineBarsForPanel(CQBPanel* panel);
    // The further frames' bars take the states of the master frame's bars.
    void CopyMasterBarStates();
    // The toolbox bars of every frame but the monitor's (-1: every frame) show the tile's zoom.
    void UpdateToolboxBars(int exceptMonitor, CImageTile* tile);
    void UpdateToolboxBarsForActiveTile();
    void UpdateLightBarsForActiveTile();
    void UpdateLightMenuForActiveTile();
    // The link and cine bars that show the panel let go of it.
    void DetachPanelFromLinkBars(CQBPanel* panel);
    void DetachPanelFromCineBars(CQBPanel* panel);
    // The image panels of every frame's cells lay out and repaint again.
    void RelayoutAllFrames();
    // The active panel, its image view for a monitor miniature; null for a thumbnail panel
    // when asked to skip it (app/QBAppActiveCine.cpp).
    class CImagePanel* GetActivePanelView(BOOL skipThumbnail) const;
    // The cine of that view; without one the getters answer mode 0, speed 5, phase 1,
    // cyclic 0, one frame and frame 0.
    void SetActiveCineMode(int mode);
    void SetActiveCineSpeed(int speed);
    void SetActiveCinePhase(int index);
    int GetActiveCineMode() const;
    int GetActiveCineSpeed() const;
    int GetActiveCinePhase() const;
    int GetActiveCineCyclic() const;
    int GetActiveFrameCount() const;
    int GetActiveFrameIndex() const;

    // The attribute tags met in the open study's images (app/QBAppLoadNotices.cpp); the
    // loader records them on the load workers.
    void RegisterAttributeTag(WORD group, WORD element);
    CTagNameMap& GetTagNameMap() { return m_tagNames; }
    void ClearAttributeTags();
    CTagNameMap m_tagNames;

    // ---- Status texts of the cursor (app/QBAppStudyOpen.cpp) ----
    void SetStatusTextRes(int pane, UINT stringId, int post);
    void ShowCursorPosition(int x, int y); // "x:%4d, y:%4d" in pane 1
    void ShowCursorLevel(double level);    // "level:%.1f" in pane 1

    // ---- Grid and tile layouts, thumbnail sizes, zoom limits (app/QBAppSeriesLayout.cpp) ----
    BOOL m_thumbnailRefresh = TRUE;
    BOOL m_zoomLimits = FALSE;
    int GetModalitySlot() const; // the current modality's slot
    void ApplyGridToMonitor(int monitor);
    void ChainCellsAcrossMarkedMonitors(); // grid kind 11
    void SetGridLayoutSetting(int columns, int rows);
    void GetGridLayoutSetting(int* columns, int* rows) const;
    char GetUsedMonitorLetter(int position) const;
    // The tile layout of a panel (else the active one) and its linked cells.
    void ApplyTileLayout(CQBPanel* panel, int columns, int rows, int custom);
    void GetActiveTileLayout(int* columns, int* rows) const;
    // A tile command given with Ctrl shows the view full screen; leaving restores this layout.
    void RememberTileLayout();
    void ForgetTileLayout();
    int SetThumbnailSize(int size);
    int StepThumbnailSize(int code);
    static int NormalizeThumbnailSize(int size);
    static int ClampThumbnailSize(int size);
    BOOL SetZoomLimits(BOOL on);
    double LimitZoomFactor(double zoom) const;
    static int CombineOrientation(int state, int operation);

    // ---- Modes, tools and cursors (app/QBAppFrames.cpp) ----
    void SetCursorMode(int mode);
    int SelectAnnotationTool(int tool);
    void StepCalibrationStep(int count);
    void EndAnnotationTool();
    void DeselectActiveTileAnnotations();
    void SetAnnotationsVisible(BOOL on);
    void HoldCursor();
    void ReleaseCursor();
    BOOL HandleMouseWheel(int delta);
    // The filter of every key before a window handles it (app/QBAppInputFilter.cpp): held-down
    // repeats are dropped, then the plug-ins may take the key; TRUE when it goes no further.
    // A mouse message of any of the program's windows, offered to the plug-ins.
    BOOL PreTranslateMouse(UINT message, const class QMouseEvent& mouse);
    BOOL PreTranslateMessage(const struct CFrameMessage& message);
    void InstallInputFilter();
    class QObject* m_pInputFilter = nullptr;
    // The images of the active panel's list (all, or those opened); TRUE for a multi-image view.
    BOOL CollectActivePanelImages(std::vector<CDcvImage*>& list, BOOL all);
    static int GetDoubleClickTime();
    int m_calibrationStep = 0;

    // ---- Hot objects, hot-object drag, cursor index, Magic X (app/QBAppHotObject.cpp) ----
    // The panel under the mouse and what is hot in it: 0 none, 1 drag handle, 2 marker icon,
    // 3 figure icon, 4 link icon.
    void SetHotObject(class CQBPanel* panel, int kind);
    // A press on the drag handle of the hot panel: it becomes the drag owner (panel point, ms).
    BOOL BeginHotDrag(int x, int y, long long time);
    // The drag became real: the hot panel is the dragged object; null when there is none.
    class CQBPanel* TakeHotObject();
    void EndHotCursor();
    void EndHotCursorAndOwner();
    void SetCursorIndex(int index);
    void SetPendingCursor(int code);
    // Entries of the cursor table; null for an index outside it.
    const class QCursor* GetCursorAt(int index) const;
    // The cursor of an annotation handle under the mouse, else of the chosen tool.
    const class QCursor* GetModeCursor() const;
    // The drag direction cursor: ',' (move) turns '-' (copy) while Ctrl is held and back.
    const class QCursor* GetDirectionCursor();
    // The cursor of the hot object's kind; null without one or while a study closes.
    const class QCursor* GetHotCursor() const;
    // Whether the panel may be dragged out with the keys (key state bits) held.
    BOOL CanDragWithKeys(class CQBPanel* panel, int keys) const;
    int m_directionCursor = 0; // 0, ',' or '-'
    // Marks a patient position in every image panel whose images share its frame of reference.
    void SetMagicXAt(const class CVector3& position, const std::string& frameOfReference,
        class CTileView* view);
    void ClearMagicX(class CTileView* view);
    // A point of an image named by its id, as a plug-in asks for it; the position's other
    // values travel with it.
    void SetMagicX(const char* imageReference, int x, int y, int z, int a, int b);
    void SetMagicXAt(const struct CMagicXPosition& position);
    // Attaches the tile's image with its view to the study report, or asks to remove the
    // figure the tile stands for; 1 when it attached or removed one.
    int ConfirmRemoveReportImage(class CImageTile* tile);
    // A report figure's panel, not being dragged, makes its figure's interpretation the
    // report's current one; the flag forces the change.
    void SetReportImageFlag(class CImagePanel* panel, BOOL flag);
    class CQBPanel* m_pHotPanel = nullptr;
    int m_hotKind = 0;
    class CQBPanel* m_pHotDragPanel = nullptr; // the drag owner
    class CQBPanel* m_pHotDragObject = nullptr; // taken once the drag is real
    POINT m_hotDragPoint {};
    long long m_hotDragTime = 0;
    int m_cursorIndex = 0;
    int m_pendingCursor = 0;
    class CTileView* m_pMagicXView = nullptr;
    int m_magicXMarks = 0; // tiles that show the Magic X mark
    // MK_ flags of the last mouse message a tile view saw.
    UINT m_lastMouseKeys = 0;
    // The scale of window/level drags: the size of the image area.
    int m_referenceWidth = 800;
    int m_referenceHeight = 600;
    std::atomic<int> m_cursorHolds = 0;
    std::atomic<bool> m_cursorRefreshPending = false;
    int m_cursorRefreshes = 0;

    // ---- Cards, their frames and the program's windows (app/QBAppCards.cpp) ----
    // One pointer per card, null while it does not exist; a card's frame is its panel's.
    std::unique_ptr<class CCardWindows> m_pCardWindows; // layout manager: study and monitor cards
    class CMonitorPanel* m_pMonitorPanel = nullptr;
    class CInfoPanel* m_pInfoPanel = nullptr;
    class CExplorerPanel* m_pExplorerPanel = nullptr;
    class CArchivePanel* m_pArchivePanel = nullptr;
    class CCachePanel* m_pCachePanel = nullptr;
    class CTranscribePanel* m_pTranscribePanel = nullptr;
    class CDictatePanel* m_pDictatePanel = nullptr;
    std::unique_ptr<class CMagnifierWindow> m_pMagnifier;
    QWidget* m_pThumbContainer = nullptr;
    // Keep-on-top flags of section "PanelFrames".
    BOOL m_layoutManagerOnTop = FALSE;
    BOOL m_infoPanelOnTop = FALSE;
    BOOL m_reportPanelOnTop = FALSE;
    BOOL m_transcribePanelOnTop = FALSE;
    BOOL m_printPanelOnTop = TRUE;
    BOOL m_cachePanelOnTop = FALSE;
    int m_dictToolBarMonitor = -1;
    // Which card has the focus: 0 none, 1 layout manager ... 9 print, 10 an image panel.
    int m_focusKind = 0;
    int m_windowPositionSaves = 0;
    class CCardPanel* CreateCards();
    class CCardFrame* CreateCardFrame(CCardFrame* frame, UINT resourceId, BOOL keepOnTop);
    void DestroyCards();
    void LoadCardOnTopFlags();
    void SaveCardOnTopFlags();
    void ShowCard(CCardPanel* panel, BOOL show);
    void ToggleCard(CCardPanel* panel);
    void ShowPrintCard(BOOL show, BOOL takeActivePanel);
    void TogglePrintCard(BOOL takeActivePanel);
    void HideAllCards();
    BOOL IsCardFrameVisible(CCardPanel* panel) const;
    BOOL IsCardShown(CCardPanel* panel) const;
    BOOL IsCardOnTop(CCardPanel* panel) const;
    void SetCardOnTop(CCardPanel* panel, BOOL onTop, BOOL activate);
    // The card that a card number of the Customize sheet names.
    CCardPanel* GetCardOfSetting(int card) const;
    // The card frame that a letter of the activation order names; null when it does not exist.
    CCardFrame* GetCardFrameOfLetter(char letter) const;
    CCardPanel* GetCardOfFocusKind(int kind) const;
    BOOL EnterTranscriptionMode();
    BOOL EnterDictationMode();
    BOOL IsProgramWindow(QWidget* window) const;
    QWidget* FindTopWindowAtPoint(POINT screen) const;
    // The drop target under a screen point: a panel of a frame, a card or a full-screen panel.
    CQBPanel* FindWindowAtPoint(POINT screen);
    CQBPanel* FindPageSetPanelAtPoint(POINT screen);
    CMagnifierWindow* CreateMagnifierWindow();
    void ToggleFullScreenPanel();
    void LeaveFullScreenOthers(class CPageCell* cell);
    void RedrawThumbnails();
    void RedrawReportCards();
    // Focus of the cards and the activation order.
    void ActivateCardPanel(CCardFrame* frame);
    void ActivateMainFrame(CQBMainFrm* frame);
    int SetCurrentCardPanel(int kind, BOOL show);
    void SwitchActivePanelKind(int kind);

    // ---- Image viewer (subsystem 5) ----
    class CGridPageSet* m_pDisplayPageSet = nullptr; // the pages of the main frames
    // Every page set whose changes reach the others, in registration order.
    class CGridPageSetList& GetPageSetList();
    // Cine and link bars follow a panel's running state, speed, mode, frame and link group
    // (app/QBAppViewerBars.cpp); the notices are counted as they go out.
    void UpdateCineSpeedOnBars(CImagePanel* panel);
    void UpdateCineCyclicOnBars(CImagePanel* panel);
    void UpdateFrameNumberOnBars(CImagePanel* panel);
    void UpdateLinkSelectionBars(CImagePanel* panel);
    // The link groups' entries changed: every link bar refills its list.
    void SetLinkGroupsOnBars();
    int m_cineBarNotices = 0;
    int m_linkBarNotices = 0;
    // The square thumbnail size of a modality row: its own setting, else row 0's, kept within
    // the sizes the study panels offer.
    SIZE GetThumbnailSize(int index) const;
    std::unique_ptr<class CPanelFactory> m_pPanelFactory;
    // Made with the main frames, freed when all studies are closed (app/ImagePanelMaker.h).
    std::unique_ptr<class CImagePanelMaker> m_pImagePanelMaker;
    CQBPanel* m_pActivePanel = nullptr;       // set through SetActivePanel
    int m_imageViewPanels = 0;                // image panels of kind 3 that exist
    int m_overlaySuppress = 0;                // no overlays and no renders while above 0
    // View flags: what the tiles draw over their images.
    BOOL m_showAnnotations = TRUE;
    BOOL m_showCalibrations = FALSE;
    BOOL m_showImageInfo = FALSE;
    BOOL m_showOrientation = TRUE;
    BOOL m_showOrientCube = FALSE;
    BOOL m_showLocalizers = FALSE;
    // Tiles draw annotations while they are shown or a measuring tool works on them, and
    // calibration rulers while they are shown or the calibration ruler tool is chosen. (A
    // collaboration session asks for rulers by the show flag itself.)
    BOOL IsToolModeActive() const
    {
        return m_showAnnotations || (m_toolMode != 0 && m_toolMode != kCalibrationRulerTool);
    }
    BOOL IsViewLocked() const { return m_showCalibrations || m_toolMode == kCalibrationRulerTool; }
    // Window/level presets (app/QBAppLightPresets.cpp) of the modality slots 1 to 36 of
    // ModalityIndex. Positions count from 1; 0 is none, and past the last.
    int GetLightPresetListHead(int slot);
    const CLightSetting* GetNextLightPresetAt(int slot, int& position);
    int FindLightPresetNode(int slot, const std::string& name);
    void AddLightPreset(int slot, const std::string& name, LONG window, LONG level, BOOL isProtected);
    void RemoveLightPreset(int slot, const std::string& name);
    BOOL IsProtectedLightPreset(int slot, const std::string& name);
    void ClearLightPresets(int slot);
    void ClearAllLightPresets();
    void DeleteAllLightPresets();
    void LoadLightPresets(int slot);
    void LoadAllLightPresets();
    void SaveLightPresets(int slot);
    void SaveAllLightPresets();
    void BuildLightMenu(class CImageTile* tile);
    void AddLightPresetAndShow(
        const std::string& name, LONG window, LONG level, BOOL isProtected, BOOL show);
    void RemoveLightPresetAndHide(const std::string& name, BOOL hide);
    void AddLightPresetFromBar(const std::string& name, LONG window, LONG level);
    void DeleteLightPreset(const std::string& name);
    void SetLightSettingName(const std::string& name);
    void ClearLightSettingName();
    std::string GetActiveLightSettingName();
    void UseLightSetting(const std::string& name);
    void SetLightBarsWindowLevel(int monitor, LONG window, LONG level);
    void ShowLightPresets(int slot);
    void ClearLightMenus();
    int m_currentPresetSlot = 0; // the slot of the tile whose range menu was built last
    std::vector<CLightSetting>& LightPresetList(int slot);
    int ActiveImageSlot() const;
    BOOL m_wheelSteppingTools = FALSE; // the wheel steps the annotation tool

    // ---- Command table (app/QBAppCommands.cpp; images: app/QBAppImageCommands.cpp; report
    // placement and dictation hooks: app/QBAppReportPlacement.cpp) ----
    // The application's command map, the last stop of every frame's routing.
    BOOL OnAppCommand(UINT id);
    BOOL OnAppUpdate(CCmdUI& ui);
    BOOL OnImageCommand(UINT id);
    // The active panel's current tile pushes its own value again through the panel (and so
    // to its linked panels); nothing without a current tile.
    void ApplyTileWindowLevel(class CImagePanel* panel, BOOL initial);
    void ReapplyTileInvert(CImagePanel* panel);
    void ReapplyTileGreyscale(CImagePanel* panel);
    void ReapplyTileZoom(CImagePanel* panel);
    void ReapplyTileOrientation(CImagePanel* panel);
    // The study's or any open study's report can still be edited.
    BOOL IsAnyReportEditable();
    // The report card holds changes that can be saved; the report editor comes with reporting.
    BOOL HasSavableReportChanges() const;
    BOOL OnImageUpdate(CCmdUI& ui);
    // The active cell of the first page of the frames that has one, else its selected cell.
    class CPageCell* GetActiveCell() const;
    // Joins the selected cell with its neighbour, or splits it through its middle, on a side
    // (0 left, 1 right, 2 up, 3 down); a change forgets the saved layout in use.
    void JoinSelectedCell(int side);
    void SplitSelectedCell(int side);
    BOOL CanChangeSelectedCell(BOOL join, int side) const;
    // Every cell linked to the active image view's cell gets a fresh copy of the view.
    void RefreshLinkedClones();
    // Copies a panel into the first free cell ("View image"); null when there is none.
    class CImagePanel* OpenPanelInFreeCell(class CImagePanel* panel, int monitor, BOOL report);
    // The saved layout names into the bar (null: the layout manager's), the one in use chosen.
    void FillTemplateList(class CTemplatesBarHolder* bar);
    // A plug-in container has the focus; plug-in windows come with the plug-ins.
    BOOL IsPluginContainerActive() const { return GetActivePluginContainer() ? TRUE : FALSE; }
    // The active panel, else the active cell's, when it is a plug-in container.
    class CPluginContainer* GetActivePluginContainer() const;
    // Viewer commands do nothing while dictation or transcription mode is on.
    BOOL IsModeBlocked() const { return m_dictationMode || m_transcriptionMode; }
    // Samples the mouse buttons; TRUE while the left, right or middle button is held.
    BOOL UpdateMouseButtons();
    // The program makes no collaboration session: without a manager neither is ever true.
    // Connected: a session's link is up. Collaborating: this member follows a peer's study.
    BOOL IsCollaborationConnected() const;
    BOOL IsCollaborating() const;
    BOOL ConfirmCloseWithCollaboration() { return TRUE; }
    void OnSignOn();
    void OnSignOff();
    std::string m_rememberedScheme; // the server of the first successful sign-on
    std::string m_rememberedHost;
    WORD m_rememberedPort = 0;
    void RemoveSelectedImage();
    void HidePrintCard();
    void EmptyStringHook(LPCSTR, LPCSTR, LPCSTR) { }
    void OnReportPanel();
    void OnCalibrateImage();
    int ShowImageCalibrationInfo(CImageTile* tile);
    // The calibration tool's window (app/QBAppCalibration.cpp): its sub-mode, or none without
    // the window; closing it when it is open.
    void SetCalibrationDialogTool(int tool);
    void CloseCalibrationDialog();
    void SetAllLocalizerLinesMode(int mode, BOOL hashMarks);
    void OnCopyImage();
    void OnSaveImage(BOOL series);
    void OnOpenNeighbourStudy(BOOL next);
    // Viewer-made images: filing, sending and deleting.
    void AddViewerImage(CDcvImage* image);
    BOOL IsUnsentViewerImage(const CDcvImage* image) const;
    BOOL SendPanelImages(class CImagePanel* panel);
    BOOL SendImageList(const std::vector<CDcvImage*>& list);
    void WaitForPendingSend(class CProgressDlg* progress);
    BOOL m_sendPending = FALSE; // the pending-send list exists
    void SendActiveImage();
    void SendActivePanelImages();
    void DeleteActiveImage();
    void DeleteActiveSeries(BOOL askFromFrame);
    void DeleteImage(CDcvImage* image, BOOL notify);
    std::string BuildArchiveUrl(BOOL queryMode);
    void SetActualSize();
    void SetAboutMenuText(QWidget* menu);
    void CloseActiveCardFrame();
    void ToggleActiveCardFrameOnTop();
    // Report placement (the monitor of the frame whose report bar holds it; -1 floating).
    int m_dockedReportFrame = -1;
    BOOL IsReportDocked() const;
    void DockReport(BOOL check);
    void UndockReport(BOOL check);
    void HideReport();
    int ShowReportCardWith(void* item);
    void ShowReportForDictation();
    void OnDictationLengthChanged(CDcvStudy* study, DWORD length, DWORD position, BOOL update);
    void ReorientReportBars();
    void SetReportValues(int first, int second);
    void SetReportValue(int value);
    // The audio controller, or without one every dictation bar, serves the study in focus
    // again (none while the program or the studies close).
    void UpdateAudioForStudy();
    int CloseSpeechMike();
    void ResetSpeechMike();
    class CAudioController* m_pAudioController = nullptr;
    // Dictation (app/QBAppDictation.cpp). Busy bits: 1 the sound plays or records, 2 the
    // microphone is in record mode.
    UINT m_dictationBusy = 0;
    CDcvStudy* m_pDictatedStudy = nullptr;
    // The rest of the active study's dictation may be cut: its report is editable and the
    // play position lies more than 100 ms before the end.
    BOOL IsActiveReportChanged();
    // The foot pedal on the joystick device ("FootPedalDevice" of "Special").
    BOOL CaptureFootPedal();
    BOOL ReleaseFootPedal();
    void OnFootPedalDown(WPARAM buttons, DWORD timeMs);
    void OnFootPedalUp(WPARAM buttons, DWORD timeMs);
    std::unique_ptr<class CJoystick> m_pFootPedal;
    BOOL m_footPedalCaptured = FALSE;
};

extern CQBApp g_app;

// The bright variant of a series group colour in which the series text is drawn.
DWORD ContrastTextColor(DWORD colour);
