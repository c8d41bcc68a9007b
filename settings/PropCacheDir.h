// The "Cache" page: the cache folder, its size in megabytes and the purge age, and "Empty cache".
// The sheet builds and attaches it but no page mask of the program adds it.
#pragma once

#include "settings/PropPage.h"

#include <string>

class CSpinButton;
class QCheckBox;
class QLineEdit;

class CPropCacheDir : public CPropPage
{
public:
    static constexpr int kDialogId = 707;
    enum ControlId {
        kFolderId = 3001,
        kSizeId = 3002,
        kSizeSpinId = 3003,
        kEmptyCacheId = 3004,
        kPurgeId = 3005,
        kDaysId = 3006,
        kDaysSpinId = 3007
    };
    static constexpr int kMinSize = 128;
    static constexpr int kMaxSize = 999999;
    static constexpr int kMinDays = 2;
    static constexpr int kMaxDays = 30;

    CPropCacheDir();

    void OnOK() override;
    void OnEmptyCache();

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    struct NumberField {
        QLineEdit* edit = nullptr;
        CSpinButton* spin = nullptr;
        int value = 0;
        int minimum = 0;
        int maximum = 0;
        std::size_t readLimit = 0;
        int spinMinimum = 0;
        int spinMaximum = 0;
        int spinPosition = 0;
    };
    void OnTextEdited(NumberField& field);
    void OnLeaveEdit(NumberField& field);
    void OnDeltaPos(NumberField& field, int delta);
    void Take(NumberField& field, int value);
    void EnableDays();

    std::string m_folder;
    std::string m_sizeText;
    std::string m_daysText;
    int m_purge = 0;
    NumberField m_size;
    NumberField m_days;
    QLineEdit* m_pFolder = nullptr;
    QCheckBox* m_pPurge = nullptr;
};
