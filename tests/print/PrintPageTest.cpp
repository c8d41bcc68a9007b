// Printed pages on a fixed-resolution page: word wrap, placement under the fill cursor, page
// breaks before headings, the page count and page numbers.
#include "PrintTestDevice.h"

#include "print/PrintPage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>
#include <string>
#include <vector>

using namespace printtest;

namespace
{

// At 100 dots per inch the expected values can be worked out by hand: 1000 pixels are 10 inches or
// 254 mm.
constexpr int kDpi = 100;

// The summed widths of the characters one by one, as the wrap measures them.
int CharsWidth(CPrintDC& dc, const std::string& text)
{
    // Measuring the whole string at once could differ by kerning, and the wrap cases depend on
    // widths that agree to the pixel.
    int sum = 0;
    for (char c : text)
        sum += TextWidth(dc, std::string(1, c));
    return sum;
}

class CPrintPageTest : public ::testing::Test
{
protected:
    // The face has to be set before the first font is created, since the fonts made here are
    // measured with it.
    void SetUp() override
    {
        ASSERT_TRUE(UseTestFace()) << kFaceFile;
        m_body = m_dc.CreatePointFont(100, 400);
        ASSERT_NE(m_body, nullptr);
        m_dc.SelectFont(m_body.get());
        m_pages.m_pageWidth = m_page.width();
        m_pages.m_pageHeight = m_page.height();
        m_pages.m_printable = RECT { 50, 60, 949, 1339 }; // 900 x 1280
    }
    // m_body is declared after m_dc and so destroyed before it; deselecting the font keeps the
    // device from pointing at one that is gone.
    void TearDown() override { m_dc.SelectFont(nullptr); }

    std::vector<std::string> Wrap(const std::string& text, int width)
    {
        CPrintItemList list;
        // The helper returns a value, so it can only use EXPECT; after a failure it still returns
        // whatever lines were produced.
        EXPECT_TRUE(WrapTextLines(text, width, 100, 400, &m_dc, list));
        std::vector<std::string> lines;
        for (const auto& item : list)
            lines.push_back(static_cast<CPrintText*>(item.get())->GetText());
        return lines;
    }
    // A text item of the body font that is h pixels high.
    static std::unique_ptr<CPrintItem> Block(int h)
    {
        // This constructor takes the size as given instead of measuring the text on a device,
        // which makes the positions in the tests exact sums.
        return std::make_unique<CPrintText>("x", 10, 400, 0, 0, h, 100, 0u);
    }

    // The page must be declared before the device, whose initializer takes its address.
    QImage m_page = MakePage(1000, 1400, kDpi);
    CPrintDC m_dc { &m_page, nullptr };
    std::unique_ptr<CPrintFont> m_body;
    CPrintPageSet m_pages;
};

} // namespace

TEST_F(CPrintPageTest, TheDeviceReportsItsPixelsMillimetresAndResolution)
{
    EXPECT_EQ(m_dc.GetDeviceCaps(HORZRES), 1000);
    EXPECT_EQ(m_dc.GetDeviceCaps(VERTRES), 1400);
    EXPECT_EQ(m_dc.GetDeviceCaps(HORZSIZE), 254);
    EXPECT_EQ(m_dc.GetDeviceCaps(LOGPIXELSY), kDpi);
    // 10 points at 100 dpi: 14 pixels high.
    EXPECT_EQ(m_body->GetLogicalHeight(), 14);
    // 10 mm at 100 dpi are 10 * 100 / 25.4 = 39.37, giving 39 pixels. The last argument is the
    // answer for a device without a resolution, as the next check shows.
    EXPECT_EQ(MillimetresToPixels(m_dc, 10, 7), 39);
    CPrintDC none(nullptr, nullptr);
    EXPECT_EQ(MillimetresToPixels(none, 10, 7), 7);
}

TEST_F(CPrintPageTest, WrapBreaksAtLineEndsBlanksAndOverflowingCharacters)
{
    // The case widths are built from measured characters, so each overflow falls on a chosen
    // character whatever the face's metrics are. One pixel more than "abc", for example, still
    // leaves no room for the "d".
    const int ab = CharsWidth(m_dc, "ab");
    const int abc = CharsWidth(m_dc, "abc");
    const int abSpaceC = CharsWidth(m_dc, "ab c");
    struct Case {
        const char* name;
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    // When a character overflows, the line breaks after its last blank, and if it has none, right
    // before that character. In "ab cd" the "d" overflows, so "ab " keeps its blank and "cd" moves
    // down. In "ab c" the blank itself overflows with none before it, so it opens the next line.
    // At least one character is placed on every line, or a width of 1 would never get past the
    // first "W".
    const Case cases[] = {
        { "CR LF and a blank line", "one\r\n\r\ntwo", 500, { "one", "", "two" } },
        { "LF and CR alone", "a\nb\rc", 500, { "a", "b", "c" } },
        { "a final line break adds no line", "one\r\n", 500, { "one" } },
        { "empty text", "", 500, {} },
        { "a word wider than the line is cut before the overflow", "abcdefg", abc + 1,
            { "abc", "def", "g" } },
        { "one character wider than the line stays", "WW", 1, { "W", "W" } },
        { "overflow on a blank moves it to the next line", "ab c", ab + 1, { "ab", " c" } },
        { "a break after a word keeps the blank at the line's end", "ab cd", abSpaceC + 1,
            { "ab ", "cd" } },
        { "width reached exactly starts the next line there", "abcd", ab, { "ab", "cd" } },
        // The line holds only its first character when that is the one blank to break after.
        { "only a leading blank before the overflow", " abc", CharsWidth(m_dc, " ab") + 1,
            { " ", "ab", "c" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wrap(c.text, c.width), c.lines) << c.name;

    // The empty line of a blank paragraph takes no room on paper.
    CPrintItemList list;
    ASSERT_TRUE(WrapTextLines("one\r\n\r\ntwo", 500, 100, 400, &m_dc, list));
    // Three entries are needed here because the blank paragraph stays in the list as an item of
    // its own, although it has no height.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->GetHeight(), 0);
    EXPECT_GT(list[0]->GetHeight(), 0);
}

TEST_F(CPrintPageTest, AnItemOnAnEmptyPageIgnoresItsGap)
{
    ASSERT_TRUE(m_pages.SetPageCount(1));
    CPrintPage* page = m_pages.GetPage(1);
    auto first = Block(20);
    // The gap of 50 is dropped on an empty page, so the item lands on the printable top, y 60. The
    // indent of 10 still counts, so x is 50 + 10.
    ASSERT_TRUE(page->AddItem(first, 50, 10, false));
    auto second = Block(30);
    ASSERT_TRUE(page->AddItem(second, 50, 0, false));
    ASSERT_EQ(page->GetItems().size(), 2u);
    EXPECT_EQ(page->GetItems()[0]->GetPos().y, 60);
    EXPECT_EQ(page->GetItems()[0]->GetPos().x, 60);
    EXPECT_EQ(page->GetItems()[1]->GetPos().y, 60 + 20 + 50);
    // The cursor is measured from the printable top, not from the page's edge: 20 + 50 + 30 = 100.
    EXPECT_EQ(page->m_cursor, 100);
    auto negative = Block(1);
    EXPECT_FALSE(page->AddItem(negative, -1, 0, false));
    EXPECT_NE(negative, nullptr); // the caller keeps what was not added

    // What does not fit goes to a new page, unless forced.
    auto tall = Block(1200);
    // Page 1 is filled to 100, and 100 + 1200 exceeds the 1280 available, so the set appends page
    // 2 and places the item there.
    ASSERT_TRUE(m_pages.AddItem(tall, 0, 0, false));
    EXPECT_EQ(m_pages.GetPageCount(), 2);
    // Page 2 already holds 1200 pixels. Forcing accepts the overflow to 1700 instead of starting
    // page 3.
    auto forced = Block(500);
    ASSERT_TRUE(m_pages.AddItem(forced, 0, 0, true));
    EXPECT_EQ(m_pages.GetPageCount(), 2);
    // One pixel more than an empty page can hold, so a new page would not help and the call fails.
    auto tooTall = Block(1281);
    EXPECT_FALSE(m_pages.AddItem(tooTall, 0, 0, false));
}

TEST_F(CPrintPageTest, AHeadingMovesOnWhenTwoOfItsLinesDoNotFit)
{
    // DT_CALCRECT only measures: it writes the size of the text into the rectangle, which
    // therefore starts empty for each of the two fonts.
    RECT a { 0, 0, 0, 0 };
    const int h2 = m_dc.DrawText("A", a, DT_CALCRECT);
    std::unique_ptr<CPrintFont> headingFont = m_dc.CreatePointFont(130, 700);
    // SelectFont returns the font selected before, which is put back once the heading is measured.
    const CPrintFont* body = m_dc.SelectFont(headingFont.get());
    a = RECT {};
    const int h1 = m_dc.DrawText("A", a, DT_CALCRECT);
    m_dc.SelectFont(body);
    const int printable = m_pages.GetPrintableHeight();
    const int gap = 30;
    struct Case {
        const char* name;
        int cursor;
        const char* text;
        int pages; // after the section
        int headingPage;
    };
    // The cursors put the section exactly at the limit or one pixel past it. If h1 were 20 and h2
    // 16, the first cursor would be 1280 - 30 - 20 - 32 = 1198 and the section could end exactly
    // at 1280, while 1199 sends the heading to page 2. "one two" fills a single line, yet room for
    // two is still demanded; without text only the heading's own height counts.
    const Case cases[] = {
        { "heading and two lines fit", printable - gap - h1 - 2 * h2, "one two", 1, 1 },
        { "heading fits, two lines do not", printable - gap - h1 - 2 * h2 + 1, "one two", 2, 2 },
        { "a heading without text needs only its own line", printable - gap - h1, "", 1, 1 },
        { "not even the heading fits", printable - gap - h1 + 1, "", 2, 2 },
        { "an empty page takes it whatever the gap", 0, "text", 1, 1 },
    };
    for (const Case& c : cases) {
        // Each case starts from an empty set; setting the cursor then creates page 1 and marks it
        // as filled down to that height.
        m_pages.DeleteAll();
        m_pages.SetCursorY(c.cursor);
        ASSERT_TRUE(
            AddTextSection("HEADING", c.text, 130, 700, 100, 400, gap, 0, 0, &m_dc, m_pages))
            << c.name;
        EXPECT_EQ(m_pages.GetPageCount(), c.pages) << c.name;
        const auto& items = m_pages.GetPage(c.headingPage)->GetItems();
        ASSERT_FALSE(items.empty()) << c.name;
        EXPECT_EQ(static_cast<CPrintText*>(items.front().get())->GetText(), "HEADING") << c.name;
        EXPECT_EQ(m_dc.GetFont(), m_body.get()) << c.name; // the caller's font is back
    }
    // No width left between the indents fails the section and drops the pages.
    m_pages.SetCursorY(10);
    // The two indents of 450 use up the whole printable width of 900.
    EXPECT_FALSE(AddTextSection("H", "t", 130, 700, 100, 400, 0, 450, 450, &m_dc, m_pages));
    EXPECT_EQ(m_pages.GetPageCount(), 0);
    // With neither heading nor text there is nothing to place, so the same indents do no harm and
    // the call succeeds.
    EXPECT_TRUE(AddTextSection("", "", 130, 700, 100, 400, 0, 450, 450, &m_dc, m_pages));
}

TEST_F(CPrintPageTest, ThePageCountGrowsShrinksAndFailsBelowZero)
{
    struct Case {
        int n;
        bool result;
        int count;
    };
    // The cases run in turn on one set, so each starts from the count left by the one before:
    // growing, shrinking, emptying and refilling. The negative count fails and also removes the 2
    // pages that were there.
    const Case cases[] = { { 3, true, 3 }, { 5, true, 5 }, { 2, true, 2 }, { 0, true, 0 },
        { 2, true, 2 }, { -1, false, 0 } };
    for (const Case& c : cases) {
        EXPECT_EQ(m_pages.SetPageCount(c.n), c.result) << c.n;
        ASSERT_EQ(m_pages.GetPageCount(), c.count) << c.n;
        for (int i = 1; i <= c.count; ++i)
            EXPECT_EQ(m_pages.GetPage(i)->GetNumber(), i);
    }
    // An empty set reports a cursor of 0 rather than failing for want of a page.
    EXPECT_EQ(m_pages.GetCursorY(), 0);
    m_pages.SetCursorY(25); // makes page 1
    EXPECT_EQ(m_pages.GetPageCount(), 1);
    EXPECT_EQ(m_pages.GetCursorY(), 25);
}

TEST_F(CPrintPageTest, PageNumbersReadPageIOfNAtTheRightMargin)
{
    ASSERT_TRUE(m_pages.SetPageCount(3));
    // Page 2 gets an item first, to show that a number at the top is put in front of existing
    // items: the loop below finds it with front() on this page too.
    auto body = Block(10);
    ASSERT_TRUE(m_pages.GetPage(2)->AddItem(body, 0, 0, false));
    const int margin = 50;
    // The template is measured once with its own font and then copied to every page with that
    // page's text. Its width of 900 leaves a margin of 50 on either side.
    const CPrintPageNumber pageTemplate(&m_dc, 80, 400, 1000 - 2 * margin, false);
    ASSERT_TRUE(pageTemplate.IsValid());
    EXPECT_EQ(pageTemplate.GetText(), "Page");
    EXPECT_GT(pageTemplate.GetHeight(), 0);
    ASSERT_TRUE(m_pages.AddPageNumbers(pageTemplate, true, 20));
    for (int i = 1; i <= 3; ++i) {
        const auto& items = m_pages.GetPage(i)->GetItems();
        ASSERT_FALSE(items.empty());
        const auto* number = static_cast<const CPrintText*>(items.front().get());
        EXPECT_EQ(number->GetText(), "Page " + std::to_string(i) + " of 3");
        EXPECT_EQ(number->GetPos().x, margin);
        EXPECT_EQ(number->GetPos().y, 20);
        EXPECT_EQ(number->GetFormat() & DT_RIGHT, DT_RIGHT);
    }
    EXPECT_EQ(m_pages.GetPage(2)->m_cursor, 10); // numbers move no cursor

    // At the bottom they come last, offset above the edge; drawn, the text ends at the margin.
    CPrintPageSet bottom;
    bottom.m_pageWidth = 1000;
    bottom.m_pageHeight = 1400;
    ASSERT_TRUE(bottom.SetPageCount(1));
    ASSERT_TRUE(bottom.AddPageNumbers(pageTemplate, false, 30));
    const CPrintItem* number = bottom.GetPage(1)->GetItems().back().get();
    // The offset counts from the page's lower edge to the bottom of the number, so the number's
    // own height is subtracted as well.
    EXPECT_EQ(number->GetPos().y, 1400 - 30 - number->GetHeight());
    QPainter painter(&m_page);
    m_dc.SetPainter(&painter);
    bottom.GetPage(1)->Draw(&m_dc);
    // The device outlives the local painter, so it must let go of it first.
    m_dc.SetPainter(nullptr);
    painter.end();
    // Only the number was drawn on this page, so the last dark column in its rows is the end of
    // the text. It must lie between 941 and 949, just inside the margin at 950.
    int rightmost = -1;
    for (int y = number->GetPos().y; y < number->GetPos().y + number->GetHeight(); ++y)
        for (int x = 0; x < 1000; ++x)
            if (qGray(m_page.pixel(x, y)) < 128)
                rightmost = std::max(rightmost, x);
    EXPECT_GT(rightmost, 1000 - margin - 10);
    EXPECT_LT(rightmost, 1000 - margin);
}

TEST_F(CPrintPageTest, TheSignerBlockHasTwoLinesWithTheirNamesBelow)
{
    std::unique_ptr<CPrintSignerBlock> block = CreateSignerBlock(&m_dc, 900, 20, 120);
    ASSERT_NE(block, nullptr);
    // The same conversion as the block is expected to use, with 45 as the value for a device
    // without a resolution; d is the space left above the lines for signing.
    const int d = MillimetresToPixels(m_dc, 20, 45);
    const auto& items = block->GetItems();
    ASSERT_EQ(items.size(), 4u);
    const auto* radiologist = static_cast<const CPrintText*>(items[0].get());
    const auto* transcriptionist = static_cast<const CPrintText*>(items[1].get());
    EXPECT_EQ(radiologist->GetText(), "Radiologist");
    EXPECT_EQ(transcriptionist->GetText(), "Transcriptionist");
    EXPECT_EQ(radiologist->GetPos().y, d + 5);
    // The right-hand name and its line share one left edge, 900 - 297 = 603.
    EXPECT_EQ(transcriptionist->GetPos().x, 900 - 297);
    EXPECT_EQ(items[3]->GetPos().x, 900 - 297);
    EXPECT_EQ(items[2]->GetWidth(), 297);
    EXPECT_EQ(block->GetHeight(), radiologist->GetHeight() + d + 5);

    // Moved as one, and copied at a scale into a plain group that sums its children.
    block->SetPos(100, 200);
    // Children hold page positions, not offsets within the block, so moving the block has to move
    // each of them: this line goes from d to 200 + d.
    EXPECT_EQ(items[2]->GetPos().y, 200 + d);
    std::unique_ptr<CPrintItem> half = block->Clone(0.5);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetPos().x, 50);
    const auto& copies = static_cast<CPrintItemGroup*>(half.get())->GetItems();
    EXPECT_EQ(copies[2]->GetPos().y, int((200 + d) * 0.5));
    int sum = 0;
    for (const auto& copy : copies)
        sum += copy->GetHeight();
    // The block's own height counts one name plus the space above it. The copied group adds up all
    // four children instead, so the two names standing side by side both count and the result is
    // not simply half the block's height.
    EXPECT_EQ(half->GetHeight(), sum);
}
