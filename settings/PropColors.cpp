/*
 * Lets the user edit a working table of display colours, one at a time, picked in a combo box and
 * shown in a swatch. AttachToSheet fills the table from the record before the page has its
 * controls; the handlers then change the table alone and redraw through ShowColor. The record is
 * written in OnOK, so leaving the sheet without OK drops the changes.
 */
#include "settings/PropColors.h"

#include "app/AppDialogs.h"
#include "app/AppSettings.h"
#include "app/CustomizeSettings.h"
#include "platform/QtColor.h"
#include "settings/ColorBox.h"
#include "settings/DataExchange.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

// A name's place is its colour index, shared by the combo box, m_colors, the record and
// CAppSettings::DefaultColor, so an entry cannot be moved on its own.
const char* const kColorNames[CPropColors::kColorCount]
    = { "Background", "Image background", "Grid splitter", "Current image", "Selected image",
          "Visible image", "Marker line", "Series #1", "Series #2", "Series #3", "Series #4",
          "Calibration rulers", "Annotations", "Selected annotation", "Hash lines",
          "Hash line shadow", "Orientation info", "Info overlay text", "Info panel background",
          "Info panel text", "Report panel background", "Report panel text" };

static_assert(CPropColors::kColorCount == CAppSettings::kColorCount);

} // namespace

CPropColors::CPropColors()
    : CPropPage(kDialogId, "Colors")
{
}

CPropColors::~CPropColors() = default;

void CPropColors::AttachToSheet(CPropCustomize* sheet, UINT bit)
{
    CPropPage::AttachToSheet(sheet, bit);
    m_index = 0;
    if (const CCustomizeSettings* record = GetRecord())
        for (int i = 0; i < kColorCount; ++i)
            m_colors[i] = record->colors[i];
}

void CPropColors::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Color settings", this);
    auto* grid = new QGridLayout(group);
    m_pList = new QComboBox(group);
    m_pList->setObjectName(QString::number(kListId));
    for (const char* name : kColorNames)
        m_pList->addItem(name);
    grid->addWidget(m_pList, 0, 0, 1, 2);
    m_pSwatchPlace = new QWidget(group);
    m_pSwatchPlace->setObjectName(QString::number(kSwatchId));
    m_pSwatchPlace->setMinimumSize(120, 60);
    grid->addWidget(m_pSwatchPlace, 1, 0, 2, 1);
    auto* change = new QPushButton("Change", group);
    change->setObjectName(QString::number(kChangeId));
    grid->addWidget(change, 1, 1);
    auto* reset = new QPushButton("Reset selected color", group);
    reset->setObjectName(QString::number(kResetSelectedId));
    grid->addWidget(reset, 2, 1);
    layout->addWidget(group);
    layout->addStretch(1);
    connect(m_pList, &QComboBox::activated, this, [this] { OnSelectColor(); });
    connect(change, &QPushButton::clicked, this, [this] { OnChange(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnResetSelected(); });
}

BOOL CPropColors::OnInitDialog()
{
    CPropPage::OnInitDialog();
    // The swatch covers its placeholder and follows it when the page is laid out again.
    m_pSwatch = new CColorBox(m_pSwatchPlace);
    auto* fill = new QVBoxLayout(m_pSwatchPlace);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_pSwatch);
    ShowColor();
    return TRUE;
}

void CPropColors::DoDataExchange(CDataExchange& dx)
{
    DDX_CBIndex(dx, m_pList, m_index);
}

void CPropColors::ShowColor()
{
    // m_pSwatch is null until OnInitDialog has made it, and a reset can come earlier. With no
    // swatch or an index outside the table nothing is drawn.
    if (m_pSwatch && m_index >= 0 && m_index < kColorCount)
        m_pSwatch->SetColor(m_colors[m_index]);
}

DWORD CPropColors::GetWorkingColor(int index) const
{
    // The 0 for a bad index looks the same as a stored colour of 0, so a caller that needs the
    // difference must check the index itself.
    return index >= 0 && index < kColorCount ? m_colors[index] : 0;
}

void CPropColors::OnSelectColor()
{
    // Fetches the new combo index into m_index, which ShowColor depends on.
    UpdateData(TRUE);
    ShowColor();
}

void CPropColors::OnChange()
{
    if (m_index < 0 || m_index >= kColorCount)
        return;
    QColorDialog dialog(ToQColor(m_colors[m_index]), window());
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (AppDialogs().DoModalDialog(&dialog, window()) != IDOK)
        return;
    // Qt fills in selectedColor when the dialog is accepted; should it still be invalid, the
    // colour currently shown in the dialog is taken.
    const QColor chosen
        = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    m_colors[m_index] = FromQColor(chosen);
    ShowColor();
}

void CPropColors::OnResetSelected()
{
    if (m_index < 0 || m_index >= kColorCount)
        return;
    m_colors[m_index] = CAppSettings::DefaultColor(m_index);
    ShowColor();
}

void CPropColors::ResetToDefaults()
{
    m_index = 0;
    // The list is null before the controls exist. setCurrentIndex does not raise activated, so
    // m_index is set and ShowColor called by hand.
    if (m_pList)
        m_pList->setCurrentIndex(0);
    for (int i = 0; i < kColorCount; ++i)
        m_colors[i] = CAppSettings::DefaultColor(i);
    ShowColor();
}

void CPropColors::OnOK()
{
    // No transfer from the controls is needed: each change has already gone into m_colors.
    if (CCustomizeSettings* record = GetRecord())
        for (int i = 0; i < kColorCount; ++i)
            record->colors[i] = m_colors[i];
}
