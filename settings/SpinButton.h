// The up-down beside a number edit: two arrows and no buddy. As the system's control does, the
// up arrow reports a delta of -1 and the down arrow +1; the owner adds the negated delta.
#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

class CSpinButton : public QWidget
{
public:
    CSpinButton(QWidget* parent, int id, std::function<void(int)> onDeltaPos);

    QToolButton* GetUpArrow() const { return m_pUp; }
    QToolButton* GetDownArrow() const { return m_pDown; }

private:
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
