/*
 * Provides the text, line and group items that pages are composed of, in device pixels. A text
 * measures itself through CPrintDC::DrawText when it is constructed, so layout can use its size
 * before anything is drawn, and it makes its font afresh for each drawing. Items can be moved and
 * cloned at a scale, and a group passes drawing, moving and cloning on to its children.
 * CreateSignerBlock combines these pieces into two signature columns.
 */
#include "print/PrintItem.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kSignerGap = 5; // pixels between a signature line and the name under it

int Scaled(int value, double scale)
{
    return int(value * scale);
}

} // namespace

// The size comes in tenths of a point and is replaced by the font's pixel height. A width without
// a height keeps the width and measures the wrapped height; with both given the box stays as it
// is; otherwise, and whenever DT_NOCLIP is set, both are measured.
CPrintText::CPrintText(CPrintDC* dc, const std::string& text, int size, int weight, UINT format,
    int width, int height, int x, int y)
    : m_text(text)
    , m_fontHeight(size)
    , m_weight(weight)
    , m_x(x)
    , m_y(y)
    , m_height(height)
    , m_width(width)
    , m_format(format)
{
    std::unique_ptr<CPrintFont> font = dc ? dc->CreatePointFont(size, weight) : nullptr;
    if (!font) {
        m_valid = false;
        return;
    }
    m_fontHeight = font->GetLogicalHeight();
    const bool noClip = (format & DT_NOCLIP) != 0;
    if (width != 0 && height != 0 && !noClip)
        return;
    const bool heightOnly = width != 0 && height == 0 && !noClip;
    // Handled apart because DrawText counts empty text as one line, which would reserve height for
    // nothing.
    if (text.empty()) {
        m_height = 0;
        if (!heightOnly)
            m_width = 0;
        return;
    }
    RECT rect { x, y, x + width, y + (heightOnly ? dc->GetDeviceCaps(VERTRES) : height) };
    const CPrintFont* previous = dc->SelectFont(font.get());
    dc->DrawText(text, rect, format | DT_CALCRECT);
    // The font dies with this constructor, so the context must not keep pointing to it.
    dc->SelectFont(previous);
    m_height = rect.bottom - rect.top;
    if (!heightOnly)
        m_width = rect.right - rect.left;
}

// Takes pixel values as they are and measures nothing, which is what Clone needs for sizes already
// scaled.
CPrintText::CPrintText(const std::string& text, int fontHeight, int weight, int x, int y,
    int height, int width, UINT format)
    : m_text(text)
    , m_fontHeight(fontHeight)
    , m_weight(weight)
    , m_x(x)
    , m_y(y)
    , m_height(height)
    , m_width(width)
    , m_format(format)
{
}

void CPrintText::Draw(CPrintDC* dc)
{
    std::unique_ptr<CPrintFont> font = dc->CreateFont(m_fontHeight, m_weight);
    if (!font)
        return;
    const CPrintFont* previous = dc->SelectFont(font.get());
    RECT rect { m_x, m_y, m_x + GetWidth(), m_y + GetHeight() };
    dc->DrawText(m_text, rect, m_format);
    dc->SelectFont(previous);
}

std::unique_ptr<CPrintItem> CPrintText::Clone(double scale) const
{
    // Scaled values are truncated, so a very small scale can bring the font height to 0; Draw then
    // finds no font and leaves the text out.
    return std::make_unique<CPrintText>(m_text, Scaled(m_fontHeight, scale), m_weight,
        Scaled(m_x, scale), Scaled(m_y, scale), Scaled(m_height, scale), Scaled(m_width, scale),
        m_format);
}

CPrintPageNumber::CPrintPageNumber(CPrintDC* dc, int size, int weight, int width, bool leftAligned)
    : CPrintText(dc, "Page", size, weight, leftAligned ? DT_EXPANDTABS : DT_EXPANDTABS | DT_RIGHT,
        width, 0, 0, 0)
{
}

// The size stays the one measured for "Page" alone, so the template needs a width with room for
// the numbers.
CPrintPageNumber::CPrintPageNumber(const CPrintPageNumber& pageTemplate, int n, int count)
    : CPrintText(pageTemplate)
{
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, " %d of %d", n, count);
    m_text += numbers;
}

void CPrintLine::Draw(CPrintDC* dc)
{
    dc->MoveTo(m_x1, m_y1);
    dc->LineTo(m_x2, m_y2);
}

void CPrintLine::SetPos(int x, int y)
{
    // The second end moves first, while the old first end is still there to give the shift: (0,
    // 10)-(100, 10) moved to (5, 20) ends at (105, 20).
    m_x2 += x - m_x1;
    m_y2 += y - m_y1;
    m_x1 = x;
    m_y1 = y;
}

std::unique_ptr<CPrintItem> CPrintLine::Clone(double scale) const
{
    return std::make_unique<CPrintLine>(Scaled(m_x1, scale), Scaled(m_y1, scale),
        Scaled(m_x2, scale), Scaled(m_y2, scale), Scaled(m_penWidth, scale));
}

void CPrintItemGroup::Draw(CPrintDC* dc)
{
    for (const auto& item : m_items)
        item->Draw(dc);
}

int CPrintItemGroup::GetHeight() const
{
    // Adds the heights as if the children were stacked. The signature columns stand side by side,
    // so CreateSignerBlock works out a height itself.
    int height = 0;
    for (const auto& item : m_items)
        height += item->GetHeight();
    return height;
}

void CPrintItemGroup::SetPos(int x, int y)
{
    for (const auto& item : m_items) {
        // Children hold page coordinates, so each keeps its distance from the group's old
        // position, which is updated only after the loop.
        const POINT at = item->GetPos();
        item->SetPos(at.x + x - m_x, at.y + y - m_y);
    }
    m_x = x;
    m_y = y;
}

std::unique_ptr<CPrintItem> CPrintItemGroup::Clone(double scale) const
{
    auto copy = std::make_unique<CPrintItemGroup>();
    copy->m_x = Scaled(m_x, scale);
    copy->m_y = Scaled(m_y, scale);
    for (const auto& item : m_items) {
        std::unique_ptr<CPrintItem> child = item->Clone(scale);
        // One child that cannot be cloned, such as an image grid scaled to nothing, cancels the
        // whole copy.
        if (!child)
            return nullptr;
        copy->m_items.push_back(std::move(child));
    }
    return copy;
}

std::unique_ptr<CPrintSignerBlock> CreateSignerBlock(
    CPrintDC* dc, int width, double lineDistanceMm, int size)
{
    const int d = MillimetresToPixels(*dc, lineDistanceMm, width / 20);
    const int e = int(width * 0.33);
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS;
    auto radiologist
        = std::make_unique<CPrintText>(dc, "Radiologist", size, 700, format, e, 0, 0, 0);
    auto transcriptionist
        = std::make_unique<CPrintText>(dc, "Transcriptionist", size, 700, format, e, 0, 0, 0);
    if (!radiologist->IsValid() || !transcriptionist->IsValid())
        return nullptr;
    // The right column ends at the block's right edge: a width of 1000 gives columns at 0-330 and
    // 670-1000.
    const int f = width - 2 * e < 1 ? e : width - e;
    radiologist->SetPos(0, d + kSignerGap);
    transcriptionist->SetPos(f, d + kSignerGap);
    // The distance above the lines, the gap and the taller of the two captions.
    const int height
        = std::max(radiologist->GetHeight(), transcriptionist->GetHeight()) + d + kSignerGap;
    auto block = std::make_unique<CPrintSignerBlock>(height);
    block->Add(std::move(radiologist));
    block->Add(std::move(transcriptionist));
    block->Add(std::make_unique<CPrintLine>(0, d, e, d, 1));
    block->Add(std::make_unique<CPrintLine>(f, d, width, d, 1));
    return block;
}
