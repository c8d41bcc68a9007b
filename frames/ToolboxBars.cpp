/*
 * Builds the four tool bars and turns their controls into calls on the active image panel, the
 * studies and the saved layouts. A holder creates its bar for an orientation and keeps what must
 * outlast that bar, such as the shown tile or the template names; the bar finds its holder again
 * when a control is used. Zoom runs both ways: ShowZoom sets the slider from a tile, and
 * OnBarScroll sets the tile from the slider. The flip and rotate commands can also go to a
 * plug-in, as a small record.
 */
#include "frames/ToolboxBars.h"

#include "app/AppActive.h"
#include "app/AppCards.h"
#include "app/AppCommands.h"
#include "app/AppFrames.h"
#include "app/AppLayouts.h"
#include "app/AppModality.h"
#include "app/AppModes.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "app/LayoutLearner.h"
#include "base/PanelKinds.h"
#include "base/TextCompare.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "frames/CachePanel.h"
#include "frames/CmdUI.h"
#include "platform/TextCodec.h"
#include "plugins/PluginContainer.h"
#include "viewer/CardPanel.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"
#include "viewer/LinkGroup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>
#include <cstring>

namespace
{

constexpr UINT kZoomSliderId = 1044;
constexpr UINT kLinkStacksButton = 1023;
constexpr UINT kTemplatesCombo = 3316;
constexpr UINT kTemplatesSave = 3317;
constexpr UINT kTemplatesDelete = 3318;
constexpr int kTemplateNameLimit = 100;

const std::array<double, 7> kSliderZoom = { 8, 4, 2, 1, 1.0 / 2, 1.0 / 4, 1.0 / 8 };
// The finer steps a factor is matched against, in falling order. The search in
// SliderPositionOfZoom relies on that order, and kSliderOfStep must keep one entry for each step
// here.
const std::array<double, 15> kZoomSteps
    = { 8, 7, 6, 5, 4, 3, 2, 1, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6, 1.0 / 7, 1.0 / 8 };
// Slider position for each zoom step: 8 to 5 share position 0, 4 and 3 share 1, and 1/4 to 1/7
// share 5. Each value must be a valid index into kSliderZoom.
const std::array<int, 15> kSliderOfStep = { 0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6 };

// In these modes the factor in effect is the tile's m_zoomX and the bar shows "Fit"; in the others
// it is m_storedZoomX. Moving the slider leaves these modes, see OnBarScroll.
BOOL IsImplicitZoom(int mode)
{
    return mode == 0 || mode == 2;
}

struct ButtonInfo {
    UINT id;
    const char* tip;
};

// Removes blanks and tabs at both ends; a text of nothing else becomes empty. GetSelected depends
// on this to drop the blank that DisplayName puts in front.
std::string Trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A learned layout ('~' first) is listed as it is, any other after one blank.
std::string DisplayName(const std::string& name)
{
    const std::string trimmed = Trim(name);
    if (trimmed.empty() || trimmed[0] == '~')
        return trimmed;
    return " " + trimmed;
}

// Null without an active tile, or when the tile has no panel; the flip and rotate methods then do
// nothing.
CImagePanel* ActiveTilePanel()
{
    CImageTile* tile = AppActive().GetActiveTile();
    return tile ? tile->GetPanel() : nullptr;
}

} // namespace

double ZoomOfSliderPosition(int position)
{
    // Positions outside the range are clamped, so -1 gives 8 and 9 gives 1/8.
    return kSliderZoom[static_cast<std::size_t>(std::clamp(position, 0, 6))];
}

int SliderPositionOfZoom(double factor)
{
    // The last step that is still at least the factor wins. For 0.4 that is 1/2, at index 8, so
    // the slider goes to position 4; for 2.5 it is 3, at index 5, so position 1. A factor above 8
    // matches no step and keeps index 0, and one below 1/8 ends at position 6.
    std::size_t index = 0;
    for (std::size_t i = 0; i < kZoomSteps.size(); ++i)
        if (kZoomSteps[i] >= factor)
            index = i;
    return kSliderOfStep[index];
}

// ---- Toolbox ----

CToolboxBar::CToolboxBar(CToolboxBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pToolbox(holder)
{
    static const ButtonInfo modes[] = { { 1020, "Select images" }, { 1021, "Change magnification" },
        { 1022, "Attach image to report" }, { 1023, "Link image stacks" }, { 1024, "Use Magic X" },
        { 1025, "Use magnifier" } };
    static const ButtonInfo resets[] = { { 1048, "Fit image size" }, { 1049, "Actual size" },
        { 1050, "Reset image size" }, { 1051, "Reset position" }, { 1052, "Reset orientation" },
        { 1053, "Reset window/level" }, { 32813, "Invert" }, { 32814, "Greyscale" },
        { 3690, "ROI with window/level" }, { 3691, "Cropping" } };
    // The image number runs on from the first table into the second, so the first reset button
    // takes kToolbox + 6. Adding, removing or moving an entry shifts the images of the buttons
    // after it.
    int image = BarImage::kToolbox;
    for (const ButtonInfo& b : modes)
        AddButton(b.id, image++, b.tip);
    AddGap();
    m_pUnit = new QLabel(QStringLiteral("Pixel"));
    m_pUnit->setAlignment(Qt::AlignCenter);
    AddItem(1041, m_pUnit);
    m_pSlider = new CT3Slider(1043, IsVertical() ? Qt::Vertical : Qt::Horizontal);
    m_pSlider->setRange(0, 6);
    m_pSlider->setSingleStep(1);
    m_pSlider->setPageStep(1);
    m_pSlider->setTickInterval(1);
    AddItem(1043, m_pSlider, "Set magnification level");
    // The slider is made under one id and answers under the other.
    SetItemId(1043, kZoomSliderId);
    m_pZoom = new QLabel(QStringLiteral("1 : 1"));
    m_pZoom->setAlignment(Qt::AlignCenter);
    // Reserves the width of a longer ratio, so the label has room when the text changes from "1 :
    // 1" or "Fit".
    m_pZoom->setMinimumWidth(m_pZoom->fontMetrics().horizontalAdvance(QStringLiteral("1 : 8.88")));
    AddItem(1042, m_pZoom);
    AddGap();
    for (const ButtonInfo& b : resets)
        AddButton(b.id, image++, b.tip);
    auto* report = new CToolboxButton(1078);
    report->SetBitmap(ButtonImage(BarImage::kReportPanel));
    AddItem(1078, report, "Show report panel");
    if (orientation != kBarVertical)
        m_pSlider->SetReversed(TRUE);
    // Sets the texts and the slider for no tile; it needs the slider and both labels, so it comes
    // after they are made.
    ShowZoom(nullptr);
}

// Without a tile the application's zoom mode and a factor of 1 are shown, which is slider position
// 3. The controls are written only when their value differs, so repeated calls from UpdateControls
// cause no needless changes.
void CToolboxBar::ShowZoom(CImageTile* tile)
{
    int mode = AppModality().m_zoomMode;
    double factor = 1;
    if (tile) {
        mode = tile->m_zoomMode;
        factor = IsImplicitZoom(mode) ? tile->m_zoomX : tile->m_storedZoomX;
        // On a print panel the print zoom is taken out of a fitted factor: m_zoomX 0.5 with print
        // zoom 2 gives 0.25, slider position 5. The lower limit prevents a division by zero or by
        // a tiny value.
        if (IsImplicitZoom(mode) && tile->GetPanelKind() == kPanelPrint
            && tile->GetPrintZoom() > 0.0001)
            factor /= tile->GetPrintZoom();
    }
    const int position = SliderPositionOfZoom(factor);
    if (m_pSlider->GetPosition() != position)
        m_pSlider->SetPosition(position);
    QString zoom = QStringLiteral("1 : 1");
    if (IsImplicitZoom(mode))
        zoom = QStringLiteral("Fit");
    else if (tile)
        zoom = AnsiToQString(tile->GetZoomText());
    if (m_pZoom->text() != zoom)
        m_pZoom->setText(zoom);
    // Modes 2 and 3 are the "Actual" pair, 0 and 1 the "Pixel" pair; the lower mode of each pair
    // is the implicit one.
    const QString unit
        = mode == 2 || mode == 3 ? QStringLiteral("Actual") : QStringLiteral("Pixel");
    if (m_pUnit->text() != unit)
        m_pUnit->setText(unit);
}

void CToolboxBar::UpdateControls()
{
    // Goes through the holder and not straight to the bar's own ShowZoom, so that the holder's
    // tile, which OnBarScroll and ResetTool work on, changes together with the display.
    m_pToolbox->ShowZoom(ShownActiveTile());
}

BOOL CToolboxBar::OnBarCommand(UINT id, UINT notification)
{
    return CT3DialogBar::OnBarCommand(id, notification);
}

void CToolboxBar::OnBarScroll(UINT id, int)
{
    if (id != kZoomSliderId)
        return;
    const double factor = ZoomOfSliderPosition(m_pSlider->GetPosition());
    CImageTile* tile = m_pToolbox->GetTile();
    CImagePanel* panel = tile ? tile->GetPanel() : nullptr;
    if (!panel)
        return;
    // A chosen factor needs an explicit mode. Going from 0 to 1 or from 2 to 3 keeps the unit, so
    // the label still reads "Pixel" or "Actual" as before.
    int mode = tile->m_zoomMode;
    if (mode == 0)
        mode = 1;
    else if (mode == 2)
        mode = 3;
    // Nothing moves when the tile already has this explicit factor. The test for an implicit mode
    // is still needed: the stored factor may equal the slider's while the tile is shown fitted.
    if (factor != tile->m_storedZoomX || factor != tile->m_storedZoomY
        || IsImplicitZoom(tile->m_zoomMode))
        panel->MoveImgZoomFactor(mode, factor, factor, TRUE, TRUE, TRUE);
    // Also run when nothing moved, to bring the texts and the slider back in line with the tile.
    ShowZoom(tile);
}

void CToolboxBar::OnButtonDoubleClick(UINT id)
{
    // The double click links every shown stack at once and ends the one-by-one linking mode.
    if (id != kLinkStacksButton || !IsBarInputAllowed())
        return;
    CLinkGroup::Rebuild();
    AppModes().SetCursorMode(0);
}

// ---- Plug-in orientation commands ----

namespace
{

constexpr UINT kPluginAskMessage = 0x8001;
constexpr UINT kPluginCommandMessage = 0x8002;

// Writes the lowest byte first whatever the machine's own byte order: 20 becomes the bytes 20, 0,
// 0, 0. GetRecordLong reads the same order back.
void PutRecordLong(BYTE* record, std::size_t offset, LONG value)
{
    const auto v = static_cast<DWORD>(value);
    for (std::size_t i = 0; i < 4; ++i)
        record[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

LONG GetRecordLong(const BYTE* record, std::size_t offset)
{
    DWORD v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<DWORD>(record[offset + i]) << (8 * i);
    return static_cast<LONG>(v);
}

} // namespace

// Byte offset of the command's flag in the record. Rotate left lies before rotate right, the
// reverse of the command ids. Offset 0 holds the record size, which is why 0 can stand for "not
// one of these commands".
std::size_t PluginOrientationField(UINT id)
{
    switch (id) {
    case 1070: // flip horizontally
        return 4;
    case 1071: // flip vertically
        return 8;
    case 1072: // rotate right
        return 16;
    case 1073: // rotate left
        return 12;
    default:
        return 0;
    }
}

BOOL UpdateOrientationCommandForPlugin(CPluginContainer* container, UINT id, CCmdUI* ui)
{
    const std::size_t field = PluginOrientationField(id);
    if (!container || !ui || field == 0)
        return FALSE;
    BYTE record[kPluginOrientationRecordSize] = {};
    // The size goes first in the record, both when asking and when sending.
    PutRecordLong(record, 0, static_cast<LONG>(kPluginOrientationRecordSize));
    // A plug-in that does not answer offers none of them.
    if (!container->ForwardToPlugin(kPluginAskMessage, 0, record))
        std::memset(record + 4, 0, kPluginOrientationRecordSize - 4);
    ui->Enable(GetRecordLong(record, field) != 0);
    return TRUE;
}

BOOL SendOrientationCommandToPlugin(CPluginContainer* container, UINT id)
{
    const std::size_t field = PluginOrientationField(id);
    if (!container || field == 0)
        return FALSE;
    BYTE record[kPluginOrientationRecordSize] = {};
    PutRecordLong(record, 0, static_cast<LONG>(kPluginOrientationRecordSize));
    // Just the flag of the requested command is set; the other three stay 0 from the
    // initialisation.
    PutRecordLong(record, field, 1);
    container->ForwardToPlugin(kPluginCommandMessage, 0, record);
    // Reports the command as handled whatever ForwardToPlugin returned, so TRUE does not mean that
    // the plug-in carried it out.
    return TRUE;
}

void CToolboxBarHolder::SetActivePanel(CQBPanel* panel)
{
    CPanelBarHolder::SetActivePanel(panel);
    // A null panel or one that is not an image panel gives null here, so the holder lets go of its
    // earlier tile and the bar shows the zoom of no tile.
    auto* image = dynamic_cast<CImagePanel*>(panel);
    ShowZoom(image ? image->GetCurrentTile() : nullptr);
}

void CToolboxBarHolder::SetActivePanelOf(CToolboxBarHolder* other)
{
    if (other)
        SetActivePanel(other->GetActivePanel());
}

void CToolboxBarHolder::ShowZoom(CImageTile* tile)
{
    // The tile is kept even when there is no bar, since GetTile and ResetTool use it as well.
    m_pTile = tile;
    if (CToolboxBar* bar = GetToolboxBar())
        bar->ShowZoom(tile);
}

CToolboxBar* CToolboxBarHolder::GetToolboxBar() const
{
    return dynamic_cast<CToolboxBar*>(GetBar());
}

BOOL CToolboxBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CToolboxBar(this, orientation));
}

BOOL CToolboxBarHolder::Reorient(BOOL force)
{
    if (!CBarHolder::Reorient(force))
        return FALSE;
    // A bar made by CreateBar starts out showing no tile, so the active panel is handed out again
    // after a successful change of orientation. The Standard and Orientation holders follow the
    // same order.
    AppFrames().SetToolboxBarsPanel(AppActive().m_pActivePanel);
    return TRUE;
}

void CToolboxBarHolder::ResetTool(BOOL send)
{
    CImagePanel* panel = m_pTile ? m_pTile->GetPanel() : nullptr;
    if (panel)
        panel->ResetToolParam(TRUE, send, TRUE);
}

void CPanelBarHolder::OnRefresh(int)
{
    // The panel is read afresh from the application's active state; the argument is not used.
    SetActivePanel(AppActive().m_pActivePanel);
}

// ---- Standard ----

CStandardBar::CStandardBar(CBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
{
    static const ButtonInfo buttons[]
        = { { 1060, "Show study list" }, { 1061, "Close study" }, { 1062, "Open previous study" },
              { 1063, "Open next study" }, { 1064, "Bookmark" }, { 1065, "Restore" } };
    int image = BarImage::kStandard;
    for (const ButtonInfo& b : buttons)
        AddButton(b.id, image++, b.tip);
}

BOOL CStandardBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CStandardBar(this, orientation));
}

BOOL CStandardBarHolder::Reorient(BOOL force)
{
    if (!CBarHolder::Reorient(force))
        return FALSE;
    AppFrames().SetStandardBarsPanel(AppActive().m_pActivePanel);
    return TRUE;
}

void CStandardBarHolder::ShowStudyList()
{
    if (AppCards().m_pCachePanel)
        AppCards().ShowCard(AppCards().m_pCachePanel, TRUE);
}

void CStandardBarHolder::CloseStudy()
{
    AppStudyDoc().CloseStudy(0);
}

void CStandardBarHolder::OpenPreviousStudy()
{
    AppCommands().OnOpenNeighbourStudy(FALSE);
}

void CStandardBarHolder::OpenNextStudy()
{
    AppCommands().OnOpenNeighbourStudy(TRUE);
}

void CStandardBarHolder::Bookmark()
{
    AppCommands().OnAppCommand(3681);
}

void CStandardBarHolder::Restore()
{
    AppCommands().OnAppCommand(3682);
}

// ---- Orientation ----

COrientationBar::COrientationBar(CBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
{
    // The order of this table decides the image of each button, as the numbers count up from
    // kOrientation.
    static const ButtonInfo buttons[] = { { 1070, "Flip horizontally" },
        { 1071, "Flip vertically" }, { 1072, "Rotate right" }, { 1073, "Rotate left" } };
    int image = BarImage::kOrientation;
    for (const ButtonInfo& b : buttons)
        AddButton(b.id, image++, b.tip);
}

BOOL COrientationBarHolder::CreateBar(int orientation)
{
    return InstallBar(new COrientationBar(this, orientation));
}

BOOL COrientationBarHolder::Reorient(BOOL force)
{
    if (!CBarHolder::Reorient(force))
        return FALSE;
    AppFrames().SetOrientationBarsPanel(AppActive().m_pActivePanel);
    return TRUE;
}

void COrientationBarHolder::FlipHorizontal()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->FlipX(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::FlipVertical()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->FlipY(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::RotateRight()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->RotateRight(TRUE, TRUE, TRUE);
}

void COrientationBarHolder::RotateLeft()
{
    if (CImagePanel* panel = ActiveTilePanel())
        panel->RotateLeft(TRUE, TRUE, TRUE);
}

// ---- Templates ----

CTemplatesBar::CTemplatesBar(CTemplatesBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pTemplates(holder)
{
    m_pCombo = new QComboBox;
    m_pCombo->setEditable(true);
    // Typed text is not added to the list by the combo itself; entries come from SetSelection.
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->lineEdit()->setMaxLength(kTemplateNameLimit);
    m_pCombo->setMinimumContentsLength(20);
    m_pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AddItem(kTemplatesCombo, m_pCombo, "Layout settings");
    AddButton(kTemplatesSave, -1, "Save layout", "Save");
    // textEdited reports typing by the user but not text set by the program, so SelectName does
    // not look like an edit.
    QObject::connect(m_pCombo->lineEdit(), &QLineEdit::textEdited, this,
        [this] { OnBarCommand(kTemplatesCombo, CBN_EDITCHANGE); });
    QObject::connect(m_pCombo, &QComboBox::activated, this,
        [this] { OnBarCommand(kTemplatesCombo, CBN_SELENDOK); });
}

BOOL CTemplatesBar::OnBarCommand(UINT id, UINT notification)
{
    if (id == kTemplatesCombo) {
        if (notification == CBN_EDITCHANGE) {
            // The saved-layout state is cleared before the button is updated, because
            // UpdateSaveButton decides by the current layout name.
            AppLayouts().ClearSavedLayoutState();
            m_pTemplates->UpdateSaveButton();
            m_pTemplates->SetEditPending(TRUE);
        } else if (notification == CBN_SELENDOK) {
            // Taken once, before the layout is applied, so that the later steps work with the
            // user's choice even if the combo's text changes meanwhile.
            const std::string name = m_pTemplates->GetSelected();
            if (AppLayouts().ApplySavedLayout(name)) {
                AppViews().ApplyGridLayout(0, 15);
                m_pTemplates->SelectTemplate(name);
                CLayoutLearner::Instance().LearnUserLayout();
                m_pCombo->setFocus();
            }
        } else if (notification == CBN_SELENDCANCEL && !m_pTemplates->IsEditPending()) {
            AppLayouts().NotifyTemplatesChanged();
        }
        return TRUE;
    }
    if (notification != BN_CLICKED)
        return FALSE;
    if (id == kTemplatesSave) {
        // When input is not allowed the click is still reported as handled, but nothing is saved.
        // Deleting works the same way.
        if (IsBarInputAllowed())
            AppLayouts().SaveCurrentLayout(m_pTemplates->GetSelected());
        return TRUE;
    }
    if (id == kTemplatesDelete) {
        if (IsBarInputAllowed())
            AppLayouts().DeleteSavedLayout(m_pTemplates->GetSelected());
        return TRUE;
    }
    return CT3DialogBar::OnBarCommand(id, notification);
}

BOOL CTemplatesBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    if (!CBarHolder::Create(frame, orientation, title, dockSides, preferBottom, objectName))
        return FALSE;
    // Filled only after the base class has succeeded, since SetSelection needs the bar's combo to
    // show the names.
    FillList();
    UpdateSaveButton();
    return TRUE;
}

BOOL CTemplatesBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CTemplatesBar(this, orientation));
}

CTemplatesBar* CTemplatesBarHolder::GetTemplatesBar() const
{
    return dynamic_cast<CTemplatesBar*>(GetBar());
}

void CTemplatesBarHolder::FillList()
{
    AppCommands().FillTemplateList(this);
}

// The names must be listed first: SetSelection empties the combo, and SelectName can find only
// what is in it.
void CTemplatesBarHolder::FillList(const std::vector<std::string>& names, const std::string& inUse)
{
    SetSelection(names);
    SelectName(inUse);
}

void CTemplatesBarHolder::SetSelection(const std::vector<std::string>& names)
{
    // The names are stored before the check for a bar, so they are kept even while there is none.
    m_names = names;
    CTemplatesBar* bar = GetTemplatesBar();
    if (!bar)
        return;
    QComboBox* combo = bar->GetCombo();
    // Keeps the combo's own signals quiet while its items change, so that refilling does not reach
    // OnBarCommand as a choice by the user.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // The empty first row and the skipping of blank names mean that combo rows do not match
    // indexes in m_names. The names "A", "" and "~B" give the rows "", " A" and "~B".
    combo->addItem(QString());
    for (const std::string& name : names) {
        const std::string shown = DisplayName(name);
        if (!shown.empty())
            combo->addItem(AnsiToQString(shown));
    }
}

void CTemplatesBarHolder::SelectName(const std::string& name)
{
    if (CTemplatesBar* bar = GetTemplatesBar()) {
        QComboBox* combo = bar->GetCombo();
        const QSignalBlocker quiet(combo);
        const std::string shown = DisplayName(name);
        // The search uses the displayed form, so "A" is looked up as " A". An empty name gives -1
        // and does not select the empty first row.
        const int index = shown.empty() ? -1 : combo->findText(AnsiToQString(shown));
        combo->setCurrentIndex(index);
        // An unlisted name leaves the edit field empty, not with text typed earlier.
        if (index < 0)
            combo->setEditText(QString());
    }
    UpdateSaveButton();
    // A selection made by the program ends the pending edit, so a later cancel notifies again.
    m_editPending = FALSE;
}

void CTemplatesBarHolder::OnTemplatesChanged(const std::string& inUse)
{
    SelectName(inUse);
}

std::string CTemplatesBarHolder::GetSelected() const
{
    CTemplatesBar* bar = GetTemplatesBar();
    // Trimming undoes DisplayName: the row " A" gives back "A", and "~B" stays as it is. The
    // result may also be a newly typed name, or empty when there is no bar.
    return bar ? Trim(QStringToAnsi(bar->GetCombo()->currentText())) : std::string();
}

void CTemplatesBarHolder::UpdateBar()
{
    CBarHolder::UpdateBar();
    UpdateSaveButton();
}

// One button serves as both Save and Delete, and its current id tells which. It becomes Delete
// while a named saved layout is in use and Save otherwise. In the vertical orientation it is left
// alone.
void CTemplatesBarHolder::UpdateSaveButton()
{
    if (!GetBar() || GetBarOrientation() == kBarVertical)
        return;
    std::string inUse;
    const BOOL del = AppLayouts().GetCurrentLayoutName(inUse) && !inUse.empty();
    // Looking for the old id makes repeated calls harmless: once the button has changed, the
    // lookup finds nothing. The id changes before the text because SetItemText addresses the
    // button by its new id.
    if (del && GetBar()->GetItem(kTemplatesSave)) {
        SetItemId(kTemplatesSave, kTemplatesDelete);
        SetItemText(kTemplatesDelete, "Delete");
    } else if (!del && GetBar()->GetItem(kTemplatesDelete)) {
        SetItemId(kTemplatesDelete, kTemplatesSave);
        SetItemText(kTemplatesSave, "Save");
    }
}
