/*
 * Converts between Windows-1252 bytes and UTF-16 with one table for 0x80 to 0x9F, read by index in
 * one direction and searched in the other; the remaining values are the same on both sides.
 */
#include "platform/TextCodec.h"

namespace
{

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHighControls[32]
    = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
          0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

// Example: 0x2019 stands at index 18 of the table and becomes byte 0x92.
char UnicodeToAnsi(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

char16_t AnsiCharToUnicode(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char16_t(byte);
}

QString AnsiToQString(std::string_view text)
{
    QString result(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = QChar(AnsiCharToUnicode(static_cast<unsigned char>(text[i])));
    return result;
}

std::string QStringToAnsi(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The pair is consumed together and gives one '?' instead of two. A lone surrogate falls
        // through to UnicodeToAnsi, which also answers '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // one character outside the code page
            result.push_back('?');
            continue;
        }
        result.push_back(UnicodeToAnsi(c.unicode()));
    }
    return result;
}
