/*
 * Measures and draws page text, lines and images through Qt, with the paint device supplying the
 * metrics and the painter, when there is one, receiving the output. DrawText decodes the string,
 * strips ampersand prefixes, breaks it into lines and then either measures them or paints them one
 * below the other. Measuring and painting go through the same tab and width code, so a rectangle
 * sized by a measuring call fits the later drawing. The selected font, the current point and the
 * viewport origin are kept between calls, and a font must be selected before DrawText does
 * anything.
 */
#include "print/PrintDC.h"

#include "platform/TextCodec.h"

#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

std::string& FaceName()
{
    // One face is shared by the whole process. CPrintFont reads it in its constructor, so a change
    // reaches only fonts made afterwards.
    static std::string face;
    return face;
}

// Without DT_NOPREFIX an ampersand marks the next character and a doubled one stands for itself.
QString RemovePrefixes(const QString& text)
{
    // "&File" gives "File", "A && B" gives "A & B", and a lone ampersand at the end is dropped.
    // The marked character gets no underline.
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                ++i;
            else
                continue;
        }
        out += text[i];
    }
    return out;
}

class CTextMeasure
{
public:
    CTextMeasure(const QFont& font, QPaintDevice* device, UINT format)
        : m_metrics(font, device)
        , m_tabs((format & DT_EXPANDTABS) != 0)
    {
        // At least 1, because both tab loops divide by it.
        m_tabWidth = std::max(8 * m_metrics.averageCharWidth(), 1);
    }
    int Width(const QString& line) const
    {
        if (!m_tabs)
            return m_metrics.horizontalAdvance(line);
        int x = 0;
        qsizetype start = 0;
        for (;;) {
            const qsizetype tab = line.indexOf(u'\t', start);
            // A length of -1 makes mid() take the rest of the line after the last tab.
            x += m_metrics.horizontalAdvance(line.mid(start, tab < 0 ? -1 : tab - start));
            if (tab < 0)
                return x;
            // Moves to the next stop strictly beyond x: with stops every 56 pixels, 30 goes to 56
            // and 56 goes to 112, so a tab is never zero wide.
            x = (x / m_tabWidth + 1) * m_tabWidth;
            start = tab + 1;
        }
    }
    // Draws the line with its left end at x, the tabs expanded.
    void Draw(QPainter& painter, int x, int baseline, const QString& line) const
    {
        if (!m_tabs) {
            painter.drawText(x, baseline, line);
            return;
        }
        int advance = 0;
        qsizetype start = 0;
        for (;;) {
            const qsizetype tab = line.indexOf(u'\t', start);
            const QString part = line.mid(start, tab < 0 ? -1 : tab - start);
            painter.drawText(x + advance, baseline, part);
            // The advance must grow exactly as in Width(), or centred and right-aligned lines with
            // tabs would miss their place.
            advance += m_metrics.horizontalAdvance(part);
            if (tab < 0)
                return;
            advance = (advance / m_tabWidth + 1) * m_tabWidth;
            start = tab + 1;
        }
    }
    int LineHeight() const { return m_metrics.height(); }
    int Ascent() const { return m_metrics.ascent(); }

private:
    QFontMetrics m_metrics;
    bool m_tabs;
    int m_tabWidth = 1;
};

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The text's lines: broken at CR, LF and CR LF, and with word breaks at blanks before width.
std::vector<QString> BreakLines(
    const QString& text, const CTextMeasure& measure, bool wordBreak, int width)
{
    std::vector<QString> paragraphs;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last line is stored too. Empty text
    // therefore gives one empty line, and "a" followed by a line feed gives two lines.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\r' || text[i] == u'\n') {
            paragraphs.push_back(text.mid(start, i - start));
            if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (!wordBreak)
        return paragraphs;
    std::vector<QString> lines;
    for (const QString& paragraph : paragraphs) {
        QString line;
        qsizetype i = 0;
        while (i < paragraph.size()) {
            qsizetype wordStart = i;
            while (wordStart < paragraph.size() && IsBlank(paragraph[wordStart]))
                ++wordStart;
            qsizetype wordEnd = wordStart;
            while (wordEnd < paragraph.size() && !IsBlank(paragraph[wordEnd]))
                ++wordEnd;
            // The blanks before a word travel with it, so they count in the width test and stay in
            // the line when the word fits.
            const QString withBlanks = paragraph.mid(i, wordEnd - i);
            // An empty line takes its first word whatever the width, so a word wider than the
            // rectangle overflows instead of looping or being split. Blanks at the paragraph's end
            // have no word after them and never start a new line.
            if (!line.isEmpty() && wordEnd > wordStart
                && measure.Width(line + withBlanks) > width) {
                while (!line.isEmpty() && IsBlank(line.back()))
                    line.chop(1);
                lines.push_back(line);
                // The word opens the new line without the blanks that preceded it.
                line = paragraph.mid(wordStart, wordEnd - wordStart);
            } else {
                line += withBlanks;
            }
            i = wordEnd;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

CPrintFont::CPrintFont(int logicalHeight, int weight)
    : m_height(logicalHeight)
    , m_weight(weight)
{
    const std::string& face = FaceName();
    m_font.setFamily(face.empty() ? QStringLiteral("sans-serif") : QString::fromStdString(face));
    m_font.setStyleHint(QFont::SansSerif);
    // Qt needs a pixel size above zero; m_height keeps the value as it was passed.
    m_font.setPixelSize(std::max(logicalHeight, 1));
    m_font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
}

void CPrintFont::SetFaceName(const std::string& face)
{
    FaceName() = face;
}

CPrintDC::CPrintDC(QPaintDevice* device, QPainter* painter)
    : m_device(device)
    , m_painter(painter)
{
}

int CPrintDC::GetDeviceCaps(int index) const
{
    // Without a device each capability is 0. Callers read that as unknown: CreatePointFont returns
    // null and MillimetresToPixels its fallback.
    if (!m_device)
        return 0;
    switch (index) {
    case HORZSIZE:
        return m_device->widthMM();
    case VERTSIZE:
        return m_device->heightMM();
    case HORZRES:
        return m_device->width();
    case VERTRES:
        return m_device->height();
    case LOGPIXELSX:
        return m_device->logicalDpiX();
    case LOGPIXELSY:
        return m_device->logicalDpiY();
    default:
        return 0;
    }
}

std::unique_ptr<CPrintFont> CPrintDC::CreatePointFont(int size, int weight) const
{
    // 72 points to the inch times ten gives 720: size 120 at 300 pixels per inch is 120 * 300 /
    // 720 = 50 pixels.
    const int height = int(std::lround(double(size) * GetDeviceCaps(LOGPIXELSY) / 720.0));
    if (height <= 0)
        return nullptr;
    return CreateFont(height, weight);
}

std::unique_ptr<CPrintFont> CPrintDC::CreateFont(int logicalHeight, int weight) const
{
    if (logicalHeight <= 0)
        return nullptr;
    return std::make_unique<CPrintFont>(logicalHeight, weight);
}

const CPrintFont* CPrintDC::SelectFont(const CPrintFont* font)
{
    // The context keeps only the pointer, so the caller must select the previous font again before
    // destroying this one.
    const CPrintFont* previous = m_font;
    m_font = font;
    return previous;
}

int CPrintDC::DrawText(const std::string& text, RECT& rect, UINT format)
{
    if (!m_font || !m_device)
        return 0;
    QString string = AnsiToQString(text);
    if (!(format & DT_NOPREFIX))
        string = RemovePrefixes(string);
    const CTextMeasure measure(m_font->GetFont(), m_device, format);
    const int width = rect.right - rect.left;
    const std::vector<QString> lines
        = BreakLines(string, measure, (format & DT_WORDBREAK) != 0, width);
    const int lineHeight = measure.LineHeight();
    const int height = int(lines.size()) * lineHeight;
    // Only right and bottom change; left and top stay the anchor. The incoming width still decides
    // where words wrap.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, measure.Width(line));
        rect.right = rect.left + widest;
        rect.bottom = rect.top + height;
        return height;
    }
    if (!m_painter)
        return height;
    // Font and clip are set for this text only; restore() gives the painter back as it was.
    m_painter->save();
    m_painter->setFont(m_font->GetFont());
    if (!(format & DT_NOCLIP))
        m_painter->setClipRect(QRect(rect.left, rect.top, width, rect.bottom - rect.top));
    int y = rect.top;
    for (const QString& line : lines) {
        int x = rect.left;
        if (format & (DT_CENTER | DT_RIGHT)) {
            // Negative when the line is wider than the rectangle: centred text then sticks out on
            // both sides, right-aligned text on the left. Centring wins if both flags are set.
            const int free = width - measure.Width(line);
            x += (format & DT_CENTER) ? free / 2 : free;
        }
        // Qt draws from the baseline, while y is the top of the line.
        measure.Draw(*m_painter, x, y + measure.Ascent(), line);
        y += lineHeight;
    }
    m_painter->restore();
    return height;
}

void CPrintDC::MoveTo(int x, int y)
{
    m_current = POINT { x, y };
}

void CPrintDC::LineTo(int x, int y)
{
    if (m_painter)
        m_painter->drawLine(m_current.x, m_current.y, x, y);
    // The point moves even without a painter, so consecutive calls continue from the right place.
    m_current = POINT { x, y };
}

void CPrintDC::SetViewportOrg(int x, int y)
{
    if (m_painter) {
        // translate() adds to the painter's present transform, so only the change from the old
        // origin is applied: going from (100, 50) to (0, 0) translates by (-100, -50).
        m_painter->translate(x - m_origin.x, y - m_origin.y);
    }
    m_origin = POINT { x, y };
}

void CPrintDC::FillWhite(const RECT& rect)
{
    if (m_painter)
        m_painter->fillRect(
            QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), Qt::white);
}

void CPrintDC::CopyImage(int x, int y, const QImage& image, int sourceY, int rows)
{
    if (m_painter && rows > 0)
        m_painter->drawImage(QPoint(x, y), image, QRect(0, sourceY, image.width(), rows));
}

int MillimetresToPixels(const CPrintDC& dc, double mm, int fallback)
{
    const int size = dc.GetDeviceCaps(HORZSIZE);
    if (size <= 0)
        return fallback;
    // Truncated, not rounded: 2480 pixels over 210 mm make 10 mm 118 pixels.
    return int(double(dc.GetDeviceCaps(HORZRES)) / size * mm);
}
