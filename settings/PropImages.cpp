/*
 * Edits one modality row at a time in a private copy of the record's image tables, where row 0
 * holds the defaults and other rows may follow it through a use-default code. Values go from the
 * record into m_t, through DeriveRowFlags into the shown members, and by UpdateData into the
 * controls; StoreShownRow takes the members back into m_t. A row has to be stored before m_row
 * changes, or the next row's values overwrite its edits. OnOK writes the record, after comparing
 * old and new tables to learn whether an open study is affected.
 */
#include "settings/PropImages.h"

#include "app/AppModality.h"
#include "app/AppSettings.h"
#include "app/CustomizeSettings.h"
#include "app/ModalitySettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/IntRangeEdit.h"
#include "settings/PropCustomize.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// One group box as data. The lists radios, codes and ids run in parallel, so index i means the
// same button in all three and they must stay equally long. useDefaultCode is the table value by
// which a row says that it follows row 0.
struct GroupInfo {
    const char* title;
    const char* useDefault;
    int useDefaultCode;
    std::vector<const char*> radios;
    std::vector<int> codes;
    std::vector<int> ids;
};

// The entries stand in the order of the Group enum, because a group number indexes this table
// directly. A radio's index is not its stored code: "1 : 1" is index 1 of the zoom group but has
// code 0. No use-default code equals a radio code of its own group, so a stored 3 for compression
// cannot be mistaken for a button.
const GroupInfo kGroups[CPropImages::kGroupCount] = {
    { "Compression", "Use default compression", 3, { "Uncompressed", "Jpeg", "Wavelet", "Auto" },
        { 0, 1, 2, 128 }, { 3100, 3101, 3102, 3103 } },
    { "Wavelet quality", "Use default quality", -1,
        { "Lossless", "5:1 compression", "10:1 compression", "20:1 compression", "40:1 compression",
            "80:1 compression" },
        { 1, 5, 10, 20, 40, 80 }, { 3104, 3105, 3106, 3107, 3108, 3109 } },
    { "Auto W/L setting", "Use default override", -1,
        { "No override", "Override by studies", "Override by series", "Override by images" },
        { 0, 1, 2, 3 }, { 3110, 3111, 3112, 3113 } },
    { "Auto W/L range", "Use default range", -1, {}, {}, {} },
    { "Interpolation", "Use default interpolation", -1, { "Nearest pixel", "Bilinear" }, { 1, 2 },
        { 3063, 3064 } },
    { "Zoom mode", "Use default zoom mode", -1, { "Fit to window", "1 : 1", "Actual size" },
        { 1, 0, 2 }, { 3065, 3066, 3640 } },
};

// A row's value, the default row's when the row holds the use-default code.
int InEffect(const CModalitySettings::Table& table, int row, int useDefaultCode)
{
    // With row 0 at 128 and the row at 3, compression comes out as 128. The lookup goes one step
    // only, so row 0 must hold a concrete value itself.
    return table[row] == useDefaultCode ? table[0] : table[row];
}

// The built-in values of every row: "Default" concrete, the modalities following it, and the
// few modalities that keep their own.
void SetDefaultRow(int row, int automatic, int minimum, int maximum, int compression, int quality,
    int override, int filter, int stretch, int zoom, CModalitySettings::Table* const tables[9])
{
    // This order must match the pointer order of the caller's array, as values and tables are
    // paired by index alone.
    const int values[9]
        = { automatic, minimum, maximum, compression, quality, override, filter, stretch, zoom };
    for (int i = 0; i < 9; ++i)
        (*tables[i])[row] = values[i];
}

} // namespace

CPropImages::CPropImages()
    : CPropPage(kDialogId, "Images")
{
    m_radio.fill(-1);
}

void CPropImages::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Settings for:", this));
    m_pModality = new QComboBox(this);
    m_pModality->setObjectName(QString::number(kModalityId));
    top->addWidget(m_pModality);
    top->addStretch(1);
    layout->addLayout(top);

    auto* range = new QGroupBox("Use W/L range", this);
    auto* rangeRow = new QHBoxLayout(range);
    rangeRow->addWidget(new QLabel("Min:", range));
    m_pMin = new QLineEdit(range);
    m_pMin->setObjectName(QString::number(kMinId));
    rangeRow->addWidget(m_pMin);
    rangeRow->addWidget(new QLabel("Max:", range));
    m_pMax = new QLineEdit(range);
    m_pMax->setObjectName(QString::number(kMaxId));
    rangeRow->addWidget(m_pMax);
    m_pAutomatic = new QCheckBox("Automatic:", range);
    m_pAutomatic->setObjectName(QString::number(kAutomaticId));
    rangeRow->addWidget(m_pAutomatic);
    layout->addWidget(range);

    auto* groups = new QGridLayout;
    for (int g = 0; g < kGroupCount; ++g) {
        const GroupInfo& info = kGroups[g];
        auto* box = new QGroupBox(info.title, this);
        auto* column = new QVBoxLayout(box);
        m_pUseDefault[g] = new QCheckBox(info.useDefault, box);
        // The boxes take consecutive ids in Group order, so the range group, number 3, gets 3156.
        m_pUseDefault[g]->setObjectName(QString::number(kFirstUseDefaultId + g));
        column->addWidget(m_pUseDefault[g]);
        for (std::size_t i = 0; i < info.radios.size(); ++i) {
            auto* radio = new QRadioButton(info.radios[i], box);
            radio->setObjectName(QString::number(info.ids[i]));
            column->addWidget(radio);
            m_radios[g].push_back(radio);
            connect(radio, &QRadioButton::clicked, this, [this] { OnRadio(); });
        }
        if (g == kRange) {
            auto* row = new QHBoxLayout;
            m_pRange = new CIntRangeEdit(box);
            // The page hears the edit lose the focus; once the page is being destroyed, its
            // own handler no longer runs.
            m_pRange->installEventFilter(this);
            m_pRange->setObjectName(QString::number(kRangeId));
            // The pattern accepts an empty edit and sets no limit on the value; OnRangeKillFocus
            // brings the number into 55 to 100.
            m_pRange->setValidator(
                new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pRange));
            row->addWidget(m_pRange);
            CIntRangeEdit* edit = m_pRange;
            m_pRangeSpin
                = new CSpinButton(box, kRangeSpinId, [edit](int delta) { edit->AddValue(-delta); });
            row->addWidget(m_pRangeSpin);
            row->addWidget(new QLabel("%", box));
            column->addLayout(row);
        }
        column->addStretch(1);
        groups->addWidget(box, g / 3, g % 3);
        connect(m_pUseDefault[g], &QCheckBox::clicked, this, [this, g] { OnUseDefault(g); });
    }
    layout->addLayout(groups);
    layout->addStretch(1);

    // In Qt, activated and clicked report what the user does, while setCurrentIndex and setChecked
    // do not emit them. Showing a row from code therefore does not run these handlers again.
    connect(m_pModality, &QComboBox::activated, this, [this] { OnSelectModality(); });
    connect(m_pAutomatic, &QCheckBox::clicked, this, [this] { OnAutomatic(); });
}

// Returns a reference so that StoreShownRow can write through it. A number not listed, kZoom
// included, yields the zoom table.
CModalitySettings::Table& CPropImages::TableOf(int group)
{
    switch (group) {
    case kCompression:
        return m_t.compression;
    case kQuality:
        return m_t.imgQuality;
    case kOverride:
        return m_t.overrideWL;
    case kRange:
        return m_t.wlFilter;
    case kStretch:
        return m_t.stretch;
    default:
        return m_t.zoomFit;
    }
}

int CPropImages::EffectiveRow(int group) const
{
    const int code = kGroups[group].useDefaultCode;
    // TableOf has no const form. The cast serves reading alone and must stay that way for this
    // method to keep its const promise.
    auto& table = const_cast<CPropImages*>(this)->TableOf(group);
    // Both signs of following the default count, because a click changes m_useDefault at once
    // while the table keeps its old value until StoreShownRow.
    return m_useDefault[group] || table[m_row] == code ? 0 : m_row;
}

// Turns the stored values of m_row into shown members without touching a control. For compression
// with row 0 at 128 and this row at 3, m_useDefault becomes 1, EffectiveRow gives 0, and m_radio
// becomes 3, the "Auto" button.
void CPropImages::DeriveRowFlags()
{
    // Row 0 is always stored as automatic.
    m_automatic = m_row == 0 || m_t.levelRangeAuto[m_row] == 1 ? 1 : 0;
    m_minText = std::to_string(m_t.levelRangeMin[m_row]);
    m_maxText = std::to_string(m_t.levelRangeMax[m_row]);
    for (int g = 0; g < kGroupCount; ++g) {
        // Set before EffectiveRow is asked, since that method reads the flag and would otherwise
        // use the one left from the previous row.
        m_useDefault[g] = m_row > 0 && TableOf(g)[m_row] == kGroups[g].useDefaultCode ? 1 : 0;
        const int value = TableOf(g)[EffectiveRow(g)];
        m_radio[g] = -1;
        for (std::size_t i = 0; i < kGroups[g].codes.size(); ++i)
            if (kGroups[g].codes[i] == value)
                m_radio[g] = static_cast<int>(i);
    }
    m_rangePercent = m_t.wlFilter[EffectiveRow(kRange)];
}

BOOL CPropImages::OnInitDialog()
{
    if (const CCustomizeSettings* record = GetRecord()) {
        const CModalitySettings& from = record->tables;
        // The initializers follow the member order of Tables; swapping two of them would still
        // compile but mix up the settings.
        m_t = { from.levelRangeAuto, from.levelRangeMin, from.levelRangeMax, from.compression,
            from.imgQuality, from.overrideWL, from.wlFilter, from.stretch, from.zoomFit };
    }
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    DeriveRowFlags();
    CPropPage::OnInitDialog();
    FillModalityCombo(m_pModality);
    m_pModality->setCurrentIndex(m_row);
    m_pRange->SetRange(kRangeMin, kRangeMax, 3);
    ShowRow();
    return TRUE;
}

void CPropImages::DoDataExchange(CDataExchange& dx)
{
    // The limits travel as text, so an empty or half-typed number passes the exchange, and
    // StoreShownRow decides whether the pair is usable.
    DDX_Text(dx, m_pMin, m_minText);
    DDX_Text(dx, m_pMax, m_maxText);
    DDX_Check(dx, m_pAutomatic, m_automatic);
    for (int g = 0; g < kGroupCount; ++g) {
        DDX_Check(dx, m_pUseDefault[g], m_useDefault[g]);
        if (g != kRange)
            DDX_Radio(dx, m_radios[g], m_radio[g]);
    }
    DDX_Text(dx, m_pRange, m_rangePercent);
    DDV_MinMaxInt(dx, m_pRange, m_rangePercent, kRangeMin, kRangeMax);
}

void CPropImages::ShowRow()
{
    // The exchange comes first, then the enabling. GreyTransferGroups has to stay last, because
    // the loop may just have enabled the radios it turns off. Row 0 is the default itself, so its
    // use-default and automatic boxes are disabled.
    UpdateData(FALSE);
    m_pAutomatic->setEnabled(m_row > 0);
    m_pMin->setEnabled(!m_automatic);
    m_pMax->setEnabled(!m_automatic);
    for (int g = 0; g < kGroupCount; ++g) {
        m_pUseDefault[g]->setEnabled(m_row > 0);
        for (QAbstractButton* radio : m_radios[g])
            radio->setEnabled(!m_useDefault[g]);
    }
    m_pRange->setEnabled(!m_useDefault[kRange]);
    m_pRangeSpin->setEnabled(!m_useDefault[kRange]);
    GreyTransferGroups();
}

// The transfer settings are chosen elsewhere: this page only shows that they exist.
void CPropImages::GreyTransferGroups()
{
    // Clears the widgets and leaves m_useDefault and m_radio as they are. In Qt the checked button
    // of an auto-exclusive set ignores setChecked(false), so a plain call would leave the old
    // choice visible.
    for (int g : { kCompression, kQuality }) {
        m_pUseDefault[g]->setChecked(false);
        m_pUseDefault[g]->setEnabled(false);
        for (QAbstractButton* radio : m_radios[g]) {
            SetRadioChecked(radio, false);
            radio->setEnabled(false);
        }
    }
}

// Shows row 0's value whichever way the use-default box went: a row that follows the default
// displays it, and a row that leaves the default starts from it. With row 0 at 95, unticking the
// range box offers 95 for editing. The table is not written here.
void CPropImages::RefreshGroup(int group)
{
    if (group == kRange) {
        m_rangePercent = m_t.wlFilter[0];
        m_pRange->setText(QString::number(m_rangePercent));
        m_pRange->setEnabled(!m_useDefault[kRange]);
        m_pRangeSpin->setEnabled(!m_useDefault[kRange]);
        return;
    }
    const int value = TableOf(group)[0];
    m_radio[group] = -1;
    for (std::size_t i = 0; i < kGroups[group].codes.size(); ++i) {
        const bool checked = kGroups[group].codes[i] == value;
        if (checked)
            m_radio[group] = static_cast<int>(i);
        SetRadioChecked(m_radios[group][i], checked);
        m_radios[group][i]->setEnabled(!m_useDefault[group]);
    }
    if (group == kCompression || group == kQuality)
        GreyTransferGroups();
}

void CPropImages::OnUseDefault(int group)
{
    // The box has already flipped itself when the click arrives. The member is flipped separately
    // and the box then set to match, so the member decides.
    m_useDefault[group] = m_useDefault[group] ? 0 : 1;
    m_pUseDefault[group]->setChecked(m_useDefault[group] != 0);
    RefreshGroup(group);
}

void CPropImages::OnAutomatic()
{
    m_automatic = m_automatic ? 0 : 1;
    m_pAutomatic->setChecked(m_automatic != 0);
    m_pMin->setEnabled(!m_automatic);
    m_pMax->setEnabled(!m_automatic);
}

void CPropImages::OnRadio()
{
    UpdateData(TRUE);
}

bool CPropImages::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pRange && event->type() == QEvent::FocusOut)
        OnRangeKillFocus();
    return CPropPage::eventFilter(watched, event);
}

void CPropImages::OnRangeKillFocus()
{
    // At most three characters count, as the edit is limited to them.
    const std::string text = QStringToAnsi(m_pRange->text()).substr(0, 3);
    // An empty edit reads as 0, which the clamp turns into 55; 120 becomes 100.
    int value = std::atoi(text.c_str());
    value = std::clamp(value, kRangeMin, kRangeMax);
    if (value == m_t.wlFilter[m_row])
        return;
    m_t.wlFilter[m_row] = value;
    m_rangePercent = value;
    m_pRange->setText(QString::number(value));
}

// The flag tells OK from a change of row. With the automatic box cleared, Min 500 and Max 200, OK
// stores the row as not automatic, while a change of row leaves the stored flag alone. Equal
// limits count as unusable too.
void CPropImages::StoreShownRow(bool accepting)
{
    const int r = m_row;
    if (accepting)
        m_t.levelRangeAuto[r] = m_automatic ? 1 : 0;
    if (m_automatic) {
        m_t.levelRangeAuto[r] = 1;
    } else {
        int minimum = 0;
        int maximum = 0;
        // Min and Max out of order are ignored without a word: the row keeps its range.
        if (ParseWholeNumber(m_minText, minimum) && ParseWholeNumber(m_maxText, maximum)
            && minimum < maximum) {
            m_t.levelRangeMin[r] = minimum;
            m_t.levelRangeMax[r] = maximum;
            m_t.levelRangeAuto[r] = 0;
        }
    }
    // Row 0 is kept from receiving a use-default code, as the other rows resolve to it. A radio
    // index of -1 leaves the table as it was, which preserves a code that no button stands for.
    for (int g = 0; g < kGroupCount; ++g) {
        CModalitySettings::Table& table = TableOf(g);
        if (m_useDefault[g] && r > 0)
            table[r] = kGroups[g].useDefaultCode;
        else if (g == kRange)
            table[r] = m_rangePercent;
        else if (m_radio[g] >= 0 && m_radio[g] < static_cast<int>(kGroups[g].codes.size()))
            table[r] = kGroups[g].codes[m_radio[g]];
    }
}

void CPropImages::OnSelectModality()
{
    // Controls go into members, and members into the old row, before m_row moves. Changing m_row
    // first would store the old row's settings under the new one.
    UpdateData(TRUE);
    StoreShownRow(false);
    m_row = CModalitySettings::ValidRow(m_pModality->currentIndex());
    DeriveRowFlags();
    ShowRow();
}

void CPropImages::ResetToDefaults()
{
    CModalitySettings::Table* const tables[9]
        = { &m_t.levelRangeAuto, &m_t.levelRangeMin, &m_t.levelRangeMax, &m_t.compression,
              &m_t.imgQuality, &m_t.overrideWL, &m_t.wlFilter, &m_t.stretch, &m_t.zoomFit };
    SetDefaultRow(0, 1, 0, 4096, 128, 1, 0, 95, 2, 1, tables);
    for (int row = 1; row < kRows; ++row) {
        const char* name = CModalitySettings::RowName(row);
        // Here -1 is the use-default code, so a modality not named below follows row 0. CT and MR
        // get 2, "Override by series".
        int override = -1;
        int filter = -1;
        if (!std::strcmp(name, "CT") || !std::strcmp(name, "MR"))
            override = 2;
        if (!std::strcmp(name, "CR") || !std::strcmp(name, "DR") || !std::strcmp(name, "XA"))
            filter = 75;
        if (!std::strcmp(name, "US"))
            filter = 100;
        // CT starts with fixed limits of -1024 to 3072 instead of the automatic range.
        if (!std::strcmp(name, "CT"))
            SetDefaultRow(row, 0, -1024, 3072, 3, -1, override, filter, -1, -1, tables);
        else
            SetDefaultRow(row, 1, 0, 4096, 3, -1, override, filter, -1, -1, tables);
    }
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    DeriveRowFlags();
    m_pModality->setCurrentIndex(m_row);
    ShowRow();
}

bool CPropImages::ChangesOpenStudy(const CModalitySettings& before, const CModalitySettings& after,
    const std::function<bool(int)>& isModalityOpen)
{
    // Resolves the default first and then counts 128 as 2. With row 0 at 128, a row changed from 3
    // to 2 compares 2 with 2 and reports no change.
    auto compression = [](const CModalitySettings& t, int row) {
        const int value = InEffect(t.compression, row, 3);
        return value == 128 ? 2 : value;
    };
    // Row 0 is not tested by itself; a change there shows through the open rows that follow it.
    for (int row = 1; row < kRows; ++row) {
        if (!isModalityOpen(row))
            continue;
        const int compressionAfter = compression(after, row);
        if (compression(before, row) != compressionAfter)
            return true;
        // Both sides have the same compression by now, so testing the new value covers the old one
        // as well.
        if (compressionAfter == 2
            && InEffect(before.imgQuality, row, -1) != InEffect(after.imgQuality, row, -1))
            return true;
        const int overrideAfter = InEffect(after.overrideWL, row, -1);
        if (InEffect(before.overrideWL, row, -1) != overrideAfter)
            return true;
        if (overrideAfter != 0
            && InEffect(before.wlFilter, row, -1) != InEffect(after.wlFilter, row, -1))
            return true;
    }
    return false;
}

void CPropImages::OnOK()
{
    StoreShownRow(true);
    CCustomizeSettings* record = GetRecord();
    if (!record)
        return;
    CModalitySettings& to = record->tables;
    // Starts from the record's present tables so that settings edited on other pages survive.
    CModalitySettings edited = to;
    edited.levelRangeAuto = m_t.levelRangeAuto;
    edited.levelRangeMin = m_t.levelRangeMin;
    edited.levelRangeMax = m_t.levelRangeMax;
    edited.compression = m_t.compression;
    edited.imgQuality = m_t.imgQuality;
    edited.overrideWL = m_t.overrideWL;
    edited.wlFilter = m_t.wlFilter;
    edited.stretch = m_t.stretch;
    edited.zoomFit = m_t.zoomFit;
    // Must come before the assignment below, while the record still holds the old state.
    const bool changed = ChangesOpenStudy(
        to, edited, [](int row) { return AppModality().IsModalityOpen(row) != FALSE; });
    to = edited;
    // Raised here but not cleared, so accepting without a relevant change leaves an earlier TRUE
    // in place.
    if (changed)
        AppSettings().m_studySettingsChanged = TRUE;
}
