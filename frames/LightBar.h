// The window/level bar: edits and sliders for the window and level of the active tile, the
// current modality's presets, the "List" button and the Save/Delete button. With a plug-in in
// the active cell the bar exchanges its values with the plug-in instead.
#pragma once

#include "frames/DialogBar.h"
#include "viewer/TileRef.h"

#include <cstddef>
#include <string>

class CImageTile;
class CLightBarHolder;
class CT3Edit;
class CT3Slider;
class QComboBox;

// The controls that keep their keys while they have the focus.
BOOL IsLightBarValueControl(UINT id);

// The window/level record a plug-in window answers (0x8001) and is given (0x8002).
constexpr std::size_t kPluginLightRecordSize = 1056;
constexpr UINT kPluginAskMessage = 0x8001;
constexpr UINT kPluginGiveMessage = 0x8002;
struct CPluginLightValues {
    BOOL valid = FALSE;
    LONG window = 0;
    LONG level = 0;
    BOOL invert = FALSE;
    std::string name;
    LONG windowMax = 0;
    LONG levelMin = 0;
    LONG levelMax = 0;
};
void WritePluginLightRecord(const CPluginLightValues& values, BYTE* record);
// Reads an answer: nothing beyond the record, the name never past its last byte, whatever the
// plug-in wrote there.
CPluginLightValues ReadPluginLightRecord(const BYTE* record);

class CLightBar : public CT3DialogBar
{
public:
    CLightBar(CLightBarHolder* holder, int orientation);

    // Shows the tile's values (without force only for another tile).
    void Refresh(CImageTile* tile, BOOL force);
    void ShowValues(LONG window, LONG level);
    void SetRanges(LONG windowMax, LONG levelMin, LONG levelMax);
    void FillPresets(const std::vector<std::string>& texts);
    // Selects the display text (an empty text clears the selection).
    void SelectText(const std::string& text);
    // The combo's line, prefix removed.
    std::string GetSelectedName() const;
    CImageTile* GetTile() const { return m_pTile; }
    LONG GetWindowMax() const { return m_windowMax; }
    LONG GetLevelMin() const { return m_levelMin; }
    LONG GetLevelMax() const { return m_levelMax; }

    BOOL OnBarCommand(UINT id, UINT notification) override;
    void OnBarScroll(UINT id, int code) override;

private:
    // The typed value when the edit is left: clamped, shown again and applied when it changed.
    void TakeEditValue(UINT id);

    CLightBarHolder* m_pLight;
    CT3Edit* m_pWindowEdit;
    CT3Edit* m_pLevelEdit;
    CT3Slider* m_pWindowSlider;
    CT3Slider* m_pLevelSlider;
    QComboBox* m_pCombo;
    CTileRef m_pTile;
    LONG m_windowMax = -1;
    LONG m_levelMin = 1;
    LONG m_levelMax = -1;
};
