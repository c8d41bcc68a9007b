/*
 * Edits settings that are stored as bit masks with one bit per monitor, along with some page-wide
 * switches and a small grid size. OnInitDialog copies the record into members, the handlers and
 * ResetToDefaults change only those members, and OnOK writes them back. ShowMonitor unpacks the
 * selected monitor's bit into check states, UpdateData carries these to the boxes, and OnMaskBox
 * packs them into the masks again. The combo boxes and the grid fields take no part in the data
 * exchange, so the code sets and reads them by hand.
 */
#include "settings/PropMonitors.h"

#include "app/AppMonitors.h"
#include "app/CustomizeSettings.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

using Bars = CCustomizeSettings;

// Typing, leaving a field, stepping and OK all pass this same limit, so they agree on how much of
// the text counts.
constexpr std::size_t kGridReadChars = 3;
// 255 sets bits 0 to 7, one for each of the eight cells that kMaxCells allows.
constexpr DWORD kAllMonitors = 255;

// The names, record slots, default masks and kBarIds are parallel arrays. Reorder or extend them
// together, or a box will show and save another bar's mask.
const char* const kBarNames[CPropMonitors::kBarCount]
    = { "Templates", "Window/Level", "Annotation", "Grid layouts", "Link", "Cine", "Tile layouts",
          "Toolbox", "Orientation", "Standard", "Status bar" };
// The record keeps Standard before Orientation.
const int kRecordBar[CPropMonitors::kBarCount] = { Bars::kTemplates, Bars::kLight,
    Bars::kAnnotation, Bars::kGridLayouts, Bars::kLink, Bars::kCine, Bars::kTileLayouts,
    Bars::kToolbox, Bars::kOrientation, Bars::kStandard, Bars::kStatus };
// A mask of 0 leaves the bar unchecked on every monitor, as for Grid layouts, Link and Cine.
const DWORD kDefaultBars[CPropMonitors::kBarCount] = { kAllMonitors, kAllMonitors, kAllMonitors, 0,
    0, 0, kAllMonitors, kAllMonitors, kAllMonitors, kAllMonitors, kAllMonitors };
// Entry 0 is the thumbnail switch. The rest follow the card order of the record, because card n is
// loaded into entry 1 + n.
const char* const kGeneralNames[CPropMonitors::kGeneralCount]
    = { "Show thumbnail panel", "Layout manager on top", "Info panel on top", "Report panel on top",
          "Print panel on top", "Study panel on top" };
const int kDefaultGeneral[CPropMonitors::kGeneralCount] = { 1, 0, 0, 0, 1, 0 };

// Stores the control id as the object name, so a box can be looked up by its number. The parent
// widget owns the box.
QCheckBox* NewBox(QWidget* parent, const char* text, int id)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::number(id));
    return box;
}

} // namespace

// Standard has 3017 but comes after Toolbox 3018 and Orientation 3019, so an id cannot be computed
// from the index.
const int CPropMonitors::kBarIds[kBarCount]
    = { 3010, 3011, 3012, 3013, 3014, 3015, 3016, 3018, 3019, 3017, 3020 };
const int CPropMonitors::kGeneralIds[kGeneralCount] = { 3310, 3311, 3312, 3313, 3314, 3665 };

CPropMonitors::CPropMonitors()
    : CPropPage(kDialogId, "View")
{
}

// Runs before any data is loaded, so it only builds and connects the widgets. The signals used
// here fire on user action and not when code sets a value, which lets the page refresh its
// controls without re-entering its own handlers.
void CPropMonitors::CreateControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* gridRow = new QHBoxLayout;
    gridRow->addWidget(new QLabel("Number of monitors:", this));
    m_pColumns = new QLineEdit(this);
    m_pColumns->setObjectName(QString::number(kColumnsId));
    gridRow->addWidget(m_pColumns);
    // The delta is negated because OnGridDeltaPos adds its step to the value: a delta of -1
    // becomes a step of +1 and raises the count.
    m_pColumnsSpin = new CSpinButton(
        this, kColumnsSpinId, [this](int delta) { OnGridDeltaPos(true, -delta); });
    gridRow->addWidget(m_pColumnsSpin);
    gridRow->addWidget(new QLabel("x", this));
    m_pRows = new QLineEdit(this);
    m_pRows->setObjectName(QString::number(kRowsId));
    gridRow->addWidget(m_pRows);
    m_pRowsSpin
        = new CSpinButton(this, kRowsSpinId, [this](int delta) { OnGridDeltaPos(false, -delta); });
    gridRow->addWidget(m_pRowsSpin);
    gridRow->addStretch(1);
    layout->addLayout(gridRow);

    auto* monitor = new QGroupBox(this);
    auto* monitorGrid = new QGridLayout(monitor);
    m_pMonitors = new QComboBox(monitor);
    m_pMonitors->setObjectName(QString::number(kMonitorListId));
    monitorGrid->addWidget(m_pMonitors, 0, 0);
    m_pColorMode = new QComboBox(monitor);
    m_pColorMode->setObjectName(QString::number(kColorModeId));
    m_pColorMode->addItems({ "Auto", "B/W", "Color" });
    monitorGrid->addWidget(m_pColorMode, 0, 1);
    m_pPrimary = NewBox(monitor, "Primary monitor", kPrimaryId);
    monitorGrid->addWidget(m_pPrimary, 1, 0);
    m_pDisable = NewBox(monitor, "Disable", kDisableId);
    monitorGrid->addWidget(m_pDisable, 1, 1);
    for (int i = 0; i < kBarCount; ++i) {
        m_barBoxes[i] = NewBox(monitor, kBarNames[i], kBarIds[i]);
        // The bars start in row 2, below the list and the two role boxes, three to a row. The last
        // one, index 10, lands in row 2 + 10 / 3 = 5, column 10 % 3 = 1.
        monitorGrid->addWidget(m_barBoxes[i], 2 + i / 3, i % 3);
    }
    layout->addWidget(monitor);

    auto* panels = new QHBoxLayout;
    auto* report = new QGroupBox("Report panel", this);
    auto* reportBox = new QVBoxLayout(report);
    // The order matters because m_reportLayout is an index into this list: Full is 0 and Compact
    // is 1, and OnOK stores 1 as reportDocked.
    for (auto [text, id] : { std::pair { "Full", int(kFullId) }, { "Compact", int(kCompactId) } }) {
        auto* radio = new QRadioButton(text, report);
        radio->setObjectName(QString::number(id));
        reportBox->addWidget(radio);
        m_reportRadios.push_back(radio);
    }
    m_pReportAudio = NewBox(report, "Audio", 3023);
    m_pReportAnnotation = NewBox(report, "Annotation", 3024);
    reportBox->addWidget(m_pReportAudio);
    reportBox->addWidget(m_pReportAnnotation);
    panels->addWidget(report);
    auto* manager = new QGroupBox("Layout manager", this);
    auto* managerBox = new QVBoxLayout(manager);
    const char* const managerNames[3] = { "Templates", "Grid layouts", "Tile layouts" };
    for (int i = 0; i < 3; ++i) {
        m_managerBoxes[i] = NewBox(manager, managerNames[i], 3025 + i);
        managerBox->addWidget(m_managerBoxes[i]);
    }
    panels->addWidget(manager);
    auto* general = new QGroupBox("General", this);
    auto* generalBox = new QVBoxLayout(general);
    for (int i = 0; i < kGeneralCount; ++i) {
        m_generalBoxes[i] = NewBox(general, kGeneralNames[i], kGeneralIds[i]);
        generalBox->addWidget(m_generalBoxes[i]);
    }
    m_pCollaborationOnTop = NewBox(general, "Collaboration panel on top", kCollaborationOnTopId);
    generalBox->addWidget(m_pCollaborationOnTop);
    m_pArchiveOnTop = NewBox(general, "Archive panel on top", kArchiveOnTopId);
    generalBox->addWidget(m_pArchiveOnTop);
    panels->addWidget(general);
    layout->addLayout(panels);
    layout->addStretch(1);

    connect(m_pMonitors, &QComboBox::activated, this, [this] { OnSelectMonitor(); });
    connect(m_pColorMode, &QComboBox::activated, this, [this] { OnSelectColorMode(); });
    connect(m_pPrimary, &QCheckBox::clicked, this, [this] { OnPrimary(); });
    connect(m_pDisable, &QCheckBox::clicked, this, [this] { OnMaskBox(); });
    for (QCheckBox* box : m_barBoxes)
        connect(box, &QCheckBox::clicked, this, [this] { OnMaskBox(); });
    // The other boxes and radios only follow their controls; the collaboration box not even
    // that.
    for (QAbstractButton* button : m_reportRadios)
        connect(button, &QAbstractButton::clicked, this, [this] { UpdateData(TRUE); });
    // These members must follow each click at once. Choosing another monitor calls
    // UpdateData(FALSE), which would otherwise put the old states back into the boxes.
    for (QCheckBox* box : { m_pReportAudio, m_pReportAnnotation })
        connect(box, &QCheckBox::clicked, this, [this] { UpdateData(TRUE); });
    for (QCheckBox* box : m_managerBoxes)
        connect(box, &QCheckBox::clicked, this, [this] { UpdateData(TRUE); });
    for (QCheckBox* box : m_generalBoxes)
        connect(box, &QCheckBox::clicked, this, [this] { UpdateData(TRUE); });
    // Typing only filters the text. The value is taken when the field loses focus, so a half-typed
    // number does not alter the other field.
    for (QLineEdit* edit : { m_pColumns, m_pRows }) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { OnGridEdited(edit); });
        const bool columns = edit == m_pColumns;
        CallOnLeavingEdit(edit, [this, columns] { OnLeaveGrid(columns); });
    }
}

BOOL CPropMonitors::OnInitDialog()
{
    // Without a record the page opens on the initial values of its members.
    if (const CCustomizeSettings* r = GetRecord()) {
        m_first = r->masterPosition;
        m_primary = r->masterEntry;
        m_disabled = r->disabledMonitors;
        m_greyscale = r->greyscaleMonitors;
        m_color = r->colorMonitors;
        // OnOK uses the same index mapping in the other direction, so each mask returns to the
        // slot it came from.
        for (int i = 0; i < kBarCount; ++i)
            m_bars[i] = r->barMasks[kRecordBar[i]];
        m_reportLayout = r->reportDocked ? 1 : 0;
        m_reportAudio = r->reportAudioBar ? 1 : 0;
        m_reportAnnotation = r->reportAnnotationBar ? 1 : 0;
        m_managerBars = { r->layoutTemplatesBar ? 1 : 0, r->layoutGridLayoutsBar ? 1 : 0,
            r->layoutTileLayoutsBar ? 1 : 0 };
        m_general[0] = r->fixedThumbStrip ? 1 : 0;
        // m_general has six entries and the first is taken, so kCardCount must not exceed five.
        for (int card = 0; card < CCustomizeSettings::kCardCount; ++card)
            m_general[1 + card] = r->cardOnTop[card] ? 1 : 0;
        m_columns = r->splitColumns;
        m_rows = r->splitRows;
    }
    m_current = m_first;
    m_splitAllowed = AppMonitors().m_singleMonitor != FALSE;
    // The check states must be ready before the base class call, which pushes them to the controls
    // through UpdateData(FALSE).
    ShowMonitor();
    CPropPage::OnInitDialog();
    // A divided screen lists one entry per cell, so 2 columns and 3 rows give 6. Otherwise the
    // physical monitors are listed, and at least one even if the count is 0.
    const int items
        = m_splitAllowed ? m_columns * m_rows : std::max(AppMonitors().m_monitorCount, 1);
    m_pMonitors->clear();
    for (int i = 1; i <= items; ++i)
        m_pMonitors->addItem(QString("Monitor #%1").arg(i));
    // The stored position counts from 0 and the labels from 1. If no label matches, findText gives
    // -1 and the list shows no selection.
    m_pMonitors->setCurrentIndex(m_pMonitors->findText(QString("Monitor #%1").arg(m_first + 1)));
    m_pColorMode->setCurrentIndex(m_colorMode);
    EnableMonitorBoxes();
    m_pArchiveOnTop->hide();
    ShowGrid();
    return TRUE;
}

// The direction held in dx decides whether members or controls are overwritten. Call
// UpdateData(TRUE) before changing members by hand and UpdateData(FALSE) after, or one side loses
// its edits.
void CPropMonitors::DoDataExchange(CDataExchange& dx)
{
    DDX_Check(dx, m_pPrimary, m_isPrimary);
    DDX_Check(dx, m_pDisable, m_isDisabled);
    for (int i = 0; i < kBarCount; ++i)
        DDX_Check(dx, m_barBoxes[i], m_barChecks[i]);
    DDX_Radio(dx, m_reportRadios, m_reportLayout);
    DDX_Check(dx, m_pReportAudio, m_reportAudio);
    DDX_Check(dx, m_pReportAnnotation, m_reportAnnotation);
    for (int i = 0; i < 3; ++i)
        DDX_Check(dx, m_managerBoxes[i], m_managerBars[i]);
    for (int i = 0; i < kGeneralCount; ++i)
        DDX_Check(dx, m_generalBoxes[i], m_general[i]);
}

// Fills members only. The caller still has to call UpdateData(FALSE) and set the colour combo box.
void CPropMonitors::ShowMonitor()
{
    const DWORD bit = CurrentBit();
    m_isPrimary = m_current == m_primary ? 1 : 0;
    m_isDisabled = (m_disabled & bit) ? 1 : 0;
    for (int i = 0; i < kBarCount; ++i)
        m_barChecks[i] = (m_bars[i] & bit) ? 1 : 0;
    // The numbers are the combo box positions: 0 Auto, 1 B/W, 2 Color. Should a record have both
    // bits set, Color wins.
    m_colorMode = (m_color & bit) ? 2 : (m_greyscale & bit) ? 1 : 0;
}

// The primary monitor can be neither unticked nor disabled, and a disabled one cannot become
// primary. To move the role, select another monitor and tick it there, so that one is always
// named.
void CPropMonitors::EnableMonitorBoxes()
{
    const bool primary = m_current == m_primary;
    m_pPrimary->setEnabled(!primary && !(m_disabled & CurrentBit()));
    m_pDisable->setEnabled(!primary);
}

// With real monitors the fields show them as a single locked row, for instance 3 x 1. The stored
// split in m_columns and m_rows is left untouched.
void CPropMonitors::ShowGrid()
{
    const int columns = m_splitAllowed ? m_columns : std::max(AppMonitors().m_monitorCount, 1);
    const int rows = m_splitAllowed ? m_rows : 1;
    m_pColumns->setText(QString::number(columns));
    m_pRows->setText(QString::number(rows));
    for (QWidget* control :
        std::initializer_list<QWidget*> { m_pColumns, m_pRows, m_pColumnsSpin, m_pRowsSpin })
        control->setEnabled(m_splitAllowed);
}

// Nothing has to be saved for the monitor being left, since each click has already updated the
// masks.
void CPropMonitors::OnSelectMonitor()
{
    // An empty selection has index -1 and is treated as the first monitor.
    m_current = std::max(m_pMonitors->currentIndex(), 0);
    ShowMonitor();
    UpdateData(FALSE);
    m_pColorMode->setCurrentIndex(m_colorMode);
    EnableMonitorBoxes();
}

void CPropMonitors::OnSelectColorMode()
{
    UpdateData(TRUE);
    const DWORD bit = CurrentBit();
    // Both bits are cleared first, so a monitor ends up with at most one of them, and Auto means
    // neither.
    m_greyscale &= ~bit;
    m_color &= ~bit;
    m_colorMode = std::max(m_pColorMode->currentIndex(), 0);
    if (m_colorMode == 1)
        m_greyscale |= bit;
    else if (m_colorMode == 2)
        m_color |= bit;
    UpdateData(FALSE);
}

void CPropMonitors::OnPrimary()
{
    UpdateData(TRUE);
    // One index holds the role, so assigning it also takes the role from the previous monitor.
    if (m_isPrimary)
        m_primary = m_current;
    EnableMonitorBoxes();
}

// Serves the Disable box and all the bar boxes. It rewrites the current monitor's bit in every one
// of these masks, which is harmless for the boxes not clicked because their checks already match.
void CPropMonitors::OnMaskBox()
{
    UpdateData(TRUE);
    const DWORD bit = CurrentBit();
    // Only the current bit changes. For the third monitor the bit is 4, so unticking a bar with
    // mask 255 leaves 251, and ticking it again restores 255.
    auto follow = [bit](DWORD& mask, int checked) { mask = checked ? mask | bit : mask & ~bit; };
    follow(m_disabled, m_isDisabled);
    for (int i = 0; i < kBarCount; ++i)
        follow(m_bars[i], m_barChecks[i]);
    EnableMonitorBoxes();
}

void CPropMonitors::OnGridEdited(QLineEdit* edit)
{
    RefuseNonDigits(edit, kGridReadChars);
}

// Keeps the grid within eight cells by favouring the value just entered. With 3 rows, entering 4
// columns would make 12 cells, so the rows drop to 8 / 4 = 2. The clamp keeps the divisor from
// being 0 and the quotient at 1 or more.
void CPropMonitors::TakeGridValue(bool columns, int value)
{
    value = std::clamp(value, 1, kMaxCells);
    int& mine = columns ? m_columns : m_rows;
    int& other = columns ? m_rows : m_columns;
    mine = value;
    if (mine * other > kMaxCells)
        other = kMaxCells / mine;
    ShowGrid();
}

void CPropMonitors::OnLeaveGrid(bool columns)
{
    if (!m_splitAllowed)
        return;
    QLineEdit* edit = columns ? m_pColumns : m_pRows;
    TakeGridValue(columns, LeadingInteger(QStringToAnsi(edit->text()), kGridReadChars));
}

// Steps from the text in the field rather than from the stored value, so digits typed but not yet
// taken count as well.
void CPropMonitors::OnGridDeltaPos(bool columns, int step)
{
    if (!m_splitAllowed)
        return;
    QLineEdit* edit = columns ? m_pColumns : m_pRows;
    TakeGridValue(columns, LeadingInteger(QStringToAnsi(edit->text()), kGridReadChars) + step);
}

// The primary role, the disabled monitors and the selected monitor stay as they are. The controls
// must exist already, because the combo box and the grid fields are used directly.
void CPropMonitors::ResetToDefaults()
{
    m_greyscale = 0;
    m_color = 0;
    std::copy(std::begin(kDefaultBars), std::end(kDefaultBars), m_bars.begin());
    m_reportLayout = 0;
    m_reportAudio = 1;
    m_reportAnnotation = 1;
    m_managerBars = { 1, 1, 1 };
    std::copy(std::begin(kDefaultGeneral), std::end(kDefaultGeneral), m_general.begin());
    m_columns = 1;
    m_rows = 1;
    ShowMonitor();
    UpdateData(FALSE);
    m_pColorMode->setCurrentIndex(m_colorMode);
    EnableMonitorBoxes();
    ShowGrid();
}

// Expects OnInitDialog to have loaded the members, since otherwise their initial values would
// replace the record's.
void CPropMonitors::OnOK()
{
    UpdateData(TRUE);
    // The fields are read again because their last edit may not have been taken yet. With real
    // monitors they show the physical count, which must not replace the stored split.
    if (m_splitAllowed) {
        m_columns
            = std::clamp(LeadingInteger(QStringToAnsi(m_pColumns->text()), kGridReadChars), 1, 8);
        m_rows = std::clamp(LeadingInteger(QStringToAnsi(m_pRows->text()), kGridReadChars), 1, 8);
    }
    CCustomizeSettings* r = GetRecord();
    if (!r)
        return;
    r->masterPosition = m_first;
    r->masterEntry = m_primary;
    r->disabledMonitors = m_disabled;
    r->greyscaleMonitors = m_greyscale;
    r->colorMonitors = m_color;
    for (int i = 0; i < kBarCount; ++i)
        r->barMasks[kRecordBar[i]] = m_bars[i];
    r->reportDocked = m_reportLayout == 1 ? TRUE : FALSE;
    r->reportAudioBar = m_reportAudio ? TRUE : FALSE;
    r->reportAnnotationBar = m_reportAnnotation ? TRUE : FALSE;
    r->layoutTemplatesBar = m_managerBars[0] ? TRUE : FALSE;
    r->layoutGridLayoutsBar = m_managerBars[1] ? TRUE : FALSE;
    r->layoutTileLayoutsBar = m_managerBars[2] ? TRUE : FALSE;
    r->splitColumns = m_columns;
    r->splitRows = m_rows;
    r->fixedThumbStrip = m_general[0] ? TRUE : FALSE;
    for (int card = 0; card < CCustomizeSettings::kCardCount; ++card)
        r->cardOnTop[card] = m_general[1 + card] ? TRUE : FALSE;
}
