// State-text tokens: the compact text in which view states, annotation records, layouts and
// peer messages are kept. Tokens stand one after another with no other separator:
//   integer "%d "    unsigned "%lu "    real "%f "    flag 'y'/'n'    character    string "<len>
//   <bytes>"
// Numbers are always written and read with a full stop, whatever the locale.
// Grid layouts keep keyed records "kkkvalue?" of such tokens, and change records between page
// sets.
// Readers take a cursor into a NUL-ended text, advance it and never step over the NUL.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <string_view>

// Writers to a growing text.
void AppendIntToken(std::string& text, int value);
void AppendULongToken(std::string& text, ULONG value);
void AppendDoubleToken(std::string& text, double value);
// "%f" of the C locale: fixed, six decimals, a full stop.
std::string FormatFixed(double value);
// atof of the C locale: leading white space, a sign, then the longest number there is; 0 when
// none.
double ParseCDouble(const char* text);
void AppendBoolToken(std::string& text, BOOL value);
void AppendStringToken(std::string& text, std::string_view value);

// Writers to a buffer the caller sized with the length routines below. Each writes its token
// and a NUL, and leaves the position on that NUL; a null position writes nothing.
void WriteIntToken(char*& position, int value);
void WriteStringToken(char*& position, std::string_view value);
void WriteCharToken(char*& position, char value);
std::size_t IntTokenLength(int value);
std::size_t StringTokenLength(std::string_view value);

// Readers. On failure the cursor stays where the reader stopped (see each); a null cursor fails.
BOOL ParseIntToken(const char*& cursor, int& value);
BOOL ParseUIntToken(const char*& cursor, ULONG& value);
BOOL ReadCharToken(const char*& cursor, char& value);
BOOL ParseBoolToken(const char*& cursor, BOOL& value);
BOOL ParseStringToken(const char*& cursor, std::string& value);
// The bytes up to the next LF (a CR before it stays); false at the final NUL or for null.
BOOL ReadNextLine(const char*& cursor, std::string& line);
BOOL IsEmptyText(const char* text);

// The writers above under the names the grid layouts use.
inline void AppendStateChar(std::string& text, char c)
{
    text.push_back(c);
}
inline void AppendStateNumber(std::string& text, ULONG value)
{
    AppendULongToken(text, value);
}
inline void AppendStateString(std::string& text, std::string_view s)
{
    AppendStringToken(text, s);
}

// A buffer of keyed records: three-character key, value, "?".
class CStateText
{
public:
    CStateText() = default;
    explicit CStateText(std::string_view text)
        : m_text(text)
    {
    }

    // Appends nothing unless the key has exactly three characters. A "?" in the value (a panel
    // state may hold one) is escaped so that the record still reads back whole.
    void AppendRecord(std::string_view key, std::string_view value);
    // The next record; FALSE at the end and for a record that no "?" ends.
    BOOL ReadRecord(std::string& key, std::string& value);
    // The same over a text read where it lies (a panel's record runs to hundreds of kilobytes);
    // `position` moves past the record.
    static BOOL ReadRecord(
        std::string_view text, std::size_t& position, std::string& key, std::string& value);
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

// Reads tokens from a text it does not own. A failed read leaves the position where it stopped.
class CStateReader
{
public:
    explicit CStateReader(const char* text);
    explicit CStateReader(const std::string& text)
        : CStateReader(text.c_str())
    {
    }

    BOOL GetChar(char& c);
    BOOL GetNumber(ULONG& value);
    BOOL GetString(std::string& s);

    std::size_t GetPosition() const { return m_position; }
    // Back to a position read earlier (for a look-ahead that did not match).
    void SetPosition(std::size_t position)
    {
        m_position = position < m_length ? position : m_length;
    }
    const char* GetRest() const { return m_text ? m_text + m_position : ""; }
    BOOL AtEnd() const { return m_position >= m_length; }

private:
    std::size_t m_length = 0;
    std::size_t m_position = 0;
    const char* m_text = nullptr;
};

// Optional '-', digits, one blank. Advances p past the blank on success.
BOOL ReadSignedNumber(const char*& p, int& value);

// Directions of splits and joins: 0 left, 1 right, 2 up, 3 down.
char DirectionToChar(int direction);
int CharToDirection(char c);
BOOL IsVerticalDirection(int value);
