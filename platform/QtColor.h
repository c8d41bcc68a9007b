// Colour values kept as 0x00BBGGRR (settings, records, the colour table) to Qt's and back.
#pragma once

#include "platform/WinTypes.h"

#include <QColor>

inline QColor ToQColor(DWORD colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

inline DWORD FromQColor(const QColor& c)
{
    return DWORD(c.red()) | (DWORD(c.green()) << 8) | (DWORD(c.blue()) << 16);
}
