// The "Prefetch" page: background prefetch on or off, in standby mode only, its cycle time and
// server, and per modality row which compression a prefetch asks for. The sheet builds and
// attaches it, but no page mask of the program adds it.
#pragma once

#include "settings/PropPage.h"

#include <array>
#include <string>
#include <vector>

class CSpinButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CPropPrefetch : public CPropPage
{
public:
    static constexpr int kDialogId = 706;
    static constexpr int kRows = 37;
    static constexpr int kGroupCount = 3;
    enum ControlId {
        kEnableId = 3055,
        kStandbyOnlyId = 3056,
        kSchemeId = 3057,
        kServerId = 3058,
        kCycleId = 3060,
        kCycleSpinId = 3061,
        kCheckServerId = 3062,
        kRowListId = 3500,
        kSameAsImagesId = 3505,
        // Per group: the use-default box, then the radios from the next id on.
        kDownloadDefaultId = 3530,
        kCompressionDefaultId = 3510,
        kQualityDefaultId = 3520
    };
    static constexpr int kMinCycle = 1;
    static constexpr int kMaxCycle = 999;
    static constexpr int kMaxServerChars = 256;

    CPropPrefetch();

    void OnOK() override;

    void OnEnable();
    void OnSelectScheme();
    void OnSelectRow();
    void OnSameAsImages();
    void OnUseDefault(int group);
    void OnLeaveCycle();
    void OnCycleDeltaPos(int step);

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    using Table = std::array<int, kRows>;
    struct Group {
        Table table {};
        int useDefaultCode;
        std::vector<int> codes;
        int useDefault = 0;
        int radio = -1;
        QCheckBox* box = nullptr;
        std::vector<QAbstractButton*> radios;
    };
    void ShowRow();
    void ShowGroup(Group& group);
    void EnableControls();
    void StoreRow();

    int m_enabled = 0;
    int m_standbyOnly = 0;
    int m_cycle = 1;
    std::string m_cycleText;
    std::string m_scheme;
    std::string m_serverText;
    std::string m_host;
    unsigned short m_port = 80;
    int m_row = 0;
    Table m_useImageSettings {};
    int m_sameAsImages = 0;
    std::array<Group, kGroupCount> m_groups;

    QCheckBox* m_pEnable = nullptr;
    QCheckBox* m_pStandbyOnly = nullptr;
    QLineEdit* m_pCycle = nullptr;
    CSpinButton* m_pCycleSpin = nullptr;
    QComboBox* m_pScheme = nullptr;
    QLineEdit* m_pServer = nullptr;
    QComboBox* m_pRows = nullptr;
    QCheckBox* m_pSameAsImages = nullptr;
};
