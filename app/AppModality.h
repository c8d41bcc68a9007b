// Per-modality settings and the values in force.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "app/ModalitySettings.h"
#include "platform/WinTypes.h"

#include <atomic>

class CCustomizeSettings;
class CDcvImage;

class CAppModality
{
public:
    // Per-modality settings (app/QBAppModality.cpp, app/ModalitySettings.h).
    CModalitySettings m_modalityTables;
    // Working copies of "Compression" and "ImgQuality": download workers read them while a
    // study's close resets them.
    std::atomic<int> m_compressionInForce[CModalitySettings::kRows] = {};
    std::atomic<int> m_imgQualityInForce[CModalitySettings::kRows] = {};
    virtual void CopyTransferTables() = 0;
    int m_currentModality = 0; // index of the modality whose values are current
    static const char* ModalityName(int index);
    virtual void SelectModalitySettings(const char* modality) = 0;
    virtual void ApplyModalitySettings(int index) = 0;
    virtual BOOL IsModalityOpen(int index) const = 0;
    // The current values and their setters; a changed value is written back to the current
    // modality's entry unless it equals the entry in effect.
    BOOL m_autoFindLocalizers = TRUE;
    BOOL m_autoSplitGroups = TRUE;
    BOOL m_autoSortGroups = TRUE;
    int m_splitLength = 0; // the current modality's own "SplitLength"
    int m_zoomMode = 0; // tile zoom mode of new tiles (from "ZoomFit")
    int m_stretchMode = 2; // "Stretch" of new tiles
    int m_thumbSize = 64;
    int m_thumbSizeEntry = -1; // the modality's own "ThumbSize" entry
    int m_customGridX = 1; // the custom grid in use
    int m_customGridY = 1;
    virtual void WriteBackModalityValue(CModalitySettings::Table& table, int value) = 0;
    virtual void SetAutoFindLocalizers(BOOL on) = 0;
    virtual void SetLocalizerLinesMode(int mode) = 0;
    virtual void SetHashMarksMode(int mode) = 0;
    virtual void SetAutoSplitGroups(BOOL on) = 0;
    virtual void SetAutoSortGroups(BOOL on) = 0;
    virtual void SetZoomMode(int mode) = 0;
    virtual void SetStretchMode(int value) = 0;
    virtual void ApplyOverrideWindow() = 0;
    // Whether the window override of the image's study modality gives the image its best window.
    virtual BOOL TakesBestWindow(CDcvImage* image) const = 0;
    virtual void ApplyImageRangeSettings(CCustomizeSettings& record) = 0;
    virtual void SetHashmarkDist(int spacing) = 0;
    virtual void SetLocalizerAngle(int degrees) = 0;
    virtual void UpdateLocalizerCosine() = 0;
    // Display switches.
    virtual void SetShowImageInfo(BOOL on) = 0;
    virtual void ToggleShowImageInfo() = 0;
    virtual void ApplyShowAnnotations(BOOL on) = 0;
    virtual void ToggleShowAnnotations() = 0;
    virtual void SetShowCalibrationRulers(BOOL on) = 0;
    virtual void ToggleShowCalibrations() = 0;
    virtual void SetShowOrientation(BOOL on) = 0;
    virtual void ToggleShowOrientation() = 0;
    virtual void SetShowOrientCube(BOOL on) = 0;
    virtual void ToggleShowOrientCube() = 0;
    virtual void ToggleShowLocalizers() = 0;
    virtual void SetNegLevel(BOOL on) = 0;
    virtual void SetCemaxKludge(BOOL on) = 0;
    virtual void SetToolTips(BOOL on) = 0;
    virtual void SetSpeechMikeSettings(BOOL support, BOOL click, BOOL tick, BOOL keepActive) = 0;
    virtual void SetFootPedalPlayHoldDown(BOOL on) = 0;
    virtual void SetMiddleButtonStep(BOOL on) = 0;
    virtual void SetSlowScroll(BOOL on) = 0;
    virtual void SetEnableRecordWarning(BOOL on) = 0;
    virtual void EditProposedReportStates() = 0;
    virtual void InvalidateAllTiles() = 0;
    virtual void RefreshTileToolTips() = 0;
    // ---- Study and image data (subsystem 2) ----
    // Study model (data/Dcv*): what images, groups and studies ask of the application.
    // The open study and the images in focus (app/QBAppStudyModel.cpp).
    static constexpr int kModalityCount = 37; // row 0 default, 1..36 modality codes
    static int ModalityIndex(const char* modality);

protected:
    CAppModality() = default;
    ~CAppModality() = default;
    CAppModality(const CAppModality&) = delete;
    CAppModality& operator=(const CAppModality&) = delete;
};

extern CAppModality& g_appModality;
inline CAppModality& AppModality()
{
    return g_appModality;
}
