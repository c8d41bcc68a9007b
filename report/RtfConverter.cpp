// The span tree of a report text: cut from the rich edit control, read from report HTML,
// written as report HTML and applied back to the control.
#include "report/RtfConverter.h"

#include "app/AppLocks.h"
#include "base/LockHolder.h"
#include "report/RichEditCtrlEx.h"

#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

// Report HTML from outside is read with spans nested at most this deep; deeper opening tags
// are ignored.
constexpr int kMaxSpanDepth = 256;

// Indexed by HTML size minus one. HeightToHtmlSize counts the entries below a height, so the
// values must stay in ascending order.
constexpr LONG kHtmlHeights[7] = { 160, 200, 240, 320, 440, 560, 720 };

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A tag's text is cut before its ">", so in practice blanks end the words read by CTagAttributes;
// the ">" test keeps a word from running on if a longer text is passed.
bool IsDelimiter(char c)
{
    return c == '>' || IsBlank(c);
}

// Folds A to Z and compares other bytes exactly, so the result does not depend on the locale.
bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The properties two spans share: the indent block (all three indents), alignment, numbering.
DWORD SharedParaProperties(const PARAFORMAT2& a, const PARAFORMAT2& b)
{
    // A property counts as shared when both spans carry it in their masks; a value outside the
    // mask has no meaning here.
    const DWORD both = a.dwMask & b.dwMask;
    DWORD common = 0;
    // The three indents are shared together or not at all, because WriteOpenings puts them into a
    // single p tag and needs the whole set.
    if ((both & PFM_INDENTS) == PFM_INDENTS && a.dxStartIndent == b.dxStartIndent
        && a.dxRightIndent == b.dxRightIndent && a.dxOffset == b.dxOffset)
        common |= PFM_INDENTS;
    if ((both & PFM_ALIGNMENT) && a.wAlignment == b.wAlignment)
        common |= PFM_ALIGNMENT;
    if ((both & PFM_NUMBERING) && a.wNumbering == b.wNumbering)
        common |= PFM_NUMBERING;
    return common;
}

// The attributes of one tag, read in order.
class CTagAttributes
{
public:
    // Keeps a view of the caller's text, as do the names and strings handed out, so the text must
    // outlive them. None of these views is null-terminated.
    explicit CTagAttributes(std::string_view text)
        : m_text(text)
    {
    }

    // The next attribute's name; false at the end of the tag.
    bool NextName(std::string_view& name)
    {
        // A value left unread would be taken for the next name, so the caller reads it with
        // Number, HexNumber or String before calling this again.
        SkipBlanks();
        if (m_pos >= m_text.size())
            return false;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '=' && !IsDelimiter(m_text[m_pos]))
            ++m_pos;
        name = m_text.substr(start, m_pos - start);
        // Without "=" the value keeps its default and reading goes on after the next TAB,
        // CR or LF.
        std::size_t look = m_pos;
        // Blanks before the "=" are accepted, so "size = 3" reads like "size=3".
        while (look < m_text.size() && m_text[look] == ' ')
            ++look;
        if (look < m_text.size() && m_text[look] == '=') {
            m_pos = look + 1;
            m_hasValue = true;
        } else {
            // In "<font bold size=3>" the name "bold" has no value, and the search for a TAB, CR
            // or LF also runs over "size=3", so the next call returns false.
            while (m_pos < m_text.size() && m_text[m_pos] != '\t' && m_text[m_pos] != '\r'
                && m_text[m_pos] != '\n')
                ++m_pos;
            m_hasValue = false;
        }
        return true;
    }

    bool HasValue() const { return m_hasValue; }

    // A decimal integer; out-of-range values stop at the int limits.
    int Number()
    {
        // Reading stops at the first character that is no digit: "12px" gives 12, and a word
        // without digits gives 0.
        const std::string_view word = Word();
        std::size_t i = 0;
        bool negative = false;
        if (i < word.size() && (word[i] == '-' || word[i] == '+'))
            negative = word[i++] == '-';
        long long value = 0;
        // Digits are added until the value exceeds INT_MAX, which keeps it far below the long long
        // limit however long the word is. For 99999999999 it stops at 9999999999, and the clamp
        // then returns INT_MAX.
        for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
            if (value <= INT_MAX)
                value = value * 10 + (word[i] - '0');
        return static_cast<int>(std::clamp<long long>(negative ? -value : value, INT_MIN, INT_MAX));
    }

    // Hex digits of either case, anything else skipped, after an optional "#".
    unsigned HexNumber()
    {
        SkipSpaces();
        if (m_pos < m_text.size() && m_text[m_pos] == '#') {
            ++m_pos;
            SkipSpaces();
        }
        unsigned value = 0;
        for (char c : Word()) {
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            // Earlier digits move up by four bits, so "#22" gives 0x22. Digits that no longer fit
            // are shifted out at the top and the last ones remain.
            if (digit >= 0)
                value = (value << 4) | unsigned(digit);
        }
        return value;
    }

    std::string_view String()
    {
        // A quoted value may contain blanks, as in face="Times New Roman"; without quotes it ends
        // at the first blank and would give "Times". If the closing quote is missing, the rest of
        // the tag is the value.
        SkipSpaces();
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            const std::size_t start = ++m_pos;
            const std::size_t close = m_text.find('"', start);
            const std::size_t end = close == std::string_view::npos ? m_text.size() : close;
            m_pos = close == std::string_view::npos ? end : close + 1;
            return m_text.substr(start, end - start);
        }
        return Word();
    }

private:
    std::string_view Word()
    {
        SkipSpaces();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsDelimiter(m_text[m_pos]))
            ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    void SkipSpaces()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_hasValue = false;
};

// The attribute has the compiler check the arguments against the format string: the format is
// parameter 2 and the values start at 3.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void AppendFormat(std::string& out, const char* format, ...)
{
    char buffer[160];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, so the append is limited to what
    // the buffer holds. The longest format used here, the p tag with three integers, fits easily;
    // face names of varying length are appended separately by WriteOpenings.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

} // namespace

CRtfConverter::~CRtfConverter() = default;

// Returns null when there is no control. The conversion replaces the control's contents, and
// GetRtf and GetPlainText use the control again later, so it must outlive the converter.
std::unique_ptr<CRtfConverter> CRtfConverter::FromRtf(
    const std::string& text, CRichEditCtrlEx* control)
{
    if (!control)
        return nullptr;
    std::unique_ptr<CRtfConverter> converter(new CRtfConverter(control));
    if (!converter->SpansFromRtf(text))
        return nullptr;
    return converter;
}

// Returns null when there is no control. Reading HTML takes just the default character format from
// the control and leaves its contents alone; they are replaced when GetRtf is called.
std::unique_ptr<CRtfConverter> CRtfConverter::FromHtml(
    const std::string& html, CRichEditCtrlEx* control)
{
    if (!control)
        return nullptr;
    std::unique_ptr<CRtfConverter> converter(new CRtfConverter(control));
    if (!converter->SpansFromHtml(html))
        return nullptr;
    return converter;
}

// Builds the span that the others hang under. Its character format is completed to the full mask,
// so that a property no child sets still has a value. The paragraph format comes either from fixed
// defaults or from the text now in the control, which must then be loaded already.
std::unique_ptr<CFormatSpan> CRtfConverter::CreateRootSpan(bool fromDefaults)
{
    auto root = std::make_unique<CFormatSpan>();
    CHARFORMAT chr;
    m_pControl->GetDefaultCharFormat(chr);
    // Complete what the control leaves out.
    if (!(chr.dwMask & CFM_FACE)) {
        chr.SetFace("Arial", 5);
        chr.bCharSet = 0;
        chr.bPitchAndFamily = 0x22;
    }
    if (!(chr.dwMask & CFM_CHARSET)) {
        chr.bCharSet = 0;
        chr.bPitchAndFamily = 2;
    }
    if (!(chr.dwMask & CFM_SIZE)) {
        chr.yHeight = 200;
        chr.yOffset = 0;
    }
    if (!(chr.dwMask & CFM_OFFSET))
        chr.yOffset = 0;
    if (!(chr.dwMask & CFM_COLOR))
        chr.crTextColor = 0;
    if (!(chr.dwMask & CFM_ALLEFFECTS))
        chr.dwEffects = 0;
    // The gaps are filled above, so the full mask is now true. ApplySpans can therefore lay a
    // complete base format over the whole text before the children change parts of it.
    chr.dwMask = CFM_ALL;
    root->m_charFormat = chr;
    if (fromDefaults) {
        root->m_paraFormat = DefaultParaFormat();
    } else {
        // Selecting everything makes GetParaFormat report on the whole text. This moves the
        // control's selection, which SpansFromRtf resets when it is done.
        m_pControl->SetSel(0, -1);
        m_pControl->GetParaFormat(root->m_paraFormat);
        root->m_paraFormat.dwMask &= PFM_ALL;
    }
    return root;
}

bool CRtfConverter::SpansFromRtf(const std::string& text)
{
    // Loading, selecting and reading the runs depend on the same control contents, so the lock is
    // held across these steps until the method returns.
    CAppLockHolder lock(AppLocks().m_pRtfConverterMutex);
    m_pControl->SetStreamedText(text);
    m_pControl->SetSel(0, -1);
    // The selection text ends a paragraph with a single CR, which matches the run positions. The
    // SF_TEXT form has CR LF: for "a", CR, "b" it would put the "b" at 3 instead of 2, and later
    // spans would drift further.
    m_plainText = m_pControl->GetSelText();
    m_pRoot = CreateRootSpan(false);
    m_pRoot->m_end = static_cast<int>(m_plainText.size());
    // The document's runs are the longest uniform stretches, one after the other.
    for (const CRichEditCtrlEx::Run& run : m_pControl->GetUniformRuns()) {
        // The runs become a flat row of children under the root. GroupSpans later adds the nesting
        // that the HTML needs.
        auto span = std::make_unique<CFormatSpan>();
        span->m_start = static_cast<int>(run.start);
        span->m_end = static_cast<int>(run.end);
        span->m_charFormat = run.charFormat;
        span->m_paraFormat = run.paraFormat;
        m_pRoot->AddChild(std::move(span));
    }
    m_pControl->SetSel(0, 0);
    return true;
}

bool CRtfConverter::SpansFromHtml(const std::string& html)
{
    // The root takes the control's default formats rather than whatever the control last
    // held, so that one conversion does not lend its paragraph formats to the next.
    m_pRoot = CreateRootSpan(true);
    // The innermost open span: new spans are added under it and closing tags move it back to its
    // parent. It equals the root when nothing is open.
    CFormatSpan* current = m_pRoot.get();
    int depth = 0;
    // True from an li tag until a line feed ends the item. It decides whether a br tag gives VT or
    // CR and whether a line feed counts as a paragraph end.
    bool itemOpen = false;
    // Between the style tags text is dropped, but tags are still parsed, since the closing style
    // tag has to be found.
    bool insideStyle = false;
    m_plainText.clear();
    m_plainText.reserve(html.size());

    // Reading ends at an embedded null character, if there is one.
    const std::size_t size = std::min(html.size(), std::strlen(html.c_str()));
    auto put = [this](char c) { m_plainText.push_back(c); };
    auto position = [this] { return static_cast<int>(m_plainText.size()); };
    auto open = [&](std::unique_ptr<CFormatSpan> span) {
        if (depth >= kMaxSpanDepth)
            return;
        // The end is unknown until the closing tag. A span that is never closed keeps 0, and
        // ApplySpans then sets no format for it.
        span->m_start = position();
        span->m_end = 0;
        current = current->AddChild(std::move(span));
        ++depth;
    };
    auto close = [&] {
        // A closing tag without an open span has nothing to close.
        if (current == m_pRoot.get())
            return false;
        current->m_end = position();
        current = current->m_pParent;
        --depth;
        return true;
    };
    // With both masks at 0 the span sets nothing until a tag adds its bits. The default character
    // format supplies the value when an attribute is named without one.
    auto newFontSpan = [] {
        auto span = std::make_unique<CFormatSpan>();
        span->m_charFormat = DefaultCharFormat();
        span->m_charFormat.dwMask = 0;
        span->m_paraFormat.dwMask = 0;
        return span;
    };

    std::size_t i = 0;
    while (i < size) {
        const char c = html[i];
        if (c == '<') {
            std::size_t k = i + 1;
            while (k < size && html[k] != '<' && html[k] != '>')
                ++k;
            // When another "<" or the end of the text comes before a ">", this "<" is ordinary
            // text: in "1 < 2 <b>" the first is kept and the second starts a tag.
            if (k >= size || html[k] != '>') {
                if (!insideStyle)
                    put('<');
                ++i;
                continue;
            }
            std::string_view tag(html.data() + i + 1, k - i - 1);
            // Moves past the tag before it is handled, so the branches below can leave with
            // continue without reading it again.
            i = k + 1;
            bool closing = false;
            if (!tag.empty() && tag[0] == '/') {
                closing = true;
                tag.remove_prefix(1);
            }
            std::size_t n = 0;
            while (n < tag.size() && IsBlank(tag[n]))
                ++n;
            std::size_t nameEnd = n;
            while (nameEnd < tag.size() && !IsDelimiter(tag[nameEnd]))
                ++nameEnd;
            const std::string_view name = tag.substr(n, nameEnd - n);
            CTagAttributes attributes(tag.substr(nameEnd));
            std::string_view attribute;

            // A name that matches none of these branches is dropped with its attributes, while the
            // text around the tag stays.
            if (SameNoCase(name, "style")) {
                insideStyle = !closing;
            } else if (SameNoCase(name, "br")) {
                if (insideStyle)
                    continue;
                if (itemOpen) {
                    // A list item is one paragraph, so a break inside it must be VT; CR would end
                    // the item.
                    put('\x0B');
                    // WriteHtmlContent writes CR LF after its br tag. Left in place, that line
                    // feed would be read as the end of the item.
                    while (i < size && (html[i] == '\r' || html[i] == '\n'))
                        ++i;
                } else {
                    put('\r');
                }
            } else if (SameNoCase(name, "li")) {
                // An item that no line feed has ended yet ends here: "<li>a<li>b" gives "a", CR,
                // "b".
                if (itemOpen)
                    put('\r');
                itemOpen = true;
            } else if (SameNoCase(name, "b") || SameNoCase(name, "i") || SameNoCase(name, "u")
                || SameNoCase(name, "strike")) {
                if (closing) {
                    // Effects close by nesting, not by name. In "<b><i>x</b></i>" the first
                    // closing tag ends the italic span and the second the bold one, and both cover
                    // the "x".
                    close();
                    continue;
                }
                // One bit serves both as the mask and as the effect value, which relies on the
                // CFM_ and CFE_ constants being equal.
                const DWORD bit = SameNoCase(name, "b") ? CFM_BOLD
                    : SameNoCase(name, "i")             ? CFM_ITALIC
                    : SameNoCase(name, "u")             ? CFM_UNDERLINE
                                                        : CFM_STRIKEOUT;
                auto span = newFontSpan();
                span->m_charFormat.dwMask = bit;
                span->m_charFormat.dwEffects = bit;
                open(std::move(span));
            } else if (SameNoCase(name, "ul")) {
                if (closing) {
                    // The CR is added when a span was really closed, so a stray closing tag makes
                    // no empty paragraph. close() comes first in the condition so that the nesting
                    // stays right inside style as well.
                    if (close() && !insideStyle)
                        put('\r');
                    continue;
                }
                auto span = newFontSpan();
                span->m_paraFormat.dwMask = PFM_NUMBERING;
                span->m_paraFormat.wNumbering = PFN_BULLET;
                open(std::move(span));
                // Line feeds between the ul tag and its first li must not count as the end of an
                // item.
                itemOpen = false;
            } else if (SameNoCase(name, "div")) {
                if (closing) {
                    // An ignored div opened no span. The mask test keeps its closing tag from
                    // ending a list, font or effect span that happens to be innermost.
                    if (current != m_pRoot.get() && current->m_paraFormat.dwMask == PFM_ALIGNMENT)
                        close();
                    continue;
                }
                // The first attribute alone decides: a class or style that comes later in the tag
                // is not looked at.
                if (!attributes.NextName(attribute))
                    continue;
                const bool isClass = SameNoCase(attribute, "class");
                if (!isClass && !SameNoCase(attribute, "style"))
                    continue;
                const std::string_view value = attributes.HasValue() ? attributes.String() : "";
                static const struct {
                    const char* classValue;
                    const char* styleValue;
                    WORD alignment;
                } alignments[] = { { "report_left", "text-align:left", PFA_LEFT },
                    { "report_center", "text-align:center", PFA_CENTER },
                    { "report_right", "text-align:right", PFA_RIGHT } };
                for (const auto& a : alignments) {
                    // The whole value has to match apart from case. "text-align:center" opens a
                    // span, while "text-align: center" or one with a trailing semicolon does not.
                    if (SameNoCase(value, isClass ? a.classValue : a.styleValue)) {
                        auto span = newFontSpan();
                        span->m_paraFormat.dwMask = PFM_ALIGNMENT;
                        span->m_paraFormat.wAlignment = a.alignment;
                        open(std::move(span));
                        break;
                    }
                }
            } else if (SameNoCase(name, "font")) {
                if (closing) {
                    // Effect spans carry none of these bits, so a closing font tag does not end a
                    // b or i span.
                    if (current != m_pRoot.get()
                        && (current->m_charFormat.dwMask
                            & (CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET)))
                        close();
                    continue;
                }
                if (!attributes.NextName(attribute))
                    continue;
                auto span = newFontSpan();
                CHARFORMAT& f = span->m_charFormat;
                // The first attribute fixes the kind of the span, and a font tag holds one kind.
                // WriteOpenings therefore writes face, size and colour as three nested tags.
                if (SameNoCase(attribute, "face")) {
                    f.dwMask = CFM_FACE;
                    if (attributes.HasValue()) {
                        // The record holds 31 bytes of a name; longer names are cut.
                        const std::string_view face = attributes.String();
                        f.SetFace(face.data(), face.size());
                    }
                    // Charset and pitch are recognised in this order after the face, the order in
                    // which WriteOpenings writes them.
                    std::string_view next;
                    bool more = attributes.NextName(next);
                    if (more && SameNoCase(next, "charset")) {
                        f.dwMask |= CFM_CHARSET;
                        if (attributes.HasValue())
                            f.bCharSet = static_cast<BYTE>(attributes.HexNumber());
                        more = attributes.NextName(next);
                    }
                    if (more && SameNoCase(next, "pitch") && attributes.HasValue())
                        f.bPitchAndFamily = static_cast<BYTE>(attributes.HexNumber());
                } else if (SameNoCase(attribute, "size")) {
                    f.dwMask = CFM_SIZE;
                    if (attributes.HasValue())
                        f.yHeight = HtmlSizeToHeight(attributes.Number());
                    std::string_view next;
                    // The size is one of seven steps; points carries the exact height and replaces
                    // it. A height of 210 is written as size=3 points=210, and without points it
                    // would come back as 240.
                    if (attributes.NextName(next) && SameNoCase(next, "points")
                        && attributes.HasValue())
                        f.yHeight = attributes.Number();
                } else if (SameNoCase(attribute, "color")) {
                    f.dwMask = CFM_COLOR;
                    if (attributes.HasValue()) {
                        // HTML puts red in the high byte, the colour record in the low one, so the
                        // two are swapped: #FF8000 becomes 0x0080FF.
                        const unsigned rgb = attributes.HexNumber();
                        f.crTextColor
                            = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
                    }
                } else {
                    continue;
                }
                open(std::move(span));
            } else if (SameNoCase(name, "p")) {
                if (closing) {
                    if (current != m_pRoot.get() && (current->m_paraFormat.dwMask & PFM_INDENTS))
                        close();
                    continue;
                }
                // A plain p tag opens no span and adds no paragraph break; paragraphs outside
                // lists come from br.
                if (!attributes.NextName(attribute) || !SameNoCase(attribute, "startindent"))
                    continue;
                auto span = newFontSpan();
                PARAFORMAT2& p = span->m_paraFormat;
                p.dwMask = PFM_STARTINDENT;
                if (attributes.HasValue())
                    p.dxStartIndent = attributes.Number();
                std::string_view next;
                // The other indents are read when they follow in this order. With the three
                // present, the mask is the complete set that WriteOpenings and
                // SharedParaProperties ask for.
                if (attributes.NextName(next) && SameNoCase(next, "offset")) {
                    p.dwMask |= PFM_OFFSET;
                    if (attributes.HasValue())
                        p.dxOffset = attributes.Number();
                    if (attributes.NextName(next) && SameNoCase(next, "rightindent")) {
                        p.dwMask |= PFM_RIGHTINDENT;
                        if (attributes.HasValue())
                            p.dxRightIndent = attributes.Number();
                    }
                }
                open(std::move(span));
            }
            continue;
        }
        if (insideStyle) {
            ++i;
            continue;
        }
        // Outside an item a line feed is mere source layout and leaves no character: "a", LF, "b"
        // reads as "ab". CR is skipped below, so CR LF counts once.
        if (c == '\n') {
            if (itemOpen) {
                put('\r');
                itemOpen = false;
            }
            ++i;
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '&') {
            static const struct {
                const char* text;
                char character;
            } entities[] = { { "&nbsp;", ' ' }, { "&#x0020;", ' ' }, { "&#x0009;", '\t' },
                { "&lt;", '<' }, { "&gt;", '>' }, { "&amp;", '&' } };
            bool matched = false;
            for (const auto& e : entities) {
                const std::size_t length = std::strlen(e.text);
                // Names must match in case. The index jumps past the entity, so text is decoded
                // once: "&amp;lt;" gives "&lt;" and "&lt;b&gt;" does not turn into a tag. An
                // unknown "&copy;" leaves "copy;".
                if (html.compare(i, length, e.text) == 0) {
                    put(e.character);
                    i += length;
                    matched = true;
                    break;
                }
            }
            if (!matched)
                ++i; // an unknown entity loses its "&" only
            continue;
        }
        put(c);
        ++i;
    }
    m_pRoot->m_end = position();
    return true;
}

// Gathers neighbouring children with equal paragraph properties under new spans, so that their
// tags are written once around the group. Take A and B centred with bullets and C centred without:
// A and B form a group for both properties, then C shares just the alignment, so that group and C
// go into an outer one. The result is a div holding a ul with A and B, followed by C.
void CRtfConverter::GroupSpans(CFormatSpan* node)
{
    std::vector<std::unique_ptr<CFormatSpan>> items = std::move(node->m_children);
    node->m_children.clear();
    std::vector<std::unique_ptr<CFormatSpan>>& out = node->m_children;
    bool open = false;
    for (auto& item : items) {
        if (out.empty()) {
            out.push_back(std::move(item));
            continue;
        }
        CFormatSpan* prev = out.back().get();
        CFormatSpan* cur = item.get();
        const DWORD common = SharedParaProperties(prev->m_paraFormat, cur->m_paraFormat);
        if (common == 0) {
            // Nothing more can join this group, so its members can now be grouped by the
            // properties left in their masks. Shared bits are cleared at each level, so the
            // recursion ends after at most three: indents, alignment and numbering.
            if (open)
                GroupSpans(prev);
            open = false;
            out.push_back(std::move(item));
            continue;
        }
        // The new item shares everything the group stands for, so it joins. If it shared less, the
        // group would be closed and wrapped together with it below.
        if (open && prev->m_paraFormat.dwMask == common) {
            // The group now carries these properties. Left in the member's mask, they would be
            // written a second time inside the group.
            cur->m_paraFormat.dwMask &= ~common;
            prev->m_end = cur->m_end;
            prev->AddChild(std::move(item));
            continue;
        }
        if (open)
            GroupSpans(prev);
        auto group = std::make_unique<CFormatSpan>();
        group->m_start = prev->m_start;
        group->m_end = cur->m_end;
        // Copying from either member would do, as the masked values are equal; the mask then hides
        // the rest.
        group->m_paraFormat = cur->m_paraFormat;
        group->m_paraFormat.dwMask = common;
        group->m_charFormat.dwMask = 0;
        // The group is put into the list directly, not through AddChild, so its parent is set
        // here.
        group->m_pParent = node;
        prev->m_paraFormat.dwMask &= ~common;
        cur->m_paraFormat.dwMask &= ~common;
        // Moving the last entry out leaves an empty slot that the group fills two lines below.
        // prev and cur stay valid, because ownership moves and the spans themselves do not.
        group->AddChild(std::move(out.back()));
        group->AddChild(std::move(item));
        out.back() = std::move(group);
        open = true;
    }
    // The last group has no follower that would close it in the loop.
    if (open)
        GroupSpans(out.back().get());
}

// Gives the smallest size whose height is not below the given one: 200 gives 2, 210 gives 3. The
// last entry is left out of the loop, so anything above 560 gives 7.
int CRtfConverter::HeightToHtmlSize(LONG height)
{
    int size = 1;
    for (int k = 0; k < 6; ++k)
        if (kHtmlHeights[k] < height)
            ++size;
    return size;
}

// Sizes outside 1 to 7 take the nearest end of the table.
LONG CRtfConverter::HtmlSizeToHeight(int size)
{
    if (size < 1)
        return kHtmlHeights[0];
    if (size > 7)
        return kHtmlHeights[6];
    return kHtmlHeights[size - 1];
}

namespace
{

// What a span opened, so that it closes the same.
struct HtmlOpenings {
    bool indents = false;
    bool alignment = false;
    bool list = false;
    bool face = false;
    bool size = false;
    bool color = false;
    DWORD effects = 0;
};

// Writes the paragraph tags outside the character tags and records what was written. WriteClosings
// relies on that record and must undo this order.
HtmlOpenings WriteOpenings(const CFormatSpan* span, std::string& out)
{
    HtmlOpenings o;
    const PARAFORMAT2& p = span->m_paraFormat;
    const CHARFORMAT& f = span->m_charFormat;
    if ((p.dwMask & PFM_INDENTS) == PFM_INDENTS) {
        AppendFormat(out, "\r\n<p startindent=%d offset=%d rightindent=%d>\r\n",
            int(p.dxStartIndent), int(p.dxOffset), int(p.dxRightIndent));
        o.indents = true;
    }
    if (p.dwMask & PFM_ALIGNMENT) {
        // Alignments other than right and centre are written as left.
        out += p.wAlignment == PFA_RIGHT ? "\r\n<div style=text-align:right>"
            : p.wAlignment == PFA_CENTER ? "\r\n<div style=text-align:center>"
                                         : "\r\n<div style=text-align:left>";
        o.alignment = true;
    }
    if ((p.dwMask & PFM_NUMBERING) && p.wNumbering == PFN_BULLET) {
        out += "\r\n<ul>";
        o.list = true;
    }
    if ((f.dwMask & (CFM_FACE | CFM_CHARSET)) == (CFM_FACE | CFM_CHARSET)) {
        out += "<font face=\"";
        // The length is bounded by the array, so a name that fills it without a terminator is not
        // read past its end.
        out.append(f.szFaceName, strnlen(f.szFaceName, LF_FACESIZE));
        AppendFormat(out, "\" charset=#%02x pitch=#%02x>", unsigned(f.bCharSet),
            unsigned(f.bPitchAndFamily));
        o.face = true;
    }
    if ((f.dwMask & (CFM_SIZE | CFM_OFFSET)) == (CFM_SIZE | CFM_OFFSET)) {
        AppendFormat(out, "<font size=%d points=%d>", CRtfConverter::HeightToHtmlSize(f.yHeight),
            int(f.yHeight));
        o.size = true;
    }
    if (f.dwMask & CFM_COLOR) {
        const COLORREF c = f.crTextColor;
        // Swaps red and blue back for HTML: 0x0080FF is written as #ff8000.
        AppendFormat(out, "<font color=#%06x>",
            unsigned(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)));
        o.color = true;
    }
    if ((f.dwMask & CFM_ALLEFFECTS) == CFM_ALLEFFECTS) {
        o.effects = f.dwEffects & CFM_ALLEFFECTS;
        if (o.effects & CFE_BOLD)
            out += "<b>";
        if (o.effects & CFE_ITALIC)
            out += "<i>";
        if (o.effects & CFE_UNDERLINE)
            out += "<u>";
        if (o.effects & CFE_STRIKEOUT)
            out += "<strike>";
    }
    return o;
}

// Closes in the reverse order of WriteOpenings. A tag added there needs its counterpart at the
// mirrored place here.
void WriteClosings(const HtmlOpenings& o, std::string& out)
{
    if (o.effects & CFE_STRIKEOUT)
        out += "</strike>";
    if (o.effects & CFE_UNDERLINE)
        out += "</u>";
    if (o.effects & CFE_ITALIC)
        out += "</i>";
    if (o.effects & CFE_BOLD)
        out += "</b>";
    if (o.color)
        out += "</font>";
    if (o.size)
        out += "</font>";
    if (o.face)
        out += "</font>";
    if (o.list)
        out += "\r\n</ul>\r\n";
    if (o.alignment)
        out += "</div>\r\n";
    if (o.indents)
        out += "\r\n</p>\r\n";
}

} // namespace

void CRtfConverter::WriteHtmlContent(const CFormatSpan* span, std::string& out) const
{
    // Asks for the effective format because GroupSpans may have moved the numbering from this span
    // to a group above it.
    const bool listMode = span->GetEffectiveParaFormat().wNumbering == PFN_BULLET;
    bool itemOpen = false;
    bool blankPending = false;
    const int end = std::min<int>(span->m_end, static_cast<int>(m_plainText.size()));
    for (int k = std::max(0, span->m_start); k < end; ++k) {
        const char c = m_plainText[static_cast<std::size_t>(k)];
        // Looks at the character before in the whole text, not at the start of the span, so a
        // format change in the middle of a paragraph starts no new item.
        if (listMode && (k == 0 || m_plainText[static_cast<std::size_t>(k - 1)] == '\r')) {
            out += "<li>";
            itemOpen = true;
        }
        // HTML shows a row of blanks as one. The first blank is held back, further ones become
        // "&nbsp;", and the held one is written last: "a", three blanks, "b" gives "a&nbsp;&nbsp;
        // b".
        if (blankPending) {
            if (c == ' ') {
                out += "&nbsp;";
                continue;
            }
            out.push_back(' ');
            blankPending = false;
        }
        switch (c) {
        case '\t':
            out += "&#x0009;";
            break;
        case '\n':
            break;
        case '\x0B':
            if (!listMode || itemOpen)
                out += "<br>\r\n";
            break;
        case '\r':
            if (!listMode) {
                out += "<br>\r\n";
            } else if (itemOpen) {
                // This line end is what closes the item when the HTML is read. If the item began
                // in an earlier span, nothing is written and the next li closes it instead.
                out += "\r\n";
                itemOpen = false;
            }
            break;
        case ' ':
            blankPending = true;
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    // A blank at the end of the span is still held back and would otherwise be lost.
    if (blankPending)
        out.push_back(' ');
}

void CRtfConverter::WriteHtml(const CFormatSpan* root, std::string& out) const
{
    // Depth first with a stack of our own: span trees from outside may be deep.
    struct Frame {
        const CFormatSpan* span;
        // The next child to visit; for a span without children, 1 once its text is written.
        std::size_t next;
        HtmlOpenings openings;
    };
    std::vector<Frame> stack;
    stack.push_back({ root, 0, WriteOpenings(root, out) });
    while (!stack.empty()) {
        Frame& top = stack.back();
        const CFormatSpan* span = top.span;
        // Text is written by spans without children, so the children of a span must cover its
        // whole range between them, as the runs from the control do.
        if (span->m_children.empty() && top.next == 0) {
            WriteHtmlContent(span, out);
            top.next = 1;
        }
        if (!span->m_children.empty() && top.next < span->m_children.size()) {
            const CFormatSpan* child = span->m_children[top.next++].get();
            // The push may move the stack's storage and leave top dangling, so the child index is
            // advanced before it and the loop starts over right after.
            stack.push_back({ child, 0, WriteOpenings(child, out) });
            continue;
        }
        WriteClosings(top.openings, out);
        stack.pop_back();
    }
}

// Answers from the control, not from m_plainText. After FromHtml it gives the converted text once
// GetRtf has loaded it.
std::string CRtfConverter::GetPlainText()
{
    return m_pControl->GetStreamedText(SF_TEXT);
}

// Goes through the tree with parents before children and siblings from left to right, so an inner
// span's format is set after the outer one and wins where both set a property.
void CRtfConverter::ApplySpans(const CFormatSpan* root)
{
    std::vector<const CFormatSpan*> pending { root };
    const long length = m_pControl->GetTextLength();
    while (!pending.empty()) {
        const CFormatSpan* span = pending.back();
        pending.pop_back();
        // Skips empty and unclosed spans and those that start past the end; the children are still
        // visited.
        if (span->m_start < span->m_end && span->m_start < length) {
            m_pControl->SetSel(span->m_start, span->m_end);
            m_pControl->SetParaFormat(span->m_paraFormat);
            m_pControl->SetSelectionCharFormat(span->m_charFormat);
        }
        // Pushed from last to first, so that the first child is taken off the stack first.
        for (auto it = span->m_children.rbegin(); it != span->m_children.rend(); ++it)
            pending.push_back(it->get());
    }
}

std::string CRtfConverter::GetRtf()
{
    // The span positions refer to m_plainText, so that text has to be in the control before
    // ApplySpans selects by them.
    m_pControl->SetStreamedText(m_plainText);
    QTextDocument* document = m_pControl->document();
    const bool undo = document->isUndoRedoEnabled();
    // Keeps the formatting of the spans from being recorded as undo steps. Qt drops the existing
    // history when this is turned off; the previous setting is restored afterwards.
    document->setUndoRedoEnabled(false);
    ApplySpans(m_pRoot.get());
    document->setUndoRedoEnabled(undo);
    m_pControl->SetSel(0, 0);
    return m_pControl->GetStreamedText(SF_RTF);
}

std::string CRtfConverter::GetHtml()
{
    std::string out;
    out.reserve(m_plainText.size() * 2 + 256);
    // Has to run before WriteHtml, or neighbouring paragraphs would each get their own p, div and
    // ul tags. It regroups the converter's own tree in place.
    GroupSpans(m_pRoot.get());
    WriteHtml(m_pRoot.get(), out);
    return out;
}
