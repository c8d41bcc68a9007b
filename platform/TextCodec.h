// The system's texts are Windows-1252 bytes; widgets speak QString. These two convert at the
// boundary and nowhere else.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Every byte has a character (the five code points Windows-1252 leaves open map to the C1
// controls of the same value), so this never fails.
QString AnsiToQString(std::string_view text);

// Characters without a Windows-1252 byte become '?', as the system's own conversion does.
std::string QStringToAnsi(const QString& text);

// The Unicode character of one Windows-1252 byte.
char16_t AnsiCharToUnicode(unsigned char byte);
