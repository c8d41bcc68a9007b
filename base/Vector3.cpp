/*
 * Gives vectors their text form, their length and their cross product. IsZero and Normalize
 * measure the whole vector against one shared limit, which IsNearZero applies to a single number.
 */
#include "base/Vector3.h"

#include "base/StateText.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace
{

constexpr double kZeroLimit = 0.00001;

} // namespace

std::string CVector3::Format() const
{
    return FormatFixed(x) + " " + FormatFixed(y) + " " + FormatFixed(z);
}

bool CVector3::Parse(const std::string& text)
{
    // Read as scanf's "%lf" would, but in the C locale whatever the user's locale is.
    double v[3];
    const char* p = text.data();
    const char* end = p + text.size();
    for (double& value : v) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        // std::from_chars does not accept a leading plus sign, so it is stepped over.
        if (p < end && *p == '+')
            ++p;
        std::from_chars_result r = std::from_chars(p, end, value);
        if (r.ec != std::errc())
            return false;
        p = r.ptr;
    }
    // The members are assigned only after all three reads succeed, so a failed parse leaves the
    // vector unchanged. Text after the third number is ignored.
    x = v[0];
    y = v[1];
    z = v[2];
    return true;
}

double CVector3::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

bool CVector3::IsZero() const
{
    return Length() < kZeroLimit;
}

void CVector3::Normalize()
{
    const double length = Length();
    if (length < kZeroLimit)
        return;
    x /= length;
    y /= length;
    z /= length;
}

CVector3 CrossProduct(const CVector3& a, const CVector3& b)
{
    // The order of the factors sets the sign: x axis by y axis gives (0, 0, 1), and swapping them
    // gives (0, 0, -1).
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

bool IsNearZero(double value)
{
    return value > -kZeroLimit && value < kZeroLimit;
}
