/*
 * Edits, for one modality row and one display location at a time, the list of lines and the
 * character size of a layout. The work happens on m_table, a copy of the application's layout
 * table taken when the dialog starts, and m_pShown points at the layout in it that is on screen.
 * ShowLayout moves a layout into the controls and StoreLayout moves the controls back, so
 * StoreLayout has to run before another layout is shown. Between the two, the buttons change just
 * the list box, mostly through the tag list editor. OnOK stores the last layout and assigns the
 * whole table to the application.
 */
#include "settings/PropDcmFields.h"

#include "app/AppStudyDoc.h"
#include "app/ModalitySettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/PropCustomize.h"
#include "settings/SpinButton.h"
#include "viewer/TagLabel.h"
#include "viewer/TagLayout.h"
#include "viewer/TagListEditor.h"
#include "viewer/TagNameMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace
{

// These kinds come from neither the study nor a layout; OnInitDialog puts one line for each into
// the Info list. That list sorts itself, so the order here does not decide the order on screen.
constexpr int kInfoKinds[9]
    = { kTagItemWindow, kTagItemLevel, kTagItemAnnotation, kTagItemCompletion, kTagItemCompression,
          kTagItemZoom, kTagItemImageIndex, kTagItemSeriesSize, kTagItemPacketSize };

// The picture of a move button: a filled triangle pointing up or down.
QImage ArrowPicture(bool up, QColor colour)
{
    // A new QImage has undefined pixels, so it is made transparent before drawing; otherwise the
    // area around the triangle would show garbage.
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (up) {
        path.moveTo(6, 2);
        path.lineTo(11, 9);
        path.lineTo(1, 9);
    } else {
        path.moveTo(1, 3);
        path.lineTo(11, 3);
        path.lineTo(6, 10);
    }
    path.closeSubpath();
    painter.fillPath(path, colour);
    return image;
}

// Gives -1 when nothing is selected, which callers must test before they take an item. It asks for
// the selection and not the current row, because a list can have a current row that is not
// selected.
int SelectedRow(QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

} // namespace

CPropDcmFields::CPropDcmFields()
    : CPropPage(kDialogId, "Dicom fields")
{
}

// Defined here, where CTagListEditor and CTagSet are complete types; the header only declares
// them, and a unique_ptr cannot delete an incomplete type.
CPropDcmFields::~CPropDcmFields() = default;

// Only remembers the start row, taken from the sheet's modality or 0 without a sheet; OnInitDialog
// selects it once the combo box has its entries.
void CPropDcmFields::AttachToSheet(CPropCustomize* sheet, UINT bit)
{
    CPropPage::AttachToSheet(sheet, bit);
    m_row = sheet ? CModalitySettings::ValidRow(sheet->GetModality()) : 0;
}

void CPropDcmFields::CreateControls()
{
    auto* layout = new QGridLayout(this);
    // The control id becomes the object name, so a control can be looked up by its number.
    auto named = [](QWidget* control, int id) {
        control->setObjectName(QString::number(id));
        return control;
    };

    auto* choices = new QGridLayout;
    choices->addWidget(new QLabel("Settings for:", this), 0, 0);
    m_pModality = new QComboBox(this);
    choices->addWidget(named(m_pModality, kModalityId), 0, 1);
    choices->addWidget(new QLabel("Display location:", this), 1, 0);
    m_pPlace = new QComboBox(this);
    choices->addWidget(named(m_pPlace, kPlaceId), 1, 1);
    choices->addWidget(new QLabel("Character size:", this), 2, 0);
    auto* sizeRow = new QHBoxLayout;
    m_pSize = new QLineEdit(this);
    // The pattern also accepts empty text and does not check the range, so whoever reads the size
    // has to cope with no digits and clamp the number.
    m_pSize->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_pSize));
    sizeRow->addWidget(named(m_pSize, kSizeId));
    m_pSizeSpin = new CSpinButton(this, kSizeSpinId, [this](int delta) { OnSizeSpin(delta); });
    sizeRow->addWidget(m_pSizeSpin);
    sizeRow->addStretch(1);
    choices->addLayout(sizeRow, 2, 1);
    m_pUseDefault = new QCheckBox("Use the default list for this display location", this);
    choices->addWidget(named(m_pUseDefault, kUseDefaultId), 3, 0, 1, 2);
    layout->addLayout(choices, 0, 0, 1, 3);

    m_pItems = new QListWidget(this);
    // SelectedRow takes the first selected item as the only one, which holds because of this mode.
    m_pItems->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(named(m_pItems, kItemsId), 1, 0, 3, 1);

    auto* buttons = new QVBoxLayout;
    m_pUp = new CT3Button(kUpId, this);
    m_pDown = new CT3Button(kDownId, this);
    auto* arrows = new QHBoxLayout;
    arrows->addWidget(named(m_pUp, kUpId));
    arrows->addWidget(named(m_pDown, kDownId));
    buttons->addLayout(arrows);
    auto addButton = [&](const char* text, int id) {
        auto* button = new QPushButton(text, this);
        buttons->addWidget(named(button, id));
        return button;
    };
    m_pAddTag = addButton("Add tag", kAddTagId);
    m_pAddInfo = addButton("Add info", kAddInfoId);
    m_pAddText = addButton("Add text", kAddTextId);
    m_pBreak = addButton("Break", kBreakId);
    m_pRemove = addButton("Remove", kRemoveId);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 1, 3, 1);

    auto* sources = new QVBoxLayout;
    sources->addWidget(new QLabel("Tag:", this));
    m_pTags = new QListWidget(this);
    m_pTags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pTags->setSortingEnabled(true);
    sources->addWidget(named(m_pTags, kTagsId), 3);
    sources->addWidget(new QLabel("Info:", this));
    m_pInfos = new QListWidget(this);
    m_pInfos->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pInfos->setSortingEnabled(true);
    sources->addWidget(named(m_pInfos, kInfosId), 1);
    layout->addLayout(sources, 1, 2, 3, 1);

    // The activated signal comes from a user's choice and not from setCurrentIndex. OnInitDialog
    // and ResetToDefaults can therefore set both combo boxes without OnSelectLayout storing the
    // controls into a layout.
    connect(m_pModality, &QComboBox::activated, this, [this] { OnSelectLayout(); });
    connect(m_pPlace, &QComboBox::activated, this, [this] { OnSelectLayout(); });
    connect(m_pUseDefault, &QCheckBox::clicked, this, [this] { OnUseDefault(); });
    connect(m_pAddTag, &QPushButton::clicked, this, [this] { OnAddTag(); });
    connect(m_pAddInfo, &QPushButton::clicked, this, [this] { OnAddInfo(); });
    connect(m_pAddText, &QPushButton::clicked, this, [this] { OnAddText(); });
    connect(m_pBreak, &QPushButton::clicked, this, [this] { OnBreak(); });
    connect(m_pRemove, &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(m_pUp, &QAbstractButton::clicked, this, [this] { OnUp(); });
    connect(m_pDown, &QAbstractButton::clicked, this, [this] { OnDown(); });
    connect(m_pItems, &QListWidget::itemSelectionChanged, this, [this] { RefreshTextButton(); });
}

BOOL CPropDcmFields::OnInitDialog()
{
    CPropPage::OnInitDialog();
    m_pEditor = std::make_unique<CTagListEditor>(m_pItems, m_pTags, m_pInfos);
    for (int kind : kInfoKinds)
        m_pInfos->addItem(ValueItemLine(kind));

    const QColor face = palette().color(QPalette::ButtonText);
    const QColor greyed = palette().color(QPalette::Disabled, QPalette::ButtonText);
    m_pUp->SetPicture(ArrowPicture(true, face), ArrowPicture(true, greyed));
    m_pDown->SetPicture(ArrowPicture(false, face), ArrowPicture(false, greyed));

    // Every tag the open study's images carry and every tag a layout has used.
    m_pTagSet = std::make_unique<CTagSet>(m_pTags);
    const CTagNameMap& names = AppStudyDoc().GetTagNameMap();
    std::size_t position = 0;
    std::string name;
    DWORD tag = 0;
    while (names.GetNext(position, name, tag)) {
        // A name that does not lead back to its own tag (a private creator, a repeating group)
        // is offered by its number, as the layout reads it back.
        WORD group = 0;
        WORD element = 0;
        const bool named = !name.empty() && name.front() != '(';
        // The tag is packed with the group in the high word: group 0010 and element 0020 make
        // 0x00100020. Both halves must match, or the name would stand for a different tag when it
        // is read back.
        if (named
            && (!DicomDictionaryTag(name, group, element)
                || ((DWORD(group) << 16) | element) != tag))
            name = FormatTagKey(static_cast<WORD>(tag >> 16), static_cast<WORD>(tag & 0xFFFF));
        m_pTagSet->AddByName(name);
    }
    CTagSettingEnum::Instance().CollectTags(*m_pTagSet);
    m_pTagSet->FillListBox();

    // Without an application table the page goes on with m_table as it was constructed.
    if (CTagLayoutTable* application = CTagLayoutTable::Application())
        m_table.CopyFrom(*application);

    FillModalityCombo(m_pModality);
    FillOverlayLocationCombo(m_pPlace);
    // An index can only be selected after the combo box is filled. ShowLayout then reads the row
    // and place from the combo boxes, not from m_row and m_place.
    m_pModality->setCurrentIndex(m_row);
    m_pPlace->setCurrentIndex(m_place);
    m_pSize->setMaxLength(2);
    ShowLayout();
    return TRUE;
}

void CPropDcmFields::ShowLayout()
{
    const int row = m_pModality->currentIndex();
    const int place = m_pPlace->currentIndex();
    // A combo box without a selection reports -1; the layout shown so far then stays in place.
    if (row < 0 || row >= kTagRowCount || place < 0 || place >= kTagPlaceCount)
        return;
    m_row = row;
    m_place = place;
    // Points into the page's own table, so edits stay out of the application's table until OnOK.
    m_pShown = &m_table.At(row, place);
    m_pUseDefault->setChecked(m_pShown->IsUsingDefault() != FALSE);
    m_pShown->FillListBoxEffective(m_pItems);
    // The layout keeps the size in tenths: 120 is shown as 12, and StoreLayout multiplies by 10
    // again.
    m_pSize->setText(QString::number(static_cast<long>(m_pShown->GetFontSize() / 10)));
    EnableControls();
    RefreshTextButton();
}

void CPropDcmFields::EnableControls()
{
    // A layout that uses the default is shown but locked, since its lines are not its own. Row 0
    // cannot be switched to the default, so its check box is disabled.
    const bool editable = !m_pShown || !m_pShown->IsUsingDefault();
    for (QWidget* control :
        std::initializer_list<QWidget*> { m_pItems, m_pTags, m_pInfos, m_pAddTag, m_pAddInfo,
            m_pAddText, m_pBreak, m_pRemove, m_pUp, m_pDown, m_pSize, m_pSizeSpin })
        control->setEnabled(editable);
    m_pUseDefault->setEnabled(m_row > 0);
}

void CPropDcmFields::StoreLayout()
{
    // While the default is in use, the list box holds the effective lines; storing them would
    // overwrite the layout's own list.
    if (!m_pShown || m_pShown->IsUsingDefault())
        return;
    m_pShown->LoadFromListBox(m_pItems);
    // Empty text reads as 0 and is raised to 5, stored as 50; 20 is cut to 15, stored as 150.
    const int size = std::atoi(QStringToAnsi(m_pSize->text()).c_str());
    m_pShown->SetFontSize(static_cast<UINT>(std::clamp(size, kSizeMin, kSizeMax) * 10));
}

void CPropDcmFields::OnSelectLayout()
{
    // The combo boxes already name the new choice, but m_pShown still points at the old layout, so
    // the controls go to the right place. Calling ShowLayout first would replace the old layout's
    // lines before they were saved.
    StoreLayout();
    ShowLayout();
}

void CPropDcmFields::OnUseDefault()
{
    if (!m_pShown)
        return;
    // Flips the layout's flag instead of reading the check box; ShowLayout then sets the box from
    // the flag, so the two agree.
    m_pShown->SetUseDefault(m_pShown->IsUsingDefault() ? FALSE : TRUE);
    ShowLayout();
}

void CPropDcmFields::OnAddTag()
{
    m_pEditor->AddSelectedFieldsWithLabels();
    RefreshTextButton();
}

void CPropDcmFields::OnAddInfo()
{
    m_pEditor->AddSelectedFields();
    RefreshTextButton();
}

void CPropDcmFields::OnAddText()
{
    m_pEditor->AddText();
    RefreshTextButton();
}

void CPropDcmFields::OnBreak()
{
    m_pEditor->InsertBreak();
    RefreshTextButton();
}

void CPropDcmFields::OnRemove()
{
    const int row = SelectedRow(m_pItems);
    // takeItem hands over ownership of the item, so it has to be deleted here.
    if (row >= 0)
        delete m_pItems->takeItem(row);
    RefreshTextButton();
}

void CPropDcmFields::OnUp()
{
    const int row = SelectedRow(m_pItems);
    // Covers both no selection (-1) and the top line (0), which cannot move further.
    if (row <= 0)
        return;
    // Taking the item out loses its selection, so the line is selected again at its new row and
    // the button can be pressed repeatedly.
    m_pItems->insertItem(row - 1, m_pItems->takeItem(row));
    m_pEditor->SelectLine(row - 1);
}

void CPropDcmFields::OnDown()
{
    const int row = SelectedRow(m_pItems);
    if (row < 0 || row >= m_pItems->count() - 1)
        return;
    // The target row counts after the removal: with four lines and row 1 taken out, the old row 2
    // moves to 1, and inserting at 2 puts the line just below it.
    m_pItems->insertItem(row + 1, m_pItems->takeItem(row));
    m_pEditor->SelectLine(row + 1);
}

void CPropDcmFields::OnSizeSpin(int delta)
{
    // The delta is subtracted, so -1 turns 10 into 11. At 15 the clamp keeps 15, and empty text
    // becomes 5.
    const int size = std::atoi(QStringToAnsi(m_pSize->text()).c_str()) - delta;
    m_pSize->setText(QString::number(std::clamp(size, kSizeMin, kSizeMax)));
}

// CreateControls connects the selection signal to this before OnInitDialog makes the editor, hence
// the test for a null m_pEditor.
void CPropDcmFields::RefreshTextButton()
{
    m_pAddText->setText(m_pEditor && m_pEditor->GetSelectedKind() == 1 ? "Edit Text" : "Add Text");
}

// Resets the whole table, not just the layout on screen, and goes back to the sheet's modality and
// the first place. The controls are deliberately not stored first, as that would carry old edits
// into the reset table. The application's table is untouched until OnOK.
void CPropDcmFields::ResetToDefaults()
{
    m_row = GetSheet() ? CModalitySettings::ValidRow(GetSheet()->GetModality()) : 0;
    m_place = 0;
    m_pModality->setCurrentIndex(m_row);
    m_pPlace->setCurrentIndex(m_place);
    m_table.Reset();
    ShowLayout();
}

void CPropDcmFields::OnOK()
{
    StoreLayout();
    CTagLayoutTable* application = CTagLayoutTable::Application();
    if (!application)
        return;
    application->Assign(m_table);
    // Runs after the assignment so that the layouts visited are the new ones. It is the same
    // instance OnInitDialog collects tags from.
    application->ForEachOwnLayout(CTagSettingEnum::Instance());
}
