/*
 * Writes and reads grid state as text on two levels: CStateText frames keyed records, while the
 * free functions and CStateReader handle bare tokens. Readers lean on what the writers emit, such
 * as the blank after a number or the length before a string. Tokens carry no type, so they must be
 * read in the order they were written.
 */
#include "viewer/StateText.h"

#include <charconv>

namespace
{

// Escape of "?" inside record values. The escape byte never occurs in the system's texts, so
// records written before the escape existed read back unchanged.
constexpr char kEscape = '\x1F';

} // namespace

void CStateText::AppendRecord(std::string_view key, std::string_view value)
{
    // ReadRecord cuts the key off by its length alone, so a key of another size would shift the
    // value.
    if (key.size() != 3)
        return;
    m_text.append(key);
    // The value "x?y" is stored as x, the escape byte, q, y, so the first bare "?" is the record's
    // end.
    for (char c : value) {
        if (c == '?') {
            m_text += kEscape;
            m_text += 'q';
        } else if (c == kEscape) {
            m_text += kEscape;
            m_text += kEscape;
        } else {
            m_text += c;
        }
    }
    m_text += '?';
}

BOOL CStateText::ReadRecord(std::string& key, std::string& value)
{
    if (m_position > m_text.size() || m_text.size() - m_position < 3)
        return FALSE;
    key.assign(m_text, m_position, 3);
    value.clear();
    std::size_t p = m_position + 3;
    while (p < m_text.size() && m_text[p] != '?') {
        char c = m_text[p++];
        if (c == kEscape && p < m_text.size()) {
            char next = m_text[p++];
            // Any byte but q stands for itself, which turns a doubled escape back into one.
            value += next == 'q' ? '?' : next;
        } else {
            value += c;
        }
    }
    // Moving to the end makes the next call fail too. The outputs already hold partial text, so
    // use them only after TRUE.
    if (p >= m_text.size()) {
        m_position = m_text.size();
        return FALSE;
    }
    m_position = p + 1;
    return TRUE;
}

void AppendStateChar(std::string& text, char c)
{
    text += c;
}

void AppendStateNumber(std::string& text, ULONG value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
    text += ' ';
}

// "ab 1" becomes "4 ab 1"; the length in front lets the bytes include blanks and digits.
void AppendStateString(std::string& text, std::string_view s)
{
    AppendStateNumber(text, static_cast<ULONG>(s.size()));
    text.append(s);
}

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
    // Digits that end the text without a blank fail, as does a token with no digits.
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
    // Compared with what is left, since position plus a huge length could wrap.
    if (m_length - m_position < length)
        return FALSE;
    s.assign(m_text + m_position, length);
    m_position += length;
    return TRUE;
}

// "-5 7 " gives -5 and leaves p at the 7; on failure p and value stay unchanged.
BOOL ReadSignedNumber(const char*& p, int& value)
{
    if (!p)
        return FALSE;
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
        // Stops growing once out of range, so a long run of digits cannot overflow.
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

// Unknown characters read as 3, down.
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
