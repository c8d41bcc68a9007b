/*
 * Shows the record's switches as check boxes and the magnifier's zoom factor as an edit with a
 * spin button. OnInitDialog copies the switches into m_switches and OnOK writes them back, both
 * through RecordSwitches, while the zoom comes from the magnifier and goes back to it. The pause
 * tick is held twice: m_tickBox is what its box shows, and m_switches keeps the user's choice
 * while the button click is off. After a change, EnableTick and ShowZoom bring these controls up
 * to date.
 */
#include "settings/PropSettings.h"

#include "app/AppCards.h"
#include "app/AppModality.h"
#include "app/CustomizeSettings.h"
#include "frames/BarControls.h"
#include "platform/TextCodec.h"
#include "settings/DataExchange.h"
#include "settings/PageEdits.h"
#include "settings/SpinButton.h"
#include "viewer/MagnifierWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Positions in the switch order shared by kSwitchNames, RecordSwitches, kSwitchIds and kDefaults.
// A switch inserted before them moves both numbers.
constexpr int kTickIndex = 11;
constexpr int kClickIndex = 10;
constexpr std::size_t kZoomReadChars = 9;
constexpr int kZoomMaxChars = 8;

const char* const kSwitchNames[CPropSettings::kSwitchCount] = { "Standby mode",
    "Use HTTP proxy server", "Tooltips", "Ant marker line", "Annotation indices", "Tick marks",
    "Center zoom region", "External level allowed", "Adjust for CEMAX", "SpeechMike support",
    "SpeechMike button click", "SpeechMike pause tick", "Keep SpeechMike active",
    "FootPedal Play button hold down", "Mode change with middle button",
    "Continuous image scrolling", "Enable dictated study listing" };

// The record's switches in page order.
std::array<BOOL*, CPropSettings::kSwitchCount> RecordSwitches(CCustomizeSettings& r)
{
    // The pointers lead into the record itself, so the same list serves for reading and for
    // writing and must not outlive the record. Its order has to match kSwitchNames, or a box would
    // change another switch.
    return { &r.standbyMode, &r.useProxy, &r.toolTips, &r.antMarker, &r.showAnnLabels,
        &r.showTickMarks, &r.centerZoom, &r.negLevel, &r.cemaxKludge, &r.speechMikeSupport,
        &r.speechMikeClick, &r.speechMikeTick, &r.speechMikeKeepActive, &r.footPedalPlayHoldDown,
        &r.middleButtonStep, &r.slowScroll, &r.enableRecordWarning };
}

// Rounds to the nearest tenth rather than cutting off: 1.25 gives 13.
int TenthsOf(double factor)
{
    return static_cast<int>(std::lround(factor * 10.0));
}

} // namespace

const int CPropSettings::kSwitchIds[kSwitchCount] = { 3039, 3030, 3040, 3041, 3042, 3043, 3044,
    3045, 3046, 3047, 3048, 3049, 3050, 3051, 3052, 3053, 3054 };
const std::array<int, CPropSettings::kSwitchCount> CPropSettings::kDefaults
    = { 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1 };

CPropSettings::CPropSettings()
    : CPropPage(kDialogId, "Settings")
{
}

void CPropSettings::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QGridLayout;
    // The boxes after the first fill two columns: number 1 goes to row 0, column 0, and number 16
    // to row 7, column 1.
    for (int i = 0; i < kSwitchCount; ++i) {
        auto* box = new QCheckBox(kSwitchNames[i], this);
        box->setObjectName(QString::number(kSwitchIds[i]));
        // Standby mode stands apart: it is never shown, and leaves no gap.
        if (i == 0)
            layout->addWidget(box);
        else
            boxes->addWidget(box, (i - 1) / 2, (i - 1) % 2);
        m_boxes[i] = box;
    }
    m_pTickBox = m_boxes[kTickIndex];
    layout->addLayout(boxes);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(new QLabel("Magic zoom factor:", this));
    m_pZoom = new QLineEdit(this);
    m_pZoom->setObjectName(QString::number(kZoomId));
    zoomRow->addWidget(m_pZoom);
    m_pZoomSpin = new CSpinButton(this, kZoomSpinId, [this](int delta) { OnZoomDeltaPos(-delta); });
    zoomRow->addWidget(m_pZoomSpin);
    zoomRow->addStretch(1);
    auto* states = new QPushButton("Proposed states", this);
    states->setObjectName(QString::number(kProposedStatesId));
    zoomRow->addWidget(states);
    layout->addLayout(zoomRow);
    layout->addStretch(1);

    connect(m_boxes[kClickIndex], &QCheckBox::clicked, this, [this] { OnSpeechMikeClick(); });
    connect(m_pTickBox, &QCheckBox::clicked, this, [this] { OnSpeechMikeTick(); });
    connect(m_pZoom, &QLineEdit::textEdited, this, [this] { OnZoomEdited(); });
    CallOnLeavingEdit(m_pZoom, [this] { OnLeaveZoom(); });
    connect(states, &QPushButton::clicked, this, [] { AppModality().EditProposedReportStates(); });
}

BOOL CPropSettings::OnInitDialog()
{
    if (CCustomizeSettings* record = GetRecord()) {
        const auto from = RecordSwitches(*record);
        for (int i = 0; i < kSwitchCount; ++i)
            m_switches[i] = *from[i] ? 1 : 0;
    }
    // The tick shows as checked only while the button click is on too; m_switches keeps the stored
    // choice either way.
    m_tickBox = m_switches[kClickIndex] && m_switches[kTickIndex] ? 1 : 0;
    // Without a magnifier the zoom controls are disabled and show the default factor, and OnOK
    // applies no zoom.
    m_hasMagnifier = AppCards().m_pMagnifier != nullptr;
    m_zoom = m_hasMagnifier ? AppCards().m_pMagnifier->GetFactor() : kDefaultZoom;
    m_zoomText.clear();
    CPropPage::OnInitDialog();
    // Standby mode is carried and stored, never offered here.
    m_boxes[0]->hide();
    EnableTick();
    m_pZoom->setEnabled(m_hasMagnifier);
    m_pZoomSpin->setEnabled(m_hasMagnifier);
    // The base class has just loaded the empty m_zoomText into the edit, so the factor is written
    // afterwards.
    ShowZoom();
    return TRUE;
}

// The tick's box is exchanged with m_tickBox. Going through m_switches would lose the user's
// choice whenever the box is cleared because the button click is off.
void CPropSettings::DoDataExchange(CDataExchange& dx)
{
    for (int i = 0; i < kSwitchCount; ++i)
        DDX_Check(dx, m_boxes[i], i == kTickIndex ? m_tickBox : m_switches[i]);
    DDX_Text(dx, m_pZoom, m_zoomText);
    DDV_MaxChars(dx, m_pZoom, kZoomMaxChars);
}

void CPropSettings::EnableTick()
{
    m_pTickBox->setEnabled(m_switches[kClickIndex] != 0);
    m_pTickBox->setChecked(m_tickBox != 0);
}

void CPropSettings::ShowZoom()
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", m_zoom);
    m_zoomText = text;
    m_pZoom->setText(AnsiToQString(m_zoomText));
}

// Switching the click off clears the tick's box but not its switch, so switching it on again
// brings the earlier choice back.
void CPropSettings::OnSpeechMikeClick()
{
    UpdateData(TRUE);
    m_tickBox = m_switches[kClickIndex] ? m_switches[kTickIndex] : 0;
    EnableTick();
}

// A click on the tick's own box is a real choice, so here it reaches the switch that OnOK stores.
void CPropSettings::OnSpeechMikeTick()
{
    UpdateData(TRUE);
    m_switches[kTickIndex] = m_tickBox;
}

void CPropSettings::OnZoomEdited()
{
    std::string text = QStringToAnsi(m_pZoom->text());
    if (!FilterDecimalText(text, kZoomReadChars))
        return;
    // The caret is read before setText, which would move it to the end, and is limited to the
    // length of the filtered text.
    const int caret = std::min<int>(m_pZoom->cursorPosition(), static_cast<int>(text.size()));
    m_pZoom->setText(AnsiToQString(text));
    m_pZoom->setCursorPosition(caret);
    ErrorBeep();
}

// A text that cannot be read counts as 0 and so ends at the minimum, 1.00; a 35 ends at 20.00.
void CPropSettings::OnLeaveZoom()
{
    double value = 0;
    if (!LeadingDecimal(QStringToAnsi(m_pZoom->text()).substr(0, kZoomReadChars), value))
        value = 0;
    m_zoom = std::clamp(value, kMinZoom, kMaxZoom);
    ShowZoom();
}

void CPropSettings::OnZoomDeltaPos(int step)
{
    // Works in whole tenths so that repeated steps do not add up rounding errors. From 1.25 a step
    // of 1 gives 14 tenths, shown as 1.40.
    m_zoom = std::clamp((TenthsOf(m_zoom) + step) * 0.1, kMinZoom, kMaxZoom);
    ShowZoom();
}

void CPropSettings::ResetToDefaults()
{
    m_switches = kDefaults;
    m_tickBox = m_switches[kClickIndex] && m_switches[kTickIndex] ? 1 : 0;
    m_zoom = kDefaultZoom;
    // This loads the old m_zoomText into the edit, so ShowZoom must follow it to show the default.
    // The record stays unchanged until OnOK.
    UpdateData(FALSE);
    ShowZoom();
    EnableTick();
}

void CPropSettings::OnOK()
{
    UpdateData(TRUE);
    if (CCustomizeSettings* record = GetRecord()) {
        const auto to = RecordSwitches(*record);
        for (int i = 0; i < kSwitchCount; ++i)
            *to[i] = m_switches[i] ? TRUE : FALSE;
    }
    // The magnifier is looked up again, since m_hasMagnifier only tells what was there when the
    // page was set up. A text that cannot be read leaves its factor alone.
    double factor = 0;
    if (m_hasMagnifier && AppCards().m_pMagnifier
        && LeadingDecimal(QStringToAnsi(m_pZoom->text()), factor))
        AppCards().m_pMagnifier->SetZoom(factor);
}
