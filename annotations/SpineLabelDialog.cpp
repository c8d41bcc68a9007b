/*
 * Decides which name the next spine label gets, and lets the user set that choice and the size of
 * a placed label. Names sit in two lists, vertebrae and disks, each with its own selection, and
 * the labeling kind says which list is in use. GetNextLabel hands out the selected name and
 * records its class; AdvanceSelection then steps that selection up or down the list. This state
 * works before any window is built, as ShowData copies it into the controls only once they exist.
 * The size dialog at the end changes one label's record and has the study's model project it
 * again.
 */
#include "annotations/SpineLabelDialog.h"

#include "annotations/SpineLabelModel.h"
#include "data/DcvStudy.h"
#include "platform/TextCodec.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace
{

constexpr int kSelectTool = 1;
constexpr int kVertebraCount = 29; // C1-C7, T1-T12, L1-L5, S1-S5
constexpr int kOwnerBottomGap = 23;

std::string Name(const std::string& region, int number)
{
    return region + std::to_string(number);
}

std::string Pair(const std::string& upper, const std::string& lower)
{
    return upper + " - " + lower;
}

// Alt as the input being handled carries it (the release that placed the label), not as the
// keyboard is by the time a busy program comes to it.
bool AltHeld()
{
    return (QGuiApplication::keyboardModifiers() & Qt::AltModifier) != 0;
}

CSpineLabelModel* CurrentModel()
{
    CDcvStudy* study = ViewerObjects().GetCurrentStudy();
    return study ? study->GetSpineLabelModel() : nullptr;
}

// Keeps a selection on the same entry while one is inserted before it.
void InsertAt(std::vector<std::string>& list, int at, const std::string& text, int& selection)
{
    list.insert(list.begin() + at, text);
    // An entry at the very place of the insertion moves up too: with 24 selected, inserting at 24
    // selects 25, the same name as before.
    if (selection >= at)
        ++selection;
}

// The same for a deletion; the deleted entry's own selection becomes -1.
void EraseAt(std::vector<std::string>& list, int at, int& selection)
{
    list.erase(list.begin() + at);
    if (selection == at)
        selection = -1;
    else if (selection > at)
        --selection;
}

} // namespace

CSpineLabelDialog::CSpineLabelDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("843");
    setWindowTitle(" Spine labeling tool");
    setModal(false);
    FillLists();
}

// ---- Lists and classes ----

void CSpineLabelDialog::FillLists()
{
    const int count = kVertebraCount + (m_l6 ? 1 : 0);
    const int lastLumbar = m_l6 ? 24 : 23;
    m_vertebrae.assign(size_t(count), std::string());
    // Positions count from 0, numbers from 1 within a region: 7 becomes T1 (7 - 6). Without L6, 24
    // is S1 (24 - 23); with it, 24 is L6 (24 - 18) and 25 is S1 (25 - 24).
    for (int i = 0; i < count; ++i) {
        if (i <= 6)
            m_vertebrae[size_t(i)] = Name(m_regions[0], i + 1);
        else if (i <= 18)
            m_vertebrae[size_t(i)] = Name(m_regions[1], i - 6);
        else if (i <= lastLumbar)
            m_vertebrae[size_t(i)] = Name(m_regions[2], i - 18);
        else
            m_vertebrae[size_t(i)] = Name(m_regions[3], i - lastLumbar);
    }
    // No C1 - C2: the disks begin below C2.
    m_disks.clear();
    // Disk k joins vertebrae k + 1 and k + 2, so 29 vertebrae give 27 disks. L5 - S1, vertebrae 23
    // and 24, is disk 22; ApplyL6 and ClassOf count on these positions.
    for (int i = 2; i < count; ++i)
        m_disks.push_back(Pair(m_vertebrae[size_t(i - 1)], m_vertebrae[size_t(i)]));
    if (m_vertebraSel >= count)
        m_vertebraSel = -1;
    if (m_diskSel >= int(m_disks.size()))
        m_diskSel = -1;
    ShowData();
}

// Edits the lists in place and doesn't refill them, so that a selection moves along with its
// entry: S1 goes from 24 to 25 when L6 comes in. The positions are fixed, so the lists must match
// m_l6 on entry.
void CSpineLabelDialog::ApplyL6(BOOL on)
{
    if ((on != FALSE) == (m_l6 != FALSE))
        return;
    const std::string& lumbar = m_regions[2];
    const std::string& sacral = m_regions[3];
    if (on) {
        InsertAt(m_vertebrae, 24, Name(lumbar, 6), m_vertebraSel);
        // Asked before the erase, which turns this selection into -1.
        const bool wasLastLumbarDisk = m_diskSel == 22;
        EraseAt(m_disks, 22, m_diskSel);
        InsertAt(m_disks, 22, Pair(Name(lumbar, 5), Name(lumbar, 6)), m_diskSel);
        InsertAt(m_disks, 23, Pair(Name(lumbar, 6), Name(sacral, 1)), m_diskSel);
        // L5 - S1 was chosen: going up the next is L6 - S1, going down L5 - L6.
        if (wasLastLumbarDisk)
            m_diskSel = m_reverse ? 23 : 22;
    } else {
        // L6 was chosen: going up the next is L5, going down S1.
        const bool wasL6 = m_vertebraSel == 24;
        EraseAt(m_vertebrae, 24, m_vertebraSel);
        if (wasL6)
            m_vertebraSel = m_reverse ? 23 : 24;
        const bool wasL6Disk = m_diskSel == 22 || m_diskSel == 23;
        // The higher position goes first, so that 22 still means L5 - L6 for the second erase. A
        // selected S1 - S2 drops from 24 to 22, and the insertion lifts it to 23.
        EraseAt(m_disks, 23, m_diskSel);
        EraseAt(m_disks, 22, m_diskSel);
        InsertAt(m_disks, 22, Pair(Name(lumbar, 5), Name(sacral, 1)), m_diskSel);
        if (wasL6Disk)
            m_diskSel = 22;
    }
    m_l6 = on ? TRUE : FALSE;
    ShowData();
}

// The bounds that l6 is added to move up by one when L6 is present: disk 22 is L5 - S1 and class 9
// without it, but L5 - L6 and class 8 with it. The index isn't checked against the list.
int CSpineLabelDialog::ClassOf(int kind, int index) const
{
    const int l6 = m_l6 ? 1 : 0;
    if (kind == kVertebra) {
        if (index <= 6)
            return 0;
        if (index <= 18)
            return 1;
        return index <= 23 + l6 ? 2 : 3;
    }
    // Disk classes alternate between the disks inside a region and the one that crosses into the
    // next: 0-4 are C2 - C3 to C6 - C7, 5 is C7 - T1, 6-16 lie within the thoracic spine and 17 is
    // T12 - L1.
    if (index <= 4)
        return 4;
    if (index == 5)
        return 5;
    if (index <= 16)
        return 6;
    if (index == 17)
        return 7;
    if (index <= 21 + l6)
        return 8;
    return index == 22 + l6 ? 9 : 10;
}

void CSpineLabelDialog::GetSizes(int labelClass, double* horizontal, double* vertical) const
{
    // Six pairs, horizontal before vertical. Class 3 reads entries 6 and 7; class 7, like -1,
    // reads the shared pair at 10 and 11.
    const int pair = labelClass >= 0 && labelClass <= 4 ? labelClass : 5;
    *horizontal = m_sizes[2 * pair];
    *vertical = m_sizes[2 * pair + 1];
}

void CSpineLabelDialog::SetSelection(int kind, int index)
{
    (kind == kDisk ? m_diskSel : m_vertebraSel) = index;
    ShowData();
}

// ---- Naming and stepping ----

std::string CSpineLabelDialog::GetNextLabel()
{
    // A kind of -1 marks settings not applied yet, so a name can be asked for before the window is
    // built.
    if (m_labelKind < 0)
        ApplyStoredSettings();
    ReadData();
    const std::vector<std::string>* list = nullptr;
    int selection = -1;
    if (m_labelKind == kVertebra) {
        list = &m_vertebrae;
        selection = m_vertebraSel;
    } else if (m_labelKind == kDisk) {
        list = &m_disks;
        selection = m_diskSel;
    }
    if (!list)
        return std::string();
    // The class is set even when nothing is selected and the name comes back empty; the first
    // entry then stands in, which gives class 0 for vertebrae and 4 for disks.
    m_currentClass = ClassOf(m_labelKind, selection < 0 ? 0 : selection);
    return selection >= 0 && selection < int(list->size()) ? (*list)[size_t(selection)]
                                                           : std::string();
}

void CSpineLabelDialog::AdvanceSelection()
{
    if (m_labelKind != kVertebra && m_labelKind != kDisk)
        return;
    const bool disk = m_labelKind == kDisk;
    int& selection = disk ? m_diskSel : m_vertebraSel;
    const int count = int(disk ? m_disks.size() : m_vertebrae.size());
    // With nothing selected there is no place to step from, so a list that has run out stays at -1
    // until something sets its selection again.
    if (selection < 0)
        return;
    const int next = m_reverse ? selection - 1 : selection + 1;
    if (next >= 0 && next < count) {
        selection = next;
    } else {
        // Vertebrae that run out leave the tool on: S5 at 28 would step to 29, the count without
        // L6, so nothing is selected and the next name is empty.
        selection = -1;
        // The end of the disks ends the labeling, unless Alt holds the disk kind for a while.
        if (disk && !AltHeld()) {
            ShowData();
            ViewerModes().SelectAnnotationTool(kSelectTool);
            return;
        }
    }
    ShowData();
}

void CSpineLabelDialog::ToggleLabelKind()
{
    m_labelKind = m_labelKind == kDisk ? kVertebra : kDisk;
    ShowData();
}

void CSpineLabelDialog::ToggleReverseDirection()
{
    m_reverse = !m_reverse;
    ShowData();
}

void CSpineLabelDialog::ToggleLines()
{
    m_lines = !m_lines;
    ShowData();
    ViewerObjects().RefreshViews(31);
}

// ---- Settings ----

void CSpineLabelDialog::ApplySettings(int labelType, int vertebrae, int interspace, BOOL l6,
    BOOL reverse, BOOL lines, const std::string regions[4], const double sizes[12])
{
    m_defaultKind = labelType;
    m_defaultVertebra = vertebrae;
    m_defaultDisk = interspace;
    m_defaultL6 = l6;
    m_defaultReverse = reverse;
    m_defaultLines = lines;
    for (int i = 0; i < 4; ++i)
        m_regions[i] = regions[i];
    for (int i = 0; i < 12; ++i)
        m_sizes[i] = sizes[i];
    // Runs after the region texts are stored, as the L6 entries are named from them, and before
    // FillLists, so that the selections have moved with their names. FillLists then renames the
    // whole lists, which ApplyL6 alone doesn't do.
    ApplyL6(l6);
    if ((reverse != FALSE) != (m_reverse != FALSE))
        ToggleReverseDirection();
    if ((lines != FALSE) != (m_lines != FALSE))
        ToggleLines();
    FillLists();
    if (CSpineLabelModel* model = CurrentModel())
        model->ReprojectAll();
}

void CSpineLabelDialog::ApplyStoredSettings()
{
    m_labelKind = m_defaultKind == kDisk ? kDisk : kVertebra;
    // L6 comes first because the range tests below use the lengths of the lists: a default
    // vertebra of 29 is valid among 30 entries, but falls back to 0 among 29.
    ApplyL6(m_defaultL6);
    m_reverse = m_defaultReverse;
    m_lines = m_defaultLines;
    m_vertebraSel = m_defaultVertebra >= 0 && m_defaultVertebra < int(m_vertebrae.size())
        ? m_defaultVertebra
        : 0;
    m_diskSel = m_defaultDisk >= 0 && m_defaultDisk < int(m_disks.size()) ? m_defaultDisk : 0;
    ShowData();
}

void CSpineLabelDialog::OnReset()
{
    if (CSpineLabelModel* model = CurrentModel())
        model->RemoveAll(1);
    ApplyStoredSettings();
}

// ---- Window ----

void CSpineLabelDialog::ShowWindow(QWidget* owner)
{
    if (!m_built)
        OnInitDialog();
    if (owner) {
        // It stays over the frame it serves: a window naming no owner is stacked as a window
        // manager likes, under a desktop's focused frame, out of sight.
        winId();
        // The winId() call makes Qt create the native window; before that windowHandle() is null
        // and no owner could be set.
        if (QWindow* window = windowHandle())
            window->setTransientParent(owner->window()->windowHandle());
        // At the owner's bottom right, 23 pixels above its bottom edge.
        const QRect frame = owner->frameGeometry();
        // Sized first, since the position is worked out from width and height. With a frame whose
        // last pixel is at x 1919 and a width of 300, the window starts at 1620.
        adjustSize();
        move(frame.right() + 1 - width(), frame.bottom() + 1 - kOwnerBottomGap - height());
    }
    show();
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
}

// Serves the two lists for their focus and the native window for its keys, which arrive there
// before a control of the dialog gets them.
bool CSpineLabelDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A list that takes the focus chooses the kind it names.
    if (event->type() == QEvent::FocusIn && (watched == m_vertebraList || watched == m_diskList)) {
        m_labelKind = watched == m_diskList ? kDisk : kVertebra;
        if (QAbstractButton* button = m_kindGroup->button(m_labelKind))
            button->setChecked(true);
        return QDialog::eventFilter(watched, event);
    }
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || watched != windowHandle())
        return QDialog::eventFilter(watched, event);
    // Escape is the window's own: it ends the tool (the frame's accelerator for it would take
    // it first).
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return QDialog::eventFilter(watched, event);
    // The active frame sees the key as one of its own window's.
    if (ViewerFrames().ForwardKeyToActiveFrame(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CSpineLabelDialog::OnInitDialog()
{
    if (!m_built) {
        m_built = TRUE;
        auto* grid = new QGridLayout(this);
        m_kindGroup = new QButtonGroup(this);
        auto* vertebrae = new QRadioButton("Label vertebrae", this);
        vertebrae->setObjectName("4767");
        auto* disks = new QRadioButton("Label disk interspace", this);
        disks->setObjectName("4769");
        m_kindGroup->addButton(vertebrae, kVertebra);
        m_kindGroup->addButton(disks, kDisk);
        m_vertebraList = new QComboBox(this);
        m_vertebraList->setObjectName("4768");
        m_diskList = new QComboBox(this);
        m_diskList->setObjectName("4770");
        m_vertebraList->installEventFilter(this);
        m_diskList->installEventFilter(this);
        m_reverseCheck = new QCheckBox("Reverse direction", this);
        m_reverseCheck->setObjectName("4907");
        m_linesCheck = new QCheckBox("Show lines", this);
        m_linesCheck->setObjectName("4914");
        auto* reset = new QPushButton("Reset", this);
        reset->setObjectName("4774");
        grid->addWidget(vertebrae, 0, 0, 1, 2);
        grid->addWidget(new QLabel("Next:", this), 1, 0);
        grid->addWidget(m_vertebraList, 1, 1);
        grid->addWidget(disks, 2, 0, 1, 2);
        grid->addWidget(new QLabel("Next:", this), 3, 0);
        grid->addWidget(m_diskList, 3, 1);
        grid->addWidget(m_reverseCheck, 4, 0, 1, 2);
        grid->addWidget(m_linesCheck, 5, 0, 1, 2);
        grid->addWidget(reset, 6, 1);
        // These handlers listen to signals sent for user actions only (idClicked, activated,
        // clicked), so the setChecked and setCurrentIndex calls in ShowData don't come back
        // through them.
        connect(m_kindGroup, &QButtonGroup::idClicked, this, [this](int id) { m_labelKind = id; });
        connect(m_vertebraList, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
            m_vertebraSel = i;
            m_labelKind = kVertebra;
            ShowData();
        });
        connect(m_diskList, QOverload<int>::of(&QComboBox::activated), this, [this](int i) {
            m_diskSel = i;
            m_labelKind = kDisk;
            ShowData();
        });
        connect(m_reverseCheck, &QCheckBox::clicked, this, [this](bool on) { m_reverse = on; });
        connect(m_linesCheck, &QCheckBox::clicked, this, [this](bool on) {
            m_lines = on;
            ViewerObjects().RefreshViews(31);
        });
        connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    }
    if (m_labelKind < 0)
        ApplyStoredSettings();
    // A selection that ran off its list comes back as the stored default; FillLists then clears
    // one that lies past the end.
    if (m_vertebraSel < 0)
        m_vertebraSel = m_defaultVertebra;
    if (m_diskSel < 0)
        m_diskSel = m_defaultDisk;
    FillLists();
}

void CSpineLabelDialog::ShowData()
{
    if (!m_built)
        return;
    auto fill = [](QComboBox* box, const std::vector<std::string>& list, int selection) {
        // Refilling changes the current index on the way; while blocked, the box reports none of
        // it. A selection of -1 leaves the box blank.
        const QSignalBlocker quiet(box);
        box->clear();
        for (const std::string& text : list)
            box->addItem(AnsiToQString(text));
        box->setCurrentIndex(selection);
    };
    fill(m_vertebraList, m_vertebrae, m_vertebraSel);
    fill(m_diskList, m_disks, m_diskSel);
    if (QAbstractButton* button = m_kindGroup->button(m_labelKind))
        button->setChecked(true);
    m_reverseCheck->setChecked(m_reverse);
    m_linesCheck->setChecked(m_lines);
}

void CSpineLabelDialog::ReadData()
{
    // The controls write the values as they change; nothing is left to read back.
}

void CSpineLabelDialog::reject()
{
    // Hides the window without QDialog::reject, so the finished and rejected signals aren't sent.
    // The tool changes only while mode 11 is still on, which leaves a tool picked meanwhile alone.
    hide();
    if (ViewerModes().ToolMode() == 11)
        ViewerModes().SelectAnnotationTool(kSelectTool);
}

// ---- Label size ----

CSpineLabelSizeDialog::CSpineLabelSizeDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("859");
    setWindowTitle(" Set spine label size");
    auto* form = new QFormLayout(this);
    auto edit = [this](const char* id) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(id);
        box->setRange(0, 1000);
        box->setSingleStep(1);
        // A stored 12.34 is shown as 12.3, and accept() then stores the 12.3.
        box->setDecimals(1);
        box->setSuffix(" mms");
        return box;
    };
    m_horizontalEdit = edit("4933");
    m_verticalEdit = edit("3605");
    form->addRow("Horizontal:", m_horizontalEdit);
    form->addRow("Vertical:", m_verticalEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

BOOL CSpineLabelSizeDialog::OnInitDialog()
{
    CSpineLabelModel* model = CurrentModel();
    if (!model)
        return FALSE;
    CImageTile* tile = ViewerObjects().GetActiveTile();
    CAnnotation* selected = tile ? tile->GetSelectedAnnotation() : nullptr;
    if (!selected) {
        ViewerFrames().MessageBoxOwned(parentWidget(), "No annotation selected", nullptr, MB_ICONERROR);
        return FALSE;
    }
    // A selected annotation with no record in the model brings a message, yet the result is TRUE:
    // m_pLabel is null, and accept() then stores nothing.
    m_pLabel = model->FindLabel(selected);
    if (!m_pLabel)
        ViewerFrames().MessageBoxOwned(parentWidget(), "On report panel", nullptr, MB_ICONINFORMATION);
    else {
        m_horizontal = m_pLabel->m_sizeH;
        m_vertical = m_pLabel->m_sizeV;
    }
    m_horizontalEdit->setValue(m_horizontal);
    m_verticalEdit->setValue(m_vertical);
    return TRUE;
}

void CSpineLabelSizeDialog::accept()
{
    // Without control of the collaboration nothing is stored, but the dialog still closes.
    if (ViewerCollab().CheckCollaborationControl()) {
        m_horizontal = m_horizontalEdit->value();
        m_vertical = m_verticalEdit->value();
        CSpineLabelModel* model = CurrentModel();
        // The record may have been deleted while the dialog was open. HasLabel compares pointers
        // without following them, so it has to come before the first use of m_pLabel.
        if (m_pLabel && model && model->HasLabel(m_pLabel)) {
            m_pLabel->m_sizeH = m_horizontal;
            m_pLabel->m_sizeV = m_vertical;
            // No source is named, so the selected copy too is tested against the new box and goes
            // if its image is now out of reach.
            model->Project(m_pLabel, nullptr);
        }
    }
    QDialog::accept();
}
