// The "Dicom fields" page of the Customize sheet: what the overlay writes in each corner of an
// image and in the header of a printed image, per modality row. The page edits its own copy of
// the application's layout table and hands it back on OK; it does not use the settings record.
#pragma once

#include "settings/PropPage.h"
#include "viewer/TagLayout.h"

#include <memory>

class CT3Button;
class CTagListEditor;
class CTagSet;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class CSpinButton;

class CPropDcmFields : public CPropPage
{
public:
    static constexpr int kDialogId = 704;
    enum ControlId {
        kModalityId = 3140,
        kPlaceId = 3120,
        kSizeId = 3172,
        kSizeSpinId = 3173,
        kUseDefaultId = 3159,
        kItemsId = 3121,
        kUpId = 3125,
        kDownId = 3126,
        kAddTagId = 3123,
        kAddInfoId = 3255,
        kAddTextId = 1010,
        kBreakId = 1011,
        kRemoveId = 3124,
        kTagsId = 3122,
        kInfosId = 3254,
    };
    static constexpr int kSizeMin = 5;
    static constexpr int kSizeMax = 15;

    CPropDcmFields();
    ~CPropDcmFields() override;

    void AttachToSheet(CPropCustomize* sheet, UINT bit) override;
    void ResetToDefaults() override;
    void OnOK() override;
    void OnCancel() override { }

    void OnSelectLayout();
    void OnUseDefault();
    void OnAddTag();
    void OnAddInfo();
    void OnAddText();
    void OnBreak();
    void OnRemove();
    void OnUp();
    void OnDown();
    void OnSizeSpin(int delta);
    void RefreshTextButton();

    // The page's own table, as edited so far.
    CTagLayoutTable& GetTable() { return m_table; }

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;

private:
    void ShowLayout();
    void StoreLayout();
    void EnableControls();

    int m_row = 0;
    int m_place = 0;
    CTagLayoutTable m_table;
    CTagLayout* m_pShown = nullptr;
    std::unique_ptr<CTagListEditor> m_pEditor;
    std::unique_ptr<CTagSet> m_pTagSet;

    QComboBox* m_pModality = nullptr;
    QComboBox* m_pPlace = nullptr;
    QLineEdit* m_pSize = nullptr;
    CSpinButton* m_pSizeSpin = nullptr;
    QCheckBox* m_pUseDefault = nullptr;
    QListWidget* m_pItems = nullptr;
    QListWidget* m_pTags = nullptr;
    QListWidget* m_pInfos = nullptr;
    CT3Button* m_pUp = nullptr;
    CT3Button* m_pDown = nullptr;
    QPushButton* m_pAddTag = nullptr;
    QPushButton* m_pAddInfo = nullptr;
    QPushButton* m_pAddText = nullptr;
    QPushButton* m_pBreak = nullptr;
    QPushButton* m_pRemove = nullptr;
};
