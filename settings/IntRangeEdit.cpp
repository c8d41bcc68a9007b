/*
 * Clamps the number in GetValue() and SetValue(), on top of the text handling in CIntEdit, so even
 * a read may change the text.
 */
#include "settings/IntRangeEdit.h"

#include <algorithm>

CIntRangeEdit::CIntRangeEdit(QWidget* parent)
    : CIntEdit(parent)
{
}

void CIntRangeEdit::SetDefaultAndLimit(int defaultValue, int limit)
{
    m_defaultValue = defaultValue;
    if (limit > 0)
        setMaxLength(limit);
}

void CIntRangeEdit::SetRange(int minimum, int maximum, int limit)
{
    // A maximum below the minimum is raised to it: 5 and 2 give the range 5 to 5.
    m_maximum = std::max(minimum, maximum);
    m_minimum = minimum;
    SetDefaultAndLimit(minimum, limit);
    if (!IsEmpty())
        SetValue(GetValue());
}

void CIntRangeEdit::Clamp(int& value) const
{
    value = std::max(std::min(value, m_maximum), m_minimum);
}

int CIntRangeEdit::GetValue()
{
    int value = CIntEdit::GetValue();
    Clamp(value);
    CIntEdit::SetValue(value);
    return value;
}

void CIntRangeEdit::SetValue(int value)
{
    Clamp(value);
    CIntEdit::SetValue(value);
}

void CIntRangeEdit::AddValue(int step)
{
    if (IsEmpty()) {
        SetValue(m_minimum);
        return;
    }
    // Steps from the unclamped text: with range 0 to 100, text 250 and step -10 give 240, stored
    // as 100.
    const long long sum = static_cast<long long>(CIntEdit::GetValue()) + step;
    SetValue(static_cast<int>(std::clamp<long long>(sum, m_minimum, m_maximum)));
}
