// The "Layout" page: per modality row how a study is laid out when it opens (monitors, localizer
// finding, series splitting and sorting, the image grid, thumbnail and report figure sizes, the
// saved layout to apply), and the hanging protocol assistant's switch.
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

class CPropLayout : public CPropPage
{
public:
    // One int per row is what Table holds, so this number sizes the tables and the template names
    // together. Adding a row widens them all.
    static constexpr int kDialogId = 702;
    static constexpr int kRows = 37;
    static constexpr int kLayoutCount = 11;
    // The ids follow no single run, so give a new control an unused value of its own rather than
    // the next one.
    enum ControlId {
        kRowListId = 3141,
        kMultiMonId = 3031,
        kFindLocalizersId = 3032,
        kSplitSeriesId = 3033,
        kSortSeriesId = 3034,
        kSplitLengthId = 3088,
        kUseDefaultLayoutId = 3150,
        kFirstLayoutId = 3070,
        // Eleven layouts counted up from kFirstLayoutId end at 3070 + 10 = 3080, so this value
        // equals the last id of such a run and does not lie beyond it.
        kTileAcrossId = 3080,
        kCustomColumnsId = 1110,
        kCustomRowsId = 1111,
        kUseDefaultThumbId = 3151,
        kThumbSizeId = 3090,
        kThumbSpinId = 3091,
        kUseDefaultFigureId = 3152,
        kFigureSizeId = 3092,
        kFigureSpinId = 3093,
        kUseDefaultTemplateId = 3360,
        kTemplateListId = 3361,
        kShowManagerId = 3362,
        kAssistantId = 3375
    };
    using Table = std::array<int, kRows>;

    CPropLayout();

    void OnOK() override;
    void ResetToDefaults() override;

    void OnSelectRow();
    void OnThreeState(int box);
    void OnUseDefaultLayout();
    void OnLayoutRadio();
    void OnUseDefaultThumb();
    void OnUseDefaultFigure();
    void OnUseDefaultTemplate();
    void OnSelectTemplate();
    void OnShowManager();
    void OnAssistant();

protected:
    // Create calls this once, on the first activation, and runs OnInitDialog straight after it.
    void CreateControls() override;
    BOOL OnInitDialog() override;
    // UpdateData calls this for both directions, so each exchanged member must make sense when
    // filling the controls as well as when reading them.
    void DoDataExchange(CDataExchange& dx) override;

private:
    // Ties a table, its shown value and its default switch to one box, edit and spin button, so
    // that the three size handlers can serve both m_thumb and m_figure. The first three pointers,
    // the limits and readChars have no initialiser and must be supplied when the page is
    // constructed.
    struct SizeField {
        Table* table;
        int* shown;
        int* useDefault;
        QCheckBox* box = nullptr;
        QLineEdit* edit = nullptr;
        CSpinButton* spin = nullptr;
        int minimum;
        int maximum;
        std::size_t readChars;
    };
    // The four switches a three-state box shows, in box order.
    Table* SwitchTable(int box);
    void FillTemplateList();
    void ShowRow();
    void ShowLayout(bool fromTables);
    void ShowTemplate();
    void RefreshControls();
    void EnableControls();
    void StoreRow();
    // The layout in effect follows the radios on the row the sheet opened on.
    bool ShowsLayoutInEffect() const;
    void OnUseDefaultSize(SizeField& field);
    void OnLeaveSize(SizeField& field);
    void OnSizeDeltaPos(SizeField& field, int step);
    void OnLeaveCustom(bool columns);
    void OnLeaveSplitLength();

    // Parallel tables: the same index means the same row in each of them and in m_templateName.
    // They start zeroed.
    Table m_multiMon {}, m_findLocalizers {}, m_splitSeries {}, m_sortSeries {}, m_splitLength {},
        m_gridMode {}, m_customX {}, m_customY {}, m_thumbSize {}, m_figureSize {};
    std::array<std::string, kRows> m_templateName;
    int m_gridKind = 1;

    int m_row = 0;
    int m_openRow = 0;
    int m_useDefaultLayout = 0;
    int m_useDefaultThumb = 0;
    int m_useDefaultFigure = 0;
    int m_useDefaultTemplate = 0;
    // -1 lies outside the radio list, so no layout counts as chosen at first.
    int m_layoutIndex = -1;
    int m_shownColumns = 1;
    int m_shownRows = 1;
    int m_shownSplitLength = 0;
    int m_shownThumb = 64;
    int m_shownFigure = 256;
    std::string m_shownTemplate;
    int m_showManager = 1;
    bool m_noTemplate = true;
    int m_assistant = 1;
    std::vector<std::string> m_names;

    // The control pointers from here on stay null, and the radio list empty, until CreateControls
    // has run. Code that can run before the first activation must not use them.
    QComboBox* m_pRows = nullptr;
    std::array<QCheckBox*, 4> m_switchBoxes {};
    QLineEdit* m_pSplitLength = nullptr;
    QCheckBox* m_pUseDefaultLayout = nullptr;
    std::vector<QAbstractButton*> m_layoutRadios;
    QLineEdit* m_pCustomColumns = nullptr;
    QLineEdit* m_pCustomRows = nullptr;
    SizeField m_thumb;
    SizeField m_figure;
    QCheckBox* m_pUseDefaultTemplate = nullptr;
    QComboBox* m_pTemplates = nullptr;
    QCheckBox* m_pShowManager = nullptr;
    QCheckBox* m_pAssistant = nullptr;
};
