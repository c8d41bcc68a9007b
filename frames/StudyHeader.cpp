/*
 * Draws the caption of one study as two lines of text and, while the pointer rests on it, shows a
 * second widget of the same class as a free popup with the whole text. Mouse moves, whether they
 * reach the header or its copy, end in the header's TrackHover, which decides when the copy
 * appears and goes. The text is composed once in the constructor, while MeasureText can be run
 * again for the font then in force.
 */
#include "frames/StudyHeader.h"

#include "app/AppLayouts.h"
#include "app/AppMonitors.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/DcvStudy.h"
#include "frames/StudyPanel.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace
{

// The small-caption font: the style's title bar font, a little smaller than the menus'.
QFont SmallCaptionFont()
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    return font;
}

} // namespace

// A header with an owner registers with its study; a hover copy stays out of the study's list. The
// destructor tests the same two pointers, so the two calls pair up.
CStudyHeader::CStudyHeader(CDcvStudy* study, CStudyPanel* owner, QWidget* parent)
    : QWidget(parent, owner ? Qt::Widget : Qt::ToolTip | Qt::WindowStaysOnTopHint)
    , m_pStudy(study)
    , m_pOwner(owner)
{
    // Without tracking, Qt sends moves only while a button is held, and the hover would not start.
    setMouseTracking(true);
    if (m_pStudy && m_pOwner)
        m_pStudy->AddHeaderView(this);
    if (m_pStudy)
        m_text = FormatText(
            m_pStudy->GetPatientNames(), m_pStudy->GetStudyDates(), m_pStudy->GetModalities());
    MeasureText();
}

CStudyHeader::~CStudyHeader()
{
    if (m_pStudy && m_pOwner)
        m_pStudy->RemoveHeaderView(this);
    DestroyHoverCopy();
}

std::string CStudyHeader::FormatText(
    const std::string& name, const std::string& date, const std::string& modality)
{
    return (name.empty() ? "[Patients name]" : name) + "\n" + (date.empty() ? "[Date]" : date)
        + " - " + (modality.empty() ? "[Modality]" : modality);
}

// The measured size leaves out the 5 pixel margin that paintEvent keeps on each side, so whoever
// sizes a strip or a copy from it adds 10.
void CStudyHeader::MeasureText()
{
    const QFontMetrics metrics(SmallCaptionFont());
    const QRect box = metrics.boundingRect(
        QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, AnsiToQString(m_text));
    m_textWidth = box.width();
    m_textHeight = box.height();
}

void CStudyHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = QApplication::palette();
    QColor background;
    QColor text;
    if (IsHoverCopy()) {
        background = palette.color(QPalette::ToolTipBase);
        text = palette.color(QPalette::ToolTipText);
    } else {
        const bool current = m_pStudy && m_pStudy == AppStudyDoc().GetCurrentStudy();
        background
            = palette.color(current ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
        text = palette.color(QPalette::HighlightedText);
    }
    painter.fillRect(rect(), background);
    if (IsHoverCopy()) {
        // A one pixel pen draws the right and bottom edges just past the rectangle, so it is
        // shrunk by one to keep them inside the widget.
        painter.setPen(text);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    painter.setPen(text);
    painter.setFont(SmallCaptionFont());
    painter.drawText(QRect(5, 5, m_textWidth, m_textHeight), Qt::AlignLeft | Qt::AlignTop,
        AnsiToQString(m_text));
}

void CStudyHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint screen = event->globalPosition().toPoint();
    if (IsHoverCopy()) {
        // Moves reach the copy only when the header could not hold the mouse.
        if (m_pSource)
            m_pSource->TrackHover(screen);
    } else {
        TrackHover(screen);
    }
    QWidget::mouseMoveEvent(event);
}

void CStudyHeader::leaveEvent(QEvent* event)
{
    // The copy appearing under the pointer can itself cause a leave, so the real cursor position
    // is tested again instead of ending the hover.
    CStudyHeader* header = IsHoverCopy() ? m_pSource : this;
    if (header && header->m_pHoverCopy)
        header->TrackHover(QCursor::pos());
    QWidget::leaveEvent(event);
}

void CStudyHeader::TrackHover(QPoint screen)
{
    // Once the copy shows, its own rectangle counts: it can be larger than the header or moved to
    // fit the monitor.
    const QRect test
        = m_pHoverCopy ? m_pHoverCopy->geometry() : QRect(mapToGlobal(QPoint(0, 0)), size());
    const bool inside = test.contains(screen);
    if (inside && !m_pHoverCopy && !AppLayouts().IsMagnifierShown())
        ShowHoverCopy();
    else if (!inside && m_pHoverCopy)
        DestroyHoverCopy(true);
}

void CStudyHeader::mouseDoubleClickEvent(QMouseEvent* event)
{
    AppViews().ApplyLayoutToStudies(
        m_pStudy, event->modifiers() & Qt::ControlModifier ? TRUE : FALSE);
}

void CStudyHeader::ShowHoverCopy()
{
    if (m_pHoverCopy)
        return;
    m_pHoverCopy = new CStudyHeader(m_pStudy, nullptr, nullptr);
    QRect r(mapToGlobal(QPoint(0, 0)), size());
    r.setWidth(std::max(r.width(), m_textWidth + 10));
    r.setHeight(std::max(r.height(), m_textHeight + 10));
    // Kept on the monitor under the mouse.
    const int monitor = AppMonitors().FindMonitorAtPoint(POINT { r.left(), r.top() });
    if (monitor >= 0) {
        // QRect::right() is the last pixel inside, while a RECT ends one past it: left 100 and
        // width 50 give 149 and 150. The way back needs plain differences.
        RECT kept { r.left(), r.top(), r.right() + 1, r.bottom() + 1 };
        AppMonitors().KeepRectOnMonitor(monitor, kept);
        r = QRect(kept.left, kept.top, kept.right - kept.left, kept.bottom - kept.top);
    }
    m_pHoverCopy->m_pSource = this;
    m_pHoverCopy->setGeometry(r);
    m_pHoverCopy->show();
    grabMouse();
}

void CStudyHeader::DestroyHoverCopy(bool later)
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    if (!m_pHoverCopy)
        return;
    // Until the deferred deletion runs, events can still reach the copy; with no source it ignores
    // them.
    m_pHoverCopy->m_pSource = nullptr;
    if (later) {
        m_pHoverCopy->hide();
        m_pHoverCopy->deleteLater();
    } else {
        delete m_pHoverCopy;
    }
    m_pHoverCopy = nullptr;
}
