/*
 * Runs the controls of the print card and carries out its print commands on one of two roads, a
 * system printer or a DICOM printer. The two road buttons decide which group of controls is
 * enabled and where OnPrint goes. UpdateControls works out the enabled states from the panel's
 * image count and the printer list, so it has to run again after either changes. FillPrinters
 * reads the printer names from the shared configuration file, and PrintOnDicomPrinter hands that
 * same file to the renderer. Both roads ask about images still loading before they start, and a
 * printed job ends with the panel cleared.
 */
#include "print/PrintControlDlg.h"

#include "app/AppDialogs.h"
#include "app/AppMainFrames.h"
#include "app/AppPlugins.h"
#include "base/ResourceStrings.h"
#include "base/StateText.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "frames/CardFrame.h"
#include "frames/QBMasterFrm.h"
#include "frames/TempTextFile.h"
#include "print/DicomPrintFolders.h"
#include "print/DicomPrintItem.h"
#include "print/DicomPrintProgressDlg.h"
#include "print/DicomPrintRenderer.h"
#include "print/ImagePrintDoc.h"
#include "print/PrintPanel.h"
#include "settings/IntRangeEdit.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <dcmtk/dcmpstat/dvpscf.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace
{

constexpr int kGridLimit = 3;
constexpr UINT kIncompleteQuestion = 40188;
constexpr UINT kPrintingCaption = 40187;
constexpr UINT kDicomCaption = 40180;
constexpr UINT kDicomDone = 40181;
constexpr UINT kDicomFailed = 40182;
constexpr UINT kDicomParameters = 40189;
constexpr UINT kActualSizeQuestion = 40444;

// An up-down: two arrow buttons; the up arrow reports -1, as the spin control does.
QWidget* MakeSpin(QWidget* parent, int id, std::function<void(int)> onDelta)
{
    auto* spin = new QWidget(parent);
    spin->setObjectName(QString::number(id));
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setArrowType(Qt::UpArrow);
    // Both spins use the same two arrow names, so a search for an arrow has to start at its spin,
    // not at the dialog.
    up->setObjectName("up");
    auto* down = new QToolButton(spin);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName("down");
    for (QToolButton* arrow : { up, down })
        arrow->setFixedSize(16, 10);
    arrows->addWidget(up);
    arrows->addWidget(down);
    QObject::connect(up, &QToolButton::clicked, spin, [onDelta] { onDelta(-1); });
    QObject::connect(down, &QToolButton::clicked, spin, [onDelta] { onDelta(1); });
    return spin;
}

// Returns the control it names, so creation, naming and assignment fit in one expression.
// GetControl later finds the control by this decimal name.
template <class Control> Control* Named(Control* control, int id)
{
    control->setObjectName(QString::number(id));
    return control;
}

// Lowers byte by byte for comparing names. The cast to unsigned char is needed because tolower is
// undefined for negative values, which Latin-1 letters above 127 can be when char is signed.
std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Latin-1 in both directions: AddPrinter inserts with fromLatin1, so this gives back the bytes
// that were put in.
std::string ListText(const QComboBox* list, int index)
{
    return list->itemText(index).toLatin1().toStdString();
}

// dynamic_cast answers null for a null panel as well as for one of another type, so callers need
// only test the result.
CImageTile* CurrentTileOf(CQBPanel* panel)
{
    auto* image = dynamic_cast<CImagePanel*>(panel);
    return image ? image->GetCurrentTile() : nullptr;
}

} // namespace

CPrintControlDlg::CPrintControlDlg(CPrintPanel* panel, QWidget* parent)
    : QWidget(parent)
    , m_pPanel(panel)
{
    setObjectName("751");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);

    m_pWindows = Named(new QRadioButton("Windows", this), kWindowsId);
    m_pDicom = Named(new QRadioButton("Dicom", this), kDicomId);
    // Neither is selected until the controls are first updated.
    auto* roads = new QButtonGroup(this);
    // Radio buttons under one parent exclude each other by default; a group of their own that is
    // not exclusive lets both be off. The price is that SetRoad has to set both buttons each time.
    roads->setExclusive(false);
    roads->addButton(m_pWindows);
    roads->addButton(m_pDicom);
    m_pPreview = Named(new QPushButton("Preview", this), kPreviewId);
    m_pColumnsLabel = Named(new QLabel("Cols:", this), 3446);
    m_pRowsLabel = Named(new QLabel("Rows:", this), 3447);
    m_pColumns = Named(new CIntRangeEdit(this), kColumnsId);
    m_pRows = Named(new CIntRangeEdit(this), kRowsId);
    for (CIntRangeEdit* edit : { m_pColumns, m_pRows }) {
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        edit->setFixedWidth(32);
    }
    m_pColumnsSpin
        = MakeSpin(this, kColumnsSpinId, [this](int delta) { OnDeltaPos(kColumnsSpinId, delta); });
    m_pRowsSpin
        = MakeSpin(this, kRowsSpinId, [this](int delta) { OnDeltaPos(kRowsSpinId, delta); });
    m_pPrinters = Named(new QComboBox(this), kPrinterListId);
    m_pPrinters->setMinimumContentsLength(12);
    m_pSettings = Named(new QPushButton("Settings", this), kSettingsId);
    m_pLayoutLabel = Named(new QLabel("Layout:", this), 3448);
    m_pLayouts = Named(new QComboBox(this), kLayoutId);
    m_pLayouts->setMinimumContentsLength(5);
    m_layoutItem.Attach(m_pLayouts);
    m_pDelete = Named(new QPushButton("Delete", this), kDeleteId);
    m_pClearAll = Named(new QPushButton("Clear all", this), kClearAllId);
    m_pPrint = Named(new QPushButton("Print", this), kPrintId);
    m_pPrint->setDefault(true);
    m_pCancel = Named(new QPushButton("Cancel", this), kCancelId);
    const char* dropNames[4] = { "Single", "Series", "Study", "Prompt" };
    const int dropIds[4] = { kSingleId, kSeriesId, kStudyId, kPromptId };
    // This group stays exclusive, so choosing a drop mode clears the previous one without touching
    // the road buttons, which share the same parent.
    auto* drops = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        m_pDropButtons[i] = Named(new QRadioButton(dropNames[i], this), dropIds[i]);
        drops->addButton(m_pDropButtons[i]);
    }

    grid->addWidget(m_pWindows, 0, 0);
    grid->addWidget(m_pColumnsLabel, 0, 1);
    grid->addWidget(m_pColumns, 0, 2);
    grid->addWidget(m_pColumnsSpin, 0, 3);
    grid->addWidget(m_pRowsLabel, 0, 4);
    grid->addWidget(m_pRows, 0, 5);
    grid->addWidget(m_pRowsSpin, 0, 6);
    grid->addWidget(m_pPreview, 0, 7);
    grid->addWidget(m_pDicom, 1, 0);
    grid->addWidget(m_pPrinters, 1, 1, 1, 3);
    grid->addWidget(m_pLayoutLabel, 1, 4);
    grid->addWidget(m_pLayouts, 1, 5, 1, 2);
    grid->addWidget(m_pSettings, 1, 7);
    grid->addWidget(Named(new QLabel("Drop image:", this), 3449), 0, 8);
    grid->addWidget(m_pDropButtons[0], 0, 9);
    grid->addWidget(m_pDropButtons[1], 0, 10);
    grid->addWidget(m_pDropButtons[2], 1, 9);
    grid->addWidget(m_pDropButtons[3], 1, 10);
    auto* commands = new QHBoxLayout;
    for (QPushButton* button : { m_pDelete, m_pClearAll, m_pPrint, m_pCancel })
        commands->addWidget(button);
    commands->addStretch(1);
    grid->addLayout(commands, 2, 0, 1, 11);

    connect(m_pWindows, &QRadioButton::clicked, this, [this] { OnWindows(); });
    connect(m_pDicom, &QRadioButton::clicked, this, [this] { OnDicom(); });
    connect(m_pPreview, &QPushButton::clicked, this, [this] { OnPreview(); });
    connect(m_pSettings, &QPushButton::clicked, this, [this] { OnSettings(); });
    connect(m_pPrint, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_pClearAll, &QPushButton::clicked, this, [this] { OnClearAll(); });
    // activated fires only for a choice made by the user, so code that sets the index has to load
    // the printer's settings itself, as FillPrinters does.
    connect(m_pPrinters, QOverload<int>::of(&QComboBox::activated), this,
        [this](int) { OnPrinterChanged(); });
    OnInitDialog();
    // Comes after the layout is filled, since the size hint is computed from it.
    setFixedSize(sizeHint());
}

CPrintControlDlg::~CPrintControlDlg() = default;

void CPrintControlDlg::OnInitDialog()
{
    for (CIntRangeEdit* edit : { m_pColumns, m_pRows }) {
        edit->SetRange(1, GetGridMaximum(), kGridLimit);
        edit->SetValue(1);
    }
    // UpdateControls leaves this button alone, so the card can be closed with no images on it.
    m_pCancel->setEnabled(true);
}

// findChild searches at any depth and relies on the object names given in the constructor; a
// renamed control is no longer found.
QWidget* CPrintControlDlg::GetControl(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

// ---- Controls ----

void CPrintControlDlg::EnableWindowsGroup(bool enable)
{
    // The casts give the braced list one element type, without which the loop would not compile;
    // the spins are QWidget pointers already.
    for (QWidget* control : { static_cast<QWidget*>(m_pPreview), static_cast<QWidget*>(m_pColumns),
             static_cast<QWidget*>(m_pRows), m_pColumnsSpin, m_pRowsSpin,
             static_cast<QWidget*>(m_pColumnsLabel), static_cast<QWidget*>(m_pRowsLabel) })
        control->setEnabled(enable);
}

void CPrintControlDlg::EnableDicomGroup(bool enable)
{
    for (QWidget* control :
        { static_cast<QWidget*>(m_pSettings), static_cast<QWidget*>(m_pPrinters),
            static_cast<QWidget*>(m_pLayouts), static_cast<QWidget*>(m_pLayoutLabel) })
        control->setEnabled(enable);
}

bool CPrintControlDlg::IsDicomRoad() const
{
    return m_pDicom->isChecked();
}

void CPrintControlDlg::SetRoad(bool dicom)
{
    m_pDicom->setChecked(dicom);
    m_pWindows->setChecked(!dicom);
}

void CPrintControlDlg::UpdateControls()
{
    const bool hasImages = m_pPanel && m_pPanel->GetImagePanelCount() >= 1;
    // An empty page counts as DICOM available, so a chosen DICOM road survives until images
    // arrive. With images but no printers this is false, and the road falls back to Windows below.
    const bool dicomAvailable = m_pPrinters->count() > 0 || !hasImages;
    m_pPrint->setEnabled(hasImages);
    if ((!m_pWindows->isChecked() && !m_pDicom->isChecked())
        || (m_pDicom->isChecked() && !dicomAvailable))
        SetRoad(false);
    m_pWindows->setEnabled(hasImages);
    // Runs after the road is settled, because it reads the button that SetRoad may just have
    // changed.
    EnableWindowsGroup(hasImages && m_pWindows->isChecked());
    m_pDicom->setEnabled(hasImages && dicomAvailable);
    EnableDicomGroup(hasImages && dicomAvailable && m_pDicom->isChecked());
    m_pDelete->setEnabled(m_pPanel && m_pPanel->GetActiveImagePanel() != nullptr);
    m_pClearAll->setEnabled(hasImages);
}

int CPrintControlDlg::GetColumns()
{
    return m_pColumns->GetValue();
}

int CPrintControlDlg::GetRows()
{
    return m_pRows->GetValue();
}

void CPrintControlDlg::SetColumns(int n)
{
    m_pColumns->SetValue(n);
    update();
}

void CPrintControlDlg::SetRows(int n)
{
    m_pRows->SetValue(n);
    update();
}

// Series is the answer both for its own button and when none is checked; SetDropMode likewise
// takes an unknown mode as Series.
int CPrintControlDlg::GetDropMode() const
{
    if (m_pDropButtons[0]->isChecked())
        return kDropSingle;
    if (m_pDropButtons[2]->isChecked())
        return kDropStudy;
    if (m_pDropButtons[3]->isChecked())
        return kDropPrompt;
    return kDropSeries;
}

void CPrintControlDlg::SetDropMode(int mode)
{
    const int index = mode == kDropSingle ? 0
        : mode == kDropStudy              ? 2
        : mode == kDropPrompt             ? 3
                                          : 1;
    m_pDropButtons[index]->setChecked(true);
}

// A click on the up arrow sends -1, so a value of 3 becomes 4. An id of neither spin changes
// nothing.
long CPrintControlDlg::OnDeltaPos(int spinId, int delta)
{
    if (spinId == kColumnsSpinId)
        m_pColumns->AddValue(-delta);
    else if (spinId == kRowsSpinId)
        m_pRows->AddValue(-delta);
    return 0;
}

// ---- Printers ----

void CPrintControlDlg::AddPrinter(const std::string& name)
{
    const std::string key = Lowered(name);
    int at = 0;
    // The <= puts a name behind entries equal to it apart from case: "b" goes into A, B, C at
    // index 2. The scan needs a list that is already sorted, so names should enter only through
    // here.
    while (at < m_pPrinters->count() && Lowered(ListText(m_pPrinters, at)) <= key)
        ++at;
    m_pPrinters->insertItem(at, QString::fromLatin1(name.c_str()));
}

void CPrintControlDlg::FillPrinters()
{
    m_pPrinters->clear();
    // The local shared pointer keeps the file object alive until Release, even if the
    // application's pointer is replaced meanwhile.
    const std::shared_ptr<CTempTextFile> config = AppPlugins().m_pPrintConfig;
    if (!config)
        return;
    // Each AddRef is matched by the Release below, which also runs when the path is empty.
    const std::string path = config->AddRef();
    if (!path.empty()) {
        // The configuration object lives only in this block, so it is gone before the file is
        // released.
        DVConfiguration targets(path.c_str());
        // The index i counts within this target type, so getTargetID has to be asked with the same
        // type as the count.
        const Uint32 count = targets.getNumberOfTargets(DVPSE_printAny);
        for (Uint32 i = 0; i < count; ++i) {
            const char* id = targets.getTargetID(i, DVPSE_printAny);
            if (id && *id)
                AddPrinter(id);
        }
    }
    config->Release();
    if (m_pPrinters->count() > 0) {
        // Adding to an empty combo box makes that entry current, and later names inserted before
        // it push it along, so the first name in sorted order has to be selected explicitly.
        m_pPrinters->setCurrentIndex(0);
        if (m_pPanel)
            m_pPanel->ApplyPrinterSettings(GetSelectedPrinter());
    }
}

std::string CPrintControlDlg::GetSelectedPrinter() const
{
    const int index = m_pPrinters->currentIndex();
    return index < 0 ? std::string() : ListText(m_pPrinters, index);
}

std::string CPrintControlDlg::GetSelectedPrinterText() const
{
    const int index = m_pPrinters->currentIndex();
    if (index < 0)
        return std::string();
    const std::string name = ListText(m_pPrinters, index);
    // Names can repeat, so the position among equal names is kept too: with A, A, B and the second
    // entry selected, the text holds A and 2.
    int occurrence = 1;
    for (int i = 0; i < index; ++i)
        if (ListText(m_pPrinters, i) == name)
            ++occurrence;
    std::string text;
    AppendStringToken(text, name);
    AppendIntToken(text, occurrence);
    return text;
}

// Reads what GetSelectedPrinterText wrote. Malformed text or an entry that is not in the list
// gives false and leaves the selection as it was. The printer's settings are not applied here.
bool CPrintControlDlg::SelectPrinterFromText(const std::string& text)
{
    const char* cursor = text.c_str();
    std::string name;
    int occurrence = 0;
    if (!ParseStringToken(cursor, name) || !ParseIntToken(cursor, occurrence) || occurrence < 1)
        return false;
    // The && lets occurrence drop only on a matching name: A and 2 on the list A, A, B count down
    // to 1 at index 0 and to 0 at index 1, which is selected.
    for (int i = 0; i < m_pPrinters->count(); ++i)
        if (ListText(m_pPrinters, i) == name && --occurrence == 0) {
            m_pPrinters->setCurrentIndex(i);
            return true;
        }
    return false;
}

void CPrintControlDlg::ClearLists()
{
    m_pPrinters->clear();
    m_layoutItem.Clear();
}

void CPrintControlDlg::OnPrinterChanged()
{
    if (m_pPanel)
        m_pPanel->ApplyPrinterSettings(GetSelectedPrinter());
}

// ---- Commands ----

void CPrintControlDlg::OnWindows()
{
    // A click on a checked button of a non-exclusive group unchecks it; SetRoad puts both buttons
    // right whichever way the click left them.
    SetRoad(false);
    EnableWindowsGroup(true);
    EnableDicomGroup(false);
}

void CPrintControlDlg::OnDicom()
{
    SetRoad(true);
    EnableWindowsGroup(false);
    EnableDicomGroup(true);
}

void CPrintControlDlg::OnSettings()
{
    auto* frame = m_pPanel ? m_pPanel->GetFrame() : nullptr;
    // Keep-on-top is dropped while the settings sheet runs so that the frame does not stay above
    // it, and is set again when RunSheet returns.
    if (frame)
        frame->SetKeepOnTop(FALSE, FALSE);
    if (m_pPanel)
        m_pPanel->GetDicomSettings()->RunSheet();
    if (frame)
        frame->SetKeepOnTop(TRUE, FALSE);
}

void CPrintControlDlg::OnCancel()
{
    AppPlugins().HidePrintCard();
}

void CPrintControlDlg::OnDelete()
{
    if (m_pPanel)
        m_pPanel->DeleteActiveImagePanel();
}

void CPrintControlDlg::OnClearAll()
{
    if (m_pPanel)
        m_pPanel->ClearAll();
}

void CPrintControlDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        OnCancel();
        // Escape acts as Cancel, and accepting the event keeps it from travelling on to the parent
        // widgets.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CPrintControlDlg::ConfirmIncompleteImages()
{
    // Without a panel there is nothing to ask about; the print methods deal with the missing panel
    // themselves.
    if (!m_pPanel)
        return true;
    bool incomplete = false;
    for (CQBPanel* panel : m_pPanel->m_imagePanels) {
        auto* image = dynamic_cast<CImagePanel*>(panel);
        CDcvImage* current = image ? image->GetCurrentImage() : nullptr;
        // Only the current image of each image panel counts; panels of another type or without an
        // image are passed over.
        if (current && current->GetLoadPercent() < 100)
            incomplete = true;
    }
    // One question covers all panels, and it is skipped when every current image has fully loaded.
    return !incomplete
        || AppDialogs().MessageBox(LoadResourceString(kIncompleteQuestion),
               LoadResourceString(kPrintingCaption), MB_YESNO)
        == IDYES;
}

void CPrintControlDlg::OnPreview()
{
    if (ConfirmIncompleteImages())
        PrintOnPrinter(true);
}

void CPrintControlDlg::OnPrint()
{
    if (!ConfirmIncompleteImages())
        return;
    if (m_pWindows->isChecked())
        PrintOnPrinter(false);
    else if (m_pDicom->isChecked())
        PrintOnDicomPrinter();
}

// The flag chooses between previewing and directly printing the same job; both belong to the
// Windows road.
void CPrintControlDlg::PrintOnPrinter(bool preview)
{
    CPrintPanel* panel = m_pPanel;
    CImagePrintDoc job(panel);
    // Init fails without a panel, which is why panel is used unchecked further down.
    if (!job.Init())
        return;
    // The card is hidden while the job runs. It comes back with its images only when the job
    // answers 0; any other answer clears them and leaves it hidden.
    AppPlugins().ShowPrintCard(FALSE, FALSE);
    const bool printed = (preview ? job.Preview() : job.Print()) != 0;
    if (printed)
        panel->ClearAll();
    else
        AppPlugins().ShowPrintCard(TRUE, FALSE);
}

void CPrintControlDlg::PrintOnDicomPrinter()
{
    CPrintPanel* panel = m_pPanel;
    if (!panel)
        return;
    // The tiles are gathered before anything is changed, so the user is asked once and a No leaves
    // every tile and the card as they were.
    std::vector<CImageTile*> actualSize;
    for (CQBPanel* page : panel->m_imagePanels)
        if (CImageTile* tile = CurrentTileOf(page); tile && IsTrueShapeZoomMode(tile->m_zoomMode))
            actualSize.push_back(tile);
    if (!actualSize.empty()) {
        if (AppDialogs().MessageBox(LoadResourceString(kActualSizeQuestion),
                LoadResourceString(kDicomCaption), MB_YESNO)
            != IDYES)
            return;
        for (CImageTile* tile : actualSize) {
            int changed = 1;
            // The switch to fit happens before MakePrintItems, so the items are made from tiles
            // already in the new mode. The stored zoom factors are passed back unchanged.
            tile->SetZoom(kZoomFit, tile->m_storedZoomX, tile->m_storedZoomY, &changed, TRUE, TRUE);
            if (CImagePanel* owner = tile->GetPanel())
                owner->InvalidateTileViews();
        }
    }

    CDicomPrintItemList items;
    panel->MakePrintItems(items);
    // Three things end in the parameter message instead of a print: no items, a layout below 1 x
    // 1, or no path to the configuration file.
    bool parameterError = items.IsEmpty();
    int columns = 1, rows = 1;
    m_layoutItem.ParseLayout(&columns, &rows);
    const std::shared_ptr<CTempTextFile> config = AppPlugins().m_pPrintConfig;
    const std::string path = config ? config->AddRef() : std::string();
    if (columns < 1 || rows < 1 || path.empty())
        parameterError = true;

    if (!parameterError) {
        std::string arguments;
        // Order matters here: each option is followed directly by its value, and --layout by two,
        // columns before rows. The panel's own options go last.
        for (const std::string& token : { std::string("--spool"), std::string("--config"), path,
                 std::string("--printer"), GetSelectedPrinter(), std::string("--layout"),
                 std::to_string(columns), std::to_string(rows) })
            AppendStringToken(arguments, token);
        arguments += panel->GetDicomSettings()->GetOptionsText();

        CDicomPrintFolders folders;
        CDicomPrintProgressDlg progress(AppMainFrames().m_pMasterFrame);
        progress.Show();
        // Cleared for each job; a value left true by an earlier one would suppress the general
        // failure message below.
        DicomPrintErrorShown = false;
        const int perPage = columns * rows;
        bool allPrinted = true;
        // Takes up to perPage items off the front for each page. A 2 x 3 layout with 8 items gives
        // a page of 6 and a page of 2; the last page may be partly filled.
        for (int page = 1; !items.IsEmpty(); ++page) {
            CDicomPrintItemList pageItems;
            for (int i = 0; i < perPage && !items.IsEmpty(); ++i)
                pageItems.AddTail(items.RemoveHead());
            progress.SetPage(page);
            const int result = RenderDicomPrintPage(arguments, pageItems, folders);
            pageItems.RemoveAllItems();
            // Any result but 1 ends the job, so later pages are not attempted; their items stay in
            // the list until the end of the method.
            if (result != 1) {
                allPrinted = false;
                break;
            }
        }
        progress.Close();
        if (allPrinted)
            AppDialogs().MessageBox(
                LoadResourceString(kDicomDone), LoadResourceString(kDicomCaption), MB_OK);
        else if (!DicomPrintErrorShown)
            AppDialogs().MessageBox(
                LoadResourceString(kDicomFailed), LoadResourceString(kDicomCaption), MB_OK);
        // Log trimming and the emptying of spool and database follow a failed job as well as a
        // finished one.
        folders.TrimLogs();
        folders.EmptySpoolAndDatabase();
    } else {
        AppDialogs().MessageBox(
            LoadResourceString(kDicomParameters), LoadResourceString(kDicomCaption), MB_OK);
    }
    // Released only now because the renderer's arguments contain the file's path. The null test
    // mirrors the one at AddRef, so the two calls stay paired.
    if (config)
        config->Release();
    // Reached after success, a failed page and a parameter error alike; only a missing panel or a
    // No to the zoom question returns earlier.
    AppPlugins().ShowPrintCard(FALSE, FALSE);
    panel->ClearAll();
    // Empties what a stopped job left over; after a full run the list is already empty.
    items.RemoveAllItems();
}
