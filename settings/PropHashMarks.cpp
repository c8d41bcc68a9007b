/*
 * Edits the hash mark spacing, the smallest angle between image planes, two distance limits and,
 * per modality row, how localizer lines and hash marks are shown. OnInitDialog copies the values
 * from the settings record and OnOK writes them back. The four numbers share one table of ids and
 * ranges; each exists as text in its edit and as an entry of m_values, which is updated on loss of
 * focus, on a spin and on OK. Clicks on the Show and Hide boxes change m_states at once, and
 * ShowStates redraws the boxes from it. The two limit switches pass through UpdateData into
 * m_dimOn and m_disableOn, which EnableLimits reads.
 */
#include "settings/PropHashMarks.h"

#include "app/CustomizeSettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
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
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace
{

// Describes one number edit. minimum and maximum are inclusive bounds of the value, while limit
// and read count characters. With beepWhenClamped set, leaving the edit with a number out of range
// beeps and shows the corrected one.
struct NumberInfo {
    int id;
    int spinId;
    int minimum;
    int maximum;
    int limit; // characters the edit takes
    std::size_t read; // characters the page reads of it
    bool beepWhenClamped;
};

// Indexed by the same number as m_values, m_pEdits and m_pSpins, so the rows must keep that order;
// a swapped row would give an edit another number's id and range.
const NumberInfo kNumbers[CPropHashMarks::kNumberCount] = {
    { CPropHashMarks::kSpacingId, CPropHashMarks::kSpacingSpinId, 0, 999, 3, 3, true },
    { CPropHashMarks::kAngleId, CPropHashMarks::kAngleSpinId, 0, 90, 2, 3, true },
    { CPropHashMarks::kDimDistanceId, CPropHashMarks::kDimSpinId, 1, 99999999, 8, 9, false },
    { CPropHashMarks::kDisableDistanceId, CPropHashMarks::kDisableSpinId, 1, 99999999, 8, 9,
        false },
};

// For example, an angle of 95 becomes 90 and a limit distance of 0 becomes 1.
int Clamp(int number, int value)
{
    return std::clamp(value, kNumbers[number].minimum, kNumbers[number].maximum);
}

// The state a click leaves: the box's own state, or from it back to "as Default" on a modality
// row, then to neither.
int NextState(int state, int own, int row)
{
    // With own state 1 on a modality row, clicks lead from 0 to 1, to -1 and back to 0. Row 0 has
    // no default to fall back on, so there they only alternate between 0 and 1.
    if (state == own)
        return row > 0 ? -1 : 0;
    if (state == -1)
        return 0;
    return own;
}

} // namespace

CPropHashMarks::CPropHashMarks()
    : CPropPage(kDialogId, "Hash marks")
{
    // In the order spacing, angle, dim distance, disable distance. These values stay in use when
    // there is no record to load from.
    m_values = { 0, 10, 10, 100 };
}

void CPropHashMarks::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto addNumber = [this](QGridLayout* grid, int row, int column, int number, const char* unit) {
        // Requires a grid that was constructed on its group box, which then becomes the parent of
        // the controls.
        QWidget* parent = grid->parentWidget();
        auto* edit = new QLineEdit(parent);
        // The page hears the edit lose the focus; once the page is being destroyed, its own
        // handler no longer runs.
        edit->installEventFilter(this);
        edit->setObjectName(QString::number(kNumbers[number].id));
        m_pEdits[number] = edit;
        grid->addWidget(edit, row, column);
        m_pSpins[number] = new CSpinButton(parent, kNumbers[number].spinId,
            [this, number](int delta) { OnNumberSpin(number, delta); });
        grid->addWidget(m_pSpins[number], row, column + 1);
        grid->addWidget(new QLabel(unit, parent), row, column + 2);
        // textChanged also fires for setText, so numbers written by the page itself pass through
        // OnNumberUpdate too.
        connect(edit, &QLineEdit::textChanged, this, [this, number] { OnNumberUpdate(number); });
    };

    auto* spacing = new QGroupBox("Hash mark spacing", this);
    auto* spacingGrid = new QGridLayout(spacing);
    spacingGrid->addWidget(new QLabel("Minimum distance between hash marks:", spacing), 0, 0);
    addNumber(spacingGrid, 0, 1, kSpacing, "mm");
    layout->addWidget(spacing);

    auto* criteria = new QGroupBox("Localization criteria", this);
    auto* criteriaGrid = new QGridLayout(criteria);
    criteriaGrid->addWidget(new QLabel("Minimum angle between image planes:", criteria), 0, 0);
    addNumber(criteriaGrid, 0, 1, kAngle, "degrees");
    layout->addWidget(criteria);

    auto* limits = new QGroupBox("Magic X limits", this);
    auto* limitsGrid = new QGridLayout(limits);
    m_pDimOn = new QCheckBox("Dimmed Magic X out of", limits);
    m_pDimOn->setObjectName(QString::number(kDimOnId));
    limitsGrid->addWidget(m_pDimOn, 0, 0);
    addNumber(limitsGrid, 0, 1, kDimDistance, "mm");
    m_pDisableOn = new QCheckBox("Disable Magic X out of", limits);
    m_pDisableOn->setObjectName(QString::number(kDisableOnId));
    limitsGrid->addWidget(m_pDisableOn, 1, 0);
    addNumber(limitsGrid, 1, 1, kDisableDistance, "mm");
    layout->addWidget(limits);

    auto* localizers = new QGroupBox("Localizers", this);
    auto* localizerGrid = new QGridLayout(localizers);
    localizerGrid->addWidget(new QLabel("Settings for:", localizers), 0, 0);
    m_pModality = new QComboBox(localizers);
    m_pModality->setObjectName(QString::number(kModalityId));
    localizerGrid->addWidget(m_pModality, 0, 1);
    const char* hideTexts[2]
        = { "Hide localizer lines on all images", "Hide hash marks on all images" };
    const int showIds[2] = { kLocalizerShowId, kHashShowId };
    const int hideIds[2] = { kLocalizerHideId, kHashHideId };
    // Index 0 stands for localizer lines and 1 for hash marks. The click handlers use it directly
    // on m_states, so it has to agree with kLocalizers and kHashMarks.
    for (int kind = 0; kind < 2; ++kind) {
        m_pShow[kind] = new QCheckBox("Show", localizers);
        m_pShow[kind]->setObjectName(QString::number(showIds[kind]));
        m_pHide[kind] = new QCheckBox(hideTexts[kind], localizers);
        m_pHide[kind]->setObjectName(QString::number(hideIds[kind]));
        // The third check state is needed to show -1, "as Default".
        for (QCheckBox* box : { m_pShow[kind], m_pHide[kind] })
            box->setTristate(true);
        localizerGrid->addWidget(m_pShow[kind], kind + 1, 0);
        localizerGrid->addWidget(m_pHide[kind], kind + 1, 1);
        connect(m_pShow[kind], &QCheckBox::clicked, this, [this, kind] { OnShowClick(kind); });
        connect(m_pHide[kind], &QCheckBox::clicked, this, [this, kind] { OnHideAllClick(kind); });
    }
    layout->addWidget(localizers);
    layout->addStretch(1);

    connect(m_pModality, &QComboBox::activated, this, [this] { OnSelectModality(); });
    connect(m_pDimOn, &QCheckBox::clicked, this, [this] { OnLimitSwitch(); });
    connect(m_pDisableOn, &QCheckBox::clicked, this, [this] { OnLimitSwitch(); });
}

BOOL CPropHashMarks::OnInitDialog()
{
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    if (const CCustomizeSettings* record = GetRecord()) {
        m_states[kLocalizers] = record->tables.allLocalizerLines;
        m_states[kHashMarks] = record->tables.allHashMarks;
        // Numbers from the record are brought into range before they are shown: a stored angle of
        // 120 appears as 90.
        m_values[kSpacing] = Clamp(kSpacing, record->hashmarkDist);
        m_values[kAngle] = Clamp(kAngle, record->localizerAngle);
        m_dimOn = record->magicX1 ? 1 : 0;
        m_disableOn = record->magicX2 ? 1 : 0;
        m_values[kDimDistance] = Clamp(kDimDistance, record->magicXLimit1);
        m_values[kDisableDistance] = Clamp(kDisableDistance, record->magicXLimit2);
    }
    for (int number = 0; number < kNumberCount; ++number)
        m_pEdits[number]->setText(QString::number(m_values[number]));
    CPropPage::OnInitDialog();
    FillModalityCombo(m_pModality);
    m_pModality->setCurrentIndex(m_row);
    EnableLimits();
    ShowStates();
    return TRUE;
}

// Only the two switches are exchanged here, in the direction dx carries. The numbers just get
// their length limit; their values travel through ReadNumber and SetNumber.
void CPropHashMarks::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, m_pDimOn, m_dimOn);
    DDX_Check(dx, m_pDisableOn, m_disableOn);
    for (int number = 0; number < kNumberCount; ++number)
        DDV_MaxChars(dx, m_pEdits[number], kNumbers[number].limit);
}

// Looks at the fields and not at the check boxes, so m_dimOn and m_disableOn must be up to date
// before the call.
void CPropHashMarks::EnableLimits()
{
    m_pEdits[kDimDistance]->setEnabled(m_dimOn != 0);
    m_pSpins[kDimDistance]->setEnabled(m_dimOn != 0);
    m_pEdits[kDisableDistance]->setEnabled(m_disableOn != 0);
    m_pSpins[kDisableDistance]->setEnabled(m_disableOn != 0);
}

// Both boxes of a kind are drawn from one state: -1 makes both partly checked, 1 checks Show, 2
// checks Hide, and 0 clears both. Show and Hide can therefore never be checked together.
void CPropHashMarks::ShowStates()
{
    for (int kind = 0; kind < 2; ++kind) {
        const int state = m_states[kind][m_row];
        m_pShow[kind]->setCheckState(state == -1 ? Qt::PartiallyChecked
                : state == 1                     ? Qt::Checked
                                                 : Qt::Unchecked);
        m_pHide[kind]->setCheckState(state == -1 ? Qt::PartiallyChecked
                : state == 2                     ? Qt::Checked
                                                 : Qt::Unchecked);
    }
}

void CPropHashMarks::OnShowClick(int kind)
{
    int& state = m_states[kind][m_row];
    // A click on Show while everything is hidden goes straight to shown. Qt has already moved the
    // box to its own next state by now, for example from unchecked to partly checked, so
    // ShowStates must set both boxes again. Setting them in code emits no clicked signal.
    state = state == 2 ? 1 : NextState(state, 1, m_row);
    ShowStates();
}

void CPropHashMarks::OnHideAllClick(int kind)
{
    int& state = m_states[kind][m_row];
    state = state == 1 ? 2 : NextState(state, 2, m_row);
    ShowStates();
}

void CPropHashMarks::OnLimitSwitch()
{
    // Brings the clicked box into its field first; EnableLimits would otherwise act on the old
    // setting.
    UpdateData(TRUE);
    EnableLimits();
}

// The old row's states need no saving here because each click has already written them to
// m_states. Only the Show and Hide boxes depend on the row; the numbers and limit switches are
// common to all rows.
void CPropHashMarks::OnSelectModality()
{
    UpdateData(TRUE);
    m_row = CModalitySettings::ValidRow(m_pModality->currentIndex());
    UpdateData(FALSE);
    ShowStates();
}

void CPropHashMarks::OnNumberUpdate(int number)
{
    std::string text = QStringToAnsi(m_pEdits[number]->text());
    if (!FilterNumberText(text, FALSE, kNumbers[number].read))
        return;
    // Writing the text back fires textChanged and enters this handler again; that ends once the
    // filter finds nothing more to change.
    m_pEdits[number]->setText(AnsiToQString(text));
    ErrorBeep();
}

// Reads the edit's current text, not m_values. Empty text counts as 0 and is then clamped, so an
// empty limit distance gives 1.
int CPropHashMarks::ReadNumber(int number, std::size_t maxRead) const
{
    const std::string text = QStringToAnsi(m_pEdits[number]->text()).substr(0, maxRead);
    // At most nine digits: the number fits an int.
    return Clamp(number, std::atoi(text.c_str()));
}

void CPropHashMarks::SetNumber(int number, int value)
{
    m_values[number] = value;
    m_pEdits[number]->setText(QString::number(value));
}

void CPropHashMarks::OnNumberKillFocus(int number)
{
    const std::string text = QStringToAnsi(m_pEdits[number]->text()).substr(0, 9);
    const long long typed = std::atoll(text.c_str());
    const int value = ReadNumber(number, 9);
    // Compared with the last accepted value, so an unchanged number is not written again.
    if (value != m_values[number])
        SetNumber(number, value);
    // The text is set here as well because SetNumber may have been skipped: if 90 was already
    // accepted and the user types 95, the clamped value equals the old one, yet the edit still
    // shows 95.
    if (kNumbers[number].beepWhenClamped && typed != value) {
        m_pEdits[number]->setText(QString::number(value));
        ErrorBeep();
    }
}

// Reacts to the loss of focus but passes the event on, so the edit still does its own handling.
bool CPropHashMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        for (int number = 0; number < kNumberCount; ++number)
            if (watched == m_pEdits[number])
                OnNumberKillFocus(number);
    return CPropPage::eventFilter(watched, event);
}

void CPropHashMarks::OnNumberSpin(int number, int delta)
{
    // The spins have a range, so their up arrow counts up.
    const long long sum = static_cast<long long>(ReadNumber(number, 9)) - delta;
    const int value = static_cast<int>(
        std::clamp<long long>(sum, kNumbers[number].minimum, kNumbers[number].maximum));
    if (value != m_values[number])
        SetNumber(number, value);
}

void CPropHashMarks::ResetToDefaults()
{
    m_row = CModalitySettings::ValidRow(GetSheet() ? GetSheet()->GetModality() : 0);
    for (CModalitySettings::Table& table : m_states) {
        // Every modality row follows the default, and row 0, which is that default, starts with
        // neither box checked.
        table.fill(-1);
        table[0] = 0;
    }
    // 0, not the 10 a profile without an angle starts with.
    m_values = { 0, 0, 10, 100 };
    m_dimOn = 1;
    m_disableOn = 1;
    for (int number = 0; number < kNumberCount; ++number)
        m_pEdits[number]->setText(QString::number(m_values[number]));
    // Carries the new m_dimOn and m_disableOn into their check boxes, so it has to come after they
    // are set. The record keeps its old values until OnOK.
    UpdateData(FALSE);
    m_pModality->setCurrentIndex(m_row);
    EnableLimits();
    ShowStates();
}

void CPropHashMarks::OnOK()
{
    UpdateData(TRUE);
    // The sheet can end while an edit still has the focus, for example with the Enter key, so the
    // numbers are read and clamped once more instead of relying on m_values.
    for (int number = 0; number < kNumberCount; ++number)
        m_values[number] = ReadNumber(number, kNumbers[number].read);
    CCustomizeSettings* record = GetRecord();
    // Without a record the input is read but there is nowhere to store it.
    if (!record)
        return;
    record->tables.allLocalizerLines = m_states[kLocalizers];
    record->tables.allHashMarks = m_states[kHashMarks];
    record->hashmarkDist = m_values[kSpacing];
    record->localizerAngle = m_values[kAngle];
    record->magicX1 = m_dimOn ? TRUE : FALSE;
    record->magicXLimit1 = m_values[kDimDistance];
    record->magicX2 = m_disableOn ? TRUE : FALSE;
    record->magicXLimit2 = m_values[kDisableDistance];
}
