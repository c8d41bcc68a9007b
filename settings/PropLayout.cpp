/*
 * Edits the layout settings of one row at a time in working tables copied from the record; row 0
 * holds the defaults, and 0, -1 or an asterisk makes another row follow it. ShowRow turns the
 * tables into shown members, RefreshControls puts them on the widgets, and StoreRow takes them
 * back before the row changes. The image layout has a second source: m_gridKind, the layout in
 * effect for the row that was open at the start, wins over the table there. A chosen template or
 * the assistant disables the image layout controls. OnOK writes the tables and m_gridKind to the
 * record.
 */
#include "settings/PropLayout.h"

#include "app/AppLayouts.h"
#include "app/AppMainFrames.h"
#include "app/CustomizeSettings.h"
#include "app/LayoutLearner.h"
#include "app/ModalitySettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/PropCustomize.h"
#include "settings/SpinButton.h"
#include "viewer/LayoutRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace
{

// A radio's index plus one is the stored layout code: "4 up", at index 4, is stored as 5. That
// leaves 0 free to mean that a row follows the default.
const char* const kLayoutNames[CPropLayout::kLayoutCount] = { "1 up", "2 up", "3 up H", "3 up V",
    "4 up", "6 up", "9 up", "12 up", "16 up", "Custom:", "Tile across monitors" };
// The order is shared with SwitchTable and with the ids counted from kMultiMonId; the index alone
// ties the three together.
const char* const kSwitchNames[4]
    = { "Multiple monitor", "Find localizers", "Split series", "Sort series" };
constexpr int kCustomCode = 10;

// The rows whose defaults differ from the other modality rows'. "MG" names no row of the list.
bool IsOneOf(int row, std::initializer_list<const char*> codes)
{
    const char* name = CModalitySettings::RowName(row);
    for (const char* code : codes)
        if (std::strcmp(name, code) == 0)
            return true;
    return false;
}

std::string Trimmed(const std::string& text)
{
    // Text of blanks and tabs alone gives an empty string, which FillTemplateList leaves out of
    // the list.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// How a layout name reads in the template list.
std::string ListText(const std::string& name)
{
    // The added space makes the list text differ from the stored name. EnableControls has to build
    // the text the same way to find an entry, and OnSelectTemplate trims the space off again.
    return !name.empty() && name[0] == '~' ? name : " " + name;
}

Qt::CheckState StateOf(int value)
{
    // A value other than 0 and 1, such as the -1 of a row that follows the default, shows as the
    // middle state.
    return value == 1 ? Qt::Checked : value == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

void NumberOnly(QLineEdit* edit)
{
    // The edit owns the validator as its parent. An empty edit is accepted, and limits are applied
    // when the text is read.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
}

} // namespace

CPropLayout::CPropLayout()
    : CPropPage(kDialogId, "Layout")
{
    // Ties each size field to its table, shown value and default flag, so one set of handlers
    // serves both. The widget pointers stay null until CreateControls. Thumbnails run from 16 to
    // 128 with three characters read, figures from 16 to 1024 with five.
    m_thumb = { &m_thumbSize, &m_shownThumb, &m_useDefaultThumb, nullptr, nullptr, nullptr, 16, 128,
        3 };
    m_figure = { &m_figureSize, &m_shownFigure, &m_useDefaultFigure, nullptr, nullptr, nullptr, 16,
        1024, 5 };
}

void CPropLayout::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Settings for: ", this));
    m_pRows = new QComboBox(this);
    m_pRows->setObjectName(QString::number(kRowListId));
    top->addWidget(m_pRows);
    top->addStretch(1);
    layout->addLayout(top);

    auto* switches = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        auto* box = new QCheckBox(kSwitchNames[i], this);
        box->setObjectName(QString::number(kMultiMonId + i));
        box->setTristate(true);
        switches->addWidget(box, i / 2, i % 2);
        m_switchBoxes[i] = box;
    }
    switches->addWidget(new QLabel("Series split length:", this), 2, 0);
    m_pSplitLength = new QLineEdit(this);
    m_pSplitLength->setObjectName(QString::number(kSplitLengthId));
    NumberOnly(m_pSplitLength);
    switches->addWidget(m_pSplitLength, 2, 1);
    layout->addLayout(switches);

    auto* images = new QGroupBox("Image layout", this);
    auto* imageGrid = new QGridLayout(images);
    m_pUseDefaultLayout = new QCheckBox("Use default setting", images);
    m_pUseDefaultLayout->setObjectName(QString::number(kUseDefaultLayoutId));
    imageGrid->addWidget(m_pUseDefaultLayout, 0, 0, 1, 3);
    for (int i = 0; i < kLayoutCount; ++i) {
        auto* radio = new QRadioButton(kLayoutNames[i], images);
        radio->setObjectName(QString::number(kFirstLayoutId + i));
        imageGrid->addWidget(radio, 1 + i / 3, i % 3);
        m_layoutRadios.push_back(radio);
    }
    auto* custom = new QHBoxLayout;
    m_pCustomColumns = new QLineEdit(images);
    m_pCustomColumns->setObjectName(QString::number(kCustomColumnsId));
    m_pCustomRows = new QLineEdit(images);
    m_pCustomRows->setObjectName(QString::number(kCustomRowsId));
    for (QLineEdit* edit : { m_pCustomColumns, m_pCustomRows })
        NumberOnly(edit);
    custom->addWidget(m_pCustomColumns);
    custom->addWidget(new QLabel("x", images));
    custom->addWidget(m_pCustomRows);
    imageGrid->addLayout(custom, 5, 0, 1, 3);
    layout->addWidget(images);

    auto addSize = [&](SizeField& field, const char* title, int boxId, int editId, int spinId) {
        auto* group = new QGroupBox(title, this);
        auto* row = new QHBoxLayout(group);
        field.box = new QCheckBox("Use default size", group);
        field.box->setObjectName(QString::number(boxId));
        row->addWidget(field.box);
        field.edit = new QLineEdit(group);
        field.edit->setObjectName(QString::number(editId));
        NumberOnly(field.edit);
        row->addWidget(field.edit);
        // The spin's callback runs long after addSize has returned, so it holds a pointer to the
        // member field and not a reference to the local parameter.
        SizeField* target = &field;
        field.spin = new CSpinButton(
            group, spinId, [this, target](int delta) { OnSizeDeltaPos(*target, -delta); });
        row->addWidget(field.spin);
        layout->addWidget(group);
    };
    addSize(m_thumb, "Thumbnail size", kUseDefaultThumbId, kThumbSizeId, kThumbSpinId);
    addSize(m_figure, "Report figure size", kUseDefaultFigureId, kFigureSizeId, kFigureSpinId);

    auto* templates = new QGroupBox("Template", this);
    auto* templateRow = new QHBoxLayout(templates);
    m_pUseDefaultTemplate = new QCheckBox("Use default template", templates);
    m_pUseDefaultTemplate->setObjectName(QString::number(kUseDefaultTemplateId));
    templateRow->addWidget(m_pUseDefaultTemplate);
    m_pTemplates = new QComboBox(templates);
    m_pTemplates->setObjectName(QString::number(kTemplateListId));
    templateRow->addWidget(m_pTemplates, 1);
    m_pShowManager = new QCheckBox("Show layout manager", templates);
    m_pShowManager->setObjectName(QString::number(kShowManagerId));
    templateRow->addWidget(m_pShowManager);
    layout->addWidget(templates);
    m_pAssistant = new QCheckBox("Use hanging protocol assistant", this);
    m_pAssistant->setObjectName(QString::number(kAssistantId));
    layout->addWidget(m_pAssistant);
    layout->addStretch(1);

    connect(m_pRows, &QComboBox::activated, this, [this] { OnSelectRow(); });
    for (int i = 0; i < 4; ++i)
        connect(m_switchBoxes[i], &QCheckBox::clicked, this, [this, i] { OnThreeState(i); });
    connect(m_pUseDefaultLayout, &QCheckBox::clicked, this, [this] { OnUseDefaultLayout(); });
    for (QAbstractButton* radio : m_layoutRadios)
        connect(radio, &QAbstractButton::clicked, this, [this] { OnLayoutRadio(); });
    connect(m_thumb.box, &QCheckBox::clicked, this, [this] { OnUseDefaultThumb(); });
    connect(m_figure.box, &QCheckBox::clicked, this, [this] { OnUseDefaultFigure(); });
    connect(m_pUseDefaultTemplate, &QCheckBox::clicked, this, [this] { OnUseDefaultTemplate(); });
    connect(m_pTemplates, &QComboBox::activated, this, [this] { OnSelectTemplate(); });
    connect(m_pShowManager, &QCheckBox::clicked, this, [this] { OnShowManager(); });
    connect(m_pAssistant, &QCheckBox::clicked, this, [this] { OnAssistant(); });
    CallOnLeavingEdit(m_pSplitLength, [this] { OnLeaveSplitLength(); });
    CallOnLeavingEdit(m_pCustomColumns, [this] { OnLeaveCustom(true); });
    CallOnLeavingEdit(m_pCustomRows, [this] { OnLeaveCustom(false); });
    for (SizeField* field : { &m_thumb, &m_figure })
        CallOnLeavingEdit(field->edit, [this, field] { OnLeaveSize(*field); });
}

CPropLayout::Table* CPropLayout::SwitchTable(int box)
{
    Table* const tables[4] = { &m_multiMon, &m_findLocalizers, &m_splitSeries, &m_sortSeries };
    return tables[box];
}

BOOL CPropLayout::OnInitDialog()
{
    if (const CCustomizeSettings* r = GetRecord()) {
        const CModalitySettings& t = r->tables;
        m_multiMon = t.multiMon;
        m_findLocalizers = t.autoFindLocalizers;
        m_splitSeries = t.autoSplitGroups;
        m_sortSeries = t.autoSortGroups;
        m_splitLength = t.splitLength;
        m_gridMode = t.gridMode;
        m_customX = t.customGridX;
        m_customY = t.customGridY;
        m_thumbSize = t.thumbSize;
        m_figureSize = t.figureSize;
        m_templateName = t.templateName;
        m_gridKind = r->gridKind;
    }
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    // Kept apart from m_row and not moved when another row is selected, because m_gridKind
    // describes the layout of this row.
    m_openRow = m_row;
    ShowRow();
    CPropPage::OnInitDialog();
    FillModalityCombo(m_pRows);
    m_pRows->setCurrentIndex(m_row);
    m_pAssistant->setEnabled(true);
    m_assistant = IsLayoutLearningEnabled() ? 1 : 0;
    // The list has to be filled before RefreshControls, which looks up the row's template in it.
    FillTemplateList();
    RefreshControls();
    return TRUE;
}

void CPropLayout::DoDataExchange(CDataExchange& dx)
{
    if (dx.Failed())
        return;
    // The three-state boxes, the use-default boxes and the template controls are not exchanged
    // here; their click handlers and RefreshControls keep them in step with the tables.
    if (dx.Loading()) {
        m_pSplitLength->setText(QString::number(m_shownSplitLength));
        m_pCustomColumns->setText(QString::number(m_shownColumns));
        m_pCustomRows->setText(QString::number(m_shownRows));
    } else {
        // These three numbers are clamped and not refused: a split length of 20 becomes 12, a
        // custom side of 0 becomes 1. The two sizes below are range-checked instead, so they can
        // make UpdateData fail.
        m_shownSplitLength
            = std::clamp(LeadingInteger(QStringToAnsi(m_pSplitLength->text()), 3), 0, 12);
        m_shownColumns
            = std::clamp(LeadingInteger(QStringToAnsi(m_pCustomColumns->text()), 3), 1, 8);
        m_shownRows = std::clamp(LeadingInteger(QStringToAnsi(m_pCustomRows->text()), 3), 1, 8);
    }
    DDX_Radio(dx, m_layoutRadios, m_layoutIndex);
    for (SizeField* field : { &m_thumb, &m_figure }) {
        DDX_Text(dx, field->edit, *field->shown);
        DDV_MinMaxInt(dx, field->edit, *field->shown, field->minimum, field->maximum);
    }
    DDX_Check(dx, m_pAssistant, m_assistant);
}

void CPropLayout::FillTemplateList()
{
    AppLayouts().GetSavedLayoutNames(m_names);
    m_pTemplates->clear();
    // The blank first entry means no template. EnableControls and OnSelectTemplate rely on it
    // being index 0.
    m_pTemplates->addItem(QString());
    for (const std::string& name : m_names) {
        const std::string trimmed = Trimmed(name);
        if (!trimmed.empty())
            m_pTemplates->addItem(AnsiToQString(ListText(trimmed)));
    }
}

bool CPropLayout::ShowsLayoutInEffect() const
{
    // True when the layout in effect belongs to the shown row: either it is the open row, or it is
    // row 0 and the open row follows it. With open row 3 and m_gridMode[3] at 0, rows 3 and 0 both
    // qualify; with m_gridMode[3] at 5, only row 3 does.
    return m_row == m_openRow || (m_row == 0 && (m_openRow == 0 || m_gridMode[m_openRow] == 0));
}

void CPropLayout::ShowLayout(bool fromTables)
{
    const int source = m_useDefaultLayout ? 0 : m_row;
    // The caller sets fromTables after the use-default box has changed, when m_gridKind still
    // holds the previous layout and must not be shown.
    const int code = !fromTables && ShowsLayoutInEffect() ? m_gridKind : m_gridMode[source];
    // A code outside the list, such as 0, gives -1 and so no checked radio.
    m_layoutIndex = code >= 1 && code <= kLayoutCount ? code - 1 : -1;
    m_shownColumns = m_customX[source];
    m_shownRows = m_customY[source];
}

void CPropLayout::ShowTemplate()
{
    // The stored text is a mark followed by a name: "-4 up stack" is the template "4 up stack"
    // with the layout manager hidden, and a plus sign would show it. Text shorter than two
    // characters carries no name and counts as no template with the manager shown.
    const std::string& text = m_templateName[m_useDefaultTemplate ? 0 : m_row];
    if (text.size() >= 2) {
        m_shownTemplate = text.substr(1);
        m_showManager = text[0] == '+' ? 1 : 0;
    } else {
        m_shownTemplate.clear();
        m_showManager = 1;
    }
}

void CPropLayout::ShowRow()
{
    const int r = m_row;
    m_shownSplitLength = m_splitLength[r];
    // Row 0 is excluded from each test because it has no other row to follow. The flags are set
    // first, as the steps below choose their source row by them.
    m_useDefaultLayout = r != 0 && m_gridMode[r] == 0;
    m_useDefaultThumb = r != 0 && m_thumbSize[r] == -1;
    m_useDefaultFigure = r != 0 && m_figureSize[r] == -1;
    m_useDefaultTemplate = r != 0 && m_templateName[r] == "*";
    ShowLayout(false);
    m_shownThumb = m_thumbSize[m_useDefaultThumb ? 0 : r];
    m_shownFigure = m_figureSize[m_useDefaultFigure ? 0 : r];
    ShowTemplate();
}

void CPropLayout::RefreshControls()
{
    if (!IsCreated())
        return;
    UpdateData(FALSE);
    for (int i = 0; i < 4; ++i)
        m_switchBoxes[i]->setCheckState(StateOf((*SwitchTable(i))[m_row]));
    EnableControls();
}

void CPropLayout::EnableControls()
{
    const bool assistantOff = !m_pAssistant->isChecked();
    const bool notDefaultRow = m_row != 0;
    m_pUseDefaultTemplate->setChecked(m_useDefaultTemplate && notDefaultRow);
    m_pUseDefaultTemplate->setEnabled(assistantOff && notDefaultRow);
    m_pTemplates->setEnabled(assistantOff && !m_useDefaultTemplate);
    // Saved layout names are told apart without regard to case.
    const int found
        = m_pTemplates->findText(AnsiToQString(ListText(m_shownTemplate)), Qt::MatchFixedString);
    // A name missing from the list selects the blank entry, but m_shownTemplate keeps it, so
    // StoreRow writes the name back. The test for an empty name is needed because ListText turns
    // it into a single space.
    m_pTemplates->setCurrentIndex(m_shownTemplate.empty() || found < 0 ? 0 : found);
    // Taken from the selection just made, so it has to follow it; the manager box and the layout
    // controls below depend on the result.
    m_noTemplate = m_pTemplates->currentIndex() <= 0;
    if (m_noTemplate)
        m_showManager = 1;
    m_pShowManager->setChecked(m_showManager != 0);
    m_pShowManager->setEnabled(assistantOff && !m_useDefaultTemplate && !m_noTemplate);

    m_pUseDefaultLayout->setChecked(m_useDefaultLayout && notDefaultRow);
    m_pUseDefaultLayout->setEnabled(notDefaultRow && m_noTemplate && assistantOff);
    // The layout controls are usable under three conditions together: the row has its own layout,
    // no template is selected, and the assistant is off.
    const bool layouts = !m_useDefaultLayout && m_noTemplate && assistantOff;
    for (QAbstractButton* radio : m_layoutRadios)
        radio->setEnabled(layouts);
    m_pCustomColumns->setEnabled(layouts);
    m_pCustomRows->setEnabled(layouts);
    // Comes after the loop that enables the radios, which would otherwise turn this one on again
    // with a single frame open.
    if (AppMainFrames().CountOpenFrames() <= 1)
        m_layoutRadios[kTileAcrossId - kFirstLayoutId]->setEnabled(false);

    for (SizeField* field : { &m_thumb, &m_figure }) {
        field->box->setChecked(*field->useDefault && notDefaultRow);
        field->box->setEnabled(notDefaultRow);
        field->edit->setEnabled(!*field->useDefault);
        field->spin->setEnabled(!*field->useDefault);
    }
}

void CPropLayout::StoreRow()
{
    // Each default flag is paired with a test for r > 0, so row 0 keeps concrete values for the
    // other rows to resolve to.
    const int r = m_row;
    m_splitLength[r] = m_shownSplitLength;
    m_thumbSize[r] = m_useDefaultThumb && r > 0 ? -1 : m_shownThumb;
    m_figureSize[r] = m_useDefaultFigure && r > 0 ? -1 : m_shownFigure;
    if (m_useDefaultTemplate && r > 0)
        m_templateName[r] = "*";
    else
        m_templateName[r] = (m_showManager ? "+" : "-") + m_shownTemplate;
    // The index may have come from m_gridKind, so storing the open row also makes the layout in
    // effect that row's own setting. With no radio chosen, the row keeps its layout code and
    // custom grid.
    if (m_useDefaultLayout && r > 0) {
        m_gridMode[r] = 0;
    } else if (m_layoutIndex >= 0 && m_layoutIndex < kLayoutCount) {
        m_gridMode[r] = m_layoutIndex + 1;
        m_customX[r] = m_shownColumns;
        m_customY[r] = m_shownRows;
    }
}

void CPropLayout::OnSelectRow()
{
    const int chosen = CModalitySettings::ValidRow(m_pRows->currentIndex());
    // An entry that fails the range check keeps the user on the old row: the list is set back and
    // nothing is stored.
    if (!UpdateData(TRUE)) {
        m_pRows->setCurrentIndex(m_row);
        return;
    }
    // Must run while m_row still names the old row, or its settings would be stored under the
    // chosen one.
    StoreRow();
    m_row = chosen;
    ShowRow();
    RefreshControls();
}

void CPropLayout::OnThreeState(int box)
{
    // The value cycles 0, 1, -1, 0 on a modality row and 0, 1, 0 on row 0, which cannot follow
    // itself. Qt has already advanced the box in its own order, unchecked, partial, checked, so
    // the state is set again from the value.
    int& value = (*SwitchTable(box))[m_row];
    if (value == 0)
        value = 1;
    else if (value == 1)
        value = m_row != 0 ? -1 : 0;
    else
        value = 0;
    m_switchBoxes[box]->setCheckState(StateOf(value));
    UpdateData(TRUE);
}

void CPropLayout::OnUseDefaultLayout()
{
    // The click has already flipped the box, so after a failed exchange it has to be put back to
    // match the flag.
    if (!UpdateData(TRUE)) {
        m_pUseDefaultLayout->setChecked(m_useDefaultLayout && m_row != 0);
        return;
    }
    // The flag still holds the state before the click. If it is set, the row is leaving the
    // default and starts from a copy of row 0: with row 0 at 5, it begins at "4 up". In the other
    // direction the table stays as it is until StoreRow writes 0.
    if (m_useDefaultLayout) {
        m_gridMode[m_row] = m_gridMode[0];
        m_customX[m_row] = m_customX[0];
        m_customY[m_row] = m_customY[0];
    }
    m_useDefaultLayout = !m_useDefaultLayout;
    // Reads the tables because m_gridKind is updated only afterwards, and then only if this row's
    // layout is the one in effect.
    ShowLayout(true);
    RefreshControls();
    if (ShowsLayoutInEffect() && m_layoutIndex >= 0)
        m_gridKind = m_layoutIndex + 1;
}

void CPropLayout::OnLayoutRadio()
{
    if (!UpdateData(TRUE))
        return;
    // Choosing "4 up", index 4, sets m_gridKind to 5. A choice made for a row whose layout is not
    // in effect leaves m_gridKind alone and reaches the table through StoreRow.
    if (ShowsLayoutInEffect() && m_layoutIndex >= 0)
        m_gridKind = m_layoutIndex + 1;
}

void CPropLayout::OnUseDefaultSize(SizeField& field)
{
    if (!UpdateData(TRUE)) {
        field.box->setChecked(*field.useDefault && m_row != 0);
        return;
    }
    Table& table = *field.table;
    // Leaving the default copies row 0's size into the row, so a thumbnail following 64 stays at
    // 64 until edited. Returning to the default shows row 0's size and leaves the -1 to StoreRow.
    if (*field.useDefault)
        table[m_row] = table[0];
    *field.useDefault = !*field.useDefault;
    *field.shown = table[*field.useDefault ? 0 : m_row];
    RefreshControls();
}

void CPropLayout::OnUseDefaultThumb()
{
    OnUseDefaultSize(m_thumb);
}

void CPropLayout::OnUseDefaultFigure()
{
    OnUseDefaultSize(m_figure);
}

void CPropLayout::OnUseDefaultTemplate()
{
    if (!UpdateData(TRUE)) {
        m_pUseDefaultTemplate->setChecked(m_useDefaultTemplate && m_row != 0);
        return;
    }
    // The copy takes the mark along with the name, so the row also inherits whether the layout
    // manager is shown.
    if (m_useDefaultTemplate)
        m_templateName[m_row] = m_templateName[0];
    m_useDefaultTemplate = !m_useDefaultTemplate;
    ShowTemplate();
    RefreshControls();
}

void CPropLayout::OnSelectTemplate()
{
    // Qt reports -1 when nothing is selected; that is treated like the blank entry.
    const int index = std::max(m_pTemplates->currentIndex(), 0);
    const bool noTemplate = index == 0;
    m_shownTemplate = Trimmed(QStringToAnsi(m_pTemplates->itemText(index)));
    if (noTemplate)
        m_showManager = 1;
    // The layout controls depend on whether there is a template, not on which one. Going from one
    // template to another therefore needs just the manager box updated below.
    if (noTemplate != m_noTemplate) {
        m_noTemplate = noTemplate;
        EnableControls();
        return;
    }
    m_pShowManager->setChecked(m_showManager != 0);
    // The assistant is not tested again here, because the list can be used only while it is off.
    m_pShowManager->setEnabled(!m_useDefaultTemplate && !m_noTemplate);
}

void CPropLayout::OnShowManager()
{
    m_showManager = m_pShowManager->isChecked() ? 1 : 0;
}

void CPropLayout::OnAssistant()
{
    // The controls react at once, but layout learning itself is not switched until OnOK.
    m_assistant = m_pAssistant->isChecked() ? 1 : 0;
    EnableControls();
}

void CPropLayout::OnLeaveSplitLength()
{
    const int value = std::clamp(LeadingInteger(QStringToAnsi(m_pSplitLength->text()), 3), 0, 12);
    // Compared before the table is overwritten, as the old value is gone after the next line.
    const bool changed = value != m_splitLength[m_row];
    m_splitLength[m_row] = value;
    m_shownSplitLength = value;
    if (changed)
        m_pSplitLength->setText(QString::number(value));
}

void CPropLayout::OnLeaveCustom(bool columns)
{
    QLineEdit* edit = columns ? m_pCustomColumns : m_pCustomRows;
    // Clamping to 1 to 8 keeps at least one column and one row. The number goes into both the
    // shown member and the table, so a later StoreRow writes the same value.
    const int value = std::clamp(LeadingInteger(QStringToAnsi(edit->text()), 3), 1, 8);
    (columns ? m_shownColumns : m_shownRows) = value;
    (columns ? m_customX : m_customY)[m_row] = value;
    edit->setText(QString::number(value));
}

void CPropLayout::OnLeaveSize(SizeField& field)
{
    // Corrects the number where the exchange would refuse it: a thumbnail size of 300 becomes 128.
    // The edit then holds a value that passes the range check in DoDataExchange.
    const int value = std::clamp(LeadingInteger(QStringToAnsi(field.edit->text()), field.readChars),
        field.minimum, field.maximum);
    (*field.table)[m_row] = value;
    *field.shown = value;
    field.edit->setText(QString::number(value));
}

void CPropLayout::OnSizeDeltaPos(SizeField& field, int step)
{
    // Steps from the text now in the edit and not from the stored size, so a number typed but not
    // yet left counts. The clamp follows the addition: a thumbnail at 128 stepped up by 1 stays at
    // 128.
    const int value
        = std::clamp(LeadingInteger(QStringToAnsi(field.edit->text()), field.readChars) + step,
            field.minimum, field.maximum);
    (*field.table)[m_row] = value;
    *field.shown = value;
    field.edit->setText(QString::number(value));
}

void CPropLayout::ResetToDefaults()
{
    m_assistant = 1;
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    // Code 1 is "1 up", the same as m_gridMode[0] below. Since the other rows are reset to follow
    // row 0, the layout in effect agrees with the tables.
    m_gridKind = 1;
    for (int r = 0; r < kRows; ++r) {
        const bool base = r == 0;
        for (Table* table : { &m_multiMon, &m_findLocalizers, &m_splitSeries, &m_sortSeries })
            (*table)[r] = base ? 1 : -1;
        m_gridMode[r] = base ? 1 : 0;
        m_customX[r] = 1;
        m_customY[r] = 1;
        // A split length has no value for following the default, so each row gets a number of its
        // own: 8 for the four named modalities, 0 for the others.
        m_splitLength[r] = !base && IsOneOf(r, { "CR", "DR", "RG", "XA" }) ? 8 : 0;
        m_thumbSize[r] = base ? 64 : -1;
        m_figureSize[r] = base ? 256 : -1;
        if (base)
            m_templateName[r] = "-4 up stack";
        else if (IsOneOf(r, { "CR", "DR", "MG", "SC", "OT", "RG" }))
            m_templateName[r] = "-1 up stack";
        else
            m_templateName[r] = "*";
    }
    // The members are set first, then the list is refilled, and the widgets come last, because
    // RefreshControls searches the list. The record stays untouched until OnOK.
    ShowRow();
    m_pRows->setCurrentIndex(m_row);
    FillTemplateList();
    RefreshControls();
}

void CPropLayout::OnOK()
{
    UpdateData(TRUE);
    // Done before the record is fetched, so the choice about the assistant takes effect even when
    // there is no record.
    SetLayoutLearningEnabled(m_pAssistant->isChecked() ? TRUE : FALSE);
    StoreRow();
    CCustomizeSettings* r = GetRecord();
    if (!r)
        return;
    // Refers to the record's own tables, so settings that are not assigned below keep their
    // values.
    CModalitySettings& t = r->tables;
    t.multiMon = m_multiMon;
    t.autoFindLocalizers = m_findLocalizers;
    t.autoSplitGroups = m_splitSeries;
    t.autoSortGroups = m_sortSeries;
    t.splitLength = m_splitLength;
    t.gridMode = m_gridMode;
    t.customGridX = m_customX;
    t.customGridY = m_customY;
    t.thumbSize = m_thumbSize;
    t.figureSize = m_figureSize;
    t.templateName = m_templateName;
    r->gridKind = m_gridKind;
}
