/*
 * Converts an address between its four parts, a byte array and dotted text.
 */
#include "app/IPAddress.h"

#include <cstdio>

namespace
{

// Decimal digits as one byte (modulo 256); none give 0.
BYTE ReadPart(const char*& p)
{
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
        // Masking at each digit prevents overflow however long the number: 300 goes 3, 30, then
        // 300 & 255 = 44.
        value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFF;
        ++p;
    }
    return static_cast<BYTE>(value);
}

} // namespace

void CIPAddress::Clear()
{
    a = b = c = d = 0;
}

void CIPAddress::SetBytes(const BYTE bytes[4])
{
    a = bytes[0];
    b = bytes[1];
    c = bytes[2];
    d = bytes[3];
}

void CIPAddress::GetBytes(BYTE bytes[4]) const
{
    bytes[0] = a;
    bytes[1] = b;
    bytes[2] = c;
    bytes[3] = d;
}

bool CIPAddress::IsEqual(const BYTE bytes[4]) const
{
    return a == bytes[0] && b == bytes[1] && c == bytes[2] && d == bytes[3];
}

bool CIPAddress::Parse(const char* text)
{
    Clear();
    if (!text)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The first three parts each need a dot after them, while the last may be empty: "1.2.3."
    // gives 1.2.3.0.
    BYTE parts[3];
    for (BYTE& part : parts) {
        part = ReadPart(p);
        if (*p != '.') {
            Clear();
            return false;
        }
        ++p;
    }
    a = parts[0];
    b = parts[1];
    c = parts[2];
    d = ReadPart(p);
    return true;
}

std::string CIPAddress::Format() const
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a, b, c, d);
    return text;
}
