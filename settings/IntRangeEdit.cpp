#include "settings/IntRangeEdit.h"

#include <algorithm>

CIntRangeEdit::CIntRangeEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void CIntRangeEdit::SetRange(int minimum, int maximum, int maxChars)
{
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    if (maxChars > 0)
        setMaxLength(maxChars);
}

void CIntRangeEdit::SetValue(int value)
{
    setText(QString::number(std::clamp(value, m_min, m_max)));
}

int CIntRangeEdit::GetValue() const
{
    bool ok = false;
    const int value = text().trimmed().toInt(&ok);
    return ok ? std::clamp(value, m_min, m_max) : m_min;
}

void CIntRangeEdit::Step(int delta)
{
    SetValue(GetValue() + delta);
}
