// The compact state text of grid layouts: character, unsigned number ("%lu ") and string
// (length token, then the bytes) tokens; keyed records "kkkvalue?"; change records between page
// sets. Numbers never depend on the locale.
#pragma once

#include "platform/WinTypes.h"

#include <string>
#include <string_view>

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
    std::string GetText() const { return m_text; }

private:
    std::string m_text;
    std::size_t m_position = 0;
};

void AppendStateChar(std::string& text, char c);
void AppendStateNumber(std::string& text, ULONG value);
void AppendStateString(std::string& text, std::string_view s);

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
