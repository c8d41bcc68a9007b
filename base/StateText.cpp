/*
 * Turns numbers, flags and strings into state-text tokens and back. The free readers move a
 * pointer the caller holds, while CStateReader keeps its own position over a measured text.
 * Nothing in the text names a token's type, so a reader must ask for the tokens in the order they
 * were written. CStateText wraps such text in keyed records and escapes the bytes that would end a
 * record too early. Token readers report failure by FALSE but differ in where they leave the
 * cursor, so a caller that wants to try something else should save the position first.
 */
#include "base/StateText.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace
{

// Escape of "?" inside record values. The escape byte never occurs in the system's texts, so
// records written before the escape existed read back unchanged.
constexpr char kEscape = '\x1F';
// Passed to find_first_of as a C string, so the final zero ends the set and is not itself one of
// the bytes searched for.
constexpr char kSpecial[] = { '?', kEscape, '\0' };

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "%d" without the locale: to_chars never groups or localises.
std::size_t FormatInt(char* out, long long value)
{
    // The longest value, "-9223372036854775808", takes 20 characters, so 24 is enough. to_chars
    // writes no NUL; callers use the length returned.
    return static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

// Digits from the cursor, wrapping modulo 2^32 as the stored texts expect.
bool ReadDigits(const char*& cursor, std::uint32_t& value)
{
    // Without a first digit neither the cursor nor the value is touched.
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
    // Widening to long long keeps large values positive: 4294967295 is not written as -1.
    text.append(buffer, FormatInt(buffer, value));
    text.push_back(' ');
}

std::string FormatFixed(double value)
{
    // The largest double has 309 digits before the point; with a sign, the point and six decimals
    // that is 317 characters, so the conversion always fits.
    char buffer[400];
    auto result
        = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// from_chars skips no white space and accepts no plus sign, so both are stepped over by hand
// first.
double ParseCDouble(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // The plus of "+-5" is left in place so that the conversion fails and gives 0; skipping it
    // would yield -5.
    if (*text == '+' && text[1] != '-')
        ++text;
    double value = 0;
    const char* end = text + std::strlen(text);
    // Text after the number is ignored, so "2.5 7" gives 2.5. A number out of range, such as
    // "1e999", gives 0 as well.
    if (std::from_chars(text, end, value).ec != std::errc())
        return 0;
    return value;
}

void AppendDoubleToken(std::string& text, double value)
{
    text += FormatFixed(value);
    text.push_back(' ');
}

// No blank follows a flag: the next token starts at the very next byte.
void AppendBoolToken(std::string& text, BOOL value)
{
    text.push_back(value ? 'y' : 'n');
}

// "a b" becomes "3 a b". The length counts bytes, so the value may hold blanks, digits or "?"
// without confusing the reader.
void AppendStringToken(std::string& text, std::string_view value)
{
    AppendIntToken(text, static_cast<int>(value.size()));
    text.append(value);
}

void WriteIntToken(char*& position, int value)
{
    if (!position)
        return;
    // The first digit overwrites the NUL of the token before, which joins the two.
    position += FormatInt(position, value);
    *position++ = ' ';
    *position = '\0';
}

void WriteStringToken(char*& position, std::string_view value)
{
    if (!position)
        return;
    WriteIntToken(position, static_cast<int>(value.size()));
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

// Counts the blank but not the NUL: -12 needs 4. A caller adding up lengths has to reserve one
// more byte for the last NUL.
std::size_t IntTokenLength(int value)
{
    char buffer[24];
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
    // On this failure the value holds the digits without their sign and the cursor stands on the
    // offending byte: "-7;" leaves 7 and the cursor at ";".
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

// A blank counts as a character here, unlike in CStateReader::GetChar.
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
    // The character is consumed even when it turns out to be neither flag, and the value is then
    // left alone.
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
    // A text that is too short leaves the cursor on its NUL and the value unchanged.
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
    // A last line without LF still counts as a line; the cursor then rests on the NUL, so the next
    // call returns FALSE.
    if (!end) {
        line.assign(cursor);
        cursor += line.size();
        return TRUE;
    }
    line.assign(cursor, static_cast<std::size_t>(end - cursor));
    cursor = end + 1;
    return TRUE;
}

// A null text has nothing in it either.
BOOL IsEmptyText(const char* text)
{
    return (!text || *text == '\0') ? TRUE : FALSE;
}

void CStateText::AppendRecord(std::string_view key, std::string_view value)
{
    // The reader takes the first three bytes as the key without looking at them, so any other
    // length would shift the whole record.
    if (key.size() != 3)
        return;
    // A panel's record runs to hundreds of kilobytes: copied in runs between the bytes to escape.
    m_text.reserve(m_text.size() + key.size() + value.size() + 1);
    m_text.append(key);
    std::size_t from = 0;
    while (from < value.size()) {
        const std::size_t special = value.find_first_of(kSpecial, from);
        const std::size_t end = special == std::string_view::npos ? value.size() : special;
        m_text.append(value, from, end - from);
        if (special == std::string_view::npos)
            break;
        m_text += kEscape;
        // "?" turns into the escape byte and "q", and an escape byte is doubled. A raw "?"
        // therefore never occurs in a written value and can only be the end mark.
        m_text += value[special] == '?' ? 'q' : kEscape;
        from = special + 1;
    }
    m_text += '?';
}

BOOL CStateText::ReadRecord(std::string& key, std::string& value)
{
    return ReadRecord(m_text, m_position, key, value);
}

BOOL CStateText::ReadRecord(
    std::string_view text, std::size_t& position, std::string& key, std::string& value)
{
    // Subtracting after the first test avoids a sum that could wrap. Key, value and position stay
    // unchanged on this failure.
    if (position > text.size() || text.size() - position < 3)
        return FALSE;
    key.assign(text, position, 3);
    value.clear();
    std::size_t p = position + 3;
    for (;;) {
        const std::size_t special = text.find_first_of(kSpecial, p);
        if (special == std::string_view::npos) {
            // For a record without its end mark the key and the value found so far are still
            // filled in, though the result is FALSE.
            value.append(text, p);
            position = text.size();
            return FALSE;
        }
        value.append(text, p, special - p);
        p = special + 1;
        if (text[special] == '?')
            break;
        // An escape takes the next byte whatever it is; one that ends the text stands for itself.
        if (p == text.size()) {
            value += kEscape;
            position = text.size();
            return FALSE;
        }
        const char next = text[p++];
        // Only "q" is translated; a doubled escape byte yields one escape byte.
        value += next == 'q' ? '?' : next;
    }
    position = p;
    return TRUE;
}

// Keeps the pointer without copying, so the text must outlive the reader and stay unchanged. A
// null text has length 0, which makes every read fail.
CStateReader::CStateReader(const char* text)
    : m_text(text)
{
    if (text) {
        while (text[m_length] != '\0')
            ++m_length;
    }
}

BOOL CStateReader::GetChar(char& c)
{
    if (m_position >= m_length)
        return FALSE;
    while (m_position < m_length && m_text[m_position] == ' ')
        ++m_position;
    if (m_position >= m_length)
        return FALSE;
    c = m_text[m_position++];
    return TRUE;
}

BOOL CStateReader::GetNumber(ULONG& value)
{
    if (m_position >= m_length)
        return FALSE;
    while (m_position < m_length && m_text[m_position] == ' ')
        ++m_position;
    ULONG v = 0;
    while (m_position < m_length && m_text[m_position] >= '0' && m_text[m_position] <= '9') {
        v = v * 10 + static_cast<ULONG>(m_text[m_position] - '0');
        ++m_position;
    }
    // Blanks were skipped above, so a text with no digit also fails here, and the value is written
    // only on success.
    if (m_position >= m_length || m_text[m_position] != ' ')
        return FALSE;
    ++m_position;
    value = v;
    return TRUE;
}

BOOL CStateReader::GetString(std::string& s)
{
    ULONG length = 0;
    if (!GetNumber(length))
        return FALSE;
    // The position never exceeds the length, so this difference cannot wrap, whereas position plus
    // a huge length could.
    if (m_length - m_position < length)
        return FALSE;
    s.assign(m_text + m_position, length);
    m_position += length;
    return TRUE;
}

BOOL ReadSignedNumber(const char*& p, int& value)
{
    if (!p)
        return FALSE;
    // Works on a copy, so a failure leaves p where it was, unlike ParseIntToken.
    const char* q = p;
    bool negative = false;
    if (*q == '-') {
        negative = true;
        ++q;
    }
    if (*q < '0' || *q > '9')
        return FALSE;
    long long v = 0;
    while (*q >= '0' && *q <= '9') {
        // Stops the value from growing past 21474836479, well within long long, while the
        // remaining digits are still stepped over. The range test below then rejects it, and with
        // it -2147483648.
        if (v < 0x80000000LL)
            v = v * 10 + (*q - '0');
        ++q;
    }
    if (*q != ' ')
        return FALSE;
    if (v > 0x7FFFFFFFLL)
        return FALSE; // beyond any page or cell number
    value = negative ? -static_cast<int>(v) : static_cast<int>(v);
    p = q + 1;
    return TRUE;
}

// Any number outside 0 to 2 is written as "d", so it reads back as 3.
char DirectionToChar(int direction)
{
    switch (direction) {
    case 0:
        return 'l';
    case 1:
        return 'r';
    case 2:
        return 'u';
    default:
        return 'd';
    }
}

int CharToDirection(char c)
{
    switch (c) {
    case 'l':
        return 0;
    case 'r':
        return 1;
    case 'u':
        return 2;
    default:
        return 3;
    }
}

BOOL IsVerticalDirection(int value)
{
    return value == 2 || value == 3;
}
