// Counts the events of one type that the objects it is installed on receive.
#pragma once

#include <QEvent>
#include <QObject>

class CEventCounter : public QObject
{
public:
    explicit CEventCounter(QEvent::Type type)
        : m_type(type)
    {
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};
