/*
 * Builds two stacked arrow buttons that hand each click to the owner's callback and keep no number
 * themselves.
 */
#include "settings/SpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>

CSpinButton::CSpinButton(QWidget* parent, int id, std::function<void(int)> onDeltaPos)
    : QWidget(parent)
{
    setObjectName(QString::number(id));
    auto* arrows = new QVBoxLayout(this);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    m_pUp = new QToolButton(this);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown = new QToolButton(this);
    m_pDown->setArrowType(Qt::DownArrow);
    arrows->addWidget(m_pUp);
    arrows->addWidget(m_pDown);
    // Each connection holds its own copy of the callback, so it outlives the constructor's
    // argument.
    connect(m_pUp, &QToolButton::clicked, this, [onDeltaPos] { onDeltaPos(-1); });
    connect(m_pDown, &QToolButton::clicked, this, [onDeltaPos] { onDeltaPos(1); });
}
