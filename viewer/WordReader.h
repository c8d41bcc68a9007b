// A reader of blank-separated words over a text it does not own: the image panel's commands
// and state texts. Numbers are read with the C conversions of the word's leading part.
#pragma once

#include "base/StateText.h"

#include <cstdlib>
#include <string>

class CWordReader
{
public:
    explicit CWordReader(const std::string& text)
        : m_text(text)
    {
    }
    CWordReader(std::string&&) = delete; // would dangle

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool AtEnd()
    {
        SkipSpace();
        return m_pos >= m_text.size();
    }
    bool Peek(std::string& word)
    {
        const size_t keep = m_pos;
        const bool ok = Word(word);
        m_pos = keep;
        return ok;
    }
    bool Word(std::string& word)
    {
        SkipSpace();
        if (m_pos >= m_text.size())
            return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && !IsSpace(m_text[m_pos]))
            ++m_pos;
        word = m_text.substr(start, m_pos - start);
        return true;
    }
    bool Int(int& value)
    {
        std::string word;
        if (!Word(word))
            return false;
        value = int(std::strtol(word.c_str(), nullptr, 10));
        return true;
    }
    bool Flag(int& value)
    {
        if (!Int(value))
            return false;
        value = value ? 1 : 0;
        return true;
    }
    bool Double(double& value)
    {
        std::string word;
        if (!Word(word))
            return false;
        value = ParseCDouble(word.c_str());
        return true;
    }
    // The rest of the current line, blanks included; the reader moves to the next line.
    std::string RestOfLine()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
            ++m_pos;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '\r' && m_text[m_pos] != '\n')
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    const char* Rest() const { return m_text.c_str() + m_pos; }
    // An entry "[...]" up to its first ']' (which may lie past blanks and line ends).
    bool Bracket(std::string& entry)
    {
        SkipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != '[')
            return false;
        const size_t close = m_text.find(']', m_pos);
        if (close == std::string::npos)
            return false;
        entry = m_text.substr(m_pos + 1, close - m_pos - 1);
        m_pos = close + 1;
        return true;
    }
    // n bytes after the next blank.
    bool Bytes(int n, std::string& out)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != ' ' || n < 0)
            return false;
        const size_t start = m_pos + 1;
        if (start + size_t(n) > m_text.size())
            return false;
        out = m_text.substr(start, size_t(n));
        m_pos = start + size_t(n);
        return true;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
            ++m_pos;
    }
    const std::string& m_text;
    size_t m_pos = 0;
};
