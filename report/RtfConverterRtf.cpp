// Reading and writing RTF: groups, the font and colour tables, character and paragraph
// properties, bullets, hex bytes in the system's code page and Unicode characters with their
// fallback. Destinations we do not show (pictures, objects, starred groups) are skipped.
#include "report/RtfConverter.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>

namespace
{

// RTF from outside (server answers, templates, the clipboard) is read with limits: deeper
// groups keep the formats of the last level, larger tables drop further entries.
constexpr int kMaxGroupDepth = 256;
constexpr std::size_t kMaxFonts = 1024;
constexpr std::size_t kMaxColors = 1024;
// Letters past this length are still consumed but not stored, so an overlong word comes out cut to
// 32 letters and matches none of the known words, the longest of which is far shorter.
constexpr std::size_t kMaxWordLength = 32;
// Indents and heights beyond these are not a layout; the writer keeps to the same bounds so
// that what it writes reads back unchanged.
constexpr LONG kMaxTwips = 1000000;
constexpr LONG kMaxHalfPoints = 32767;

constexpr char16_t kLineBreak = 0x2028;
constexpr char16_t kParagraphBreak = 0x2029;

// Takes a long long so that a sum or negation of two LONG values can be formed without overflow
// and is narrowed only once it is in range.
LONG Clamp(long long value, LONG low, LONG high)
{
    return static_cast<LONG>(std::clamp<long long>(value, low, high));
}

// The face is kept as the raw bytes of the font table and goes into the CHARFORMAT undecoded.
struct FontEntry {
    std::string face;
    BYTE charset = 0;
    BYTE pitchAndFamily = 0;
};

// An entry stays automatic until a \red, \green or \blue is seen. Text in an automatic colour
// takes the text colour of the control's default format.
struct ColorEntry {
    bool automatic = true;
    COLORREF color = 0;
};

struct CharState {
    // CommitFont stores no negative numbers, so -1 misses the font table in Resolve and falls
    // through to the \deff font.
    int font = -1; // -1: the default font
    DWORD effects = 0;
    LONG height = 200;
    LONG offset = 0;
    int color = 0; // 0: automatic
};

struct ParaState {
    // As in RTF: left is the indent of the whole paragraph and first is relative to it, negative
    // for a hanging indent. ResolvePara converts to the control's way of counting.
    LONG left = 0;
    LONG first = 0;
    LONG right = 0;
    WORD alignment = PFA_LEFT;
    WORD numbering = 0;
    short tabCount = 0;
    LONG tabs[MAX_TAB_STOPS] = {};
};

// Decides what words and bytes mean inside a group. It is inherited by nested groups, so Skip
// covers everything below the group that set it.
enum class Destination { Text, Skip, FontTable, ColorTable, Numbering };

// The state an opening brace copies and a closing brace throws away; formats set inside a group
// therefore end with it.
struct Group {
    CharState chr;
    ParaState para;
    Destination destination = Destination::Text;
    int unicodeSkip = 1;
};

// Skipped wholesale: no text of the document lies in them. Sorted: every control word of a
// report is looked up here.
constexpr std::string_view kSkippedDestinations[] = { "author", "buptim", "comment", "creatim",
    "doccomm", "filetbl", "footer", "footerf", "footerl", "footerr", "footnote", "header",
    "headerf", "headerl", "headerr", "info", "keywords", "listoverridetable", "listtable",
    "nonshppict", "object", "operator", "pict", "pntext", "pntxta", "pntxtb", "printim", "revtbl",
    "revtim", "rxe", "stylesheet", "subject", "tc", "title", "txe", "xe" };

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit, which ReadSymbol uses to stop early.
int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The binary search below needs this order; an entry added in the wrong place stops the build
// instead of making lookups miss.
static_assert(std::is_sorted(std::begin(kSkippedDestinations), std::end(kSkippedDestinations)));

bool IsSkippedDestination(const std::string& word)
{
    return std::binary_search(
        std::begin(kSkippedDestinations), std::end(kSkippedDestinations), std::string_view(word));
}

// One pass over the bytes: braces push and pop Group states, control words change the top state,
// and text is appended to the last paragraph in the format resolved from that state. The input is
// only viewed, so the caller's buffer has to outlive Read.
class CRtfReader
{
public:
    CRtfReader(std::string_view rtf, const CHARFORMAT& defaultChar, const PARAFORMAT2& defaultPara)
        : m_in(rtf)
        , m_defaultChar(defaultChar)
        , m_defaultPara(defaultPara)
    {
    }

    // Moves the document out at the end, so a reader is good for one call.
    CRichTextDocument Read()
    {
        Group root;
        root.chr = PlainState();
        root.para = PlainPara();
        // There is a last paragraph from the start, so m_document.back() is valid throughout and
        // the result is never empty.
        m_document.emplace_back();
        std::size_t i = 0;
        bool started = false;
        while (i < m_in.size()) {
            const char c = m_in[i];
            if (c == '{') {
                ++i;
                if (!started) {
                    started = true;
                    // The first brace has no surrounding group to copy, so it gets the defaults.
                    m_groups.push_back(root);
                } else {
                    OpenGroup();
                }
                // The star belongs to the next control word, which Word checks and clears. Seen
                // after a brace it is taken here; elsewhere ReadSymbol handles it.
                if (i + 1 < m_in.size() && m_in[i] == '\\' && m_in[i + 1] == '*') {
                    i += 2;
                    m_starred = true;
                }
                continue;
            }
            // Bytes ahead of the first brace are ignored. Everything below can rely on m_groups
            // having a top element.
            if (!started) {
                ++i;
                continue;
            }
            if (c == '}') {
                ++i;
                // The outermost brace ends the document; what follows it is not read.
                if (CloseGroup())
                    break;
                continue;
            }
            if (c == '\\') {
                i = ReadControl(i + 1);
                continue;
            }
            if (IsPlainText(c) && InText() && m_pendingSkip == 0) {
                std::size_t end = i + 1;
                while (end < m_in.size() && IsPlainText(m_in[end]))
                    ++end;
                Text(m_in.substr(i, end - i));
                i = end;
                continue;
            }
            ++i;
            // Raw line ends only lay out the RTF source; paragraphs come from \par.
            if (c == '\r' || c == '\n')
                continue;
            if (c == '\t') {
                Character(u'\t', true);
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                continue;
            Byte(static_cast<unsigned char>(c));
        }
        // Also reached when the input stops in the middle of a group, so truncated RTF still gives
        // a complete last paragraph.
        Finish();
        return std::move(m_document);
    }

private:
    Group& Top() { return m_groups.back(); }
    const Group& Top() const { return m_groups.back(); }

    // Only the height comes from the control here; effects and offset are off, and font and colour
    // point at their defaults, which Resolve fills in.
    CharState PlainState() const
    {
        CharState state;
        state.height = m_defaultChar.yHeight;
        return state;
    }

    // Takes the control's alignment but clears indents, tabs and numbering, so \pard also ends a
    // list.
    ParaState PlainPara() const
    {
        ParaState para;
        para.alignment = m_defaultPara.wAlignment;
        return para;
    }

    void OpenGroup()
    {
        // A fallback does not reach across a brace, so the count is dropped here and in
        // CloseGroup.
        m_pendingSkip = 0;
        if (m_groups.size() >= kMaxGroupDepth || m_overflow > 0) {
            // Groups past the limit are only counted. With 256 groups open the next brace makes
            // m_overflow 1, and its closing brace counts back to 0 before a real group is popped.
            ++m_overflow;
            return;
        }
        // Copies the top element into its own vector, which push_back handles even when the
        // storage moves.
        m_groups.push_back(Top());
    }

    // True when the document's outermost group closed.
    bool CloseGroup()
    {
        m_starred = false;
        m_pendingSkip = 0;
        if (m_overflow > 0) {
            // The skip ends with the very group that began it: set at level 3, it survives the
            // closing of level 4 and is cleared when level 3 closes.
            if (m_overflowSkip == m_overflow)
                m_overflowSkip = 0;
            --m_overflow;
            return false;
        }
        // The outermost group stays on the stack because Finish still reads its formats.
        if (m_groups.size() == 1)
            return true;
        const Destination closed = Top().destination;
        // Picks up a last font entry that was not ended by a semicolon; after a semicolon no entry
        // is open and the call does nothing.
        if (closed == Destination::FontTable)
            CommitFont();
        m_groups.pop_back();
        // Numbering is set by a group of its own but belongs to the paragraph around it.
        if (closed == Destination::Numbering && Top().destination != Destination::Numbering
            && m_numbering > 0) {
            // Reached once the outermost numbering group has closed, as groups nested in it
            // inherit its destination. Without a recognised style m_numbering is 0 and the
            // paragraph keeps what it had.
            Top().para.numbering = m_numbering;
            m_numbering = 0;
        }
        return false;
    }

    // Starts just behind the backslash and returns the position after the control word, its number
    // and one delimiting blank.
    std::size_t ReadControl(std::size_t i)
    {
        if (i >= m_in.size())
            return i;
        const char c = m_in[i];
        if (!IsLetter(c))
            return ReadSymbol(i);
        std::string word;
        while (i < m_in.size() && IsLetter(m_in[i])) {
            if (word.size() < kMaxWordLength)
                word.push_back(m_in[i]);
            ++i;
        }
        bool hasParameter = false;
        bool negative = false;
        long long value = 0;
        // A minus counts as a sign only when a digit follows; otherwise it is left in place and
        // read as text.
        if (i + 1 < m_in.size() && m_in[i] == '-' && IsDigit(m_in[i + 1])) {
            negative = true;
            ++i;
        }
        while (i < m_in.size() && IsDigit(m_in[i])) {
            hasParameter = true;
            // Saturates instead of overflowing; the words check their own ranges.
            if (value <= INT_MAX)
                value = value * 10 + (m_in[i] - '0');
            ++i;
        }
        // One blank belongs to the word, a second one is text: "\b  x" gives " x".
        if (i < m_in.size() && m_in[i] == ' ')
            ++i;
        // For 99999999999 the loop stops adding digits at 9999999999, which is above INT_MAX, and
        // the clamp gives 2147483647. The lower bound is INT_MIN + 1, so the negated value also
        // fits an int.
        const int parameter = static_cast<int>(
            std::clamp<long long>(negative ? -value : value, INT_MIN + 1, INT_MAX));
        // Handled before Word because it has to move the read position: the data may contain
        // braces and backslashes that must not be parsed.
        if (word == "bin") {
            // Binary data: as many bytes as are there, at most.
            const std::size_t count = hasParameter && parameter > 0 ? std::size_t(parameter) : 0;
            return i + std::min(count, m_in.size() - i);
        }
        Word(word, hasParameter, parameter);
        return i;
    }

    // Backslash followed by a non-letter. Returns the position behind whatever the symbol used up.
    std::size_t ReadSymbol(std::size_t i)
    {
        const char c = m_in[i++];
        switch (c) {
        case '\'': {
            int value = 0;
            int digits = 0;
            // Two digits make a byte, \'e4 giving 14 * 16 + 4 = 228. With fewer, the digits found
            // are consumed and nothing is added.
            while (digits < 2 && i < m_in.size() && HexValue(m_in[i]) >= 0) {
                value = value * 16 + HexValue(m_in[i]);
                ++digits;
                ++i;
            }
            if (digits == 2)
                Byte(static_cast<unsigned char>(value));
            return i;
        }
        // Goes through Byte like ordinary text, so an escaped character also works in a font name
        // and counts as a fallback character.
        case '\\':
        case '{':
        case '}':
            Byte(static_cast<unsigned char>(c));
            return i;
        case '~':
            Character(0x00A0, false);
            return i;
        // The non-breaking hyphen is read as an ordinary one.
        case '_':
            Character(u'-', false);
            return i;
        // A backslash at a line end means \par. For CR LF only the CR is used up here; the LF is
        // then dropped by Read as a raw line end.
        case '\r':
        case '\n':
            Word("par", false, 0);
            return i;
        case '*':
            m_starred = true;
            return i;
        // Other symbols, such as the optional hyphen, add no text but still count as one fallback
        // character.
        default:
            if (m_pendingSkip > 0)
                --m_pendingSkip;
            return i;
        }
    }

    bool InText() const { return m_overflowSkip == 0 && Top().destination == Destination::Text; }

    void Word(const std::string& word, bool hasParameter, int parameter)
    {
        const bool starred = m_starred;
        // A star is valid for one word only, so it is cleared even when that word is then ignored.
        m_starred = false;
        if (m_overflowSkip > 0 || Top().destination == Destination::Skip)
            return;
        if (m_overflow > 0) {
            // Beyond the depth limit a group keeps the formats around it; its text still counts.
            if (starred || word == "fonttbl" || word == "colortbl" || word == "pn"
                || IsSkippedDestination(word)) {
                m_overflowSkip = m_overflow;
                return;
            }
            const Group saved = Top();
            GroupWord(word, hasParameter, parameter, false);
            Top() = saved;
            return;
        }
        GroupWord(word, hasParameter, parameter, starred);
    }

    // The order matters: a starred word turns the group to Skip first, then the tables and
    // numbering take their own words, and only document text reaches the long chain below.
    void GroupWord(const std::string& word, bool hasParameter, int parameter, bool starred)
    {
        Group& group = Top();
        // Starred groups are optional for a reader, so they are skipped. \pn is the exception,
        // since bullets and numbering arrive in one.
        if (starred && word != "pn") {
            group.destination = Destination::Skip;
            return;
        }
        if (group.destination == Destination::FontTable) {
            FontWord(word, hasParameter, parameter);
            return;
        }
        if (group.destination == Destination::ColorTable) {
            ColorWord(word, parameter);
            return;
        }
        if (group.destination == Destination::Numbering) {
            NumberingWord(word);
            return;
        }
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        // Toggle words are on without a number: \b and \b1 switch bold on, \b0 switches it off.
        const bool on = !hasParameter || parameter != 0;
        CharState& chr = group.chr;
        ParaState& para = group.para;
        if (word == "fonttbl") {
            group.destination = Destination::FontTable;
            // No entry is open until the first \f, so FontWord and Byte ignore what comes before
            // it.
            m_fontNumber = -1;
        } else if (word == "colortbl") {
            group.destination = Destination::ColorTable;
            m_colorEntry = ColorEntry();
        } else if (word == "pn") {
            group.destination = Destination::Numbering;
            m_numbering = 0;
        } else if (IsSkippedDestination(word)) {
            group.destination = Destination::Skip;
        } else if (word == "deff") {
            m_defaultFont = parameter;
        } else if (word == "plain") {
            chr = PlainState();
        } else if (word == "b") {
            SetEffect(chr, CFE_BOLD, on);
        } else if (word == "i") {
            SetEffect(chr, CFE_ITALIC, on);
        } else if (word == "ul" || word == "uld" || word == "uldb" || word == "uldash"
            || word == "ulw" || word == "ulth" || word == "ulwave") {
            // The control format has a single underline bit here, so dotted, double and wave
            // underlines all become a plain one.
            SetEffect(chr, CFE_UNDERLINE, on);
        } else if (word == "ulnone") {
            SetEffect(chr, CFE_UNDERLINE, false);
        } else if (word == "strike" || word == "striked") {
            SetEffect(chr, CFE_STRIKEOUT, on);
        } else if (word == "f") {
            chr.font = hasParameter ? parameter : -1;
        } else if (word == "fs") {
            // Half points to twips: \fs20 gives 200, and \fs alone counts as \fs24. The lower
            // bound keeps the height from becoming zero or negative.
            chr.height = Clamp(hasParameter ? parameter : 24, 1, kMaxHalfPoints) * 10;
        } else if (word == "cf") {
            chr.color = std::max(0, parameter);
        } else if (word == "up") {
            chr.offset = Clamp(hasParameter ? parameter : 6, -kMaxHalfPoints, kMaxHalfPoints) * 10;
        } else if (word == "dn") {
            chr.offset = -Clamp(hasParameter ? parameter : 6, -kMaxHalfPoints, kMaxHalfPoints) * 10;
        } else if (word == "uc") {
            // Bounded so that a wild number cannot swallow long stretches of text.
            group.unicodeSkip = std::clamp(parameter, 0, 16);
        } else if (word == "u") {
            if (hasParameter) {
                Character(
                    static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter), false);
                // Has to follow the call above, because Character resets the pending count to 0.
                m_pendingSkip = group.unicodeSkip;
            }
        } else if (word == "pard") {
            para = PlainPara();
        } else if (word == "par" || word == "page" || word == "sect") {
            // Page and section breaks are not kept as such; they end the paragraph.
            EndParagraph();
        } else if (word == "line") {
            Character(kLineBreak, false);
        } else if (word == "tab") {
            Character(u'\t', false);
        } else if (word == "ql" || word == "qj") {
            // Justified text is read as left-aligned.
            para.alignment = PFA_LEFT;
        } else if (word == "qc") {
            para.alignment = PFA_CENTER;
        } else if (word == "qr") {
            para.alignment = PFA_RIGHT;
        } else if (word == "li") {
            para.left = Clamp(parameter, -kMaxTwips, kMaxTwips);
        } else if (word == "ri") {
            para.right = Clamp(parameter, -kMaxTwips, kMaxTwips);
        } else if (word == "fi") {
            para.first = Clamp(parameter, -kMaxTwips, kMaxTwips);
        } else if (word == "tx") {
            // Stops beyond the array's size are dropped.
            if (para.tabCount < MAX_TAB_STOPS)
                para.tabs[para.tabCount++] = Clamp(parameter, 0, kMaxTwips);
        } else if (word == "emdash") {
            Character(0x2014, false);
        } else if (word == "endash") {
            Character(0x2013, false);
        } else if (word == "bullet") {
            Character(0x2022, false);
        } else if (word == "lquote") {
            Character(0x2018, false);
        } else if (word == "rquote") {
            Character(0x2019, false);
        } else if (word == "ldblquote") {
            Character(0x201C, false);
        } else if (word == "rdblquote") {
            Character(0x201D, false);
        }
    }

    static void SetEffect(CharState& chr, DWORD effect, bool on)
    {
        chr.effects = on ? (chr.effects | effect) : (chr.effects & ~effect);
    }

    // A numbered \f closes the previous entry and opens the next, so entries work with or without
    // braces of their own.
    void FontWord(const std::string& word, bool hasParameter, int parameter)
    {
        if (word == "f" && hasParameter) {
            CommitFont();
            m_fontNumber = parameter;
            m_fontEntry = FontEntry();
            m_fontName.clear();
            return;
        }
        if (m_fontNumber < 0)
            return;
        static const char* const families[]
            = { "fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor" };
        // The position in the list is the family value kept in the high four bits: "fswiss" is
        // entry 2 and gives 0x20. The low four bits hold the pitch from \fprq.
        for (int k = 0; k < 6; ++k)
            if (word == families[k])
                m_fontEntry.pitchAndFamily
                    = static_cast<BYTE>((m_fontEntry.pitchAndFamily & 0x0F) | (k << 4));
        if (word == "fcharset")
            m_fontEntry.charset = static_cast<BYTE>(std::clamp(parameter, 0, 255));
        else if (word == "fprq")
            m_fontEntry.pitchAndFamily = static_cast<BYTE>(
                (m_fontEntry.pitchAndFamily & 0xF0) | std::clamp(parameter, 0, 15));
    }

    void CommitFont()
    {
        if (m_fontNumber < 0)
            return;
        // A full table takes no new numbers but still lets a known one be redefined.
        if (m_fonts.size() < kMaxFonts || m_fonts.count(m_fontNumber)) {
            // Cut so that a terminating null still fits in szFaceName.
            m_fontEntry.face = m_fontName.substr(0, LF_FACESIZE - 1);
            m_fonts[m_fontNumber] = m_fontEntry;
        }
        m_fontNumber = -1;
        // The same font number may now mean another font, so the cached format must be resolved
        // again although the CharState has not changed.
        m_formatDirty = true;
    }

    // COLORREF holds red in the lowest byte: \red255\green128\blue0 gives 0x0080FF. One component
    // is enough to make the entry a real colour, the others staying 0.
    void ColorWord(const std::string& word, int parameter)
    {
        const COLORREF part = static_cast<COLORREF>(std::clamp(parameter, 0, 255));
        COLORREF& c = m_colorEntry.color;
        if (word == "red")
            c = (c & 0xFFFF00) | part;
        else if (word == "green")
            c = (c & 0xFF00FF) | (part << 8);
        else if (word == "blue")
            c = (c & 0x00FFFF) | (part << 16);
        else
            return;
        m_colorEntry.automatic = false;
    }

    void NumberingWord(const std::string& word)
    {
        // The values are those the writer turns back into style words. \pnlvlbody stands for
        // decimal only while nothing else is set, so it does not override a style that came before
        // it.
        if (word == "pnlvlblt")
            m_numbering = PFN_BULLET;
        else if (word == "pndec" || word == "pnlvlbody")
            m_numbering = m_numbering == 0 ? 2 : m_numbering;
        else if (word == "pnlcltr")
            m_numbering = 3;
        else if (word == "pnucltr")
            m_numbering = 4;
        else if (word == "pnlcrm")
            m_numbering = 5;
        else if (word == "pnucrm")
            m_numbering = 6;
        else if (IsSkippedDestination(word))
            Top().destination = Destination::Skip;
    }

    // One byte of text in the code page.
    void Byte(unsigned char byte)
    {
        if (m_overflowSkip > 0)
            return;
        // In the font table bytes build the face name, and a semicolon completes the entry.
        if (Top().destination == Destination::FontTable) {
            if (m_fontNumber < 0)
                return;
            if (byte == ';')
                CommitFont();
            else if (byte != 0)
                m_fontName.push_back(static_cast<char>(byte));
            return;
        }
        if (Top().destination == Destination::ColorTable) {
            // Each semicolon adds one entry, even an empty one. A table starting with ";"
            // therefore has automatic colour at index 0 and its first real colour at index 1.
            if (byte == ';') {
                if (m_colors.size() < kMaxColors)
                    m_colors.push_back(m_colorEntry);
                m_colorEntry = ColorEntry();
                m_formatDirty = true;
            }
            return;
        }
        // Bytes in Skip and Numbering groups also get here; Character drops them through its
        // InText check.
        Character(AnsiCharToUnicode(byte), true);
    }

    void Character(char16_t c, bool countsForSkip)
    {
        if (!InText())
            return;
        if (countsForSkip && m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        m_pendingSkip = 0;
        switch (c) {
        case 0:
        // LF is dropped and CR ends the paragraph, so a CR LF pair given as hex bytes makes one
        // paragraph break.
        case u'\n':
            return;
        case u'\r':
        case kParagraphBreak:
            EndParagraph();
            return;
        case 0x0B:
            c = kLineBreak;
            break;
        case 0xFDD0: // the document's own frame marks
        case 0xFDD1:
            c = u'?';
            break;
        default:
            break;
        }
        RunText().push_back(c);
    }

    // The text of the run the current format writes into.
    std::u16string& RunText()
    {
        // Must come before the generations are compared, since it may resolve the format anew and
        // raise m_formatGeneration.
        const CHARFORMAT& format = CurrentFormat();
        auto& runs = m_document.back().runs;
        // While the format is not resolved again the last run already has it: comparing the
        // records for every character was most of the reading.
        if (runs.empty()
            || (m_runGeneration != m_formatGeneration
                && !runs.back().format.SameAs(format, CFM_ALL)))
            runs.push_back({ std::u16string(), format });
        // Switching bold on and off again with no text between resolves nothing, so the run goes
        // on. A new font number for an identical font resolves anew, but SameAs then keeps the run
        // too.
        m_runGeneration = m_formatGeneration;
        return runs.back().text;
    }

    // Printable ASCII outside control words and groups, the same in every code page: such a
    // stretch goes into the current run whole instead of character by character.
    static bool IsPlainText(char c)
    {
        return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}';
    }

    // Widens ASCII directly to UTF-16. It checks neither destination nor pending skip; Read has
    // done both before calling.
    void Text(std::string_view text) { RunText().append(text.begin(), text.end()); }

    // Resolves lazily, when a character or paragraph mark needs the format, so a series of control
    // words costs one resolution instead of one each.
    const CHARFORMAT& CurrentFormat()
    {
        const CharState& chr = Top().chr;
        if (m_formatDirty || chr.font != m_lastState.font || chr.effects != m_lastState.effects
            || chr.height != m_lastState.height || chr.offset != m_lastState.offset
            || chr.color != m_lastState.color) {
            m_current = Resolve(chr);
            ++m_formatGeneration;
            m_lastState = chr;
            m_formatDirty = false;
        }
        return m_current;
    }

    CHARFORMAT Resolve(const CharState& chr) const
    {
        CHARFORMAT format = m_defaultChar;
        format.dwMask = CFM_ALL;
        format.dwEffects = chr.effects;
        format.yHeight = chr.height;
        format.yOffset = chr.offset;
        auto font = m_fonts.find(chr.font);
        // An unknown font number falls back to the \deff font; if that is missing too, the
        // control's default face stays in place.
        if (font == m_fonts.end())
            font = m_fonts.find(m_defaultFont);
        if (font != m_fonts.end()) {
            format.SetFace(font->second.face.data(), font->second.face.size());
            format.bCharSet = font->second.charset;
            format.bPitchAndFamily = font->second.pitchAndFamily;
        }
        format.crTextColor = m_defaultChar.crTextColor;
        // Index 0, an index past the table and an automatic entry all leave the default text
        // colour.
        if (chr.color > 0 && static_cast<std::size_t>(chr.color) < m_colors.size()
            && !m_colors[static_cast<std::size_t>(chr.color)].automatic)
            format.crTextColor = m_colors[static_cast<std::size_t>(chr.color)].color;
        return format;
    }

    PARAFORMAT2 ResolvePara(const ParaState& para) const
    {
        PARAFORMAT2 format;
        format.dwMask = PFM_ALL | PFM_TABSTOPS;
        format.wAlignment = para.alignment;
        format.wNumbering = para.numbering;
        // The control counts from the first line and gives the later lines relative to it:
        // \li720\fi-360 becomes a start indent of 360 and an offset of 360.
        format.dxStartIndent
            = Clamp(static_cast<long long>(para.left) + para.first, INT_MIN + 1, INT_MAX);
        format.dxOffset = -para.first;
        format.dxRightIndent = para.right;
        format.cTabCount = para.tabCount;
        std::copy(para.tabs, para.tabs + para.tabCount, format.rgxTabs);
        return format;
    }

    void EndParagraph()
    {
        if (!InText())
            return;
        CRichTextParagraph& paragraph = m_document.back();
        // Taken when the paragraph ends, so properties set anywhere before \par apply to the whole
        // of it.
        paragraph.format = ResolvePara(Top().para);
        paragraph.mark = CurrentFormat();
        m_document.emplace_back();
    }

    void Finish()
    {
        // The last paragraph mark of the stream is the document's own final mark.
        if (m_document.size() > 1 && m_document.back().runs.empty()) {
            // Reading "a\par" leaves an empty second paragraph that is not part of the document;
            // "a\par b" keeps both.
            m_document.pop_back();
            return;
        }
        CRichTextParagraph& last = m_document.back();
        // No brace was found, so nothing was read: the result is one empty paragraph in the
        // control's defaults.
        if (m_groups.empty()) {
            last.format = m_defaultPara;
            last.format.dwMask = PFM_ALL | PFM_TABSTOPS;
            last.mark = m_defaultChar;
            last.mark.dwMask = CFM_ALL;
            if (!last.runs.empty())
                last.mark = last.runs.back().format;
        } else {
            last.format = ResolvePara(Top().para);
            last.mark = CurrentFormat();
        }
    }

    std::string_view m_in;
    CHARFORMAT m_defaultChar;
    PARAFORMAT2 m_defaultPara;
    CRichTextDocument m_document;
    // Empty until the first brace, and from then on holding at least the outermost group.
    std::vector<Group> m_groups;
    int m_overflow = 0; // groups open beyond the depth limit
    bool m_starred = false;
    int m_pendingSkip = 0; // fallback characters of a \u still to skip
    int m_overflowSkip = 0; // the level beyond the limit whose destination is skipped

    // Keyed by the numbers used in the RTF, which need be neither consecutive nor in order.
    std::map<int, FontEntry> m_fonts;
    int m_defaultFont = 0;
    int m_fontNumber = -1;
    FontEntry m_fontEntry;
    std::string m_fontName;
    std::vector<ColorEntry> m_colors;
    ColorEntry m_colorEntry;
    // The style collected inside a numbering group until CloseGroup hands it to the paragraph.
    WORD m_numbering = 0;

    CHARFORMAT m_current;
    unsigned m_formatGeneration = 0; // counts the resolutions of m_current
    unsigned m_runGeneration = ~0u; // the resolution the last character was added with
    CharState m_lastState;
    bool m_formatDirty = true;
};

// ---- Writing ----

// The code page byte of a character, 0 when it has none.
unsigned char AnsiByte(char16_t c)
{
    // In these ranges Windows-1252 and Unicode agree, so no lookup is needed. The block from 0x80
    // to 0x9F differs and is searched byte by byte.
    if ((c >= 0x20 && c < 0x80) || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (int b = 0x80; b < 0xA0; ++b)
        if (AnsiCharToUnicode(static_cast<unsigned char>(b)) == c)
            return static_cast<unsigned char>(b);
    return 0;
}

struct WrittenFont {
    std::string face;
    BYTE charset;
    BYTE pitchAndFamily;
    bool operator==(const WrittenFont& o) const
    {
        return face == o.face && charset == o.charset && pitchAndFamily == o.pitchAndFamily;
    }
};

// What the reader makes of a font entry: families beyond the six known read as none.
WrittenFont CanonicalFont(const CHARFORMAT& format)
{
    BYTE pf = format.bPitchAndFamily;
    // The writer uses the high four bits as an index into its six family words, so larger values
    // must not get through.
    if ((pf >> 4) > 5)
        pf &= 0x0F;
    // The bounded length keeps the read inside the array even when the name fills it without a
    // terminator.
    return { std::string(format.szFaceName, strnlen(format.szFaceName, LF_FACESIZE)),
        format.bCharSet, pf };
}

// Rounds to the nearest half point: 195 twips give (195 + 5) / 10 = 20. The result is at least 1,
// matching the reader's lower bound for \fs.
LONG HalfPoints(LONG twips)
{
    if (twips <= 0)
        return 1;
    return Clamp((static_cast<long long>(twips) + 5) / 10, 1, kMaxHalfPoints);
}

LONG OffsetHalfPoints(LONG twips)
{
    // Rounds the magnitude and puts the sign back afterwards, so raised and lowered text round
    // alike: -65 gives -7 as 65 gives 7. Widening first lets the smallest LONG be negated.
    const long long magnitude = (std::llabs(static_cast<long long>(twips)) + 5) / 10;
    const LONG n = Clamp(magnitude, 0, kMaxHalfPoints);
    return twips < 0 ? -n : n;
}

// Writes the document as a stream of changes: the m_ fields remember the format last written, and
// WriteFormat emits just what differs. It refers to the caller's document and is meant for one
// Write, as tables and remembered format are not reset.
class CRtfWriter
{
public:
    explicit CRtfWriter(const CRichTextDocument& document)
        : m_document(document)
    {
    }

    std::string Write()
    {
        // Must run before the body is written, because WriteFormat expects to find its font and
        // colour in the tables.
        CollectTables();
        std::string body;
        for (const CRichTextParagraph& paragraph : m_document) {
            WriteParagraphStart(body, paragraph.format);
            for (const CRichTextRun& run : paragraph.runs) {
                WriteFormat(body, run.format);
                WriteText(body, run.text);
            }
            // The reader gives the mark the character format in force at \par, so the mark's
            // format has to be written just before it.
            WriteFormat(body, paragraph.mark);
            body += "\\par\r\n";
            m_afterWord = false;
        }
        std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
        static const char* const families[]
            = { "fnil", "froman", "fswiss", "fmodern", "fscript", "fdecor" };
        for (std::size_t n = 0; n < m_fonts.size(); ++n) {
            const WrittenFont& font = m_fonts[n];
            char head[96];
            // The trailing blank ends \fprq; without it a face name starting with a digit would be
            // read as part of the number.
            std::snprintf(head, sizeof head, "{\\f%zu\\%s\\fcharset%u\\fprq%u ", n,
                families[font.pitchAndFamily >> 4], unsigned(font.charset),
                unsigned(font.pitchAndFamily & 0x0F));
            out += head;
            for (char ch : font.face) {
                const auto b = static_cast<unsigned char>(ch);
                if (b < 0x20 || b >= 0x80 || ch == '\\' || ch == '{' || ch == '}' || ch == ';')
                    AppendHex(out, b);
                else
                    out.push_back(ch);
            }
            out += ";}";
        }
        // The lone semicolon is entry 0, the automatic colour, which is why WriteFormat numbers
        // colours from 1.
        out += "}\r\n{\\colortbl ;";
        for (COLORREF c : m_colors) {
            char entry[48];
            std::snprintf(entry, sizeof entry, "\\red%u\\green%u\\blue%u;", unsigned(c & 0xFF),
                unsigned((c >> 8) & 0xFF), unsigned((c >> 16) & 0xFF));
            out += entry;
        }
        out += "}\r\n";
        out += body;
        out += "}\r\n";
        return out;
    }

private:
    // Has to cover the same formats that Write passes to WriteFormat, with the same font
    // normalisation and colour mask, or the lookups there would run past the tables.
    void CollectTables()
    {
        auto add = [this](const CHARFORMAT& format) {
            const WrittenFont font = CanonicalFont(format);
            if (std::find(m_fonts.begin(), m_fonts.end(), font) == m_fonts.end())
                m_fonts.push_back(font);
            const COLORREF color = format.crTextColor & 0xFFFFFF;
            if (std::find(m_colors.begin(), m_colors.end(), color) == m_colors.end())
                m_colors.push_back(color);
        };
        for (const CRichTextParagraph& paragraph : m_document) {
            for (const CRichTextRun& run : paragraph.runs)
                add(run.format);
            add(paragraph.mark);
        }
    }

    // Writes both digits even for small values, since the reader ignores a \' with fewer than two.
    static void AppendHex(std::string& out, unsigned char b)
    {
        static const char digits[] = "0123456789abcdef";
        out += "\\'";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }

    // Leaves the delimiting blank to WriteText: another control word ends this one by its
    // backslash, so a blank is needed only when text follows.
    void Word(std::string& out, const char* word, long long value)
    {
        out += word;
        out += std::to_string(value);
        m_afterWord = true;
    }

    void Word(std::string& out, const char* word)
    {
        out += word;
        m_afterWord = true;
    }

    void WriteParagraphStart(std::string& out, const PARAFORMAT2& format)
    {
        // Resets the previous paragraph's properties in the reader, so indents and tabs need
        // writing only when they are set.
        Word(out, "\\pard");
        if (format.wNumbering == PFN_BULLET) {
            // \pntext is the visible bullet for programs that do not know \pn. Our reader skips it
            // and takes the bullet from the \pn group, so it does not end up in the text.
            out += "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'b7}}";
        } else if (format.wNumbering > PFN_BULLET && format.wNumbering <= PFN_LAST) {
            // Indexed by the numbering value less 2, the reverse of NumberingWord: 2 gives pndec,
            // 3 gives pnlcltr.
            static const char* const styles[]
                = { "pndec", "pnlcltr", "pnucltr", "pnlcrm", "pnucrm" };
            out += "{\\*\\pn\\pnlvlbody\\";
            out += styles[format.wNumbering - 2];
            out += "\\pnstart1\\pnindent0{\\pntxta .}}";
        }
        if (format.wNumbering >= PFN_BULLET && format.wNumbering <= PFN_LAST)
            m_afterWord = false; // a group's brace ends the word: a blank now would be text
        // Undoes ResolvePara: a start indent of 360 with an offset of 360 gives \fi-360 and
        // \li720. The sums are formed in long long before clamping.
        const LONG first = Clamp(-static_cast<long long>(format.dxOffset), -kMaxTwips, kMaxTwips);
        const LONG left = Clamp(
            static_cast<long long>(format.dxStartIndent) + format.dxOffset, -kMaxTwips, kMaxTwips);
        const LONG right = Clamp(format.dxRightIndent, -kMaxTwips, kMaxTwips);
        if (left)
            Word(out, "\\li", left);
        if (right)
            Word(out, "\\ri", right);
        if (first)
            Word(out, "\\fi", first);
        if (format.wAlignment == PFA_CENTER)
            Word(out, "\\qc");
        else if (format.wAlignment == PFA_RIGHT)
            Word(out, "\\qr");
        for (int t = 0; t < format.cTabCount && t < MAX_TAB_STOPS; ++t)
            Word(out, "\\tx", Clamp(format.rgxTabs[t], 0, kMaxTwips));
    }

    void WriteFormat(std::string& out, const CHARFORMAT& format)
    {
        const WrittenFont font = CanonicalFont(format);
        const int fontIndex
            = static_cast<int>(std::find(m_fonts.begin(), m_fonts.end(), font) - m_fonts.begin());
        // Counts the automatic entry at index 0, so the first collected colour is \cf1.
        const int colorIndex = 1
            + static_cast<int>(
                std::find(m_colors.begin(), m_colors.end(), format.crTextColor & 0xFFFFFF)
                - m_colors.begin());
        const LONG size = HalfPoints(format.yHeight);
        const LONG offset = OffsetHalfPoints(format.yOffset);
        const DWORD effects = format.dwEffects & CFM_ALLEFFECTS;
        // On the first call font, size and colour are always written, while effects and offset are
        // written only when set, since the reader starts without them.
        const bool all = !m_written;
        if (all || fontIndex != m_font)
            Word(out, "\\f", fontIndex);
        if (all || size != m_size)
            Word(out, "\\fs", size);
        if (all || colorIndex != m_color)
            Word(out, "\\cf", colorIndex);
        static const struct {
            DWORD bit;
            const char* on;
            const char* off;
        } words[] = { { CFE_BOLD, "\\b", "\\b0" }, { CFE_ITALIC, "\\i", "\\i0" },
            { CFE_UNDERLINE, "\\ul", "\\ulnone" }, { CFE_STRIKEOUT, "\\strike", "\\strike0" } };
        // The exclusive or leaves the bits that changed: going from bold to bold italic writes \i
        // alone.
        for (const auto& w : words)
            if ((all && (effects & w.bit)) || (!all && ((effects ^ m_effects) & w.bit)))
                Word(out, (effects & w.bit) ? w.on : w.off);
        if ((all && offset != 0) || (!all && offset != m_offset)) {
            if (offset < 0)
                Word(out, "\\dn", -offset);
            else
                Word(out, "\\up", offset);
        }
        // The remembered format carries over from one paragraph to the next, which works because
        // \pard leaves character formats alone.
        m_written = true;
        m_font = fontIndex;
        m_size = size;
        m_color = colorIndex;
        m_effects = effects;
        m_offset = offset;
    }

    void WriteText(std::string& out, const std::u16string& text)
    {
        for (char16_t c : text) {
            if (c == u'\t') {
                Word(out, "\\tab");
                continue;
            }
            if (c == kLineBreak) {
                Word(out, "\\line");
                continue;
            }
            // The reader swallows this blank as the word's delimiter. Text that itself begins with
            // a blank thus gets two, and the second survives.
            if (m_afterWord) {
                out.push_back(' ');
                m_afterWord = false;
            }
            if (c == u'\\' || c == u'{' || c == u'}') {
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c >= 0x20 && c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x20) {
                // Tabs were dealt with above; other control characters go out as hex, because the
                // reader drops most of them when they stand raw.
                AppendHex(out, static_cast<unsigned char>(c));
            } else if (const unsigned char b = AnsiByte(c)) {
                AppendHex(out, b);
            } else {
                out += "\\u";
                out += std::to_string(c > 32767 ? int(c) - 65536 : int(c));
                out.push_back('?');
            }
        }
    }

    const CRichTextDocument& m_document;
    std::vector<WrittenFont> m_fonts;
    std::vector<COLORREF> m_colors;
    // True while the output ends in a control word that following text would run into.
    bool m_afterWord = false;
    bool m_written = false;
    int m_font = 0;
    LONG m_size = 0;
    int m_color = 0;
    DWORD m_effects = 0;
    LONG m_offset = 0;
};

} // namespace

// The reader exists for this call only, and the returned document holds its own copies of text and
// formats, so the input may go away afterwards.
CRichTextDocument CRtfConverter::ReadRtf(
    std::string_view rtf, const CHARFORMAT& defaultChar, const PARAFORMAT2& defaultPara)
{
    return CRtfReader(rtf, defaultChar, defaultPara).Read();
}

std::string CRtfConverter::WriteRtf(const CRichTextDocument& document)
{
    return CRtfWriter(document).Write();
}
