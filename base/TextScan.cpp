/*
 * Walks NUL-ended text with plain pointers, allocating only when a piece is returned as a string.
 * The small character tests at the top define where lines, tokens and blanks end, and the Skip
 * routines combine them. The routines that move to a next line or token turn reaching the NUL into
 * null, so a loop can stop on the pointer alone; FindStudyHeaderValue runs its search that way.
 */
#include "base/TextScan.h"

#include <cstring>

namespace
{

constexpr bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
constexpr bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
constexpr bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
// The C library's space class in the C locale, spelled out so no locale can change it.
constexpr bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char* EndOfLine(const char* p)
{
    while (*p != '\0' && !IsLineEnd(*p))
        ++p;
    return p;
}

// Byte for byte and case-sensitive; stops at the text's NUL, so a short last line is never
// overrun.
bool StartsWithKey(const char* p, std::string_view key)
{
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (p[i] == '\0' || p[i] != key[i])
            return false;
    }
    return true;
}

} // namespace

// At the end of the text this returns a pointer to the NUL, not null, so callers have to test the
// byte as well.
const char* SkipWhiteSpace(const char* position)
{
    if (!position)
        return nullptr;
    while (IsWhite(*position))
        ++position;
    return position;
}

const char* SkipBlanks(const char* position)
{
    if (!position)
        return nullptr;
    while (IsBlank(*position))
        ++position;
    return position;
}

const char* SkipToNextLine(const char* position)
{
    if (!position)
        return nullptr;
    const char* p = EndOfLine(position);
    p = SkipWhiteSpace(p);
    return *p == '\0' ? nullptr : p;
}

const char* SkipToNextToken(const char* position)
{
    if (!position)
        return nullptr;
    const char* p = position;
    while (*p != '\0' && !IsWhite(*p))
        ++p;
    p = SkipWhiteSpace(p);
    return *p == '\0' ? nullptr : p;
}

const char* SkipToNextTokenOnLine(const char* position)
{
    if (!position)
        return nullptr;
    const char* p = position;
    while (*p != '\0' && !IsWhite(*p))
        ++p;
    // Only blanks and tabs are passed here, so the cursor stops at a line end instead of crossing
    // to the next line's token.
    p = SkipBlanks(p);
    return (*p == '\0' || IsLineEnd(*p)) ? nullptr : p;
}

const char* SkipCommentLines(const char* position)
{
    const char* p = SkipWhiteSpace(position);
    while (p && *p == '#')
        p = SkipToNextLine(p);
    // A text of white space alone leaves the cursor on its NUL, which is turned into null here.
    return (p && *p != '\0') ? p : nullptr;
}

std::string ReadLineText(const char* position)
{
    if (!position)
        return {};
    return std::string(position, EndOfLine(position));
}

std::string ReadToken(const char* position)
{
    if (!position)
        return {};
    const char* p = position;
    while (*p != '\0' && !IsWhite(*p))
        ++p;
    return std::string(position, p);
}

std::string ReadLineWithoutComment(const char* position)
{
    if (!position)
        return {};
    const char* begin = position;
    const char* end = EndOfLine(position);
    // The search is bounded by the line end, so a '#' on a later line has no effect. Cutting
    // before trimming also removes the blanks in front of the '#': "  12 # note" gives "12".
    const char* hash
        = static_cast<const char*>(std::memchr(begin, '#', static_cast<std::size_t>(end - begin)));
    if (hash)
        end = hash;
    while (begin < end && IsCSpace(*begin))
        ++begin;
    while (end > begin && IsCSpace(end[-1]))
        --end;
    return std::string(begin, end);
}

std::string FindStudyHeaderValue(const char* text, std::string_view key, const char** next)
{
    // Cleared first, so a failed search leaves null here.
    if (next)
        *next = nullptr;
    if (!text)
        return {};
    const char* line = SkipWhiteSpace(text);
    while (line && *line != '\0') {
        if (*line == '#') {
            const char* p = SkipBlanks(line + 1);
            // The colon must follow the key directly, so the key "Date" does not match
            // "#DateTime:". The byte is read only after the whole key matched, so it is at worst
            // the NUL.
            if (StartsWithKey(p, key) && p[key.size()] == ':') {
                // If nothing follows the colon, this stops at the line end and the value is empty.
                // Trailing blanks of a value are kept.
                const char* value = SkipBlanks(p + key.size() + 1);
                if (next)
                    *next = SkipToNextLine(value);
                return std::string(value, EndOfLine(value));
            }
        }
        line = SkipToNextLine(line);
    }
    return {};
}
