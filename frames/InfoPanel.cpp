/*
 * Shows the attributes of one image as plain scrollable text on a card. BuildText makes the text,
 * measures it and caches both, so a paint only shifts by the scroll position and draws what is
 * cached. Refresh takes the active image and rebuilds only when the pointer differs, while Reset
 * drops the pointer and rebuilds at once. The image is held by a bare pointer that the panel does
 * not own, so Reset has to run before the image is destroyed.
 */
#include "frames/InfoPanel.h"

#include "app/AppActive.h"
#include "app/AppSettings.h"
#include "app/AppStudyDoc.h"
#include "base/ResourceStrings.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "frames/CardFrame.h"
#include "platform/QtColor.h"
#include "platform/TextCodec.h"
#include "viewer/TagNameMap.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr UINT kCaptionString = 137;
constexpr int kTextMargin = 10;
constexpr std::size_t kHeadLength = 200;
constexpr std::size_t kTailLength = 32;

// BuildText ends its lines with CR LF. Dropping the CR here, for measuring and drawing alike,
// keeps the measured rectangle in step with what is painted.
QString DisplayText(const std::string& text)
{
    std::string lines;
    lines.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            lines.push_back(c);
    return AnsiToQString(lines);
}

} // namespace

std::string ShortenInfoValue(const std::string& value)
{
    if (value.size() <= kInfoValueLimit)
        return value;
    // A value of 300 characters becomes its first 200, the 9 of the gap mark and its last 32, so
    // 241 in all. The limit of 256 exceeds 200 + 32, so head and tail cannot overlap.
    return value.substr(0, kHeadLength) + "  . . .  " + value.substr(value.size() - kTailLength);
}

CInfoPanel::CInfoPanel()
    : CCardPanel(kCardInfo, 'I')
{
}

void CInfoPanel::AttachFrame(CCardFrame* frame)
{
    CCardPanel::AttachFrame(frame);
    InitKind(kCardInfo);
    if (frame)
        frame->FitPanel();
    // Comes after FitPanel because BuildText clamps the scroll position against the viewport's
    // size.
    BuildText();
    UpdateCaption();
}

void CInfoPanel::UpdateCaption()
{
    const char* base = LoadResourceString(kCaptionString);
    std::string caption = base ? base : "";
    if (m_pImage) {
        std::string name = m_pImage->GetPatientName();
        if (name.empty())
            name = "Patients name not available";
        caption += " - " + name + " " + m_pImage->GetStudyText();
    }
    SetCaption(caption);
}

void CInfoPanel::BuildText()
{
    if (!m_pImage) {
        m_text = "No Image Selected";
    } else if (!m_pImage->GetDicomFile()) {
        m_text = "No Dicom data for this image";
    } else {
        m_text.clear();
        const CTagNameMap& names = AppStudyDoc().GetTagNameMap();
        std::size_t position = 0;
        std::string name;
        DWORD tag = 0;
        while (names.GetNext(position, name, tag)) {
            // The fallback is an empty string, so a listed attribute without text still gets its
            // "name: " line.
            const std::string value = ShortenInfoValue(m_pImage->GetAttributeTextOr(tag, ""));
            m_text += name + ": " + value + "\r\n";
        }
        // A trailing line break would add an empty line to the measured height.
        while (!m_text.empty() && (m_text.back() == '\r' || m_text.back() == '\n'))
            m_text.pop_back();
    }
    const QFontMetrics metrics(font());
    const QRect measured = metrics.boundingRect(
        QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, DisplayText(m_text));
    m_textRect = { kTextMargin, kTextMargin, kTextMargin + measured.width(),
        kTextMargin + measured.height() };
    const int width = measured.width() + 2 * kTextMargin;
    const int height = measured.height() + 2 * kTextMargin;
    const QSize client = viewport()->size();
    // The old position is read before the new sizes are set, so the reader's place survives a
    // rebuild as far as the new text allows.
    QPoint at = GetScrollPosition();
    // With a width of 500 in a viewport of 300 the largest offset is 201. The inner max keeps the
    // upper bound at 0 or more, which std::clamp needs when the text is smaller than the viewport.
    at.setX(std::clamp(at.x(), 0, std::max(0, width - client.width() + 1)));
    at.setY(std::clamp(at.y(), 0, std::max(0, height - client.height() + 1)));
    SetScrollSizes(width, height);
    ScrollToPosition(at);
}

void CInfoPanel::Refresh()
{
    CDcvImage* active = AppActive().GetActiveImage();
    // Only the address is compared, so a change inside the same image does not rebuild the text.
    if (active != m_pImage) {
        m_pImage = active;
        BuildText();
    }
    viewport()->update();
}

void CInfoPanel::Reset()
{
    m_pImage = nullptr;
    BuildText();
    UpdateCaption();
    viewport()->repaint();
}

void CInfoPanel::RefreshCard(UINT hint)
{
    CCardPanel::RefreshCard(hint);
    if (!IsPaintLocked()) {
        // Holding the lock during Refresh makes a nested RefreshCard skip its own refresh.
        SetPaintLock(TRUE);
        Refresh();
        SetPaintLock(FALSE);
    }
}

void CInfoPanel::DrawText(QPainter& painter)
{
    painter.save();
    painter.setPen(ToQColor(AppSettings().m_colors[CAppSettings::kInfoTextCol]));
    painter.setBackgroundMode(Qt::TransparentMode);
    const QRect rect(m_textRect.left, m_textRect.top, m_textRect.right - m_textRect.left,
        m_textRect.bottom - m_textRect.top);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, DisplayText(m_text));
    painter.restore();
}

void CInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(
        viewport()->rect(), ToQColor(AppSettings().m_colors[CAppSettings::kInfoBackCol]));
    const QPoint at = GetScrollPosition();
    painter.translate(-at.x(), -at.y());
    DrawText(painter);
    // Refresh does not set the caption itself; the paint it requests does so here.
    UpdateCaption();
}

void CInfoPanel::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the text; it is not offered to the image panels.
    QAbstractScrollArea::wheelEvent(event);
}
