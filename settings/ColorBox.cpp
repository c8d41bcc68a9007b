/*
 * Stores one colour and paints through the virtual OnDraw(), which a subclass can replace.
 */
#include "settings/ColorBox.h"

#include "platform/QtColor.h"

#include <QPainter>

CColorBox::CColorBox(QWidget* parent)
    : QWidget(parent)
{
}

void CColorBox::SetColor(DWORD colour)
{
    m_color = colour;
    // Queues the repaint for the event loop.
    update();
}

void CColorBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter);
}

void CColorBox::OnDraw(QPainter& painter)
{
    painter.fillRect(rect(), ToQColor(m_color));
}
