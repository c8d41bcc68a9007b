/*
 * Fills printed pages from top to bottom and breaks them where the next item no longer fits.
 * CPrintPageSet hands each item to its last page and, when refused, to a fresh one; a page turns
 * its cursor and the printable rectangle into page coordinates. AddTextSection builds on this: it
 * wraps heading and text into one item per line with WrapTextLines, decides on a page break, then
 * adds the lines one by one. Page numbers need the final page count, so they are added after the
 * content.
 */
#include "print/PrintPage.h"

#include <algorithm>

// The item is taken by reference and moved from only on success, so that the page set can offer a
// refused item to the next page.
bool CPrintPage::AddItem(std::unique_ptr<CPrintItem>& item, int gap, int x, bool force)
{
    if (gap < 0 || !item || !m_owner)
        return false;
    if (m_cursor == 0)
        gap = 0;
    const int height = item->GetHeight();
    // An exact fit is accepted: with a printable height of 1000, a cursor at 900, a gap of 20 and
    // a height of 80 the item goes in, and one pixel more is refused.
    if (!force && m_owner->GetPrintableHeight() < m_cursor + height + gap)
        return false;
    item->SetPos(m_owner->m_printable.left + x, m_owner->m_printable.top + m_cursor + gap);
    m_items.push_back(std::move(item));
    m_cursor += gap + height;
    return true;
}

void CPrintPage::AddItemAt(std::unique_ptr<CPrintItem> item)
{
    if (!item || !m_owner)
        return;
    const POINT at = item->GetPos();
    item->SetPos(at.x + m_owner->m_printable.left, at.y + m_owner->m_printable.top);
    m_items.push_back(std::move(item));
}

// Items are drawn in list order, so this one lies beneath the others. Its position is taken as it
// is, and the cursor stays.
void CPrintPage::InsertFirst(std::unique_ptr<CPrintItem> item)
{
    m_items.insert(m_items.begin(), std::move(item));
}

void CPrintPage::Draw(CPrintDC* dc)
{
    for (const auto& item : m_items)
        item->Draw(dc);
}

// Pages that remain keep their items, so a caller that wants blank pages must empty the set first.
// A negative count empties the set and fails.
bool CPrintPageSet::SetPageCount(int n)
{
    if (n < 0) {
        m_pages.clear();
        return false;
    }
    while (int(m_pages.size()) < n) {
        if (!AppendPage()) {
            m_pages.clear();
            return false;
        }
    }
    while (int(m_pages.size()) > n)
        m_pages.pop_back();
    return true;
}

bool CPrintPageSet::AppendPage()
{
    // The page keeps a plain pointer to this set, so the set must stay at its address while it has
    // pages. Numbers start at 1.
    m_pages.push_back(std::make_unique<CPrintPage>(int(m_pages.size()) + 1, this));
    return true;
}

int CPrintPageSet::GetCursorY() const
{
    return m_pages.empty() ? 0 : m_pages.back()->m_cursor;
}

void CPrintPageSet::SetCursorY(int y)
{
    if (m_pages.empty())
        AppendPage();
    m_pages.back()->m_cursor = y;
}

// On the new page the cursor is 0, so the gap is dropped. An item taller than the printable height
// fits nowhere unless forced; the result is then false and the caller still owns it.
bool CPrintPageSet::AddItem(std::unique_ptr<CPrintItem>& item, int gap, int x, bool force)
{
    if (!m_pages.empty() && m_pages.back()->AddItem(item, gap, x, force))
        return true;
    if (!AppendPage())
        return false;
    return m_pages.back()->AddItem(item, gap, x, force);
}

bool CPrintPageSet::CloneInto(CPrintPageSet& other, double scale) const
{
    if (!other.SetPageCount(GetPageCount()))
        return false;
    for (int n = 1; n <= GetPageCount(); ++n) {
        for (const auto& item : GetPage(n)->GetItems()) {
            std::unique_ptr<CPrintItem> copy = item->Clone(scale);
            if (!copy) {
                other.DeleteAll();
                return false;
            }
            // The copy already carries its scaled position, so it is appended as it is and the
            // target page's cursor does not move.
            other.GetPage(n)->Append(std::move(copy));
        }
    }
    return true;
}

bool CPrintPageSet::AddPageNumbers(const CPrintPageNumber& pageTemplate, bool atTop, int offset)
{
    const int count = GetPageCount();
    for (int i = 1; i <= count; ++i) {
        auto number = std::make_unique<CPrintPageNumber>(pageTemplate, i, count);
        // Centred on the full page, not on the printable rectangle: a page 2400 wide and a number
        // 300 wide give x = 1050. A number wider than the page starts at 0.
        const int x = std::max((m_pageWidth - number->GetWidth()) / 2, 0);
        CPrintPage* page = GetPage(i);
        if (atTop) {
            number->SetPos(x, offset);
            page->InsertFirst(std::move(number));
        } else {
            number->SetPos(x, m_pageHeight - offset - number->GetHeight());
            page->Append(std::move(number));
        }
    }
    return true;
}

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The width of one character with the selected font.
int CharWidth(CPrintDC* dc, char c)
{
    RECT rect { 0, 0, 0, 0 };
    dc->DrawText(std::string(1, c), rect, DT_CALCRECT | DT_NOCLIP | DT_EXPANDTABS);
    return rect.right - rect.left;
}

} // namespace

bool WrapTextLines(
    const std::string& text, int width, int size, int weight, CPrintDC* dc, CPrintItemList& list)
{
    const std::size_t length = text.size();
    std::size_t start = 0;
    while (start < length) {
        // Walk to the end of the text or the line break, unless the width is used up.
        std::size_t i = start;
        int sum = 0;
        bool overflow = false;
        // Line breaks are tested before the width, so a line that fills the width exactly and then
        // breaks makes no extra empty line.
        while (i < length && text[i] != '\n' && text[i] != '\r') {
            // Requiring i > start gives each line at least one character, so the outer loop moves
            // on even when the width is zero or negative.
            if (sum >= width && i > start) {
                // The width was reached exactly before this character: it starts the next line.
                break;
            }
            sum += CharWidth(dc, text[i]);
            ++i;
            if (sum > width) {
                overflow = true;
                break;
            }
        }
        std::size_t end = i; // the line is text[start, end)
        std::size_t next = i;
        if (overflow) {
            const std::size_t last = i - 1; // the character that overflowed
            // A single character wider than the line still gets a line of its own.
            if (last == start) {
                end = next = i;
            } else if (IsBlank(text[last])) {
                end = next = last;
            } else {
                // Goes back to the start of the word that overflowed. With characters 10 wide and
                // a width of 55, "ab cdefg" overflows at "e"; the line becomes "ab " and the next
                // starts at "c". A word with no blank before it is cut at the overflowing
                // character.
                std::size_t blank = last;
                while (blank > start && !IsBlank(text[blank - 1]))
                    --blank;
                // blank is just after the nearest blank or tab behind the line start (or after
                // a first character that is one); start when there is none.
                end = next = blank > start ? blank : last;
            }
        } else if (i < length && (text[i] == '\n' || text[i] == '\r')) {
            // A line break: the next line starts after LF, CR or CR LF.
            next = i + 1;
            // CR LF counts as one break, so "a", CR LF, CR LF, "b" gives three items, the middle
            // one empty.
            if (text[i] == '\r' && next < length && text[next] == '\n')
                ++next;
        }
        auto item = std::make_unique<CPrintText>(dc, text.substr(start, end - start), size, weight,
            DT_NOPREFIX | DT_NOCLIP | DT_EXPANDTABS, 0, 0, 0, 0);
        if (!item->IsValid())
            return false;
        list.push_back(std::move(item));
        start = next;
    }
    return true;
}

namespace
{

int LineHeightOfA(CPrintDC* dc)
{
    RECT rect { 0, 0, 0, 0 };
    return dc->DrawText("A", rect, DT_CALCRECT);
}

} // namespace

bool AddTextSection(const std::string& heading, const std::string& text, int headingSize,
    int headingWeight, int bodySize, int bodyWeight, int gap, int leftIndent, int rightIndent,
    CPrintDC* dc, CPrintPageSet& pageSet)
{
    if (heading.empty() && text.empty())
        return true;
    const CPrintFont* previous = dc->GetFont();
    std::unique_ptr<CPrintFont> headingFont = dc->CreatePointFont(headingSize, headingWeight);
    std::unique_ptr<CPrintFont> bodyFont = dc->CreatePointFont(bodySize, bodyWeight);
    // The previous font must be selected again before the two local fonts are destroyed on return.
    auto fail = [&] {
        dc->SelectFont(previous);
        pageSet.DeleteAll();
        return false;
    };
    if (!headingFont || !bodyFont)
        return fail();
    dc->SelectFont(headingFont.get());
    const int h1 = LineHeightOfA(dc);
    dc->SelectFont(bodyFont.get());
    const int h2 = LineHeightOfA(dc);
    const int width = pageSet.GetPrintableWidth() - leftIndent - rightIndent;
    if (width <= 0)
        return fail();
    CPrintItemList headingLines, textLines;
    if (!WrapTextLines(heading, width, headingSize, headingWeight, dc, headingLines)
        || !WrapTextLines(text, width, bodySize, bodyWeight, dc, textLines))
        return fail();
    const int cursor = pageSet.GetCursorY();
    const int printable = pageSet.GetPrintableHeight();
    const int headingHeight = int(headingLines.size()) * h1;
    // 2 * h2 stands for the gap of one body line before the text plus its first line. With a
    // printable height of 1000, a gap of 20, a heading of 50 and h2 of 40, a cursor at 850 still
    // fits exactly and 851 starts a new page. At cursor 0 a break would only leave an empty page
    // behind.
    if (cursor > 0
        && (cursor + headingHeight + gap > printable
            || (!textLines.empty() && cursor + 2 * h2 + headingHeight + gap > printable))) {
        if (!pageSet.AppendPage())
            return fail();
    }
    bool first = true;
    for (auto& line : headingLines) {
        if (!pageSet.AddItem(line, first ? gap : 0, leftIndent, false))
            return fail();
        first = false;
    }
    first = true;
    for (auto& line : textLines) {
        if (!pageSet.AddItem(line, first ? h2 : 0, leftIndent, false))
            return fail();
        first = false;
    }
    dc->SelectFont(previous);
    return true;
}
