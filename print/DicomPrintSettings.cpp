/*
 * Builds the three tabbed pages of film, session and other print options, and moves their values
 * between the printer configuration, the on-screen controls, the option text and a saved settings
 * text. The setting items hold the values; the controls are a temporary view of them. A value goes
 * from the configuration into an item through loading, from the item to its control when the sheet
 * opens, and back again only on OK. Option and settings texts take page values from the items, so
 * edits still sitting in a page's control are not in them. The pages live as long as the settings
 * object and are only lent to the dialog while it runs.
 */
#include "print/DicomPrintSettings.h"

#include "app/AppDialogs.h"
#include "app/AppPlugins.h"
#include "base/StateText.h"
#include "print/DprConfiguration.h"
#include "print/PrintPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include <set>

namespace
{

// Stores the id as a decimal object name, which is what GetControl searches for. It returns the
// pointer with its own type, so creating, naming and attaching a control can be nested in one
// expression.
template <class Control> Control* Named(Control* control, int id)
{
    control->setObjectName(QString::number(id));
    return control;
}

// The pattern also accepts an empty string, so the user can clear the field. The validator
// restricts typing only: text set by code bypasses it, and the upper limit is left to the page's
// FixUp. The edit owns the validator.
QLineEdit* DigitsEdit(QWidget* parent, int id)
{
    auto* edit = Named(new QLineEdit(parent), id);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

// A label and its control on the next row of a grid.
template <class Control> Control* AddRow(QGridLayout* grid, const char* label, Control* control)
{
    // The row is read once, before either widget is added. Adding the label already grows the
    // grid, so a second rowCount call would put the control one row below its label.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label, control->parentWidget()), row, 0);
    grid->addWidget(control, row, 1);
    return control;
}

// The buttons take three consecutive ids: a firstId of 3200 gives 3200, 3201 and 3202, with
// "Default" last, so the next group can start at 3203. Radio buttons exclude each other within one
// parent, so each group box as parent keeps its choice independent of the other group's.
QGroupBox* RadioGroup(QWidget* parent, const char* title, const char* first, const char* second,
    int firstId, CDprRadioItem& item)
{
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    QRadioButton* buttons[3] = { Named(new QRadioButton(first, group), firstId),
        Named(new QRadioButton(second, group), firstId + 1),
        Named(new QRadioButton("Default", group), firstId + 2) };
    for (QRadioButton* button : buttons)
        layout->addWidget(button);
    item.Attach(buttons[0], buttons[1], buttons[2]);
    return group;
}

} // namespace

// ---- Pages ----

CDprSettingPage::CDprSettingPage(const char* templateId)
{
    setObjectName(templateId);
}

void CDprSettingPage::LoadAll(const CDprConfiguration* config, const std::string& printer)
{
    for (CDprSettingItem* item : m_items)
        item->Load(config, printer);
}

// Options are appended in the order in which the constructor called AddItem, so reordering those
// calls reorders the printed option text.
void CDprSettingPage::AppendAllOptions(std::string& text) const
{
    for (const CDprSettingItem* item : m_items)
        item->AppendOptions(text);
}

void CDprSettingPage::UpdateAllControls()
{
    for (CDprSettingItem* item : m_items)
        item->UpdateControl();
}

void CDprSettingPage::ReadAllControls()
{
    for (CDprSettingItem* item : m_items)
        item->ReadControl();
    // The fix-ups work on item values and must follow the whole loop, since reading a control
    // afterwards would overwrite a corrected value. The controls keep the uncorrected text until
    // UpdateAllControls runs again.
    FixUp();
}

// The search is recursive, so it also reaches controls nested in group boxes. The result is null
// when no descendant carries the id, and the page itself is not searched.
QWidget* CDprSettingPage::GetControl(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

// The items are members of the page, and the base class keeps plain pointers to them, so the list
// is valid exactly as long as the page. Each item has to be both attached to its control and added
// to the list: without the second step it would be left out of loading, reading and both texts.
CDprSetting1::CDprSetting1()
    : CDprSettingPage("736")
    , m_portrait("Portrait", "portrait", "landscape", "--portrait", "--landscape")
    , m_trim("Trim", "trim", "notrim", "--trim", "--no-trim")
    , m_decimate("Decimate")
    , m_illumination("DefaultIllumination", "--illumination", "65535")
    , m_reflection("DefaultReflection", "--reflection", "65535")
    , m_plut("Plut", "--plut", "none")
    , m_identity("Identity", "--identity")
{
    setWindowTitle(" Film");
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(
        RadioGroup(this, "Film orientation", "Portrait", "Landscape", 3200, m_portrait));
    groups->addWidget(RadioGroup(this, "Trim", "Trim", "No trim", 3203, m_trim));
    layout->addLayout(groups);
    auto* grid = new QGridLayout;
    auto* decimate = AddRow(grid, "Decimate/crop behaviour:", Named(new QComboBox(this), 3426));
    m_decimate.Attach(decimate);
    auto* illumination = AddRow(grid, "Illumination:", DigitsEdit(this, 3212));
    // Five characters fit the largest permitted value, 65535, but also let through numbers up to
    // 99999, which is why FixUp clamps afterwards.
    illumination->setMaxLength(5);
    m_illumination.Attach(illumination);
    auto* reflection = AddRow(grid, "Reflection:", DigitsEdit(this, 3213));
    reflection->setMaxLength(5);
    m_reflection.Attach(reflection);
    // The LUT list is part of the page but never shown.
    auto* plut = Named(new QComboBox(this), 3427);
    auto* plutLabel = new QLabel("Plut:", this);
    // An explicit hide keeps the two widgets hidden when the page is shown later. They are also in
    // no layout, yet the item is attached and added below, so it still takes part in loading and
    // in the texts.
    plut->hide();
    plutLabel->hide();
    m_plut.Attach(plut);
    layout->addLayout(grid);
    auto* lutGroup = new QGroupBox("Presentation LUT", this);
    auto* lutLayout = new QVBoxLayout(lutGroup);
    auto* identity = Named(new QCheckBox("Identity", lutGroup), 3210);
    lutLayout->addWidget(identity);
    m_identity.Attach(identity);
    layout->addWidget(lutGroup);
    layout->addStretch(1);
    // The element type is spelled out because the items have different classes, and a plain braced
    // list of their pointers has no common type to deduce.
    for (CDprSettingItem* item : std::initializer_list<CDprSettingItem*> { &m_portrait, &m_trim,
             &m_decimate, &m_illumination, &m_reflection, &m_plut, &m_identity })
        AddItem(item);
}

// Runs after the controls have been read. An empty field stays empty instead of becoming a number;
// any other text is replaced by its clamped form, so 70000 is above the range passed here.
void CDprSetting1::FixUp()
{
    for (CDprTextItem* item : { static_cast<CDprTextItem*>(&m_illumination),
             static_cast<CDprTextItem*>(&m_reflection) }) {
        const std::string text = item->GetValueText();
        if (!text.empty())
            item->SetValueText(ClampNumberText(text, 0, 65535));
    }
}

CDprSetting2::CDprSetting2()
    : CDprSettingPage("737")
    , m_copies("Copies", "--copies")
    , m_destination("Destination", "--destination")
    , m_label("Label", "--label")
    , m_owner("Owner", "--owner")
    , m_priority("Priority", "--priority")
    , m_mediumType("MediumType", "--medium-type", "printer default")
    , m_annotation("Annotation", "--annotation")
    , m_annotationDate("AnnotationDate", "--print-date")
    , m_annotationIllumination("AnnotationIllumination", "--print-lighting")
    , m_annotationPrintName("AnnotationPrintName", "--print-name")
{
    setWindowTitle(" Session");
    auto* layout = new QVBoxLayout(this);
    auto* session = new QGroupBox("Film session options", this);
    auto* grid = new QGridLayout(session);
    auto* copies = AddRow(grid, "Copies:", DigitsEdit(session, 3215));
    copies->setMaxLength(5);
    m_copies.Attach(copies);
    m_destination.Attach(AddRow(grid, "Destination:", Named(new QLineEdit(session), 3217)));
    m_label.Attach(AddRow(grid, "Film session label:", Named(new QLineEdit(session), 3218)));
    m_owner.Attach(AddRow(grid, "Owner:", Named(new QLineEdit(session), 3220)));
    m_priority.Attach(AddRow(grid, "Priority:", Named(new QLineEdit(session), 3219)));
    m_mediumType.Attach(AddRow(grid, "Medium type:", Named(new QComboBox(session), 3429)));
    layout->addWidget(session);
    auto* annotation = new QGroupBox("Annotation options", this);
    auto* annotationGrid = new QGridLayout(annotation);
    m_annotation.Attach(
        AddRow(annotationGrid, "Annotation:", Named(new QLineEdit(annotation), 3221)));
    auto* date = Named(new QCheckBox("Prepend date", annotation), 3222);
    auto* lighting = Named(new QCheckBox("Prepend illumination", annotation), 3224);
    auto* name = Named(new QCheckBox("Prepend printer name", annotation), 3223);
    // rowCount is evaluated anew for each box because every addition grows the grid, which puts
    // the boxes on successive rows. Column 1 lines them up under the annotation edit.
    annotationGrid->addWidget(date, annotationGrid->rowCount(), 1);
    annotationGrid->addWidget(lighting, annotationGrid->rowCount(), 1);
    annotationGrid->addWidget(name, annotationGrid->rowCount(), 1);
    m_annotationDate.Attach(date);
    m_annotationIllumination.Attach(lighting);
    m_annotationPrintName.Attach(name);
    layout->addWidget(annotation);
    layout->addStretch(1);
    for (CDprSettingItem* item : std::initializer_list<CDprSettingItem*> { &m_copies,
             &m_destination, &m_label, &m_owner, &m_priority, &m_mediumType, &m_annotation,
             &m_annotationDate, &m_annotationIllumination, &m_annotationPrintName })
        AddItem(item);
}

// Turns a typed "0" into one copy. An empty field is left empty.
void CDprSetting2::FixUp()
{
    if (m_copies.GetValueText() == "0")
        m_copies.SetValueText("1");
}

CDprSetting3::CDprSetting3()
    : CDprSettingPage("738")
    , m_configInfo("Configinfo", "--configinfo", "none")
    , m_imageConfigInfo("ImageConfiginfo", "--img-configinfo", "none")
    , m_smoothing("SmoothingType", "--smoothing", "printer default")
    , m_resolution("ResolutionID", "--resolution", "printer default")
    , m_minDensity("MinDensity", "--min-density", "printer default")
    , m_maxDensity("MaxDensity", "--max-density", "printer default")
    , m_magnification("MagnificationType", "--magnification", "printer default")
    , m_imageSmoothing("SmoothingType", "--img-smoothing", "printer default")
    , m_imageMagnification("MagnificationType", "--img-magnification", "printer default")
    , m_filmSize("FilmSizeID", "--filmsize", "printer default")
    , m_emptyImage("EmptyImageDensity", "--empty-image", "printer default")
    , m_border("BorderDensity", "--border", "printer default")
{
    setWindowTitle(" Others");
    auto* grid = new QGridLayout(this);
    // One table drives both the grid and the item list, so the order of the rows is also the order
    // of the options. A new setting needs one row here besides its member and initializer.
    struct Row {
        CDprDefaultChoiceItem* item;
        const char* label;
        int id;
    } rows[] = {
        { &m_configInfo, "Configinfo:", 3434 },
        { &m_imageConfigInfo, "Image box configinfo:", 3442 },
        { &m_smoothing, "Smoothing type:", 3433 },
        { &m_resolution, "Resolution ID:", 3435 },
        { &m_minDensity, "Min density:", 3439 },
        { &m_maxDensity, "Max density:", 3438 },
        { &m_magnification, "Magnification:", 3432 },
        { &m_imageSmoothing, "Image box Smoothing:", 3441 },
        { &m_imageMagnification, "Image box Magnific. type:", 3440 },
        { &m_filmSize, "Film size ID:", 3431 },
        { &m_emptyImage, "Empty Image density:", 3437 },
        { &m_border, "Border density:", 3436 },
    };
    for (const Row& row : rows) {
        row.item->Attach(AddRow(grid, row.label, Named(new QComboBox(this), row.id)));
        AddItem(row.item);
    }
    // rowCount is the first unused row here, so the stretch gathers spare height below the last
    // setting instead of spreading the rows apart.
    grid->setRowStretch(grid->rowCount(), 1);
}

// ---- Settings ----

CDicomPrintSettings::CDicomPrintSettings()
    : m_page1(std::make_unique<CDprSetting1>())
    , m_page2(std::make_unique<CDprSetting2>())
    , m_page3(std::make_unique<CDprSetting3>())
{
    // Fresh settings read as a printer without entries does.
    for (CDprSettingPage* page : Pages())
        page->LoadAll(nullptr, std::string());
    // Has to follow the loading loop, which would otherwise replace the value.
    m_page2->m_copies.SetValueText("1");
}

CDicomPrintSettings::~CDicomPrintSettings() = default;

// The order matters beyond the texts: RunSheet adds the tabs in this order and later uses tab
// indexes as positions in this vector.
std::vector<CDprSettingPage*> CDicomPrintSettings::Pages() const
{
    return { m_page1.get(), m_page2.get(), m_page3.get() };
}

void CDicomPrintSettings::LoadForPrinter(const std::string& configPath, const std::string& printer)
{
    CDprConfiguration config;
    // A configuration file that fails to load is passed on as null, so the items then load as they
    // do in the constructor and the call reports no error.
    LoadForPrinter(config.LoadFile(configPath) ? &config : nullptr, printer);
}

void CDicomPrintSettings::LoadForPrinter(
    const CDprConfiguration* config, const std::string& printer)
{
    // With an empty printer name the previous title stays, while the items are still reloaded.
    if (!printer.empty())
        m_title = "Settings for printer " + printer;
    if (AppPlugins().m_pPrintPanel)
        if (CDprSettingItem* layout = AppPlugins().m_pPrintPanel->GetLayoutSetting()) {
            layout->Load(config, printer);
            // The layout list belongs to the print panel and not to the sheet, so it is refreshed
            // at once. Page controls can wait, because RunSheet fills them each time it opens.
            layout->UpdateControl();
        }
    m_page1->LoadAll(config, printer);
    m_page2->LoadAll(config, printer);
    // Placed after the page has loaded, so a copy count from the configuration does not carry over
    // to a newly selected printer.
    m_page2->m_copies.SetValueText("1");
    m_page3->LoadAll(config, printer);
}

std::string CDicomPrintSettings::GetOptionsText() const
{
    std::string text;
    for (const CDprSettingPage* page : Pages())
        page->AppendAllOptions(text);
    return text;
}

void CDicomPrintSettings::RunSheet()
{
    QDialog sheet;
    sheet.setWindowTitle(QString::fromLatin1(m_title.c_str()));
    auto* layout = new QVBoxLayout(&sheet);
    auto* tabs = new QTabWidget(&sheet);
    tabs->setObjectName("sheet");
    for (CDprSettingPage* page : Pages()) {
        // Refilling the controls on every opening also discards edits left in them by an earlier
        // Cancel.
        page->UpdateAllControls();
        tabs->addTab(page, page->windowTitle());
    }
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
    layout->addWidget(buttons);
    // Only pages the user has seen take their controls back on OK.
    std::set<int> shown { 0 };
    QObject::connect(
        tabs, &QTabWidget::currentChanged, &sheet, [&shown](int i) { shown.insert(i); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&sheet] { sheet.done(IDOK); });
    QObject::connect(
        buttons, &QDialogButtonBox::rejected, &sheet, [&sheet] { sheet.done(IDCANCEL); });
    const int result = AppDialogs().DoModalDialog(&sheet);
    // Any other result, including closing the window, skips the reading, so the items keep the
    // values they had. The reading must come before the pages are detached, since removing tabs
    // changes the current index and can add further indexes to the set.
    if (result == IDOK) {
        const std::vector<CDprSettingPage*> pages = Pages();
        for (int i : shown)
            pages[std::size_t(i)]->ReadAllControls();
    }
    // The pages outlive the sheet.
    for (CDprSettingPage* page : Pages()) {
        page->hide();
        // The tab widget became the parent of the pages and would delete them with the sheet,
        // although the unique pointers own them. Clearing the parent before the sheet goes out of
        // scope prevents a double deletion; an early return added above would have to do the same.
        page->setParent(nullptr);
    }
}

void CDicomPrintSettings::SetLabelText(const std::string& text)
{
    m_page2->m_label.SetValueFirstLine(text);
}

// Writes key and value tokens alternately, the layout setting first if the panel has one. The
// layout control is read beforehand because it can change outside the sheet, whereas page values
// come straight from the items.
std::string CDicomPrintSettings::GetSettingsText() const
{
    std::string text;
    if (AppPlugins().m_pPrintPanel)
        if (CDprSettingItem* layout = AppPlugins().m_pPrintPanel->GetLayoutSetting()) {
            layout->ReadControl();
            AppendStringToken(text, layout->GetKey());
            AppendStringToken(text, layout->GetValueText());
        }
    for (const CDprSettingPage* page : Pages())
        for (const CDprSettingItem* item : page->GetItems()) {
            AppendStringToken(text, item->GetKey());
            AppendStringToken(text, item->GetValueText());
        }
    return text;
}

// Applies the pairs in text order. Items whose key does not occur keep their value, and pairs with
// an unknown key are skipped.
void CDicomPrintSettings::ApplySettingsText(const std::string& text)
{
    CDprSettingItem* layout
        = AppPlugins().m_pPrintPanel ? AppPlugins().m_pPrintPanel->GetLayoutSetting() : nullptr;
    std::vector<CDprSettingItem*> items;
    if (layout)
        items.push_back(layout);
    for (const CDprSettingPage* page : Pages())
        items.insert(items.end(), page->GetItems().begin(), page->GetItems().end());
    const char* cursor = text.c_str();
    std::string key, value;
    // Each parse moves the cursor on. The loop stops at the end of the text or at the first token
    // that does not parse, so a key without a readable value is dropped while the pairs before it
    // remain applied.
    while (*cursor && ParseStringToken(cursor, key) && ParseStringToken(cursor, value))
        for (CDprSettingItem* item : items)
            if (item->GetKey() == key) {
                item->SetValueText(value);
                break;
            }
    // Only the layout control is refreshed here; the page controls take the new values when the
    // sheet is next opened.
    if (layout)
        layout->UpdateControl();
}
