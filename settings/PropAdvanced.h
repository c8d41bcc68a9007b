// The "Advanced" page: the overlay text size and the thread-priority charts, beside download,
// print-log, history and collaboration settings that are shown but cannot be changed here.
#pragma once

#include "settings/PropPage.h"

#include <array>
#include <vector>

class CIntRangeEdit;
class CSpinButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QPushButton;

class CPropAdvanced : public CPropPage
{
public:
    static constexpr int kDialogId = 709;
    static constexpr int kRows = 37;
    enum ControlId {
        kModalityId = 3335,
        kFirstPacketId = 3300,
        kUseDefaultId = 3336,
        kFirstCompressionId = 3337,
        kFontSizeId = 3601,
        kFontSizeSpinId = 3602,
        kLogCountId = 3464,
        kLogCountSpinId = 3465,
        kHistoryId = 3633,
        kHistorySpinId = 3634,
        kCollabDirectId = 3466,
        kThreadPrioritiesId = 3467
    };
    static constexpr int kPacketSizes[10]
        = { 0, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576 };
    // The activity marks of the two charts, in job priorities.
    static constexpr int kActivityMarks[9] = { 80, 250, 280, 386, 530, 95, 265, 371, 400 };

    CPropAdvanced();

    void ResetToDefaults() override;
    void OnOK() override;
    void OnSelectModality();
    void OnThreadPriorities();

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void DisableInactiveControls();
    // The use-default flag and the radio indexes of the current row and the packet size.
    void ComputeSelection();
    void StoreShownRow();

    int m_row = 0;
    std::array<int, kRows> m_compress {};
    int m_packetSize = 0;
    int m_useDefault = 0;
    int m_compressionIndex = -1;
    int m_packetIndex = -1;

    QComboBox* m_pModality = nullptr;
    std::vector<QAbstractButton*> m_packetRadios;
    std::vector<QAbstractButton*> m_compressionRadios;
    QCheckBox* m_pUseDefault = nullptr;
    CIntRangeEdit* m_pFontSize = nullptr;
    CIntRangeEdit* m_pLogCount = nullptr;
    CIntRangeEdit* m_pHistory = nullptr;
    CSpinButton* m_pFontSizeSpin = nullptr;
    CSpinButton* m_pLogCountSpin = nullptr;
    CSpinButton* m_pHistorySpin = nullptr;
    QCheckBox* m_pCollabDirect = nullptr;
    QPushButton* m_pThreadPriorities = nullptr;
};
