// The " Spine" page: how a new spine labelling starts (on a vertebra or a disk interspace, and
// which), a sixth lumbar vertebra, direction and lines, the region texts, and the label sizes of
// six kinds of label, each shown with a picture of what its width and height measure.
#pragma once

#include "app/SpineLabelSettings.h"
#include "settings/PropPage.h"

#include <QPixmap>

#include <array>
#include <string>
#include <vector>

class CSpinButton;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CPropSpine : public CPropPage
{
public:
    static constexpr int kDialogId = 107;
    static constexpr int kCategoryCount = 6;
    static constexpr double kMaxSize = 1000.0;
    enum ControlId {
        kVertebraId = 4767,
        kVertebraListId = 4768,
        kInterspaceId = 4769,
        kInterspaceListId = 4770,
        kL6Id = 4771,
        kReverseId = 4907,
        kLinesId = 4914,
        kFirstRegionId = 4910,
        kFirstCategoryId = 4923,
        kPictureId = 4929,
        kHeightId = 4930,
        kWidthId = 4931,
        kWidthSpinId = 4934,
        kHeightSpinId = 3606
    };
    // Where "L6" and the L6 interspaces stand in the lists while "Include L6" is on.
    static constexpr int kL6Index = 24;
    static constexpr int kL5Index = 23;
    static constexpr int kL5S1Index = 22;

    CPropSpine();
    ~CPropSpine() override;

    void OnOK() override;
    void ResetToDefaults() override;

    void OnCategory(int category);
    void OnIncludeL6();
    void OnSizeEdited();
    void OnSizeDeltaPos(bool width, int delta);

    int GetCategory() const { return m_category; }
    // The picture of a category, as the page shows it.
    const QPixmap& GetPicture(int category) const { return m_pictures[category]; }

protected:
    void CreateControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void AddL6Entries();
    void RemoveL6Entries();
    void ShowCategory();

    CSpineLabelSettings m_values;
    int m_category = 0;
    double m_width = 0;
    double m_height = 0;
    std::array<QPixmap, kCategoryCount> m_pictures;

    std::vector<QAbstractButton*> m_typeRadios;
    QComboBox* m_pVertebrae = nullptr;
    QComboBox* m_pInterspaces = nullptr;
    QCheckBox* m_pL6 = nullptr;
    QCheckBox* m_pReverse = nullptr;
    QCheckBox* m_pLines = nullptr;
    std::array<QLineEdit*, 4> m_regions {};
    std::vector<QAbstractButton*> m_categoryRadios;
    QLabel* m_pPicture = nullptr;
    QLineEdit* m_pWidth = nullptr;
    QLineEdit* m_pHeight = nullptr;
    CSpinButton* m_pWidthSpin = nullptr;
    CSpinButton* m_pHeightSpin = nullptr;
};
