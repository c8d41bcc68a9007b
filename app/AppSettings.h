// The settings model: start-up settings, the Customize exchange, colours and switches.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "app/SpineLabelSettings.h"
#include "platform/WinTypes.h"
#include "viewer/ViewerHost.h"

#include <memory>
#include <string>
#include <vector>

class CCardPanel;
class CCustomizeSettings;
class CDcvImage;
class CSpeechMike;
class CSpineLabelDialog;
class CSpineLabelModel;

class CAppSettings
{
public:
    // ---- Settings model (app/QBAppSettings.cpp, app/QBAppApplySettings.cpp,
    // app/QBAppModality.cpp, app/QBAppResources.cpp) ----
    // Start-up settings, read into the members below; written back at exit, on entering
    // standby, when the server changes and at sign-off.
    virtual void LoadStartupSettings() = 0;
    virtual void LoadMachineSettings() = 0;
    virtual void LoadModalitySettings() = 0;
    virtual void LoadPrefetchModalitySettings() = 0;
    virtual void SaveModalitySettings() = 0;
    virtual void SavePrefetchModalitySettings() = 0;
    virtual void RegisterSoundEvents(BOOL registerEvent) = 0;
    // The settings from the profile into a record, applied for every group.
    virtual void LoadSettings() = 0;
    // The Customize exchange: fill a record for a page mask, run the sheet, apply on OK.
    virtual void RunCustomizeSheet(UINT mask) = 0;
    virtual void FillCustomizeRecord(class CCustomizeSettings& record, UINT mask) = 0;
    virtual void ApplySettings(
        CCustomizeSettings& record, UINT mask, int multiMonEntryBefore, BOOL multiMonBefore)
        = 0;
    virtual void ApplyViewGroup(CCustomizeSettings& record) = 0;
    virtual void ReadMagicXLimits() = 0;
    virtual void ReadSpineSettings() = 0;
    virtual BOOL ReadNormalByDefault() = 0;
    // Receivers of the apply that the controller's parts own.
    virtual void SetCardOnTop(int card, BOOL onTop) = 0;
    virtual void ShowThumbStrip(BOOL fixed) = 0;
    virtual void BuildUsedMonitorsText() = 0;
    BOOL m_cardOnTop[5] = {};
    BOOL m_useAllHidden = FALSE; // the hidden argument last given to SetUseAllMonitors
    std::unique_ptr<class CSpeechMike> m_pSpeechMike;
    virtual void SwitchSpeechMike() = 0;
    unsigned long long m_cacheSizeBytes = 2097152000ull;
    BOOL m_prefetchInStandbyOnly = FALSE;
    // The steps of the last apply, by name, in order (tests and the log read it).
    std::vector<std::string> m_applyTrace;
    BOOL m_settingsLoaded = FALSE; // read at start-up: the exit saves them
    BOOL m_settingsChanged = FALSE;
    BOOL m_studySettingsChanged = FALSE; // set by the Images page when it takes a change
    std::string m_versionRead; // "Version" as found
    static constexpr const char* kVersionText = "5.1 (Build 06.3)";
    std::string m_proposedReportStates = "RRDP";
    BOOL m_normalByDefault = TRUE; // "server\gui.conf" "isNormalByDefault"
    // Colours, 0x00BBGGRR, in the order of the Colors group (the viewer's indices).
    using enum ViewerColourIndex;
    static const char* ColorKey(int index);
    static DWORD DefaultColor(int index);
    DWORD m_colors[kColorCount] = {};
    BOOL m_frameBgrDefault = FALSE; // "FrameBgrDef": the frame follows the workspace colour
    DWORD m_workspaceColor = 0xA0A0A0; // the palette's colour of the application workspace
    virtual void SetPanelBackground(DWORD colour) = 0;
    // Receivers of the colours.
    virtual void SetMarkerColor(DWORD colour) = 0;
    virtual void SetFrameBackground(DWORD colour) = 0;
    // The system's workspace colour changed; a frame background that follows it moves along.
    virtual void OnSystemColorChange(DWORD systemColour) = 0;
    virtual void ApplyColors(DWORD panelBackground, DWORD splitLine, DWORD imageSelection,
        DWORD multiSelection, DWORD imageView, const DWORD groupColours[4], DWORD infoOverlay,
        DWORD infoBackground, DWORD infoText, DWORD reportBackground, DWORD reportText)
        = 0;
    virtual void SetOrientPenColour(DWORD colour) = 0;
    virtual void SetHashMarkColours(DWORD line, DWORD shadow) = 0;
    // Switches of section "General" and the machine switches of "Special".
    BOOL m_toolTips = TRUE; // "ToolTips"
    BOOL m_antMarker = TRUE; // "AntMarker"
    BOOL m_showAnnLabels = TRUE; // "ShowAnnLabels"
    BOOL m_showTickMarks = FALSE; // "ShowTickMarks"
    BOOL m_centerZoom = TRUE; // "CenterZoom"
    BOOL m_slowScroll = FALSE; // "SlowScroll"
    BOOL m_enableRecordWarning = TRUE; // "EnableRecordWarning"
    // The display switches "ShowImageInfo" ... "ShowLocalizers" are the viewer's view flags.
    int m_hashmarkDist = 0; // "HashmarkDist"
    int m_localizerAngle = 10; // "LocalizerAngle"
    double m_localizerCosine = 0; // cosine of the angle
    BOOL m_magicX1 = TRUE; // "MagicXLimit1": on when stored above 0
    int m_magicXLimit1 = 10;
    BOOL m_magicX2 = TRUE; // "MagicXLimit2"
    int m_magicXLimit2 = 100;
    int m_multiMonLimit = 0x7FFFFFFF; // "MultiMonLimit", at least 1
    std::string m_speechMikeSound = "start.wav"; // "SpeechMikeClick" of the profile
    BOOL m_disableRangeWarning = FALSE; // machine values of "Special"
    BOOL m_useProxy = TRUE;
    BOOL m_speechMikeSupport = TRUE;
    BOOL m_speechMikeClick = TRUE;
    BOOL m_speechMikeTick = TRUE;
    BOOL m_speechMikeKeepActive = TRUE;
    BOOL m_footPedalPlayHoldDown = FALSE;
    std::string m_debugLayout; // "DebugLayout"
    DWORD m_forcedGreyscaleMonitors = 0; // "ForcedGreyscaleMonitors"
    DWORD m_forcedColorMonitors = 0; // "ForcedColorMonitors"
    BOOL m_debugAutoRange = FALSE;
    BOOL m_disableRangeHeader = FALSE;
    CSpineLabelSettings m_spine;
    std::unique_ptr<class CSpineLabelDialog> m_pSpineLabelDialog;
    virtual CSpineLabelModel* GetSpineLabelModel() = 0;
    virtual CSpineLabelDialog* GetSpineLabelDialog() = 0;
    // The framework's recent-file list of 4 entries.
    std::vector<std::string> m_recentFiles;
    virtual void LoadStdProfileSettings(int entries) = 0;
    virtual void SaveStdProfileSettings() = 0;
    // Marks every image of the open study for drawing again (app/QBAppDisplay.cpp).
    virtual void RedrawAllImages() = 0;
    int m_redrawAllRequests = 0;
    // The images of the open study document, taken under "IMAGELIST".
    virtual std::vector<CDcvImage*> GetOpenImages() = 0;
    // Annotation text history, most recent first.
    std::vector<std::string> m_annotationTexts;
    int m_annotationHistoryLength = 20; // "AnnTextHistory", 10 ... 99
    virtual void LoadAnnotationTextHistory() = 0;
    virtual void SaveAnnotationTextHistory() = 0;
    virtual void AddAnnotationTextHistory(const std::string& text) = 0;
    virtual void RemoveAnnotationText(const std::string& text) = 0;
    virtual void SetAnnotationHistoryLength(int length) = 0;
    // Transfer compression of the current modality and its fallbacks (from the sign-on).
    BOOL m_imageCompressionFallback = FALSE;
    BOOL m_prefetchCompressionFallback = FALSE;
    virtual DWORD GetCacheSizeMB() const = 0;
    // Monitor colour flags.
    virtual BOOL IsGreyscaleMonitor(int index) const = 0;
    virtual const std::vector<DWORD>* GetMonitorPalette(int index) const = 0;
    // Window positions and changed settings; the frames and the settings store fill these in.
    virtual void SaveWindowPositions() = 0;
    virtual void SaveSettings(BOOL send) = 0;
    virtual BOOL LoadProfileIni() = 0;
    virtual void ReloadProfileSettings() = 0;
    virtual void SetCardOnTop(CCardPanel* panel, BOOL onTop, BOOL activate) = 0;

protected:
    CAppSettings() = default;
    ~CAppSettings() = default;
    CAppSettings(const CAppSettings&) = delete;
    CAppSettings& operator=(const CAppSettings&) = delete;
};

extern CAppSettings& g_appSettings;
inline CAppSettings& AppSettings()
{
    return g_appSettings;
}
