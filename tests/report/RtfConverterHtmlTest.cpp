// Report HTML written from and read into the converter's spans, with tables written from the
// format's rules by hand.
#include "RichTextSupport.h"

#include "report/RtfConverter.h"

#include <gtest/gtest.h>

using richtext::CharAt;
using richtext::DefaultTags;
using richtext::ParaAt;

namespace
{

// Checks the conversion between RTF or plain text and report HTML in both directions, using one
// rich edit control per test. HtmlOf goes from text through the converter's spans to HTML.
// ReadHtml parses HTML into spans and then has the converter build its rich text, which also fills
// m_control, so CharAt and ParaAt describe the HTML read last. The cases of one test share that
// control, each conversion replacing the document of the one before.
class RtfConverterHtml : public ::testing::Test
{
protected:
    std::string HtmlOf(const std::string& text)
    {
        // A refused conversion comes back as a marker string, so the caller's comparison fails
        // with readable text instead of dereferencing a null converter.
        auto converter = CRtfConverter::FromRtf(text, &m_control);
        return converter ? converter->GetHtml() : "(no converter)";
    }
    // The characters report HTML reads as, and the control then holds the document.
    std::string ReadHtml(const std::string& html)
    {
        auto converter = CRtfConverter::FromHtml(html, &m_control);
        if (!converter)
            return "(no converter)";
        // Called for its side effect: building the rich text loads the document into m_control,
        // and the returned string is dropped. Without it the format checks would look at an
        // earlier document. GetSpanText below reads the spans, not the control.
        converter->GetRtf();
        return converter->GetSpanText();
    }

    // Every converter here is given this control's address, and as a member it outlives the
    // converters local to a test or helper.
    CRichEditCtrlEx m_control;
};

} // namespace

TEST_F(RtfConverterHtml, CharactersOfARun)
{
    // In a run of blanks every one but the last becomes &nbsp;, because HTML collapses plain
    // blanks: three blanks give two entities and a blank. A single blank stays as it is, even at
    // the end. CR LF and the vertical tab both turn into a br, and the byte E9 passes through
    // unescaped.
    struct Case {
        const char* text;
        const char* content;
    } cases[] = {
        { "a b", "a b" },
        { "a  b", "a&nbsp; b" },
        { "a   b", "a&nbsp;&nbsp; b" },
        { "a ", "a " },
        { "a  ", "a&nbsp; " },
        { "a\tb", "a&#x0009;b" },
        { "x<y & z>w", "x&lt;y &amp; z&gt;w" },
        { "one\r\ntwo", "one<br>\r\ntwo" },
        { "one\x0Btwo", "one<br>\r\ntwo" },
        { "caf\xE9", "caf\xE9" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlOf(c.text), DefaultTags(DefaultTags(c.content))) << c.text;
}

TEST_F(RtfConverterHtml, EmptyDocumentWritesOnlyTheRootsTags)
{
    auto converter = CRtfConverter::FromRtf("", &m_control);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->GetRoot()->m_start, 0);
    EXPECT_EQ(converter->GetRoot()->m_end, 0);
    EXPECT_TRUE(converter->GetRoot()->m_children.empty());
    // The tags appear once here and twice for a run: the root writes its own set even with no
    // text, and there is no child span to add a second.
    EXPECT_EQ(converter->GetHtml(), DefaultTags(""));
    EXPECT_EQ(converter->GetPlainText(), "");
}

TEST_F(RtfConverterHtml, HeightsToSizes)
{
    // Heights are in twips, 20 to the point, and the upper bound of each size is inclusive: 160 is
    // still size 1 and 161 is size 2, 560 is size 6 and 561 is size 7. Anything higher stays at 7.
    const struct {
        LONG height;
        int size;
    } heights[] = { { 0, 1 }, { 160, 1 }, { 161, 2 }, { 200, 2 }, { 201, 3 }, { 560, 6 },
        { 561, 7 }, { 720, 7 }, { 5000, 7 } };
    for (const auto& h : heights)
        EXPECT_EQ(CRtfConverter::HeightToHtmlSize(h.height), h.size) << h.height;
    // A height as it leaves the editor.
    const std::string html = HtmlOf("{\\rtf1 {\\fs32 big}}");
    // \fs counts half points, so 32 is 16 points or 320 twips, which maps to size 4; the exact
    // height travels in the points attribute.
    EXPECT_NE(html.find("<font size=4 points=320><font color=#000000>big"), std::string::npos)
        << html;
}

TEST_F(RtfConverterHtml, SizesToHeights)
{
    // Sizes are clamped to 1 through 7, so 0 reads as 160 twips, and both 9 and a number too long
    // for an integer read as 720. A points value wins over the size, which keeps heights between
    // the steps exact: size 3 with points 250 gives 250. Blanks around the equals sign are
    // accepted.
    const struct {
        const char* html;
        LONG height;
    } sizes[] = {
        { "<font size=0>x</font>", 160 },
        { "<font size=1>x</font>", 160 },
        { "<font size=4>x</font>", 320 },
        { "<font size=7>x</font>", 720 },
        { "<font size=9>x</font>", 720 },
        { "<font size=3 points=250>x</font>", 250 },
        { "<font size = 5>x</font>", 560 },
        { "<font size>x</font>", 200 }, // no value: the span keeps its default height
        { "<font size=99999999999999999999>x</font>", 720 },
    };
    for (const auto& s : sizes) {
        ASSERT_EQ(ReadHtml(s.html), "x") << s.html;
        EXPECT_EQ(CharAt(m_control, 0).yHeight, s.height) << s.html;
    }
}

TEST_F(RtfConverterHtml, ColourBothWays)
{
    // HTML writes red first while COLORREF keeps red in the lowest byte, so ff0000 becomes
    // 0x0000FF. Characters that are no hex digits are skipped and the rest is read as one number:
    // #1-2-3 is 0x000123, that is red 00, green 01, blue 23, hence 0x230100.
    const struct {
        const char* html;
        COLORREF color;
    } colors[] = {
        { "<font color=ff0000>x</font>", 0x0000FF },
        { "<font color=#00FF00>x</font>", 0x00FF00 },
        { "<font color=# 0000ff>x</font>", 0xFF0000 },
        { "<font color=#1-2-3>x</font>", 0x230100 },
        { "<font size=2 color=ff0000>x</font>", 0 }, // the first attribute decides
    };
    for (const auto& c : colors) {
        ASSERT_EQ(ReadHtml(c.html), "x") << c.html;
        EXPECT_EQ(CharAt(m_control, 0).crTextColor, c.color) << c.html;
    }
    // The lone semicolon opening the colour table is entry 0, the automatic colour, so \cf1
    // selects the red entry.
    const std::string red = HtmlOf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 r}");
    EXPECT_NE(red.find("<font color=#ff0000>r"), std::string::npos) << red;
}

TEST_F(RtfConverterHtml, EntitiesAndStrayCharacters)
{
    // Entity names are case sensitive, and an unknown one loses only its ampersand, so &quot;
    // leaves quot; behind. A < that meets another < before any > is text: in a<b<i>c the first
    // stays and only <i> is a tag. Raw line breaks vanish, and everything inside a style element
    // is dropped, its br included.
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        { "a&nbsp;b", "a b" },
        { "&#x0020;", " " },
        { "&#x0009;", "\t" },
        { "&lt;&gt;&amp;", "<>&" },
        { "&quot;", "quot;" },
        { "&NBSP;", "NBSP;" },
        { "a&b", "ab" },
        { "a<b", "a<b" },
        { "a<b<i>c", "a<bc" },
        { "x<", "x<" },
        { "a\r\nb", "ab" },
        { "<br>", "\r" },
        { "<BR >x", "\rx" },
        { "<style>p { color: red }</style>x", "x" },
        { "<style>a<br>b</style>c", "c" },
        { "<sup>2</sup>", "2" },
        { "<unknown a=b>x</unknown>", "x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadHtml(c.html), c.text) << c.html;
    // The explicit length of 3 carries the zero byte into the string; built from the bare literal
    // it would already end after the a.
    EXPECT_EQ(ReadHtml(std::string("a\0b", 3)), "a"); // the text ends at its zero
}

TEST_F(RtfConverterHtml, ListItems)
{
    // The first item starts without a break and later ones put one before themselves. A br inside
    // an item becomes a vertical tab, which keeps the item one paragraph. An li inside a style
    // element loses its text but still counts, so the next item begins with a break. The literal
    // with \x0B is split because the b after it would be read as another hex digit.
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        { "<li>a<li>b", "a\rb" },
        { "<ul><li>a<li>b", "a\rb" },
        { "<ul><li>a</ul>b", "a\rb" },
        { "<ul><li>a\r\n<li>b\r\n</ul>", "a\rb\r\r" },
        { "<li>a<br>\r\nb", "a\x0B"
                            "b" },
        { "</ul>x", "x" }, // no list is open: nothing to close, no break
        { "<style><li>a</style><li>b", "\rb" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadHtml(c.html), c.text) << c.html;
    // This reads as a, b and c with a break between them, each break taking one position, so the
    // letters stand at 0, 2 and 4.
    ReadHtml("<ul><li>a<li>b</ul>c");
    EXPECT_EQ(ParaAt(m_control, 0).wNumbering, PFN_BULLET);
    EXPECT_EQ(ParaAt(m_control, 2).wNumbering, PFN_BULLET);
    EXPECT_EQ(ParaAt(m_control, 4).wNumbering, 0);
}

TEST_F(RtfConverterHtml, ClosingTagsFollowTheCurrentSpan)
{
    // A closing div over a font span is ignored; the font's own closing tag ends the colour.
    ASSERT_EQ(ReadHtml("<div style=text-align:center><font color=#ff0000>a</div>b</font>c</div>d"),
        "abcd");
    // Position 1 is the b after the ignored closing div, still red; position 2 is the c after the
    // closing font tag, back to black.
    EXPECT_EQ(CharAt(m_control, 1).crTextColor, 0x0000FFu);
    EXPECT_EQ(CharAt(m_control, 2).crTextColor, 0u);
    EXPECT_EQ(ParaAt(m_control, 0).wAlignment, PFA_CENTER);
    // A closing b closes whatever span is current.
    ASSERT_EQ(ReadHtml("<font color=#ff0000>a</b>b"), "ab");
    EXPECT_EQ(CharAt(m_control, 0).crTextColor, 0x0000FFu);
    EXPECT_EQ(CharAt(m_control, 1).crTextColor, 0u);
    // Closing tags with no span open are ignored.
    ASSERT_EQ(ReadHtml("</b></font></div></p>x<b>y</b></b>z"), "xyz");
    // The second closing b after y finds no open span, so it must neither fail nor change z.
    EXPECT_FALSE(CharAt(m_control, 0).dwEffects & CFE_BOLD);
    EXPECT_TRUE(CharAt(m_control, 1).dwEffects & CFE_BOLD);
    EXPECT_FALSE(CharAt(m_control, 2).dwEffects & CFE_BOLD);
}

TEST_F(RtfConverterHtml, AttributesInTheirOrder)
{
    // CHARFORMAT holds 32 characters of face name including the terminator, so 40 letters are cut
    // to 31. The values of charset and pitch are read as hexadecimal: #31 gives 0x31.
    const std::string longFace(40, 'F');
    ASSERT_EQ(ReadHtml("<font face=\"" + longFace + "\" charset=#02 pitch=#31>x</font>"), "x");
    CHARFORMAT f = CharAt(m_control, 0);
    EXPECT_EQ(richtext::Face(f), std::string(31, 'F'));
    EXPECT_EQ(f.bCharSet, 2);
    EXPECT_EQ(f.bPitchAndFamily, 0x31);
    ASSERT_EQ(ReadHtml("<font face=Courier>x</font>"), "x");
    EXPECT_EQ(richtext::Face(CharAt(m_control, 0)), "Courier");

    ASSERT_EQ(ReadHtml("<p startindent=720 offset=-360 rightindent=144>x</p>"), "x");
    PARAFORMAT2 p = ParaAt(m_control, 0);
    EXPECT_EQ(p.dxStartIndent, 720);
    EXPECT_EQ(p.dxOffset, -360);
    EXPECT_EQ(p.dxRightIndent, 144);
    ASSERT_EQ(ReadHtml("<p offset=5 startindent=7>x</p>"), "x"); // startindent must come first
    EXPECT_EQ(ParaAt(m_control, 0).dxStartIndent, 0);

    // Alignment comes from either the class or the style, whatever the letter case and with or
    // without quotes. An align attribute or an unknown value such as justify leaves the paragraph
    // at the left.
    const struct {
        const char* html;
        WORD alignment;
    } divs[] = { { "<div class=REPORT_RIGHT>x</div>", PFA_RIGHT },
        { "<div class=\"report_center\">x</div>", PFA_CENTER },
        { "<div style=Text-Align:Right>x</div>", PFA_RIGHT },
        { "<div align=right>x</div>", PFA_LEFT },
        { "<div style=text-align:justify>x</div>", PFA_LEFT } };
    for (const auto& d : divs) {
        ASSERT_EQ(ReadHtml(d.html), "x") << d.html;
        EXPECT_EQ(ParaAt(m_control, 0).wAlignment, d.alignment) << d.html;
    }
}

TEST_F(RtfConverterHtml, TextBeginningWithRtfLoadsAsRtf)
{
    // Report HTML whose text happens to begin like RTF is loaded as RTF when its rich text is
    // built.
    auto converter = CRtfConverter::FromHtml("{\\rtf1 <b>x</b>}", &m_control);
    ASSERT_TRUE(converter);
    converter->GetRtf();
    EXPECT_EQ(converter->GetPlainText(), "x");
    m_control.SetStreamedText("{\\rtf1\\b bold}");
    EXPECT_EQ(m_control.GetStreamedText(SF_TEXT), "bold");
    // One blank before the brace is enough to make the whole string plain text, backslashes and
    // braces included.
    m_control.SetStreamedText(" {\\rtf1\\b bold}");
    EXPECT_EQ(m_control.GetStreamedText(SF_TEXT), " {\\rtf1\\b bold}");
}

TEST_F(RtfConverterHtml, DeepNestingReadWrittenAndFreed)
{
    // Code that used one stack frame per nested tag would risk running out of stack at this depth
    // while parsing, writing or freeing.
    const int depth = 100000;
    std::string html;
    for (int k = 0; k < depth; ++k)
        html += "<b>";
    html += "x";
    for (int k = 0; k < depth; ++k)
        html += "</b>";
    html += "y";
    auto converter = CRtfConverter::FromHtml(html, &m_control);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->GetSpanText(), "xy");
    const std::string rtf = converter->GetRtf();
    EXPECT_NE(rtf.find("\\b x"), std::string::npos) << rtf;
    EXPECT_TRUE(CharAt(m_control, 0).dwEffects & CFE_BOLD);
    EXPECT_FALSE(CharAt(m_control, 1).dwEffects & CFE_BOLD);
    EXPECT_FALSE(converter->GetHtml().empty());
    converter.reset();

    // A tree deeper than any stack frees without recursion.
    auto root = std::make_unique<CFormatSpan>();
    // AddChild returns the span just added, so each one becomes the parent of the next and the
    // root owns the whole chain.
    CFormatSpan* span = root.get();
    for (int k = 0; k < 100000; ++k)
        span = span->AddChild(std::make_unique<CFormatSpan>());
    // No span in the chain sets a paragraph format, so the combined mask has to stay 0 over all
    // 100000 levels.
    EXPECT_EQ(span->GetEffectiveParaFormat().dwMask, 0u);
    root.reset();
}
