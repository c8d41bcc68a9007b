/*
 * Runs the window in which one image is calibrated: a row of buttons and a menu above a panel that
 * shows the image. Open makes the single instance and builds its content in OnInitDialog. Buttons
 * and menu items carry command ids that all end in OnCommand, which starts the evaluation,
 * switches the calibration step or zooms the panel. The tool mode and step live in ViewerModes,
 * and UpdateToolButtons and UpdateMenu read them back to set the check marks. Closing the window
 * goes through a change of tool instead of destroying it directly.
 */
#include "annotations/CalibrationWindow.h"

#include "annotations/CalibrationWizard.h"
#include "base/ZoomModeCodes.h"
#include "data/DcvImage.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImagePanelWnd.h"
#include "viewer/ImageTile.h"
#include "viewer/ViewerHost.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>

namespace
{

constexpr int kCalibrationTool = 12;
constexpr int kSelectTool = 1;
constexpr int kStepMoveImage = 1;
constexpr int kStepManual = 2;

// The one open window or null; Open sets it, CloseOpen and the destructor clear it.
CImageCalibrationDialog* s_open = nullptr;

// The divisors and multipliers of the factor items, in menu order.
double FactorAt(int offset)
{
    // Offsets 0 to 6 reduce and 7 onwards enlarge: 0 gives 1/8, 6 gives 1/2, 7 gives 1 and 8 gives
    // 2.
    return offset < 7 ? 1.0 / (8 - offset) : double(offset - 6);
}

} // namespace

// ---- Container ----

CCalibContainer::CCalibContainer(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("59464");
}

void CCalibContainer::SetPanel(CImagePanel* panel)
{
    // A panel set earlier is not deleted here; the calibration window's destructor deletes the one
    // it finds.
    m_pPanel = panel;
    FitPanel();
}

int CCalibContainer::GetPanelKind() const
{
    return kPanelImageView;
}

void CCalibContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitPanel();
}

void CCalibContainer::FitPanel()
{
    if (QWidget* window = m_pPanel ? m_pPanel->GetWindow() : nullptr)
        window->setGeometry(rect());
}

// ---- Window ----

CImageCalibrationDialog::CImageCalibrationDialog(QWidget* parent, CImageTile* tile, int monitor)
    : QDialog(parent)
    , m_pTile(tile)
    , m_pTilePanel(tile ? tile->GetPanel() : nullptr)
    , m_monitor(monitor)
{
    setObjectName("803");
    setWindowTitle(" Image calibration");
    setModal(false);
}

CImageCalibrationDialog* CImageCalibrationDialog::GetOpen()
{
    return s_open;
}

void CImageCalibrationDialog::Open(QWidget* parent, CImageTile* tile, int monitor)
{
    // While a window is open, a further call does nothing, even for another tile.
    if (s_open)
        return;
    s_open = new CImageCalibrationDialog(parent, tile, monitor);
    s_open->OnInitDialog();
    s_open->show();
}

void CImageCalibrationDialog::CloseOpen()
{
    CImageCalibrationDialog* window = s_open;
    // Cleared before the deferred deletion, so that Open can make a new window while the old one
    // still waits to be deleted.
    s_open = nullptr;
    if (!window)
        return;
    window->hide();
    // Its own button may be asking: it goes once that is over.
    window->deleteLater();
}

CImageCalibrationDialog::~CImageCalibrationDialog()
{
    // After CloseOpen the pointer is null or already names a newer window, which must keep its
    // entry.
    if (s_open == this)
        s_open = nullptr;
    // The panel goes before the window that holds it.
    if (CImagePanel* panel = GetPanel()) {
        // The container lets go first, so a resize during the deletion cannot reach a panel that
        // is being destroyed.
        m_pContainer->SetPanel(nullptr);
        delete panel;
    }
}

QPushButton* CImageCalibrationDialog::GetButton(int id) const
{
    // The three button ids must be consecutive and in the order of the table in OnInitDialog,
    // since the id's distance from the first is the index. Other ids give null.
    return id >= kEvaluate && id <= kSetManually ? m_buttons[id - kEvaluate] : nullptr;
}

CImagePanel* CImageCalibrationDialog::GetPanel() const
{
    return m_pContainer ? m_pContainer->GetPanel() : nullptr;
}

CImageTile* CImageCalibrationDialog::GetPanelTile() const
{
    CImagePanel* panel = GetPanel();
    return panel ? panel->GetCurrentTile() : nullptr;
}

void CImageCalibrationDialog::OnInitDialog()
{
    auto* bar = new QMenuBar(this);
    m_pMenu = bar->addMenu("Tools");
    m_pMenu->setObjectName("807");
    const struct {
        int id;
        const char* text;
    } buttons[] = { { kEvaluate, "&Evaluate" }, { kMoveImage, "&Move image" },
        { kSetManually, "Set &manually" } };
    auto* row = new QHBoxLayout;
    row->setMenuBar(bar);
    for (int i = 0; i < 3; ++i) {
        const int id = buttons[i].id;
        m_buttons[i] = new QPushButton(buttons[i].text, this);
        m_buttons[i]->setObjectName(QString::number(id));
        // Evaluate is a single action, while the other two show a step that is on or off.
        m_buttons[i]->setCheckable(id != kEvaluate);
        connect(m_buttons[i], &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        row->addWidget(m_buttons[i]);
        QAction* action = m_pMenu->addAction(buttons[i].text);
        action->setData(id);
        action->setCheckable(id != kEvaluate);
    }
    row->addStretch(1);
    m_pMenu->addSeparator();
    QAction* fit = m_pMenu->addAction("Fit to &window");
    fit->setData(int(kFitToWindow));
    fit->setCheckable(true);
    for (int id = kFirstFactor; id <= kLastFactor; ++id) {
        const int offset = id - kFirstFactor;
        // The split at 7 must match FactorAt, or an item's label and its zoom would differ: offset
        // 0 reads "1 : 8", offset 7 "1 : 1".
        const QString text
            = offset < 7 ? QString("1 : %1").arg(8 - offset) : QString("%1 : 1").arg(offset - 6);
        QAction* action = m_pMenu->addAction(text);
        action->setData(id);
        action->setCheckable(true);
    }
    connect(m_pMenu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    connect(m_pMenu, &QMenu::triggered, this, [this](QAction* a) { OnCommand(a->data().toInt()); });
    setLayout(row);
    row->setContentsMargins(4, 4, 4, 4);
    // Lays the buttons out now, so that the positions measured next are real ones.
    adjustSize();
    m_panelTop = 0;
    for (QPushButton* button : m_buttons)
        m_panelTop = std::max(m_panelTop, button->geometry().bottom() + 1);

    // The image being calibrated, in a panel of its own below the buttons.
    m_pContainer = new CCalibContainer(this);
    if (m_pTile) {
        if (CImagePanel* panel = ViewerObjects().CreatePanelWithImageRef(
                m_pContainer, m_pContainer, m_pTile, 0)) {
            m_pContainer->SetPanel(panel);
            panel->SetCommandMark(0, FALSE);
        }
    }
    if (const QWidget* frame = ViewerFrames().MonitorFrame(m_monitor))
        setGeometry(frame->geometry());
    // Called directly because a hidden widget gets its resize event when it is shown, and without
    // a monitor frame no geometry was set at all.
    PlaceContainer();
    m_pContainer->show();
    UpdateToolButtons();
}

void CImageCalibrationDialog::PlaceContainer()
{
    if (!m_pContainer)
        return;
    // The height measured at the start is the least the buttons get; a layout that now places them
    // lower pushes the panel down.
    int top = m_panelTop;
    for (QPushButton* button : m_buttons)
        if (button)
            top = std::max(top, button->geometry().bottom() + 1);
    // In a window lower than the button row the container's height becomes 0 instead of negative.
    m_pContainer->setGeometry(0, top, width(), std::max(height() - top, 0));
}

void CImageCalibrationDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceContainer();
}

void CImageCalibrationDialog::closeEvent(QCloseEvent* event)
{
    // Closing the window leaves the calibration tool, which destroys the window.
    event->ignore();
    if (ViewerModes().ToolMode() == kCalibrationTool)
        ViewerModes().SelectAnnotationTool(kSelectTool);
}

// Gives 0 for fitting to the window, which has no fixed factor, and -1 for an id that is no zoom
// command. OnCommand relies on the sign to tell them apart.
double CImageCalibrationDialog::FactorOfCommand(int id)
{
    if (id == kFitToWindow)
        return 0;
    if (id < kFirstFactor || id > kLastFactor)
        return -1;
    return FactorAt(id - kFirstFactor);
}

int CImageCalibrationDialog::CommandOfZoom(int zoomMode, double factor)
{
    if (IsImplicitZoomMode(zoomMode))
        return kFitToWindow;
    // Exact comparison finds factors that FactorAt itself produced; one in between, such as 1.5,
    // has no item and gives 0.
    for (int id = kFirstFactor; id <= kLastFactor; ++id)
        if (FactorAt(id - kFirstFactor) == factor)
            return id;
    return 0;
}

void CImageCalibrationDialog::OnCommand(int id)
{
    switch (id) {
    case kEvaluate: {
        CImageTile* tile = GetPanelTile();
        // Without a tile the result counts as cancelled, so the calibration tool is left as well.
        const int result = tile ? tile->EditCalibration() : CCalibrationWizard::kCancel;
        // Adding rulers or clearing keeps the window for more work; the rest ends it.
        if (result != CCalibrationWizard::kAddRulers && result != CCalibrationWizard::kClear
            && ViewerModes().ToolMode() == kCalibrationTool)
            ViewerModes().SelectAnnotationTool(kSelectTool);
        // Leaving the tool closes this window, so nothing of it is used afterwards.
        return;
    }
    case kMoveImage:
    case kSetManually: {
        const int step = id == kMoveImage ? kStepMoveImage : kStepManual;
        // Choosing the step that is already active switches it off by setting 0.
        ViewerModes().SetCalibrationDialogTool(ViewerModes().CalibrationStep() == step ? 0 : step);
        return;
    }
    default:
        break;
    }
    const double factor = FactorOfCommand(id);
    CImagePanel* panel = GetPanel();
    CImageTile* tile = GetPanelTile();
    // Fitting passes with its factor of 0. Collaboration control is asked for last, once there is
    // a zoom command, a panel and a tile to apply it to.
    if (factor < 0 || !panel || !tile || !ViewerCollab().CheckCollaborationControl())
        return;
    // The new mode keeps the true-shape property of the current one, so zooming changes the size
    // and not that choice.
    const bool trueShape = IsTrueShapeZoomMode(tile->m_zoomMode);
    const int mode = id == kFitToWindow ? (trueShape ? kZoomFitTrueShape : kZoomFit)
                                        : (trueShape ? kZoomExplicitTrueShape : kZoomExplicit);
    // The 0 for fitting is a marker and not a scale, so the panel gets 1.0 instead.
    const double f = id == kFitToWindow ? 1.0 : factor;
    panel->MoveImgZoomFactor(mode, f, f, TRUE, TRUE, TRUE);
    // Going between a fitted and an explicit zoom changes whether Move image is available.
    UpdateToolButtons();
}

void CImageCalibrationDialog::UpdateToolButtons()
{
    CImageTile* tile = GetPanelTile();
    // No tile counts as fitted, which disables Move image.
    const bool fitted = !tile || IsImplicitZoomMode(tile->m_zoomMode);
    const bool calibrating = ViewerModes().ToolMode() == kCalibrationTool;
    if (QPushButton* move = GetButton(kMoveImage)) {
        move->setChecked(calibrating && ViewerModes().CalibrationStep() == kStepMoveImage);
        move->setEnabled(!fitted);
    }
    if (QPushButton* manual = GetButton(kSetManually))
        manual->setChecked(calibrating && ViewerModes().CalibrationStep() == kStepManual);
}

void CImageCalibrationDialog::UpdateMenu()
{
    if (!m_pMenu)
        return;
    CImageTile* tile = GetPanelTile();
    const bool fitted = tile && IsImplicitZoomMode(tile->m_zoomMode);
    // The stored zoom is turned back into an item id, so a zoom made elsewhere is ticked too; 0
    // ticks none of the zoom items.
    const int matching = tile ? CommandOfZoom(tile->m_zoomMode, tile->m_storedZoomX) : 0;
    for (QAction* action : m_pMenu->actions()) {
        // The separator carries no data and reads as 0. Evaluate matches no branch below and stays
        // as it was made.
        const int id = action->data().toInt();
        if (id == kMoveImage) {
            action->setEnabled(tile && !fitted);
            action->setChecked(ViewerModes().CalibrationStep() == kStepMoveImage);
        } else if (id == kSetManually) {
            action->setChecked(ViewerModes().CalibrationStep() == kStepManual);
        } else if (id == kFitToWindow || (id >= kFirstFactor && id <= kLastFactor)) {
            action->setEnabled(tile != nullptr);
            action->setChecked(id == matching);
        }
    }
    m_checkedItem = matching;
}
