// The "View" page: per monitor the primary role, disabling, the colour mode and the bars of its
// main frame; the report panel, the layout manager's bars, which panels stay on top, and on a
// single screen the grid of virtual monitors it is divided into.
#pragma once

#include "settings/PropPage.h"

#include <array>
#include <vector>

class CSpinButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CPropMonitors : public CPropPage
{
public:
    static constexpr int kDialogId = 701;
    static constexpr int kBarCount = 11;
    static constexpr int kGeneralCount = 6;
    static constexpr int kMaxCells = 8;
    enum ControlId {
        kColumnsId = 3094,
        kColumnsSpinId = 3095,
        kRowsId = 3096,
        kRowsSpinId = 3097,
        kMonitorListId = 3470,
        kColorModeId = 3471,
        kPrimaryId = 3472,
        kDisableId = 3473,
        kFullId = 3021,
        kCompactId = 3022,
        kCollaborationOnTopId = 3315,
        kArchiveOnTopId = 3666
    };
    // The bar boxes in the order of the page's masks: Templates, Window/Level, Annotation,
    // Grid layouts, Link, Cine, Tile layouts, Toolbox, Orientation, Standard, Status bar.
    static const int kBarIds[kBarCount];
    // Thumbnail panel, then layout manager, info, report, print and study panel on top.
    static const int kGeneralIds[kGeneralCount];

    CPropMonitors();

    void OnOK() override;
    void ResetToDefaults() override;

    void OnSelectMonitor();
    void OnSelectColorMode();
    void OnPrimary();
    void OnMaskBox();
    void OnGridEdited(QLineEdit* edit);
    void OnLeaveGrid(bool columns);
    void OnGridDeltaPos(bool columns, int step);

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    DWORD CurrentBit() const { return 1u << (m_current & 31); }
    // The check states of the current monitor from the masks.
    void ShowMonitor();
    void EnableMonitorBoxes();
    void ShowGrid();
    void TakeGridValue(bool columns, int value);

    int m_first = 0;
    int m_primary = 0;
    DWORD m_disabled = 0;
    DWORD m_greyscale = 0;
    DWORD m_color = 0;
    std::array<DWORD, kBarCount> m_bars {};
    int m_reportLayout = 0;
    int m_reportAudio = 1;
    int m_reportAnnotation = 1;
    std::array<int, 3> m_managerBars { 1, 1, 1 };
    std::array<int, kGeneralCount> m_general {};
    int m_columns = 1;
    int m_rows = 1;
    bool m_splitAllowed = false;
    int m_current = 0;

    // What the controls show of the current monitor.
    int m_isPrimary = 0;
    int m_isDisabled = 0;
    std::array<int, kBarCount> m_barChecks {};
    int m_colorMode = 0;

    QLineEdit* m_pColumns = nullptr;
    QLineEdit* m_pRows = nullptr;
    CSpinButton* m_pColumnsSpin = nullptr;
    CSpinButton* m_pRowsSpin = nullptr;
    QComboBox* m_pMonitors = nullptr;
    QComboBox* m_pColorMode = nullptr;
    QCheckBox* m_pPrimary = nullptr;
    QCheckBox* m_pDisable = nullptr;
    std::array<QCheckBox*, kBarCount> m_barBoxes {};
    std::vector<QAbstractButton*> m_reportRadios;
    QCheckBox* m_pReportAudio = nullptr;
    QCheckBox* m_pReportAnnotation = nullptr;
    std::array<QCheckBox*, 3> m_managerBoxes {};
    std::array<QCheckBox*, kGeneralCount> m_generalBoxes {};
    QCheckBox* m_pCollaborationOnTop = nullptr;
    QCheckBox* m_pArchiveOnTop = nullptr;
};
