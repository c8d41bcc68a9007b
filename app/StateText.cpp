/*
 * Turns numbers, flags and strings into compact text and reads them back, independent of the
 * locale. Number tokens end in one blank, while flags, characters and string bytes have no end
 * mark, so tokens must be read in the order they were written. String tokens build on integer
 * tokens: the length comes first, then exactly that many bytes. The buffer writers check no bounds
 * and rely on the caller having added up the length routines.
 */
#include "app/StateText.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace
{

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "%d" without the locale: to_chars never groups or localises.
std::size_t FormatInt(char* out, long long value)
{
    // A 64-bit value takes at most 20 characters with its sign, so 24 are enough. No NUL is
    // written; callers use the returned length.
    return static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

// Digits from the cursor, wrapping modulo 2^32 as the stored texts expect.
bool ReadDigits(const char*& cursor, std::uint32_t& value)
{
    if (!IsDigit(*cursor))
        return false;
    value = 0;
    while (IsDigit(*cursor)) {
        // Unsigned arithmetic makes the wrap well defined: "4294967297" reads as 1.
        value = value * 10u + static_cast<std::uint32_t>(*cursor - '0');
        ++cursor;
    }
    return true;
}

} // namespace

void AppendIntToken(std::string& text, int value)
{
    char buffer[24];
    text.append(buffer, FormatInt(buffer, value));
    text.push_back(' ');
}

void AppendULongToken(std::string& text, ULONG value)
{
    char buffer[24];
    text.append(buffer, FormatInt(buffer, value));
    text.push_back(' ');
}

void AppendDoubleToken(std::string& text, double value)
{
    // Fixed notation with six decimals, the C locale's "%f".
    char buffer[400];
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // is 317 characters, so the buffer holds any value.
    auto result
        = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
    text.push_back(' ');
}

void AppendBoolToken(std::string& text, BOOL value)
{
    text.push_back(value ? 'y' : 'n');
}

void AppendStringToken(std::string& text, std::string_view value)
{
    // The length counts bytes, so the value may itself hold blanks or digits: "a b" becomes "3 a
    // b".
    AppendIntToken(text, static_cast<int>(value.size()));
    text.append(value);
}

void WriteIntToken(char*& position, int value)
{
    if (!position)
        return;
    position += FormatInt(position, value);
    *position++ = ' ';
    *position = '\0';
}

void WriteStringToken(char*& position, std::string_view value)
{
    if (!position)
        return;
    WriteIntToken(position, static_cast<int>(value.size()));
    // The copy starts on the NUL that WriteIntToken left behind and overwrites it.
    std::memcpy(position, value.data(), value.size());
    position += value.size();
    *position = '\0';
}

void WriteCharToken(char*& position, char value)
{
    if (!position)
        return;
    *position++ = value;
    *position = '\0';
}

std::size_t IntTokenLength(int value)
{
    char buffer[24];
    // The 1 is for the blank, so -12 gives 4. The closing NUL is not counted; the caller adds one
    // byte for the whole buffer.
    return FormatInt(buffer, value) + 1;
}

std::size_t StringTokenLength(std::string_view value)
{
    return IntTokenLength(static_cast<int>(value.size())) + value.size();
}

BOOL ParseIntToken(const char*& cursor, int& value)
{
    if (!cursor)
        return FALSE;
    bool negative = false;
    if (*cursor == '-') {
        negative = true;
        ++cursor;
    }
    std::uint32_t magnitude = 0;
    if (!ReadDigits(cursor, magnitude))
        return FALSE;
    // Stored before the blank is checked: a caller may look at the digits read.
    value = static_cast<int>(magnitude);
    if (*cursor != ' ')
        return FALSE;
    ++cursor;
    // Negating as unsigned avoids signed overflow, so "-2147483648 " reads back correctly.
    if (negative)
        value = static_cast<int>(0u - magnitude);
    return TRUE;
}

BOOL ParseUIntToken(const char*& cursor, ULONG& value)
{
    if (!cursor)
        return FALSE;
    std::uint32_t number = 0;
    if (!ReadDigits(cursor, number))
        return FALSE;
    value = number;
    if (*cursor != ' ')
        return FALSE;
    ++cursor;
    return TRUE;
}

BOOL ReadCharToken(const char*& cursor, char& value)
{
    if (!cursor || *cursor == '\0')
        return FALSE;
    value = *cursor++;
    return TRUE;
}

BOOL ParseBoolToken(const char*& cursor, BOOL& value)
{
    char c = 0;
    if (!ReadCharToken(cursor, c))
        return FALSE;
    if (c == 'y')
        value = TRUE;
    else if (c == 'n')
        value = FALSE;
    else
        return FALSE;
    return TRUE;
}

BOOL ParseStringToken(const char*& cursor, std::string& value)
{
    int length = 0;
    if (!ParseIntToken(cursor, length) || length < 0)
        return FALSE;
    // The length comes from the text: step no further than its NUL.
    const char* start = cursor;
    int stepped = 0;
    while (stepped < length && *cursor != '\0') {
        ++cursor;
        ++stepped;
    }
    // A text that ends early fails with the cursor on its NUL and leaves value unchanged.
    if (stepped < length)
        return FALSE;
    value.assign(start, static_cast<std::size_t>(length));
    return TRUE;
}

BOOL ReadNextLine(const char*& cursor, std::string& line)
{
    line.clear();
    if (!cursor || *cursor == '\0')
        return FALSE;
    const char* end = std::strchr(cursor, '\n');
    if (!end) {
        line.assign(cursor);
        cursor += line.size();
        return TRUE;
    }
    line.assign(cursor, static_cast<std::size_t>(end - cursor));
    // Stepping over the LF means that "a\n" gives one line and then FALSE, with no empty line at
    // the end.
    cursor = end + 1;
    return TRUE;
}

// A null text has nothing in it either.
BOOL IsEmptyText(const char* text)
{
    return (!text || *text == '\0') ? TRUE : FALSE;
}
