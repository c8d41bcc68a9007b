// The application's report text conversions through the report card's hidden control: word
// counts and checksums on real conversions, and report HTML that reads back to what it was.
#include "RichTextSupport.h"

#include "app/AppCards.h"
#include "app/AppReports.h"
#include "app/ReportText.h"
#include "report/ReportPanel.h"

#include <gtest/gtest.h>

using richtext::ReadFixture;

namespace
{

// Installs a report card as the application's for one test.
class ReportTextConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = AppCards().m_pReportPanel;
        AppCards().m_pReportPanel = &m_panel;
    }
    void TearDown() override { AppCards().m_pReportPanel = m_saved; }

    CReportPanel m_panel;
    CReportPanel* m_saved = nullptr;
};

} // namespace

TEST_F(ReportTextConversion, WordCountsAndChecksumsOfRichText)
{
    const std::string rtf = ReadFixture("wordpad.rtf");
    int words = 0;
    int characters = 0;
    const std::string plain = GetReportPlainText(rtf, &words, &characters);
    EXPECT_EQ(plain,
        "Findings\r\nNormal heart size and red text.\r\nfirst item\r\nsecond \x80 item\r\n"
        "caf\xE9 {braces}");
    EXPECT_EQ(words, 14);
    EXPECT_EQ(characters, static_cast<int>(plain.size()));
    EXPECT_EQ(
        FormatReportWordCount("{\\rtf1 No {\\b acute}\\line disease.}"), "Words: 3  Chars: 18");

    std::string converted = "untouched";
    const std::string html = AppReports().ReportConvertText(rtf, &converted);
    EXPECT_EQ(converted, plain);
    EXPECT_EQ(MakeTextChecksum(converted, 10), MakeTextChecksum(plain, 10));
    EXPECT_NE(html.find("<b>Findings"), std::string::npos) << html;
    EXPECT_NE(html.find("<ul>"), std::string::npos) << html;
    EXPECT_EQ(AppReports().ReportTextToHtml(rtf), plain);
    EXPECT_EQ(AppReports().ReportHtmlToPlainText(html).substr(0, 8), "Findings");

    const std::string back = AppReports().ReportHtmlToText("<b>Hi</b> there");
    ASSERT_EQ(back.compare(0, 5, "{\\rtf"), 0) << back;
    EXPECT_EQ(AppReports().ReportRtfToPlainText(back), "Hi there");
}

TEST_F(ReportTextConversion, WithoutAReportCardTextsComeBack)
{
    AppCards().m_pReportPanel = nullptr;
    std::string plain = "kept";
    EXPECT_EQ(AppReports().ReportConvertText("{\\rtf1 x}", &plain), "{\\rtf1 x}");
    EXPECT_EQ(plain, "kept");
    EXPECT_EQ(AppReports().ReportHtmlToText("<b>x</b>"), "<b>x</b>");
    EXPECT_EQ(AppReports().ReportTextToHtml("{\\rtf1 x}"), "{\\rtf1 x}");
}

TEST_F(ReportTextConversion, HtmlOfEveryPropertyReadsBackTheSame)
{
    // Faces with charsets and pitches, sizes, colours, the four effects, alignments, indents,
    // tabs, blanks, the characters HTML escapes and a line break. Raised and lowered text is
    // left out: report HTML does not carry the offset.
    std::string source = ReadFixture("properties.rtf");
    const std::size_t offsets = source.find("\\pard\\li1440");
    ASSERT_NE(offsets, std::string::npos);
    source.erase(offsets, source.find('\n', offsets) + 1 - offsets);
    std::string plain;
    const std::string html = m_panel.ConvertText(source, &plain);
    const std::string rtf = m_panel.HtmlToRichText(html);
    std::string plainAgain;
    EXPECT_EQ(m_panel.ConvertText(rtf, &plainAgain), html);
    EXPECT_EQ(plainAgain, plain);
    EXPECT_EQ(MakeTextChecksum(plainAgain, 10), MakeTextChecksum(plain, 10));
    for (const char* piece : { "<font face=\"Courier New\" charset=#00 pitch=#31>",
             "<font face=\"Times New Roman CE\" charset=#ee pitch=#12>", "<font size=5 points=440>",
             "<font color=#008000>", "<b><i><u><strike>all</strike></u></i></b>",
             "<div style=text-align:right>", "<div style=text-align:center>",
             "<p startindent=360 offset=360 rightindent=360>", "&#x0009;", "&amp;&nbsp; &lt;x&gt;",
             "two&nbsp; blanks&nbsp;&nbsp; three" })
        EXPECT_NE(html.find(piece), std::string::npos) << piece << "\n" << html;
}

TEST_F(ReportTextConversion, ClosingListAddsAParagraphBreak)
{
    // Each list gains a paragraph break where its closing tag is read: the line end written
    // before "</ul>" ends the open item, and "</ul>" ends one more paragraph.
    const std::string rtf = "{\\rtf1 before\\par{\\*\\pn\\pnlvlblt}one\\par two\\par\\pard after}";
    std::string plain;
    const std::string html = m_panel.ConvertText(rtf, &plain);
    EXPECT_EQ(plain, "before\r\none\r\ntwo\r\nafter");
    std::string plainAgain;
    const std::string htmlAgain = m_panel.ConvertText(m_panel.HtmlToRichText(html), &plainAgain);
    EXPECT_EQ(plainAgain, "before\r\none\r\ntwo\r\n\r\nafter");
    const std::string item = "<li>one\r\n<li>two\r\n";
    EXPECT_NE(html.find(item), std::string::npos) << html;
    EXPECT_NE(htmlAgain.find(item), std::string::npos) << htmlAgain;
}
