// The "Images" page of the Customize sheet: per modality row, the window/level range, the
// automatic window/level override and range, the interpolation and the first zoom mode. The
// compression and wavelet quality groups are shown greyed: their values pass through unchanged
// unless "Reset All" puts them back.
#pragma once

#include "app/ModalitySettings.h"
#include "settings/PropPage.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class CIntRangeEdit;
class CSpinButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CPropImages : public CPropPage
{
public:
    static constexpr int kDialogId = 703;
    static constexpr int kRows = CModalitySettings::kRows;
    enum ControlId {
        kModalityId = 3142,
        kMinId = 3331,
        kMaxId = 3332,
        kAutomaticId = 3333,
        kFirstCompressionId = 3100,
        kFirstQualityId = 3104,
        kFirstOverrideId = 3110,
        kRangeId = 3130,
        kRangeSpinId = 3131,
        kNearestId = 3063,
        kBilinearId = 3064,
        kFitId = 3065,
        kOneToOneId = 3066,
        kActualSizeId = 3640,
    };
    // The six groups with a use-default box, in the order of their boxes 3153 to 3158.
    enum Group { kCompression, kQuality, kOverride, kRange, kStretch, kZoom, kGroupCount };
    static constexpr int kFirstUseDefaultId = 3153;
    static constexpr int kRangeMin = 55;
    static constexpr int kRangeMax = 100;

    CPropImages();

    void ResetToDefaults() override;
    void OnOK() override;
    void OnSelectModality();
    void OnUseDefault(int group);
    void OnAutomatic();
    void OnRadio();
    void OnRangeKillFocus();

    // Whether the edit changes what an open study of a modality row shows: its compression
    // (automatic counting as wavelet), its wavelet quality while wavelet is in effect, its
    // window/level override, and its window/level range while an override is in effect.
    static bool ChangesOpenStudy(const CModalitySettings& before, const CModalitySettings& after,
        const std::function<bool(int)>& isModalityOpen);

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The working tables: the record's eight tables of the Images group.
    struct Tables {
        CModalitySettings::Table levelRangeAuto {}, levelRangeMin {}, levelRangeMax {},
            compression {}, imgQuality {}, overrideWL {}, wlFilter {}, stretch {}, zoomFit {};
    };

    CModalitySettings::Table& TableOf(int group);
    // The row whose value the group shows: row 0 when the group follows the default.
    int EffectiveRow(int group) const;
    void DeriveRowFlags();
    void ShowRow();
    void RefreshGroup(int group);
    void RefreshRange();
    void GreyTransferGroups();
    void StoreShownRow(bool accepting);

    Tables m_t;
    int m_row = 0;
    std::array<int, kGroupCount> m_useDefault {};
    int m_automatic = 0;
    std::string m_minText;
    std::string m_maxText;
    int m_rangePercent = kRangeMin;
    // The checked radio of each group (-1 none); the range group has none.
    std::array<int, kGroupCount> m_radio {};

    QComboBox* m_pModality = nullptr;
    QLineEdit* m_pMin = nullptr;
    QLineEdit* m_pMax = nullptr;
    QCheckBox* m_pAutomatic = nullptr;
    std::array<QCheckBox*, kGroupCount> m_pUseDefault {};
    std::array<std::vector<QAbstractButton*>, kGroupCount> m_radios;
    CIntRangeEdit* m_pRange = nullptr;
    CSpinButton* m_pRangeSpin = nullptr;
};
