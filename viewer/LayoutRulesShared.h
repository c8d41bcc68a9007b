#pragma once

// What the cuts of viewer/LayoutRules*.cpp share.

#include <limits>
#include <string_view>

namespace layout_rules_shared
{

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Leading decimal digits, saturating; false when the text does not begin with a digit.
inline bool ParseUnsigned(std::string_view t, unsigned long& value)
{
    if (t.empty() || !IsDigit(t.front()))
        return false;
    constexpr unsigned long kMax = std::numeric_limits<unsigned long>::max();
    value = 0;
    for (char c : t) {
        if (!IsDigit(c))
            break;
        const unsigned long digit = static_cast<unsigned long>(c - '0');
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return true;
}

} // namespace layout_rules_shared
