/*
 * Keeps a profile of bracketed sections and key=value lines as one text in memory, and searches
 * and edits it in place by byte offset. Load passes a file to SetText, which tidies the line ends
 * and marks the text loaded; readers then go from section header to entry line. Keys and values
 * are escaped on the way in and unescaped on the way out, so they cannot be taken for headers or
 * separators. The reading and writing methods take m_textMutex, while the offset helpers and
 * DeleteEntryLocked expect it held. Changes clear m_sent.
 */
#include "base/ProfileText.h"

#include "base/TextEncoding.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace
{

// A profile is a few kilobytes; a file far larger than this is not one.
constexpr long kMaxProfileFileSize = 64L * 1024 * 1024;

std::string_view View(LPCSTR s)
{
    return s ? std::string_view(s) : std::string_view();
}

// The bytes that entry lines carry escaped: a backslash and the code.
struct EscapePair {
    char raw;
    char code;
};
// The last four pairs use a code unlike the byte itself, because a raw '[' at a line start would
// open a section and a raw '=' would end the key. The key "a=b" is stored as "a\-b".
constexpr EscapePair kEscapes[] = {
    { '\a', 'a' },
    { '\b', 'b' },
    { '\t', 't' },
    { '\n', 'n' },
    { '\v', 'v' },
    { '\f', 'f' },
    { '\r', 'r' },
    { '"', '"' },
    { '\'', '\'' },
    { '?', '?' },
    { '\\', '\\' },
    { '#', '+' },
    { '=', '-' },
    { '[', '(' },
    { ']', ')' },
};

// A line of the section whose lines are being walked stands at `line`: the walk ends at the
// end of the text or at the next header.
bool InSection(const std::string& text, size_t line)
{
    return line != std::string::npos && line < text.size() && text[line] != '[';
}

// The line that begins at `pos`, without its line end.
std::string_view LineAt(const std::string& text, size_t pos)
{
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // Lines ending in a bare LF are accepted as well as CR LF.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

CProfileText::CProfileText() = default;

CProfileText::~CProfileText() = default;

std::string CProfileText::Escape(std::string_view raw)
{
    std::string out;
    // Room for the worst case, in which each byte gets a backslash.
    out.reserve(raw.size() * 2);
    for (char c : raw) {
        const EscapePair* pair = std::find_if(std::begin(kEscapes), std::end(kEscapes),
            [c](const EscapePair& e) { return e.raw == c; });
        if (pair != std::end(kEscapes)) {
            out += '\\';
            out += pair->code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CProfileText::Unescape(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        // A backslash that ends the text has no code after it and is kept as it is.
        if (c != '\\' || i + 1 == escaped.size()) {
            out += c;
            continue;
        }
        char code = escaped[++i];
        // A letter or bracket code stands for its byte; any other byte after a backslash
        // stands for itself (quotes, '?', the backslash).
        const EscapePair* pair = std::find_if(std::begin(kEscapes), std::end(kEscapes),
            [code](const EscapePair& e) { return e.code == code && e.raw != code; });
        out += pair != std::end(kEscapes) ? pair->raw : code;
    }
    return out;
}

// Reads a leading number and ignores what follows it; a text without digits gives 0, not an error.
// Hexadecimal needs its "0x" at the very start, whereas decimal allows white space and a sign
// before it.
int CProfileText::ParseInt(std::string_view v)
{
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        // Colours are written as "0x%x" of the unsigned value: wrap, don't saturate.
        std::uint32_t value = 0;
        for (size_t i = 2; i < v.size(); ++i) {
            int d = HexDigitValue(v[i]);
            if (d < 0)
                break;
            value = value * 16 + static_cast<std::uint32_t>(d);
        }
        // "0xffffffff" comes back as -1, which undoes WriteHex.
        return static_cast<int>(value);
    }
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        negative = v[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + (v[i] - '0');
        // Held at one above INT_MAX so that long digit runs cannot overflow, while -2147483648 can
        // still be formed; the positive case is brought down to INT_MAX after the sign is applied.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

// Replaces the text only after the whole file has been read. A file that is absent, too large or
// cut short leaves the text and the loaded mark as they were.
void CProfileText::Load()
{
    FILE* f = std::fopen(m_path.c_str(), "rb");
    if (!f)
        return;
    std::string buffer;
    bool complete = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long length = std::ftell(f);
        // ftell reports failure as -1, which must not reach the resize.
        if (length >= 0 && length <= kMaxProfileFileSize && std::fseek(f, 0, SEEK_SET) == 0) {
            buffer.resize(static_cast<size_t>(length));
            size_t got = length > 0 ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
            complete = got == buffer.size() && !std::ferror(f);
        }
    }
    std::fclose(f);
    if (complete)
        SetText(buffer);
}

// Takes over a whole profile text: "\r\n[A]\r\n\r\nx=1" is kept as "[A]\r\nx=1\r\n". A text that
// is empty or only line ends is ignored, and the earlier one stays.
void CProfileText::SetText(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && (text[start] == '\r' || text[start] == '\n'))
        ++start;
    // Runs of CR LF collapse into one: empty lines go.
    std::string out;
    out.reserve(text.size() - start + 2);
    for (size_t i = start; i < text.size(); ++i) {
        // Compares with what has been written, not with the input, so a run of blank lines of any
        // length shrinks to one line end.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' && out.size() >= 2
            && out[out.size() - 2] == '\r' && out.back() == '\n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    if (out.empty())
        return;
    // The writers add whole lines at the end, so the last line gets its line end.
    if (out.back() != '\n')
        out += "\r\n";
    // The new text is finished before the lock is taken, so other threads wait only for the move.
    std::lock_guard lock(m_textMutex);
    m_text = std::move(out);
    m_loaded = true;
    m_sent = false;
}

std::string CProfileText::GetText() const
{
    std::lock_guard lock(m_textMutex);
    return m_text;
}

// Gives npos when no line end follows, but the text's size when the line end is the last byte;
// InSection stops at either.
size_t CProfileText::LineAfter(size_t pos) const
{
    size_t nl = m_text.find('\n', pos);
    return nl == std::string::npos ? std::string::npos : nl + 1;
}

// Returns the offset of the header's '['. The byte after the name must close it or, with
// subsections, be a backslash: "View" finds "[View]" and perhaps "[View\Tools]", but not
// "[Viewer]". Case matters.
size_t CProfileText::FindSection(std::string_view name, bool withSubsections, size_t from) const
{
    size_t pos = from;
    while (pos < m_text.size()) {
        size_t open = m_text.find('[', pos);
        if (open == std::string::npos)
            return std::string::npos;
        // Only a '[' that begins a line opens a header; escaping keeps it out of entries,
        // and a stray one in a hand-edited line must not pass for a header.
        bool lineStart = open == 0 || m_text[open - 1] == '\n';
        size_t after = open + 1 + name.size();
        if (lineStart && after < m_text.size() && m_text.compare(open + 1, name.size(), name) == 0
            && (m_text[after] == ']' || (withSubsections && m_text[after] == '\\')))
            return open;
        pos = LineAfter(open);
        if (pos == std::string::npos)
            return std::string::npos;
    }
    return std::string::npos;
}

// Expects the key already escaped, as it stands in the text. Testing for '=' right behind it keeps
// "Pos" from matching "Position=5".
size_t CProfileText::FindEntry(size_t sectionHeader, std::string_view escapedKey) const
{
    size_t line = LineAfter(sectionHeader);
    while (InSection(m_text, line)) {
        size_t eq = line + escapedKey.size();
        if (eq < m_text.size() && m_text[eq] == '='
            && m_text.compare(line, escapedKey.size(), escapedKey) == 0)
            return line;
        line = LineAfter(line);
    }
    return std::string::npos;
}

// The offset of the next header or the end of the text, which is where a new entry of this section
// goes.
size_t CProfileText::SectionEnd(size_t sectionHeader) const
{
    size_t line = LineAfter(sectionHeader);
    while (InSection(m_text, line))
        line = LineAfter(line);
    return line == std::string::npos ? m_text.size() : line;
}

BOOL CProfileText::SectionExists(LPCSTR section) const
{
    std::lock_guard lock(m_textMutex);
    if (!m_loaded)
        return FALSE;
    // Subsections count, so "View" exists even when only "[View\Tools]" is there.
    return FindSection(View(section), true) != std::string::npos ? TRUE : FALSE;
}

CProfileText::ValueEnum* CProfileText::OpenValueEnum(LPCSTR section) const
{
    std::lock_guard lock(m_textMutex);
    if (!m_loaded)
        return nullptr;
    size_t header = FindSection(View(section), false);
    if (header == std::string::npos)
        return nullptr;
    // The walk starts on the header itself, since NextValueName moves on one line before it looks.
    // The caller ends it with CloseValueEnum.
    return new ValueEnum { header };
}

// Steps to the next entry and copies its unescaped key. The position is a byte offset into the
// text, so the walk holds only while the text is not edited between calls.
BOOL CProfileText::NextValueName(ValueEnum* e, LPSTR buffer, int bufferSize) const
{
    if (!e)
        return FALSE;
    std::lock_guard lock(m_textMutex);
    size_t pos = LineAfter(e->pos);
    while (InSection(m_text, pos)) {
        std::string_view line = LineAt(m_text, pos);
        size_t eq = line.find('=');
        // Empty lines and lines without '=' name no entry.
        if (line.empty() || eq == std::string_view::npos) {
            pos = LineAfter(pos);
            continue;
        }
        // Remembered before the copy, so a call without a buffer still moves on to the next entry.
        e->pos = pos;
        if (buffer && bufferSize > 0) {
            std::string key = Unescape(line.substr(0, eq));
            // One byte is kept for the terminator: a buffer of 5 receives "Posi" from "Position".
            size_t n = std::min(key.size(), static_cast<size_t>(bufferSize) - 1);
            std::memcpy(buffer, key.data(), n);
            buffer[n] = '\0';
        }
        return TRUE;
    }
    return FALSE;
}

void CProfileText::CloseValueEnum(ValueEnum* e) const
{
    delete e;
}

// Tells an absent entry (nullopt) from an empty one (an empty text), so that the callers use their
// default only for the former.
std::optional<std::string> CProfileText::FindValue(LPCSTR section, LPCSTR key) const
{
    std::lock_guard lock(m_textMutex);
    if (!m_loaded)
        return std::nullopt;
    size_t header = FindSection(View(section), false);
    if (header == std::string::npos)
        return std::nullopt;
    std::string escapedKey = Escape(View(key));
    size_t entry = FindEntry(header, escapedKey);
    if (entry == std::string::npos)
        return std::nullopt;
    // The extra one skips the '='.
    return Unescape(LineAt(m_text, entry).substr(escapedKey.size() + 1));
}

int CProfileText::GetInt(LPCSTR section, LPCSTR key, int defaultValue) const
{
    std::optional<std::string> value = FindValue(section, key);
    // An entry that is there but holds no number gives 0, not the default.
    return value ? ParseInt(*value) : defaultValue;
}

std::string CProfileText::GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const
{
    std::optional<std::string> value = FindValue(section, key);
    return value ? std::move(*value) : std::string(View(defaultValue));
}

// Sets one entry, creating section and entry as needed; a null value deletes the entry instead.
// FALSE means the section name was refused and nothing changed.
BOOL CProfileText::WriteString(LPCSTR section, LPCSTR key, LPCSTR value)
{
    std::lock_guard lock(m_textMutex);
    if (!value) {
        DeleteEntryLocked(View(section), View(key));
        return TRUE;
    }
    std::string_view name = View(section);
    // Section names are not escaped: one that could end its header early or break the line
    // would plant headers and entries of its own (plug-ins pass names through).
    if (name.find_first_of("]\r\n") != std::string_view::npos)
        return FALSE;
    std::string escapedKey = Escape(View(key));
    std::string valuePart = Escape(value) + "\r\n";
    // Grow once for the longest change: header, entry line and value.
    m_text.reserve(m_text.size() + valuePart.size() + escapedKey.size() + name.size() + 7);

    // Gives the place to insert at. At the end of a text whose last line is open, it closes that
    // line first, so the new line does not run on from it.
    auto endLastLine = [this](size_t at) {
        if (at == m_text.size() && !m_text.empty() && m_text.back() != '\n') {
            m_text += "\r\n";
            return m_text.size();
        }
        return at;
    };

    // Set by a changed value too, so m_sent survives only a write that alters nothing.
    bool inserted = false;
    size_t header = FindSection(name, false);
    if (header == std::string::npos) {
        header = endLastLine(m_text.size());
        m_text += '[';
        m_text += name;
        m_text += "]\r\n";
        inserted = true;
    }
    size_t entry = FindEntry(header, escapedKey);
    if (entry == std::string::npos) {
        entry = endLastLine(SectionEnd(header));
        // The entry goes in with an empty value, and the comparison below fills it in the same way
        // as an existing one.
        m_text.insert(entry, escapedKey + "=\r\n");
        inserted = true;
    }
    size_t start = entry + escapedKey.size() + 1;
    size_t end = m_text.find('\n', start);
    // The old value is taken with its line end, so a line that ended in a bare LF is rewritten
    // with CR LF even if its value is the same.
    end = end == std::string::npos ? m_text.size() : end + 1;
    if (m_text.compare(start, end - start, valuePart) != 0) {
        m_text.replace(start, end - start, valuePart);
        inserted = true;
    }
    if (inserted)
        m_sent = false;
    return TRUE;
}

BOOL CProfileText::WriteInt(LPCSTR section, LPCSTR key, int value)
{
    return WriteString(section, key, std::to_string(value).c_str());
}

BOOL CProfileText::WriteHex(LPCSTR section, LPCSTR key, int value)
{
    char text[16];
    // Written as unsigned, so -1 becomes "0xffffffff" and not a signed number.
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return WriteString(section, key, text);
}

void CProfileText::DeleteEntry(LPCSTR section, LPCSTR key)
{
    std::lock_guard lock(m_textMutex);
    DeleteEntryLocked(View(section), View(key));
}

// Takes no lock itself, because WriteString and DeleteEntry call it with m_textMutex already held.
void CProfileText::DeleteEntryLocked(std::string_view section, std::string_view key)
{
    if (!m_loaded)
        return;
    size_t header = FindSection(section, false);
    if (header == std::string::npos)
        return;
    size_t entry = FindEntry(header, Escape(key));
    if (entry == std::string::npos)
        return;
    size_t next = LineAfter(entry);
    // The whole line goes with its line end; a last line without one is erased up to the end of
    // the text.
    m_text.erase(entry, next == std::string::npos ? std::string::npos : next - entry);
    m_sent = false;
}

void CProfileText::DeleteSection(LPCSTR section)
{
    std::lock_guard lock(m_textMutex);
    if (!m_loaded)
        return;
    std::string_view name = View(section);
    bool removed = false;
    for (;;) {
        // Searches again from the start each time, since the erase has moved the offsets. Deleting
        // "View" also removes "[View\Tools]" and repeated headers of the same name.
        size_t header = FindSection(name, true);
        if (header == std::string::npos)
            break;
        m_text.erase(header, SectionEnd(header) - header);
        removed = true;
    }
    if (removed)
        m_sent = false;
}
