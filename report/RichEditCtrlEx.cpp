/*
 * Holds a rich text editor that keeps character and paragraph records in twips and code page bytes
 * on top of a Qt text document. SetStreamedText turns RTF or plain text into a CRichTextDocument,
 * SetRichText writes that into the Qt document, and GetRichText and GetStreamedText go the other
 * way. The exact record values travel as user properties of the Qt formats: ToTextCharFormat and
 * SetBlockFormats write them, CharFormatOf and ParaFormatOf read them back and fill gaps from the
 * control's default formats. Those defaults must therefore be set before any format is applied or
 * read. Positions count one per UTF-16 unit and one per paragraph mark, except the last mark.
 */
#include "report/RichEditCtrlEx.h"

#include "platform/TextCodec.h"

#include <QApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace
{

// The document keeps the records' exact values beside what Qt draws with, so that what is
// read back equals what was set.
enum : int {
    // Qt leaves property ids from UserProperty upward to applications, so these do not collide
    // with its own. The values are stored inside the document's formats and so follow the text
    // through edits and undo.
    kHeightProperty = QTextFormat::UserProperty + 1,
    kOffsetProperty,
    kCharsetProperty,
    kPitchProperty,
    kStartIndentProperty,
    kRightIndentProperty,
    kParaOffsetProperty,
    kNumberingProperty,
    kTabsProperty,
};

constexpr char16_t kLineBreak = 0x2028;

// Twips on the screen at 96 pixels per inch, kept to a width a page can show.
qreal TwipsToPixels(long long twips)
{
    // An inch is 1440 twips, and 1440 / 15 gives 96 pixels. The clamp takes effect beyond 60000
    // twips either way; it changes the drawing only, since the record's own value is kept in a
    // property.
    return std::clamp(static_cast<qreal>(twips) / 15.0, -4000.0, 4000.0);
}

// One code page byte per UTF-16 unit, so that positions stay those of the document.
char AnsiOf(char16_t c)
{
    // A line break takes one byte here, as it takes one position in the document. PlainDocument
    // does the reverse when it reads VT.
    if (c == kLineBreak)
        return '\x0B';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // The range 0x80 to 0x9F does not match Unicode one to one, so the byte is found by trying the
    // forward conversion on each of the 32 candidates.
    for (int b = 0x80; b < 0xA0; ++b)
        if (AnsiCharToUnicode(static_cast<unsigned char>(b)) == c)
            return static_cast<char>(b);
    // A character beyond the Basic Multilingual Plane is two units and gives two question marks,
    // which keeps later positions in step.
    return '?';
}

QTextListFormat::Style ListStyle(WORD numbering)
{
    switch (numbering) {
    case 2:
        return QTextListFormat::ListDecimal;
    case 3:
        return QTextListFormat::ListLowerAlpha;
    case 4:
        return QTextListFormat::ListUpperAlpha;
    case 5:
        return QTextListFormat::ListLowerRoman;
    case 6:
        return QTextListFormat::ListUpperRoman;
    // Bullets end up here, as does any numbering without a case of its own.
    default:
        return QTextListFormat::ListDisc;
    }
}

// A plain text stream: CR LF, CR or LF end a paragraph, VT breaks a line, a zero ends it.
CRichTextDocument PlainDocument(
    const std::string& text, const CHARFORMAT& charFormat, const PARAFORMAT2& paraFormat)
{
    // The document starts with one paragraph, so empty text still gives one. "a\r\nb" gives two
    // paragraphs, and "a\r\n" gives two as well, the second of them empty.
    CRichTextDocument document(1);
    auto startParagraph = [&] {
        document.back().format = paraFormat;
        document.back().mark = charFormat;
        // An empty run is opened at once so that the loop can append to runs.back() without a
        // check.
        document.back().runs.push_back({ std::u16string(), charFormat });
    };
    startParagraph();
    for (std::size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            document.emplace_back();
            startParagraph();
            continue;
        }
        document.back().runs.back().text.push_back(
            c == '\x0B' ? kLineBreak : AnsiCharToUnicode(static_cast<unsigned char>(c)));
    }
    // Paragraphs that received no characters lose the placeholder run; their format remains in the
    // mark.
    for (CRichTextParagraph& paragraph : document)
        if (paragraph.runs.back().text.empty())
            paragraph.runs.clear();
    return document;
}

// The fields compared one at a time when a selection's common format is worked out. A field
// missing here would be reported as uniform even where it differs.
const DWORD kCharBits[] = { CFM_BOLD, CFM_ITALIC, CFM_UNDERLINE, CFM_STRIKEOUT, CFM_CHARSET,
    CFM_OFFSET, CFM_FACE, CFM_COLOR, CFM_SIZE };
const DWORD kParaBits[]
    = { PFM_STARTINDENT, PFM_RIGHTINDENT, PFM_OFFSET, PFM_ALIGNMENT, PFM_TABSTOPS, PFM_NUMBERING };

} // namespace

// Order matters: SetParaFormat reads each block through ParaFormatOf, which starts from
// m_defaultParaFormat, so that member is filled first. Applying formats marks the document as
// modified, hence the reset at the end.
CRichEditCtrlEx::CRichEditCtrlEx(QWidget* parent)
    : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (m_eventMask & ENM_CHANGE)
            emit ContentChanged();
    });
    m_defaultCharFormat = DefaultCharFormat();
    SetDefaultCharFormat(m_defaultCharFormat);
    m_defaultParaFormat = DefaultParaFormat();
    SetSel(0, -1);
    SetParaFormat(m_defaultParaFormat);
    SetSel(0, 0);
    document()->setModified(false);
}

CRichEditCtrlEx::~CRichEditCtrlEx() = default;

// Text that begins with the RTF signature is parsed as RTF; anything else, including text shorter
// than the signature, is taken as plain. ENM_CHANGE is masked out while the content is replaced,
// so loading does not emit ContentChanged, and the caller's mask is put back afterwards.
void CRichEditCtrlEx::SetStreamedText(const std::string& text, bool undoable)
{
    const bool rtf = text.compare(0, 5, "{\\rtf") == 0;
    m_streamBuffer = text;
    const DWORD savedMask = m_eventMask;
    m_eventMask &= ~ENM_CHANGE;
    SetRichText(rtf
            ? CRtfConverter::ReadRtf(m_streamBuffer, m_defaultCharFormat, m_defaultParaFormat)
            : PlainDocument(m_streamBuffer, m_defaultCharFormat, m_defaultParaFormat),
        undoable);
    m_streamBuffer.clear();
    m_eventMask = savedMask;
}

// RTF is written from the records GetRichText collects. Plain text puts CR LF between paragraphs
// but none after the last, and its line breaks also become two bytes, so offsets in the result do
// not match document positions; GetTextRange is the one that keeps them.
std::string CRichEditCtrlEx::GetStreamedText(int format)
{
    m_streamBuffer.clear();
    if (format == SF_RTF) {
        m_streamBuffer = CRtfConverter::WriteRtf(GetRichText());
    } else {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (block != document()->begin())
                m_streamBuffer += "\r\n";
            const QString text = block.text();
            for (QChar c : text) {
                // A line break leaves plain text as a line end: word counts and the server's
                // plain fields know no other.
                if (c.unicode() == kLineBreak)
                    m_streamBuffer += "\r\n";
                else
                    m_streamBuffer.push_back(AnsiOf(c.unicode()));
            }
        }
    }
    // Swapping hands the text over without a copy and leaves the member buffer empty.
    std::string result;
    result.swap(m_streamBuffer);
    return result;
}

void CRichEditCtrlEx::SetReadOnlyState(BOOL readOnly)
{
    m_readOnly = readOnly;
    setReadOnly(readOnly != FALSE);
    // Only the background role is replaced. Its colour comes from the application's palette, not
    // the widget's current one, so leaving the read-only state brings the standard background
    // back.
    QPalette look = palette();
    const QPalette standard = QApplication::palette(this);
    look.setColor(QPalette::Base,
        readOnly ? standard.color(QPalette::Button) : standard.color(QPalette::Base));
    setPalette(look);
}

// A negative end or one past the text means the end of the text, and start is clamped into range:
// with five positions, SetSel(-3, 99) selects 0 to 5. A start greater than end is kept as a
// backward selection, with the anchor at start; GetSel still returns the lower position first.
void CRichEditCtrlEx::SetSel(long start, long end)
{
    const long length = GetTextLength();
    if (end < 0 || end > length)
        end = length;
    start = std::clamp(start, 0L, length);
    QTextCursor cursor = textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void CRichEditCtrlEx::GetSel(long& start, long& end) const
{
    const QTextCursor cursor = textCursor();
    start = cursor.selectionStart();
    end = cursor.selectionEnd();
}

std::string CRichEditCtrlEx::GetSelText() const
{
    long start = 0;
    long end = 0;
    GetSel(start, end);
    return GetTextRange(start, end);
}

// Returns one byte per position, so the length is end minus start after clamping. With paragraphs
// "ab" and "cd" the marks lie at 2 and 5, and the range 1 to 4 gives "b\rc".
std::string CRichEditCtrlEx::GetTextRange(long start, long end) const
{
    start = std::max(0L, start);
    if (end < 0 || end > GetTextLength())
        end = GetTextLength();
    if (end <= start)
        return std::string();
    std::string text;
    text.reserve(static_cast<std::size_t>(end - start));
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const QString blockText = block.text();
        const long first = block.position();
        for (long p = std::max(start, first); p < end && p < first + blockText.size(); ++p)
            text.push_back(AnsiOf(blockText.at(p - first).unicode()));
        // The mark sits right after the block's text. The last block's mark is not part of the
        // text length, so it is left out.
        const long mark = first + blockText.size();
        if (mark >= start && mark < end && block.next().isValid())
            text.push_back('\r');
    }
    return text;
}

long CRichEditCtrlEx::GetTextLength() const
{
    // Qt counts a separator for the last block too; taking it off makes an empty document zero
    // long.
    return std::max(0, document()->characterCount() - 1);
}

// Removes the selected text, not the whole document. textCursor() returns a copy, so the changed
// cursor has to be set back on the widget.
void CRichEditCtrlEx::Clear()
{
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

// Returns the former mask so that a caller can restore it after a temporary change.
DWORD CRichEditCtrlEx::SetEventMask(DWORD mask)
{
    const DWORD previous = m_eventMask;
    m_eventMask = mask;
    return previous;
}

DWORD CRichEditCtrlEx::GetDefaultCharFormat(CHARFORMAT& format) const
{
    format = m_defaultCharFormat;
    return format.dwMask = CFM_ALL;
}

// Takes over only the fields named in the mask and keeps the rest of the former default. Text
// whose Qt format lacks a property reads the new default from then on, because CharFormatOf starts
// from it. Heights are twentieths of a point, so 240 gives a 12 point font.
BOOL CRichEditCtrlEx::SetDefaultCharFormat(const CHARFORMAT& format)
{
    CHARFORMAT merged = m_defaultCharFormat;
    merged.TakeFrom(format, format.dwMask);
    merged.dwMask = CFM_ALL;
    m_defaultCharFormat = merged;
    QFont font(AnsiToQString(merged.szFaceName));
    font.setPointSizeF(std::clamp(merged.yHeight / 20.0, 1.0, 1638.0));
    document()->setDefaultFont(font);
    return TRUE;
}

// The values come from the first piece of the selection, and a mask bit stays set only while every
// later piece agrees on that field. If a bold run is followed by one that differs only in not
// being bold, CFM_BOLD is cleared and the other bits remain. With nothing selected, the format at
// the cursor is returned with a full mask.
DWORD CRichEditCtrlEx::GetSelectionCharFormat(CHARFORMAT& format) const
{
    long start = 0;
    long end = 0;
    GetSel(start, end);
    if (start == end) {
        format = CharFormatOf(textCursor().charFormat());
        return format.dwMask = CFM_ALL;
    }
    bool first = true;
    DWORD mask = CFM_ALL;
    auto visit = [&](const CHARFORMAT& f) {
        if (first) {
            format = f;
            first = false;
            return;
        }
        for (DWORD bit : kCharBits)
            if ((mask & bit) && !format.SameAs(f, bit))
                mask &= ~bit;
    };
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Half-open ranges overlap under this test; a fragment that merely touches either end
            // of the selection is not counted.
            if (fragment.isValid() && fragment.position() < end
                && fragment.position() + fragment.length() > start)
                visit(CharFormatOf(fragment.charFormat()));
        }
        const long mark = block.position() + block.length() - 1;
        if (mark >= start && mark < end && block.next().isValid())
            visit(CharFormatOf(block.charFormat()));
    }
    format.dwMask = mask;
    return mask;
}

BOOL CRichEditCtrlEx::SetSelectionCharFormat(const CHARFORMAT& format)
{
    long start = 0;
    long end = 0;
    GetSel(start, end);
    if (start == end) {
        // With no selection there is no text to change, so the format is set for what is typed
        // next.
        mergeCurrentCharFormat(ToTextCharFormat(format));
        return TRUE;
    }
    ApplyCharFormat(start, end, format);
    return TRUE;
}

// Walks block by block because text and paragraph marks store their formats in different places.
// For "ab" and "cd" with the range 1 to 4, the first block changes position 1 and its mark at 2,
// the second changes position 3. Fields outside the mask are absent from the merged format and so
// keep their values.
void CRichEditCtrlEx::ApplyCharFormat(long start, long end, const CHARFORMAT& format)
{
    const QTextCharFormat change = ToTextCharFormat(format);
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const long first = block.position();
        const long mark = first + block.length() - 1;
        const long from = std::max(start, first);
        const long to = std::min(end, mark);
        if (from < to) {
            QTextCursor cursor(document());
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(change);
        }
        // The paragraph mark's own format is the block's character format.
        if (mark >= start && mark < end && block.next().isValid())
            QTextCursor(block).mergeBlockCharFormat(change);
    }
}

DWORD CRichEditCtrlEx::GetParaFormat(PARAFORMAT2& format) const
{
    long start = 0;
    long end = 0;
    GetSel(start, end);
    QTextBlock block = document()->findBlock(start);
    // A selection that ends just after a paragraph mark does not take in the next paragraph: with
    // "ab" and "cd", the range 0 to 3 looks up position 2, still in the first block. For an empty
    // selection the maximum keeps the lookup at start.
    const QTextBlock last = document()->findBlock(std::max(start, end - 1));
    format = ParaFormatOf(block);
    DWORD mask = PFM_ALL | PFM_TABSTOPS;
    while (block.isValid() && block != last) {
        block = block.next();
        if (!block.isValid())
            break;
        const PARAFORMAT2 other = ParaFormatOf(block);
        for (DWORD bit : kParaBits)
            if ((mask & bit) && !format.SameAs(other, bit))
                mask &= ~bit;
    }
    format.dwMask = mask;
    return mask;
}

// Affects each paragraph the selection touches, found by the same rule as in GetParaFormat, so
// what is set can be read back over the same range. An empty selection changes the paragraph
// holding the cursor.
BOOL CRichEditCtrlEx::SetParaFormat(const PARAFORMAT2& format)
{
    long start = 0;
    long end = 0;
    GetSel(start, end);
    QTextBlock block = document()->findBlock(start);
    const QTextBlock last = document()->findBlock(std::max(start, end - 1));
    for (; block.isValid(); block = block.next()) {
        SetBlockFormats(block, format);
        if (block == last)
            break;
    }
    return TRUE;
}

// Lays the masked fields over the block's current record and writes the full result back, since
// the margins depend on two fields at once: changing only the offset still needs the old start
// indent. The exact twips go into the properties, the pixel values into what Qt draws.
void CRichEditCtrlEx::SetBlockFormats(const QTextBlock& block, const PARAFORMAT2& format)
{
    const PARAFORMAT2 current = ParaFormatOf(block);
    PARAFORMAT2 merged = current;
    merged.TakeFrom(format, format.dwMask);

    QTextBlockFormat change;
    change.setProperty(kStartIndentProperty, int(merged.dxStartIndent));
    change.setProperty(kRightIndentProperty, int(merged.dxRightIndent));
    change.setProperty(kParaOffsetProperty, int(merged.dxOffset));
    change.setProperty(kNumberingProperty, int(merged.wNumbering));
    // The first line starts at the start indent, the others the offset further.
    change.setLeftMargin(
        TwipsToPixels(static_cast<long long>(merged.dxStartIndent) + merged.dxOffset));
    // A start indent of 720 and an offset of 360 give a left margin of 72 pixels and a text indent
    // of -24, so the first line starts at 48 and the others at 72. The arithmetic is done in long
    // long so that large values cannot overflow.
    change.setTextIndent(TwipsToPixels(-static_cast<long long>(merged.dxOffset)));
    change.setRightMargin(TwipsToPixels(merged.dxRightIndent));
    change.setAlignment(merged.wAlignment == PFA_RIGHT ? Qt::AlignRight
            : merged.wAlignment == PFA_CENTER          ? Qt::AlignHCenter
                                                       : Qt::AlignLeft);
    QList<int> tabs;
    QList<QTextOption::Tab> tabPositions;
    for (int t = 0; t < merged.cTabCount; ++t) {
        tabs.push_back(merged.rgxTabs[t]);
        tabPositions.push_back(
            QTextOption::Tab(TwipsToPixels(merged.rgxTabs[t]), QTextOption::LeftTab));
    }
    // Written even when the list is empty, because a merge leaves absent properties alone and the
    // former tabs would stay.
    change.setProperty(kTabsProperty, QVariant::fromValue(tabs));
    change.setTabPositions(tabPositions);
    QTextCursor cursor(block);
    cursor.mergeBlockFormat(change);

    // Bullets and numbers are drawn by a list that follows the paragraphs' numbering.
    const bool numbered = merged.wNumbering >= PFN_BULLET && merged.wNumbering <= PFN_LAST;
    QTextList* list = block.textList();
    if (numbered) {
        const QTextListFormat::Style style = ListStyle(merged.wNumbering);
        if (list && list->format().style() == style)
            return;
        if (list)
            list->remove(block);
        const QTextBlock previous = block.previous();
        // Joining the list of the paragraph above lets its numbering run on: of three decimal
        // paragraphs formatted in order, the first creates a list and the others become items 2
        // and 3. A separate list for each would number them all 1.
        QTextList* before = previous.isValid() ? previous.textList() : nullptr;
        if (before && before->format().style() == style) {
            before->add(block);
        } else {
            QTextListFormat listFormat;
            listFormat.setStyle(style);
            QTextCursor(block).createList(listFormat);
        }
    } else if (list) {
        list->remove(block);
        // Taking a block out of a list leaves it with the list's indent, which would add to the
        // margins set above.
        QTextBlockFormat flat;
        flat.setIndent(0);
        QTextCursor(block).mergeBlockFormat(flat);
    }
}

// Begins with the default record, so a property the Qt format lacks reads as the default. Effects
// are the exception: they start at zero and are set only from the Qt format itself.
CHARFORMAT CRichEditCtrlEx::CharFormatOf(const QTextCharFormat& f) const
{
    CHARFORMAT format = m_defaultCharFormat;
    format.dwMask = CFM_ALL;
    format.dwEffects = 0;
    if (f.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = f.fontFamilies().toStringList();
        if (!families.isEmpty()) {
            const std::string face = QStringToAnsi(families.first());
            format.SetFace(face.data(), face.size());
        }
    }
    if (f.hasProperty(kPitchProperty))
        format.bPitchAndFamily = static_cast<BYTE>(f.intProperty(kPitchProperty));
    if (f.hasProperty(kCharsetProperty))
        format.bCharSet = static_cast<BYTE>(f.intProperty(kCharsetProperty));
    // The stored height wins over the point size, which was clamped for drawing: a height of 0 is
    // drawn at 1 point but still reads as 0. Text that has only a Qt size is converted, 10.5
    // points giving 210.
    if (f.hasProperty(kHeightProperty))
        format.yHeight = f.intProperty(kHeightProperty);
    else if (f.hasProperty(QTextFormat::FontPointSize))
        format.yHeight = static_cast<LONG>(std::lround(f.fontPointSize() * 20));
    if (f.hasProperty(kOffsetProperty))
        format.yOffset = f.intProperty(kOffsetProperty);
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor c = f.foreground().color();
        // Red is in the lowest byte, so red 255, green 128 and blue 0 give 0x0080FF.
        // ToTextCharFormat unpacks in the same order.
        format.crTextColor
            = COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
    }
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::Bold)
        format.dwEffects |= CFE_BOLD;
    if (f.fontItalic())
        format.dwEffects |= CFE_ITALIC;
    if (f.fontUnderline())
        format.dwEffects |= CFE_UNDERLINE;
    if (f.fontStrikeOut())
        format.dwEffects |= CFE_STRIKEOUT;
    return format;
}

// Sets a property only for fields in the mask, which makes the result fit for merging. An effect
// that is in the mask but off is written explicitly, as normal weight for instance, since leaving
// it out would not remove bold from existing text.
QTextCharFormat CRichEditCtrlEx::ToTextCharFormat(const CHARFORMAT& format)
{
    QTextCharFormat f;
    const DWORD mask = format.dwMask;
    if (mask & CFM_BOLD)
        f.setFontWeight((format.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (mask & CFM_ITALIC)
        f.setFontItalic(format.dwEffects & CFE_ITALIC);
    if (mask & CFM_UNDERLINE)
        f.setFontUnderline(format.dwEffects & CFE_UNDERLINE);
    if (mask & CFM_STRIKEOUT)
        f.setFontStrikeOut(format.dwEffects & CFE_STRIKEOUT);
    if (mask & CFM_SIZE) {
        f.setProperty(kHeightProperty, int(format.yHeight));
        f.setFontPointSize(std::clamp(format.yHeight / 20.0, 1.0, 1638.0));
    }
    if (mask & CFM_OFFSET) {
        f.setProperty(kOffsetProperty, int(format.yOffset));
        f.setVerticalAlignment(format.yOffset > 0 ? QTextCharFormat::AlignSuperScript
                : format.yOffset < 0              ? QTextCharFormat::AlignSubScript
                                                  : QTextCharFormat::AlignNormal);
    }
    if (mask & CFM_COLOR) {
        const COLORREF c = format.crTextColor;
        f.setForeground(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    }
    if (mask & CFM_FACE) {
        // strnlen limits the read to the array when the name fills it without a terminating zero.
        // Pitch and family have no mask bit of their own here and travel with the face.
        f.setFontFamilies(QStringList { AnsiToQString(
            std::string_view(format.szFaceName, strnlen(format.szFaceName, LF_FACESIZE))) });
        f.setProperty(kPitchProperty, int(format.bPitchAndFamily));
    }
    if (mask & CFM_CHARSET)
        f.setProperty(kCharsetProperty, int(format.bCharSet));
    return f;
}

// The inverse of SetBlockFormats: indents, numbering and tabs come from the stored properties,
// alignment from Qt's own. An alignment that is neither right nor centred, such as justified,
// reads as left. The tab count is capped to the size of the record's array.
PARAFORMAT2 CRichEditCtrlEx::ParaFormatOf(const QTextBlock& block) const
{
    const QTextBlockFormat f = block.blockFormat();
    PARAFORMAT2 format = m_defaultParaFormat;
    format.dwMask = PFM_ALL | PFM_TABSTOPS;
    if (f.hasProperty(kStartIndentProperty))
        format.dxStartIndent = f.intProperty(kStartIndentProperty);
    if (f.hasProperty(kRightIndentProperty))
        format.dxRightIndent = f.intProperty(kRightIndentProperty);
    if (f.hasProperty(kParaOffsetProperty))
        format.dxOffset = f.intProperty(kParaOffsetProperty);
    if (f.hasProperty(kNumberingProperty))
        format.wNumbering = static_cast<WORD>(f.intProperty(kNumberingProperty));
    if (f.hasProperty(QTextFormat::BlockAlignment)) {
        const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
        format.wAlignment = (a & Qt::AlignRight) ? PFA_RIGHT
            : (a & Qt::AlignHCenter)             ? PFA_CENTER
                                                 : PFA_LEFT;
    }
    if (f.hasProperty(kTabsProperty)) {
        const QList<int> tabs = f.property(kTabsProperty).value<QList<int>>();
        format.cTabCount = static_cast<short>(std::min<qsizetype>(tabs.size(), MAX_TAB_STOPS));
        for (int t = 0; t < format.cTabCount; ++t)
            format.rgxTabs[t] = tabs[t];
    }
    return format;
}

namespace
{

// Character format records by the document's format index, each made once.
class CKnownFormats
{
public:
    explicit CKnownFormats(const CRichEditCtrlEx& control) : m_control(control) { }
    const CHARFORMAT& Of(int index, const QTextCharFormat& format)
    {
        auto it = m_formats.find(index);
        if (it == m_formats.end())
            it = m_formats.emplace(index, m_control.CharFormatOf(format)).first;
        // References into an unordered_map survive later insertions, so a caller may hold this one
        // while looking up others.
        return it->second;
    }

private:
    const CRichEditCtrlEx& m_control;
    std::unordered_map<int, CHARFORMAT> m_formats;
};

} // namespace

// Neighbouring fragments can have different Qt formats yet equal records; those are joined into
// one run. Empty paragraphs have no runs and keep their format in the mark, and the result holds
// at least one paragraph.
CRichTextDocument CRichEditCtrlEx::GetRichText() const
{
    CRichTextDocument result;
    CKnownFormats known(*this);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        CRichTextParagraph paragraph;
        paragraph.format = ParaFormatOf(block);
        paragraph.mark = known.Of(block.charFormatIndex(), block.charFormat());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const CHARFORMAT& format = known.Of(fragment.charFormatIndex(), fragment.charFormat());
            const QString text = fragment.text();
            if (paragraph.runs.empty() || !paragraph.runs.back().format.SameAs(format, CFM_ALL))
                paragraph.runs.push_back({ std::u16string(), format });
            paragraph.runs.back().text.append(reinterpret_cast<const char16_t*>(text.utf16()),
                static_cast<std::size_t>(text.size()));
        }
        result.push_back(std::move(paragraph));
    }
    if (result.empty())
        result.emplace_back();
    return result;
}

// Replaces the whole content. Undoable, the removal and all insertions share one edit block and
// are reverted by a single undo; otherwise the undo history is dropped and recording stays off
// until the content is in. Either way the document ends up unmodified, with the cursor at the
// start.
void CRichEditCtrlEx::SetRichText(const CRichTextDocument& source, bool undoable)
{
    QTextDocument* doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    if (!undoable) {
        doc->setUndoRedoEnabled(false);
        doc->clear();
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (undoable) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        // Removing all text leaves one block that keeps its former paragraph format; it is reset
        // before the first paragraph is written into it.
        cursor.setBlockFormat(QTextBlockFormat());
    }
    // A report has few distinct formats and many runs: making the document's format costs more
    // than finding the record among those made already.
    std::vector<std::pair<CHARFORMAT, QTextCharFormat>> made;
    auto textFormatOf = [&made](const CHARFORMAT& format) -> const QTextCharFormat& {
        // The mask is compared as well, because the same values under another mask produce a
        // different Qt format. The list is capped at 32, and the oldest entry makes way.
        for (const auto& [record, textFormat] : made)
            if (record.SameAs(format, CFM_ALL) && record.dwMask == format.dwMask)
                return textFormat;
        if (made.size() >= 32)
            made.erase(made.begin());
        return made.emplace_back(format, ToTextCharFormat(format)).second;
    };
    bool firstParagraph = true;
    for (const CRichTextParagraph& paragraph : source) {
        // A copy, not a reference: later calls may erase or move entries in the vector, so a
        // returned reference is good only until the next call.
        const QTextCharFormat mark = textFormatOf(paragraph.mark);
        if (firstParagraph) {
            // A document already has one block, so the first paragraph fills it and only the
            // following ones insert another. Inserting for the first too would leave an empty
            // paragraph on top.
            cursor.setBlockCharFormat(mark);
            firstParagraph = false;
        } else {
            // The fresh block format keeps the new paragraph from inheriting the margins and list
            // of the one before it.
            cursor.insertBlock(QTextBlockFormat(), mark);
        }
        PARAFORMAT2 format = paragraph.format;
        format.dwMask = PFM_ALL | PFM_TABSTOPS;
        SetBlockFormats(cursor.block(), format);
        for (const CRichTextRun& run : paragraph.runs)
            if (!run.text.empty())
                cursor.insertText(
                    QString::fromUtf16(run.text.data(), static_cast<qsizetype>(run.text.size())),
                    textFormatOf(run.format));
    }
    cursor.endEditBlock();
    if (!undoable)
        doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    QTextCursor start(doc);
    setTextCursor(start);
}

// Splits the positions into adjoining half-open runs of equal character and paragraph format. If
// "ab" and "cd" and the mark between them share all formats, the result is one run from 0 to 5; if
// only the mark differs, the runs are 0 to 2, 2 to 3 and 3 to 5.
std::vector<CRichEditCtrlEx::Run> CRichEditCtrlEx::GetUniformRuns() const
{
    // Walks the document's fragments without copying their text: a run needs only lengths and
    // formats, and fragments of one format index need no comparison.
    std::vector<Run> runs;
    CKnownFormats known(*this);
    long position = 0;
    int lastIndex = -1; // the format index the last run was extended with, in this paragraph
    auto add = [&](long length, int index, const CHARFORMAT& charFormat,
                   const PARAFORMAT2& paraFormat, bool samePara) {
        if (length <= 0)
            return;
        // An equal index proves equal character formats, but the shortcut holds only inside one
        // paragraph. At a paragraph's first piece the paragraph format may have changed, so both
        // records are compared.
        if (!runs.empty()
            && ((samePara && index == lastIndex)
                || (runs.back().charFormat.SameAs(charFormat, CFM_ALL)
                    && (samePara || runs.back().paraFormat.SameAs(paraFormat, PFM_ALL))))) {
            runs.back().end += length;
        } else {
            Run& run = runs.emplace_back(Run { position, position + length, charFormat, paraFormat });
            run.charFormat.dwMask = CFM_ALL;
            run.paraFormat.dwMask = PFM_ALL;
        }
        lastIndex = index;
        position += length;
    };
    // The records are large: room for one per fragment and mark is made once.
    std::size_t most = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        ++most;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            ++most;
    }
    runs.reserve(most);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const PARAFORMAT2 paraFormat = ParaFormatOf(block);
        bool samePara = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.length() <= 0)
                continue;
            const int index = fragment.charFormatIndex();
            add(fragment.length(), index, known.Of(index, fragment.charFormat()), paraFormat,
                samePara);
            samePara = true;
        }
        // A mark takes one position and its own character format. The last block's is skipped, so
        // the final run ends at the text length.
        if (block.next().isValid()) {
            const int index = block.charFormatIndex();
            add(1, index, known.Of(index, block.charFormat()), paraFormat, samePara);
        }
    }
    return runs;
}
