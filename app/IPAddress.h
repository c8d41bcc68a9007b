// A four-byte IPv4 address a.b.c.d; a cleared address is 0.0.0.0.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CIPAddress
{
public:
    CIPAddress() = default;

    void Clear();
    void SetBytes(const BYTE bytes[4]);
    void GetBytes(BYTE bytes[4]) const;
    bool IsEqual(const BYTE bytes[4]) const;
    bool IsDifferent(const BYTE bytes[4]) const { return !IsEqual(bytes); }
    // Dotted decimal after leading blanks; each part is kept modulo 256 and whatever follows
    // the last part is ignored. On failure the address is cleared and false returned.
    bool Parse(const char* text);
    std::string Format() const;

    BYTE a = 0;
    BYTE b = 0;
    BYTE c = 0;
    BYTE d = 0;
};
