#include "frames/ReportBar.h"

#include "app/QBApp.h"
#include "frames/BarControls.h"
#include "frames/BarHolder.h"
#include "platform/TextCodec.h"
#include "viewer/ImagePanel.h"
#include "viewer/TileView.h"

#include <QComboBox>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

constexpr UINT kSecondsEdit = 1101;
constexpr UINT kPositionSlider = 1102;
constexpr UINT kPlayButton = 1103;
constexpr UINT kRecordButton = 1106;
constexpr UINT kDeleteRestButton = 1107;
constexpr UINT kSendButton = 2001;
constexpr UINT kStateCombo = 3390;
constexpr UINT kFullButton = 3391;
constexpr int kSecondsDigits = 4;
constexpr int kBandInset = 2;

struct TickStep {
    int upTo;
    int tick;
};
const TickStep kTickSteps[] = { { 2, 1 }, { 5, 2 }, { 10, 5 }, { 20, 10 }, { 50, 20 }, { 100, 50 },
    { 200, 100 }, { 500, 200 }, { 1000, 500 }, { 2000, 1000 }, { 5000, 2000 }, { 10000, 5000 },
    { 20000, 10000 }, { 50000, 20000 }, { 100000, 50000 }, { 200000, 100000 }, { 500000, 200000 },
    { 1000000, 500000 } };
constexpr int kLargestTick = 1000000;

int BandHeight(const QWidget* bar)
{
    return bar->fontMetrics().height() + 4;
}

} // namespace

int DictationTickFrequency(int lengthMs)
{
    const int tenth = lengthMs / 10;
    for (const TickStep& step : kTickSteps)
        if (tenth <= step.upTo)
            return step.tick;
    return kLargestTick;
}

int DictationSeconds(int positionMs)
{
    const int seconds = (positionMs + 500) / 1000;
    return positionMs > 0 ? std::max(seconds, 1) : seconds;
}

CReportBar::CReportBar(CAudioBarHolder* holder, int orientation)
    : CT3DialogBar(holder, orientation, holder->IsVerticalForm(orientation))
    , m_pAudio(holder)
{
    m_pStates = new QComboBox;
    m_pStates->setMinimumContentsLength(12);
    AddItem(kStateCombo, m_pStates, "Modify report state");
    AddButton(kPlayButton, BarImage::kAudio, "Play");
    AddButton(kRecordButton, BarImage::kAudio + 2, "Record");
    AddButton(kDeleteRestButton, BarImage::kAudio + 3, "Delete rest");
    m_pSlider = new CT3Slider(kPositionSlider, IsVertical() ? Qt::Vertical : Qt::Horizontal);
    m_pSlider->setSingleStep(1);
    AddItem(kPositionSlider, m_pSlider, "Dictation position", 1);
    m_pSeconds = new CT3Edit(kSecondsEdit);
    m_pSeconds->setMaxLength(kSecondsDigits);
    m_pSeconds->setFixedWidth(
        m_pSeconds->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    AddItem(kSecondsEdit, m_pSeconds, "Dictation position in seconds");
    AddItem(kSendButton, new QPushButton(QStringLiteral("&Send")), "Send report");
    AddButton(kFullButton, BarImage::kFullReport, "Make full report panel", "Full");
    if (orientation == kBarVertical)
        m_pSlider->SetReversed(TRUE);
    if (orientation == kBarHorizontal) {
        // The caption band sits above the controls.
        m_band = TRUE;
        QMargins margins = layout()->contentsMargins();
        margins.setTop(margins.top() + BandHeight(this) + 4);
        layout()->setContentsMargins(margins);
    }
    ShowLength(static_cast<int>(holder->GetLength()));
    ShowPosition(static_cast<int>(holder->GetPosition()));
}

void CReportBar::ShowLength(int lengthMs)
{
    const int tick = DictationTickFrequency(lengthMs);
    m_pSlider->setRange(0, std::max(lengthMs, 0));
    m_pSlider->setTickInterval(tick);
    m_pSlider->setPageStep(static_cast<int>(std::sqrt(static_cast<double>(tick))));
}

void CReportBar::ShowPosition(int positionMs)
{
    m_pSlider->SetPosition(positionMs);
    m_pSeconds->setText(QString::number(DictationSeconds(positionMs)));
}

QRect CReportBar::GetBandRect() const
{
    if (!m_band)
        return QRect();
    return QRect(kBandInset, kBandInset, width() - 2 * kBandInset, BandHeight(this));
}

void CReportBar::SetCaption(const std::string& title, const std::string& subtitle)
{
    const std::string t = title.empty() ? std::string(" Report") : " " + title;
    const std::string s = " " + subtitle + " ";
    if (t == m_title && s == m_subtitle)
        return;
    m_title = t;
    m_subtitle = s;
    update();
}

void CReportBar::paintEvent(QPaintEvent* event)
{
    CT3DialogBar::paintEvent(event);
    if (!m_band)
        return;
    QPainter painter(this);
    const QRect band = GetBandRect();
    painter.fillRect(band, palette().color(QPalette::Active, QPalette::Highlight));
    painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
    painter.drawText(
        band, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, AnsiToQString(m_title));
    painter.drawText(
        band, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, AnsiToQString(m_subtitle));
}

BOOL CReportBar::OnBarCommand(UINT id, UINT notification)
{
    if (id != kSecondsEdit)
        return CT3DialogBar::OnBarCommand(id, notification);
    if (notification == EN_KILLFOCUS || notification == BN_CLICKED) {
        const int length = static_cast<int>(m_pAudio->GetLength());
        int seconds = std::max(std::atoi(QStringToAnsi(m_pSeconds->text()).c_str()), 0);
        int position = seconds * 1000;
        if (position > length) {
            position = length;
            seconds = DictationSeconds(length);
        }
        m_pSeconds->setText(QString::number(seconds));
        if (position != static_cast<int>(m_pAudio->GetPosition()))
            m_pAudio->Seek(static_cast<DWORD>(position));
        if (notification == BN_CLICKED) {
            auto* panel = dynamic_cast<CImagePanel*>(g_app.m_pActivePanel);
            if (CTileView* view = panel ? panel->GetCurrentTileView() : nullptr)
                view->setFocus();
        }
    }
    return TRUE;
}

void CReportBar::OnBarScroll(UINT id, int)
{
    if (id != kPositionSlider)
        return;
    const int position = m_pSlider->GetPosition();
    if (position != static_cast<int>(m_pAudio->GetPosition()))
        m_pAudio->Seek(static_cast<DWORD>(std::max(position, 0)));
}

// ---- Holders ----

void CAudioBarHolder::RecordIfAllowed()
{
    // The study is chosen first; there is no controller yet to record with.
    g_app.SelectStudyForDictation();
}

void CAudioBarHolder::Seek(DWORD position)
{
    m_position = std::min(position, m_length);
    if (auto* bar = dynamic_cast<CReportBar*>(GetBar()))
        bar->ShowPosition(static_cast<int>(m_position));
}

void CAudioBarHolder::SetLengthAndPosition(DWORD length, DWORD position)
{
    m_length = length;
    m_position = std::min(position, length);
    if (auto* bar = dynamic_cast<CReportBar*>(GetBar())) {
        bar->ShowLength(static_cast<int>(length));
        bar->ShowPosition(static_cast<int>(m_position));
    }
}

BOOL CReportBarHolderBase::CreateBar(int orientation)
{
    return InstallBar(new CReportBar(this, orientation));
}
