/*
 * Shows and drives the cine state of the active image panel through two bars. Each holder keeps
 * the panel and pushes its state into the controls; the bars' command and scroll handlers carry
 * the user's input the other way, to the panel or, for plain buttons, to the frame. SetActivePanel
 * must run before the controls can show a panel's values. The combo's updating flag and its signal
 * blockers keep a selection made by code from coming back as the user's choice.
 */
#include "frames/CineBars.h"

#include "annotations/DrawingRoutines.h"
#include "app/AppActive.h"
#include "base/PanelKinds.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "platform/TextCodec.h"
#include "viewer/ImagePanel.h"
#include "viewer/LinkGroup.h"
#include "viewer/TileView.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr UINT kFrameEdit = 1120;
constexpr UINT kFrameCount = 1121;
constexpr UINT kPlay = 1122;
constexpr UINT kStop = 1123;
constexpr UINT kPreviousFrame = 1125;
constexpr UINT kNextFrame = 1126;
constexpr UINT kCyclicMode = 1128;
constexpr UINT kReverseMode = 1129;
constexpr UINT kSpeedSlider = 1130;
constexpr UINT kLinkCombo = 1135;
constexpr int kFrameDigits = 3;
constexpr int kLinkItemHeight = 24;
constexpr QRgb kNotLinkedColour = 0xFFFEFFFF; // RGB 254, 255, 255
// Group numbers only grow; the list is searched no further than this.

// A monitor miniature shows the bars of the image panel it mirrors.
CImagePanel* BarPanelOf(CQBPanel* panel)
{
    // Gives null for a panel that is not an image panel, and for a miniature whatever
    // GetPanelOfKind finds, so callers test the result.
    auto* image = dynamic_cast<CImagePanel*>(panel);
    if (image && image->GetKind() == kPanelMiniature)
        image = image->GetPanelOfKind(kPanelImageView);
    return image;
}

void FocusActiveImagePanel()
{
    auto* panel = dynamic_cast<CImagePanel*>(AppActive().m_pActivePanel);
    if (CTileView* view = panel ? panel->GetCurrentTileView() : nullptr)
        view->setFocus();
}

} // namespace

// ---- Link combo ----

CLinkCombo::CLinkCombo(QWidget* parent)
    : QComboBox(parent)
{
    setMinimumContentsLength(10);
    Reset();
}

void CLinkCombo::Reset()
{
    m_updating = TRUE;
    {
        // Adding to an empty combo makes the new item current, which would be signalled. The
        // blocker inside AddGroup nests in this one and restores the blocked state when it ends,
        // so the list stays quiet for the whole refill.
        const QSignalBlocker quiet(this);
        clear();
        AddGroup(0, kNotLinkedColour, "Not linked");
        setCurrentIndex(0);
    }
    m_updating = FALSE;
}

void CLinkCombo::AddGroup(int number, QRgb colour, const std::string& text)
{
    const QSignalBlocker quiet(this);
    addItem(AnsiToQString(text), number);
    const int index = count() - 1;
    setItemData(index, QColor::fromRgb(colour), Qt::BackgroundRole);
    setItemData(index, QColor(Qt::black), Qt::ForegroundRole);
    setItemData(index, int(Qt::AlignCenter), Qt::TextAlignmentRole);
    setItemData(index, QSize(0, kLinkItemHeight), Qt::SizeHintRole);
}

int CLinkCombo::GroupOf(int index) const
{
    if (index <= 0 || index >= count())
        return 0;
    return itemData(index).toInt();
}

// ---- Link bar ----

CLinkBar::CLinkBar(CLinkBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pLink(holder)
{
    AddButton(kPreviousFrame, BarImage::kLink, "Preceding frame");
    m_pFrame = new CT3Edit(kFrameEdit);
    m_pFrame->setMaxLength(kFrameDigits);
    m_pFrame->setText(QStringLiteral("1"));
    m_pFrame->setFixedWidth(m_pFrame->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 8);
    AddItem(kFrameEdit, m_pFrame, "Frame number");
    m_pCount = new QLabel(QStringLiteral("(1)"));
    m_pCount->setAlignment(Qt::AlignCenter);
    AddItem(kFrameCount, m_pCount);
    AddButton(kNextFrame, BarImage::kLink + 1, "Next frame");
    m_pCombo = new CLinkCombo;
    AddItem(kLinkCombo, m_pCombo, "Link group");
    // The selection also moves when the holder mirrors the panel's group; without the flag test
    // that would set the group on the panel again.
    QObject::connect(m_pCombo, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_pCombo->IsUpdating())
            OnBarCommand(kLinkCombo, CBN_SELCHANGE);
    });
}

BOOL CLinkBar::OnBarCommand(UINT id, UINT notification)
{
    if (id == kFrameEdit) {
        if (notification == EN_UPDATE) {
            std::string text = QStringToAnsi(m_pFrame->text());
            // Writing the text back only when the filter returns true leaves the cursor alone
            // during valid typing, since setText moves it to the end.
            if (FilterNumberText(text, FALSE, kFrameDigits)) {
                m_pFrame->setText(AnsiToQString(text));
                ErrorBeep();
            }
        } else if (notification == EN_KILLFOCUS) {
            m_pLink->GoToTypedFrame();
        } else if (notification == BN_CLICKED) {
            // Unlike a loss of focus, this also hands the keyboard to the active panel's tile
            // view. After EN_KILLFOCUS the focus is already elsewhere and stays there.
            m_pLink->GoToTypedFrame();
            FocusActiveImagePanel();
        }
        return TRUE;
    }
    if (id == kLinkCombo) {
        CImagePanel* panel = m_pLink->GetImagePanel();
        const int index = m_pCombo->currentIndex();
        if (notification == CBN_SELCHANGE && panel && index >= 0) {
            // Item data is one above the numbering of the groups: item 3 carries 3 and selects
            // group 2, while "Not linked" carries 0 and passes -1.
            panel->SetCineLinkGroupById(m_pCombo->GroupOf(index) - 1);
        }
        return TRUE;
    }
    return CT3DialogBar::OnBarCommand(id, notification);
}

BOOL CLinkBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CLinkBar(this, orientation));
}

CLinkBar* CLinkBarHolder::GetLinkBar() const
{
    return dynamic_cast<CLinkBar*>(GetBar());
}

void CLinkBarHolder::SetActivePanel(CQBPanel* panel)
{
    CPanelBarHolder::SetActivePanel(panel);
    m_pImagePanel = BarPanelOf(panel);
    // m_pImagePanel has to be set before this call: SetLinkGroups ends in UpdateLinkSelection,
    // which reads the link group from it.
    SetLinkGroups();
    if (CLinkBar* bar = GetLinkBar()) {
        const int count = m_pImagePanel ? static_cast<int>(m_pImagePanel->GetTiles().size()) : 1;
        bar->GetFrameCount()->setText(QStringLiteral("(%1)").arg(std::max(count, 1)));
    }
    UpdateFrameNumber();
}

void CLinkBarHolder::SetActivePanelOf(CLinkBarHolder* other)
{
    if (other)
        SetActivePanel(other->GetActivePanel());
}

void CLinkBarHolder::SetLinkGroups()
{
    CLinkBar* bar = GetLinkBar();
    if (!bar)
        return;
    CLinkCombo* combo = bar->GetCombo();
    combo->Reset();
    // Item i (from 1) stands for the list's group i - 1; item 0 is "Not linked".
    const std::vector<CLinkBarEntry>& entries = CLinkGroupList::Instance().GetBarEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const CLinkBarEntry& entry = entries[i];
        // entry.text is a fixed array that may lack a terminator when full, so strnlen stops at
        // the array's size.
        combo->AddGroup(static_cast<int>(i + 1), ToQColor(entry.colour).rgb(),
            std::string(entry.text, strnlen(entry.text, sizeof entry.text)));
    }
    UpdateLinkSelection();
}

void CLinkBarHolder::UpdateLinkSelection()
{
    CLinkBar* bar = GetLinkBar();
    if (!bar)
        return;
    CLinkCombo* combo = bar->GetCombo();
    CLinkGroup* group = m_pImagePanel ? m_pImagePanel->GetCineLinkGroup() : nullptr;
    int index = 0;
    if (group) {
        index = combo->findData(group->GetNumber() + 1);
        // SetLinkGroups calls this method again, so m_refilling limits the refill to one round; a
        // group still not found then falls back to item 0. The inner call has already set the
        // selection, hence the return.
        if (index < 0 && !m_refilling) {
            // A group made since the list was filled.
            m_refilling = TRUE;
            SetLinkGroups();
            m_refilling = FALSE;
            return;
        }
        index = std::max(index, 0);
    }
    if (combo->currentIndex() != index) {
        combo->SetUpdating(TRUE);
        combo->setCurrentIndex(index);
        combo->SetUpdating(FALSE);
    }
}

void CLinkBarHolder::UpdateFrameNumber()
{
    CLinkBar* bar = GetLinkBar();
    if (!bar)
        return;
    const int current = m_pImagePanel ? m_pImagePanel->GetCurrentIndex() : 0;
    const QString shown = QString::number(current + 1);
    if (bar->GetFrameEdit()->text() != shown)
        bar->GetFrameEdit()->setText(shown);
}

void CLinkBarHolder::GoToTypedFrame()
{
    CLinkBar* bar = GetLinkBar();
    if (!bar)
        return;
    const int count = m_pImagePanel ? static_cast<int>(m_pImagePanel->GetTiles().size()) : 1;
    const std::string text = QStringToAnsi(bar->GetFrameEdit()->text());
    // Frames are typed from 1 and kept from 0. With 40 frames, "250" gives 249, is clamped to 39
    // and shown as 40; an empty edit gives 0 - 1 = -1, is clamped to 0 and shown as 1. The inner
    // max keeps the upper bound at 0 for a panel without tiles, because std::clamp needs a low
    // bound no greater than the high one.
    const int frame = std::clamp(std::atoi(text.c_str()) - 1, 0, std::max(count, 1) - 1);
    bar->GetFrameEdit()->setText(QString::number(frame + 1));
    if (m_pImagePanel && frame != m_pImagePanel->GetCurrentIndex())
        m_pImagePanel->SetCinePhase(frame, TRUE, TRUE, FALSE);
}

// ---- Cine bar ----

CCineBar::CCineBar(CCineBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pCine(holder)
{
    auto* play = new QPushButton(QStringLiteral("Play"));
    AddItem(kPlay, play, "Play");
    AddButton(kCyclicMode, BarImage::kCyclic, "Cine mode");
    m_pSpeed = new CT3Slider(kSpeedSlider, IsVertical() ? Qt::Vertical : Qt::Horizontal);
    m_pSpeed->setRange(0, 10);
    m_pSpeed->setSingleStep(1);
    m_pSpeed->setPageStep(1);
    m_pSpeed->setTickInterval(1);
    AddItem(kSpeedSlider, m_pSpeed, "Cine speed", 1);
    if (orientation == kBarVertical)
        m_pSpeed->SetReversed(TRUE);
}

BOOL CCineBar::OnBarCommand(UINT id, UINT notification)
{
    // The command runs first, so the buttons are then set from the state the panel really has: a
    // play that did not start leaves the button at "Play".
    const BOOL taken = CT3DialogBar::OnBarCommand(id, notification);
    if (notification == BN_CLICKED && (id == kPlay || id == kStop))
        m_pCine->UpdatePlayButton();
    if (notification == BN_CLICKED && (id == kCyclicMode || id == kReverseMode)) {
        if (CImagePanel* panel = m_pCine->GetImagePanel())
            m_pCine->UpdateModeButton(panel->GetCineMode());
    }
    return taken;
}

void CCineBar::OnBarScroll(UINT id, int)
{
    CImagePanel* panel = m_pCine->GetImagePanel();
    if (id != kSpeedSlider || !panel || !IsBarInputAllowed())
        return;
    const int speed = m_pSpeed->GetPosition();
    if (speed != panel->GetCineSpeed())
        panel->SetCineSpeed(speed, TRUE, TRUE);
}

BOOL CCineBarHolder::Create(QMainWindow* frame, int orientation, const std::string& title,
    DWORD dockSides, BOOL preferBottom, const std::string& objectName)
{
    if (!CBarHolder::Create(frame, orientation, title, dockSides, preferBottom, objectName))
        return FALSE;
    UpdatePlayButton(FALSE);
    UpdateModeButton(0);
    return TRUE;
}

BOOL CCineBarHolder::CreateBar(int orientation)
{
    return InstallBar(new CCineBar(this, orientation));
}

CCineBar* CCineBarHolder::GetCineBar() const
{
    return dynamic_cast<CCineBar*>(GetBar());
}

BOOL CCineBarHolder::Reorient(BOOL force)
{
    if (!CBarHolder::Reorient(force))
        return FALSE;
    // UpdateBar sets the play and mode buttons here but not the slider, so a reoriented bar gets
    // its speed from this call.
    UpdateSpeed();
    return TRUE;
}

void CCineBarHolder::UpdateBar()
{
    CBarHolder::UpdateBar();
    UpdatePlayButton();
    if (m_pImagePanel)
        UpdateModeButton(m_pImagePanel->GetCineMode());
}

void CCineBarHolder::SetActivePanel(CQBPanel* panel)
{
    CPanelBarHolder::SetActivePanel(panel);
    m_pImagePanel = BarPanelOf(panel);
    UpdatePlayButton();
    UpdateModeButton(m_pImagePanel ? m_pImagePanel->GetCineMode() : 0);
    UpdateSpeed();
}

void CCineBarHolder::SetActivePanelOf(CCineBarHolder* other)
{
    if (other)
        SetActivePanel(other->GetActivePanel());
}

void CCineBarHolder::UpdatePlayButton()
{
    UpdatePlayButton(m_pImagePanel && m_pImagePanel->IsCineRunning());
}

void CCineBarHolder::UpdatePlayButton(BOOL running)
{
    CT3DialogBar* bar = GetBar();
    if (!bar)
        return;
    // One button serves both commands. Its id and caption change together, and the bar reads the
    // id at the moment of the click, so the same widget sends kPlay or kStop. The GetItem test
    // skips a button that already carries the right id.
    if (running && bar->GetItem(kPlay)) {
        SetItemId(kPlay, kStop);
        SetItemText(kStop, "Stop");
    } else if (!running && bar->GetItem(kStop)) {
        SetItemId(kStop, kPlay);
        SetItemText(kPlay, "Play");
    }
}

void CCineBarHolder::UpdateModeButton(int mode)
{
    CT3DialogBar* bar = GetBar();
    if (!bar || (mode != 0 && mode != 1))
        return;
    // The button offers the other mode.
    const UINT id = mode == 1 ? kCyclicMode : kReverseMode;
    const UINT other = mode == 1 ? kReverseMode : kCyclicMode;
    // In mode 0 the button carries kReverseMode, in mode 1 kCyclicMode. It is given the new id
    // first, because SetItemColors and GetItem below look it up by that id.
    if (bar->GetItem(other))
        SetItemId(other, id);
    SetItemColors(
        id, CT3DialogBar::ButtonImage(mode == 1 ? BarImage::kCyclic : BarImage::kReverse));
    if (QWidget* button = bar->GetItem(id))
        button->setProperty("qbTip", mode == 1 ? "Cyclic mode" : "Reverse mode");
}

void CCineBarHolder::UpdateSpeed()
{
    CCineBar* bar = GetCineBar();
    // Without a panel the slider rests at 5, the middle of its range. A panel speed outside 0 to
    // 10 is written back clamped: 12 is shown as 10 and the panel is set to 10 as well, which
    // keeps the two equal.
    const int speed = m_pImagePanel ? m_pImagePanel->GetCineSpeed() : 5;
    const int shown = std::clamp(speed, 0, 10);
    if (bar && bar->GetSpeedSlider()->GetPosition() != shown)
        bar->GetSpeedSlider()->SetPosition(shown);
    if (m_pImagePanel && shown != speed)
        m_pImagePanel->SetCineSpeed(shown, TRUE, TRUE);
}
