#include "app/ReportText.h"

#include <gtest/gtest.h>

#include <set>

TEST(ReportText, WordsAndCharacters)
{
    struct Case {
        const char* text;
        int words;
        int characters;
    } cases[] = {
        { "", 0, 0 },
        { "   ", 0, 3 },
        { "one", 1, 3 },
        { "  two words  ", 2, 13 },
        { "a\tb\r\nc", 3, 6 },
        { "x  \n\n  y", 2, 8 },
    };
    for (const Case& c : cases) {
        int words = -1;
        int characters = -1;
        GetReportPlainText(c.text, &words, &characters);
        EXPECT_EQ(words, c.words) << '"' << c.text << '"';
        EXPECT_EQ(characters, c.characters) << '"' << c.text << '"';
    }
    EXPECT_EQ(FormatReportWordCount(""), "Words: 0  Chars: 0");
    EXPECT_EQ(FormatReportWordCount("No acute findings."), "Words: 3  Chars: 18");
}

TEST(ReportText, ChecksumIgnoresTrailingBlanksOnly)
{
    const std::string plain = MakeTextChecksum("Impression: normal.", 8);
    ASSERT_EQ(plain.size(), 8u);
    EXPECT_EQ(MakeTextChecksum("Impression: normal.   ", 8), plain);
    // Leading blanks and inner changes count.
    EXPECT_NE(MakeTextChecksum(" Impression: normal.", 8), plain);
    EXPECT_NE(MakeTextChecksum("Impression: normal!", 8), plain);
    EXPECT_EQ(MakeTextChecksum("", 4), "AAAA");
    EXPECT_EQ(MakeTextChecksum("abc", 0), "");
}

TEST(ReportText, ChecksumFollowsTheEightBitSums)
{
    // "A" (65): byte k = 65 x (k + 1)^2 mod 256; 65 mod 37 = 28 -> '2'; 260 mod 256 = 4 -> 'E';
    // 585 mod 256 = 73, 73 mod 37 = 36 -> '_'.
    EXPECT_EQ(MakeTextChecksum("A", 3), "2E_");
    // A character above 127 counts as a negative byte: -23 mod 256 = 233, 233 mod 37 = 11.
    EXPECT_EQ(MakeTextChecksum("\xE9", 1), "L");
    // Every sign of the result is one of the 37.
    std::set<char> signs;
    for (char c : MakeTextChecksum("The quick brown fox jumps over the lazy dog", 200))
        signs.insert(c);
    for (char c : signs)
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') << c;
}
