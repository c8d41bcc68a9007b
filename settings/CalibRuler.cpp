/*
 * Keeps a ruler's geometry and scale, and paints it into a parent widget it does not own. Place()
 * has to run first, since it sets the strip, the origin and a scale within limits. A drag or a
 * nudge then goes through SetScale(), which clamps the value and asks the parent to repaint.
 * Paint() draws a light and a dark pass and records the covered area in m_drawn, which SetScale()
 * invalidates and OnButtonDown() accepts as a place to grab.
 */
#include "settings/CalibRuler.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace
{

// The font of the system's message boxes, in which the labels are written.
QFont MessageFont()
{
    return QApplication::font("QMessageBox");
}

} // namespace

void CCalibRuler::Place(
    QWidget* parent, bool horizontal, int originX, int originY, const QRect& strip, double scale)
{
    m_pParent = parent;
    m_horizontal = horizontal;
    m_originX = originX;
    m_originY = originY;
    m_strip = strip;
    m_drawn = strip;
    const int thickness = horizontal ? strip.height() : strip.width();
    if (parent) {
        const QFontMetrics metrics(MessageFont());
        // Long ticks are twice this length and must leave room for a label: 40 pixels with text 12
        // high give (40 - 12) / 2 = 14, so a long tick takes 28 and the label the other 12.
        m_tickLength = std::max(thickness - metrics.boundingRect("0").height(), 3) / 2;
    } else {
        m_tickLength = (2 * thickness / 3) / 2;
    }
    m_tickLength = std::max(m_tickLength, 1);
    SetScale(scale);
}

void CCalibRuler::SetScale(double value)
{
    const double scale = value <= kMinScale ? kMinScale : value >= kMaxScale ? kMaxScale : value;
    if (scale == m_scale)
        return;
    m_scale = scale;
    if (m_pParent)
        m_pParent->update(m_drawn);
}

double CCalibRuler::GetScaleFactor() const
{
    return m_scale < 0.0001 ? 1.0 : 1.0 / m_scale;
}

int CCalibRuler::Distance(int x, int y) const
{
    return m_horizontal ? x - m_originX : y - m_originY;
}

bool CCalibRuler::OnButtonDown(int x, int y)
{
    if (m_dragging || m_scale < 0.0001)
        return false;
    const QPoint point(x, y);
    if (!m_strip.contains(point) && !m_drawn.contains(point))
        return false;
    const int d = Distance(x, y);
    // Kept in tens of millimetres: at scale 20 a press 100 pixels from the origin gives 5.0, and
    // moving to 110 gives 110 / 5.0 = 22, so the 50 mm tick follows the pointer. That division
    // needs a positive grab, hence the refusal below.
    const double grab = d / m_scale;
    if (d <= 0 || grab <= 0.0)
        return false;
    m_grab = grab;
    m_dragging = true;
    if (m_pParent)
        m_pParent->grabMouse();
    return true;
}

void CCalibRuler::OnMouseMove(int x, int y)
{
    // The grabbed ruler position stays under the pointer.
    if (m_dragging && m_grab > 0.0001)
        SetScale(Distance(x, y) / m_grab);
}

void CCalibRuler::OnButtonUp(int x, int y)
{
    if (!m_dragging)
        return;
    if (m_pParent)
        m_pParent->releaseMouse();
    // The release point counts as a last move, so it must be applied while m_dragging is still
    // set.
    OnMouseMove(x, y);
    m_dragging = false;
}

void CCalibRuler::Nudge(int ticks, int pixels)
{
    // The mark stands at ticks * m_scale, so at scale 20 moving tick 10 by one pixel gives (200 +
    // 1) / 10 = 20.1.
    if (ticks > 0)
        SetScale((ticks * m_scale + pixels) / ticks);
}

void CCalibRuler::Paint(QPainter& painter)
{
    const QPalette palette = m_pParent ? m_pParent->palette() : QApplication::palette();
    // Clears the area of the previous painting, including labels beside the strip.
    painter.fillRect(m_drawn, palette.color(QPalette::Button));
    const QRect light = Draw(painter, palette.color(QPalette::Light), 1, false);
    const QRect dark = Draw(painter, palette.color(QPalette::Dark), 0, true);
    m_drawn = light.united(dark);
}

QRect CCalibRuler::Draw(QPainter& painter, const QColor& colour, int offset, bool labels)
{
    painter.save();
    const int length = m_horizontal ? m_strip.x() + m_strip.width() - m_originX
                                    : m_strip.y() + m_strip.height() - m_originY;
    const int extent = length < 1 ? 5 : length + 5;
    const QFont font = MessageFont();
    const QFontMetrics metrics(font);

    std::vector<Label> queued;
    std::vector<QLine> lines;
    const int ox = m_originX + offset;
    const int oy = m_originY + offset;
    lines.push_back(m_horizontal ? QLine(ox, oy, ox + extent, oy) : QLine(ox, oy, ox, oy + extent));
    for (int n = 0;; ++n) {
        // Rounded from n itself, so errors don't add up: at 20.1 tick 10 lands on 201, where
        // summed rounded steps would reach 200. The loop ends because a placed scale is at least
        // kMinScale.
        const int p = static_cast<int>(n * m_scale + 0.5);
        if (p > extent)
            break;
        const int tick = n % 5 == 0 ? 2 * m_tickLength : m_tickLength;
        if (m_horizontal)
            lines.push_back(QLine(ox + p, oy, ox + p, oy + tick));
        else
            lines.push_back(QLine(ox, oy + p, ox + tick, oy + p));
        if (labels && n % 5 == 0) {
            const QString text = QString("%1 mm").arg(10 * n);
            queued.push_back(m_horizontal ? Label { ox + p, oy + tick, text }
                                          : Label { ox + tick, oy + p, text });
        }
    }

    QRect clip = m_strip;
    // The vertical ruler's labels stand to the right of its strip.
    if (!m_horizontal && !queued.empty())
        clip.setRight(clip.right() + metrics.horizontalAdvance(queued.back().text));
    painter.setClipRect(clip);
    painter.setPen(QPen(colour, 1, Qt::SolidLine));
    for (const QLine& line : lines)
        painter.drawLine(line);
    if (!queued.empty()) {
        painter.setFont(font);
        for (const Label& label : queued) {
            const QRect box = metrics.boundingRect(label.text);
            painter.drawText(QRect(label.x, label.y, box.width() + 2, box.height()),
                Qt::AlignLeft | Qt::AlignTop, label.text);
        }
    }
    painter.restore();
    return clip;
}
