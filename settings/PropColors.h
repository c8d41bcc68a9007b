// The "Colors" page: the 22 display colours, one shown at a time in a swatch.
#pragma once

#include "settings/PropPage.h"

class CColorBox;
class QComboBox;
class QPushButton;

class CPropColors : public CPropPage
{
public:
    static constexpr int kDialogId = 708;
    static constexpr int kColorCount = 22;
    enum ControlId { kListId = 1080, kSwatchId = 1081, kChangeId = 1082, kResetSelectedId = 1083 };

    CPropColors();
    ~CPropColors() override;

    // Takes the record's colours as the working table and selects the first colour.
    void AttachToSheet(CPropCustomize* sheet, UINT bit) override;
    void ResetToDefaults() override;
    void OnOK() override;

    void OnSelectColor();
    void OnChange();
    void OnResetSelected();

    int GetShownIndex() const { return m_index; }
    DWORD GetWorkingColor(int index) const;
    CColorBox* GetSwatch() const { return m_pSwatch; }

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void ShowColor();

    DWORD m_colors[kColorCount] = {};
    int m_index = 0;
    QComboBox* m_pList = nullptr;
    QWidget* m_pSwatchPlace = nullptr;
    CColorBox* m_pSwatch = nullptr;
};
