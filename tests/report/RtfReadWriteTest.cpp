// RTF as word processors put it on the clipboard, hostile RTF, and what our writer writes read
// back the same. The fixtures are written by hand after the RTF syntax.
#include "RichTextSupport.h"

#include "report/RtfConverter.h"

#include <gtest/gtest.h>

using richtext::CharAt;
using richtext::Face;
using richtext::ParaAt;
using richtext::ReadFixture;

namespace
{

// Loads RTF into a rich edit control and checks its plain text, the formats at chosen positions
// and the RTF written back from it. PlainOf replaces the control's document and leaves it loaded,
// so the CharAt and ParaAt calls after it describe the last string passed. Positions count a
// paragraph break as one, whereas the plain text spells it as CR LF, so offsets cannot be taken
// from the expected strings directly.
class RtfReadWrite : public ::testing::Test
{
protected:
    std::string PlainOf(const std::string& rtf)
    {
        m_control.SetStreamedText(rtf);
        return m_control.GetStreamedText(SF_TEXT);
    }

    CRichEditCtrlEx m_control;
};

} // namespace

TEST_F(RtfReadWrite, WordPadClipboardText)
{
    const std::string rtf = ReadFixture("wordpad.rtf");
    // ReadFixture returns an empty string when the file cannot be opened; stopping here tells a
    // missing fixture from a reading error.
    ASSERT_FALSE(rtf.empty());
    EXPECT_EQ(PlainOf(rtf),
        "Findings\r\nNormal heart size and red text.\r\nfirst item\r\nsecond \x80 item\r\n"
        "caf\xE9 {braces}");
    // Findings: bold Arial 14 pt, centred.
    CHARFORMAT f = CharAt(m_control, 0);
    EXPECT_TRUE(f.dwEffects & CFE_BOLD);
    EXPECT_EQ(Face(f), "Arial");
    EXPECT_EQ(f.yHeight, 280);
    EXPECT_EQ(f.bPitchAndFamily, 0x20);
    EXPECT_EQ(ParaAt(m_control, 0).wAlignment, PFA_CENTER);
    // "Normal heart ...": Times New Roman 10 pt, italic heart, red red.
    const long normal = 9;
    f = CharAt(m_control, normal);
    EXPECT_FALSE(f.dwEffects & (CFE_BOLD | CFE_ITALIC));
    EXPECT_EQ(Face(f), "Times New Roman");
    EXPECT_EQ(f.bPitchAndFamily, 0x12);
    EXPECT_EQ(f.yHeight, 200);
    EXPECT_TRUE(CharAt(m_control, normal + 7).dwEffects & CFE_ITALIC);
    EXPECT_FALSE(CharAt(m_control, normal + 12).dwEffects & CFE_ITALIC);
    EXPECT_EQ(CharAt(m_control, normal + 22).crTextColor, 0x0000FFu);
    EXPECT_EQ(CharAt(m_control, normal + 26).crTextColor, 0u);
    EXPECT_EQ(ParaAt(m_control, normal).wAlignment, PFA_LEFT);
    EXPECT_EQ(ParaAt(m_control, normal).wNumbering, 0);
    // The two bullets: first line at 360 twips, the others 360 further.
    const long first = normal + 32;
    for (long at : { first, first + 11 }) {
        const PARAFORMAT2 p = ParaAt(m_control, at);
        EXPECT_EQ(p.wNumbering, PFN_BULLET) << at;
        EXPECT_EQ(p.dxStartIndent, 360) << at;
        EXPECT_EQ(p.dxOffset, 360) << at;
    }
    // The second bullet has 13 characters and a break. Checking the paragraph after it shows that
    // numbering and indent do not leak out of the list.
    const long cafe = first + 11 + 14;
    EXPECT_EQ(ParaAt(m_control, cafe).wAlignment, PFA_RIGHT);
    EXPECT_EQ(ParaAt(m_control, cafe).wNumbering, 0);
    EXPECT_EQ(ParaAt(m_control, cafe).dxStartIndent, 0);
}

TEST_F(RtfReadWrite, WordProcessorClipboardText)
{
    const std::string rtf = ReadFixture("word.rtf");
    ASSERT_FALSE(rtf.empty());
    // Font table extras, style sheet, information, picture and object stay out of the text;
    // \u gives its character and its fallback is skipped (\uc2 for two).
    EXPECT_EQ(PlainOf(rtf), "Impression: No acute disease. Stable\x97\x85\r\nold 2x\r\ndone");
    CHARFORMAT f = CharAt(m_control, 0);
    EXPECT_TRUE(f.dwEffects & CFE_BOLD);
    EXPECT_EQ(Face(f), "Arial");
    EXPECT_EQ(f.yHeight, 240);
    // "Impression: " fills positions 0 to 11, so "No" starts at 12, "acute" at 15, "disease." at
    // 21 and "Stable" at 30.
    f = CharAt(m_control, 12);
    EXPECT_FALSE(f.dwEffects & CFE_BOLD);
    EXPECT_EQ(Face(f), "Times New Roman");
    EXPECT_TRUE(CharAt(m_control, 15).dwEffects & CFE_ITALIC);
    EXPECT_TRUE(CharAt(m_control, 21).dwEffects & CFE_UNDERLINE);
    EXPECT_FALSE(CharAt(m_control, 20).dwEffects & CFE_UNDERLINE);
    EXPECT_EQ(CharAt(m_control, 30).crTextColor, 0x008000u);
    const long old = 39;
    EXPECT_TRUE(CharAt(m_control, old).dwEffects & CFE_STRIKEOUT);
    EXPECT_EQ(CharAt(m_control, old + 4).yOffset, 60);
    EXPECT_EQ(CharAt(m_control, old + 5).yOffset, -60);
    EXPECT_EQ(ParaAt(m_control, old).dxStartIndent, 360);
    EXPECT_EQ(ParaAt(m_control, 0).dxStartIndent, 0);
}

TEST_F(RtfReadWrite, HostileInput)
{
    // A reader that recursed for each group would risk exhausting the stack on 100000 levels.
    std::string deep = "{\\rtf1 ";
    for (int k = 0; k < 100000; ++k)
        deep += "{\\b ";
    deep += "x";
    deep += std::string(100000, '}');
    deep += "}";
    std::string manyFonts = "{\\rtf1{\\fonttbl";
    for (int k = 0; k < 3000; ++k)
        manyFonts += "{\\f" + std::to_string(k) + " Face" + std::to_string(k) + ";}";
    manyFonts += "}\\f2999 a\\f5 b}";
    const std::string longFace
        = "{\\rtf1{\\fonttbl{\\f0 " + std::string(60, 'N') + ";}}\\f0 a}";

    struct Case {
        std::string rtf;
        std::string plain;
    } cases[] = {
        { deep, "x" },
        { "{\\rtf1 a\\bin99999999 xyz}", "a" },
        { "{\\rtf1 a\\bin3 {}}b}", "ab" },
        { "{\\rtf1 a\\bin-5 b}", "ab" },
        { "{\\rtf1 a\\fs99999999999999999999 b\\li-99999999999999 c}", "abc" },
        { "{\\rtf1 a{\\*\\unknown b{c}}d}", "ad" },
        { "{\\rtf1 {\\b a", "a" },
        { "{\\rtf1 a\\", "a" },
        { "{\\rtf1 a\\'4", "a" },
        { "{\\rtf1 a}b", "a" },
        { "{\\rtf1 \\u-3 x\\u65A}", "?A" },
        { "{\\rtf1 \\uc999\\u66 abc}", "B" },
        { manyFonts, "ab" },
        { longFace, "a" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlainOf(c.rtf), c.plain) << c.rtf.substr(0, 60);

    // Beyond the group limit the formats of the last level stay.
    std::string tooDeep = "{\\rtf1 ";
    for (int k = 0; k < 300; ++k)
        tooDeep += "{";
    // The 300 extra groups exceed the limit, so the \b in the innermost one has no effect while
    // its x still reaches the text.
    tooDeep += "\\b x" + std::string(300, '}') + "}";
    ASSERT_EQ(PlainOf(tooDeep), "x");
    EXPECT_FALSE(CharAt(m_control, 0).dwEffects & CFE_BOLD);

    PlainOf("{\\rtf1 a\\fs99999999999999999999 b\\up99999999 c}");
    EXPECT_EQ(CharAt(m_control, 1).yHeight, 327670);
    EXPECT_EQ(CharAt(m_control, 2).yOffset, 327670);

    // Entries past the font table's limit are dropped; their numbers fall back to the default.
    PlainOf(manyFonts);
    // Font 2999 lies past the limit and falls back to Face0, while font 5 is within it and keeps
    // its own face.
    EXPECT_EQ(Face(CharAt(m_control, 0)), "Face0");
    EXPECT_EQ(Face(CharAt(m_control, 1)), "Face5");
    PlainOf(longFace);
    EXPECT_EQ(Face(CharAt(m_control, 0)), std::string(31, 'N'));
}

TEST_F(RtfReadWrite, WrittenRtfReadsBackTheSame)
{
    for (const char* name : { "wordpad.rtf", "word.rtf", "properties.rtf" }) {
        m_control.SetStreamedText(ReadFixture(name));
        const std::string plain = m_control.GetStreamedText(SF_TEXT);
        const std::string written = m_control.GetStreamedText(SF_RTF);
        // Held by value, because loading the written RTF below replaces the document in the
        // control.
        const CRichTextDocument before = m_control.GetRichText();
        m_control.SetStreamedText(written);
        EXPECT_EQ(m_control.GetStreamedText(SF_RTF), written) << name;
        EXPECT_EQ(m_control.GetStreamedText(SF_TEXT), plain) << name;
        const CRichTextDocument after = m_control.GetRichText();
        // The loops index both documents with the same counters, so a differing count has to end
        // the test first. Equal run counts also show that writing and reading neither split nor
        // merged a run.
        ASSERT_EQ(after.size(), before.size()) << name;
        for (std::size_t k = 0; k < after.size(); ++k) {
            EXPECT_TRUE(after[k].format.SameAs(before[k].format, PFM_ALL | PFM_TABSTOPS))
                << name << " paragraph " << k;
            ASSERT_EQ(after[k].runs.size(), before[k].runs.size()) << name << " paragraph " << k;
            for (std::size_t r = 0; r < after[k].runs.size(); ++r) {
                EXPECT_EQ(after[k].runs[r].text, before[k].runs[r].text);
                EXPECT_TRUE(after[k].runs[r].format.SameAs(before[k].runs[r].format, CFM_ALL))
                    << name << " paragraph " << k << " run " << r;
            }
        }
    }
}

TEST_F(RtfReadWrite, UnicodeOutsideTheCodePage)
{
    m_control.SetStreamedText("{\\rtf1 a\\u1046?b\\u-10179?\\u-8704?c}");
    // One code page byte per character position of the document.
    EXPECT_EQ(m_control.GetStreamedText(SF_TEXT), "a?b??c");
    const std::string written = m_control.GetStreamedText(SF_RTF);
    EXPECT_NE(written.find("\\u1046?"), std::string::npos) << written;
    m_control.SetStreamedText(written);
    const CRichTextDocument document = m_control.GetRichText();
    ASSERT_EQ(document.size(), 1u);
    // All characters share one format, so they must come back as a single run, with the Unicode
    // ones not set apart.
    ASSERT_EQ(document[0].runs.size(), 1u);
    EXPECT_EQ(document[0].runs[0].text, u"a\u0416b\U0001F600c");
}
