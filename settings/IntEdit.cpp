/*
 * Turns the edit's text into an int and back. GetValue() falls back to the default when ReadText()
 * finds no leading number, and AddValue() and TryGetValue() build on the virtual GetValue(), so a
 * subclass that overrides it changes them too.
 */
#include "settings/IntEdit.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

CIntEdit::CIntEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

bool CIntEdit::ReadText(int& value) const
{
    const QByteArray bytes = text().toLatin1();
    const char* start = bytes.constData();
    char* end = nullptr;
    errno = 0;
    // Parsing stops at the first character that doesn't fit, so "12abc" gives 12 and "abc" fails.
    const long number = std::strtol(start, &end, 10);
    if (end == start)
        return false;
    // A pasted run of digits beyond int reads as the nearest int, not as whatever wraps.
    if (number > INT_MAX || (errno == ERANGE && number > 0))
        value = INT_MAX;
    else if (number < INT_MIN || (errno == ERANGE && number < 0))
        value = INT_MIN;
    else
        value = static_cast<int>(number);
    return true;
}

int CIntEdit::GetValue()
{
    int value = m_defaultValue;
    if (IsEmpty() || !ReadText(value))
        return m_defaultValue;
    return value;
}

void CIntEdit::SetValue(int value)
{
    setText(QString::number(value));
}

void CIntEdit::AddValue(int step)
{
    // Summed in long long so that INT_MAX plus 1 stays INT_MAX.
    const long long sum = static_cast<long long>(GetValue()) + step;
    SetValue(static_cast<int>(sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : sum));
}

bool CIntEdit::TryGetValue(int& value)
{
    if (IsEmpty())
        return false;
    value = GetValue();
    return true;
}
