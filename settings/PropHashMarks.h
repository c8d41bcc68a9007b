// The "Hash marks" page of the Customize sheet: the spacing of hash marks, the smallest angle
// between image planes that draws localizer lines, the two distance limits of the Magic X
// cursor, and per modality row whether localizer lines and hash marks show on all images or on
// none.
#pragma once

#include "app/ModalitySettings.h"
#include "settings/PropPage.h"

#include <array>
#include <string>

class CSpinButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CPropHashMarks : public CPropPage
{
public:
    static constexpr int kDialogId = 705;
    static constexpr int kRows = CModalitySettings::kRows;
    enum ControlId {
        kSpacingId = 3161,
        kSpacingSpinId = 3162,
        kAngleId = 3163,
        kAngleSpinId = 3164,
        kDimOnId = 3165,
        kDimDistanceId = 3166,
        kDimSpinId = 3167,
        kDisableOnId = 3168,
        kDisableDistanceId = 3169,
        kDisableSpinId = 3170,
        kModalityId = 3160,
        kLocalizerShowId = 3035,
        kLocalizerHideId = 3036,
        kHashShowId = 3037,
        kHashHideId = 3038,
    };
    // The four number edits.
    enum Number { kSpacing, kAngle, kDimDistance, kDisableDistance, kNumberCount };
    // The two state tables.
    enum Kind { kLocalizers, kHashMarks };

    CPropHashMarks();

    void ResetToDefaults() override;
    void OnOK() override;
    void OnSelectModality();
    void OnShowClick(int kind);
    void OnHideAllClick(int kind);
    void OnLimitSwitch();
    void OnNumberUpdate(int number);
    void OnNumberKillFocus(int number);
    void OnNumberSpin(int number, int delta);

    int GetState(int kind, int row) const
    {
        return m_states[kind][CModalitySettings::ValidRow(row)];
    }

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowStates();
    void EnableLimits();
    void SetNumber(int number, int value);
    // The edit's text read as far as the page reads it, clamped to its range.
    int ReadNumber(int number, std::size_t maxRead) const;

    int m_row = 0;
    std::array<int, kNumberCount> m_values {};
    int m_dimOn = 1;
    int m_disableOn = 1;
    std::array<CModalitySettings::Table, 2> m_states {};

    QComboBox* m_pModality = nullptr;
    std::array<QLineEdit*, kNumberCount> m_pEdits {};
    std::array<CSpinButton*, kNumberCount> m_pSpins {};
    QCheckBox* m_pDimOn = nullptr;
    QCheckBox* m_pDisableOn = nullptr;
    // "Show" and the hide box of each kind.
    std::array<QCheckBox*, 2> m_pShow {};
    std::array<QCheckBox*, 2> m_pHide {};
};
