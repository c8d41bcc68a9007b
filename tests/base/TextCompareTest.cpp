#include "base/TextCompare.h"

#include <gtest/gtest.h>

TEST(TextCompareTest, OrderWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        { "HTTPS", "https", 0 },
        { "", "", 0 },
        { "abc", "ABD", -1 },
        { "Abd", "abc", 1 },
        { "ab", "ABC", -1 }, // a beginning comes first
        { "abc", "AB", 1 },
        { "", "a", -1 },
        { "Z", "a", 1 }, // letters compare folded, not by their upper-case codes
        { "\xC9", "\xE9", -1 }, // bytes above 127 are not letters in the C locale
        { "a_b", "A_B", 0 },
    };
    for (const Case& c : cases) {
        const int r = CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
}

TEST(TextCompareTest, Prefixes)
{
    EXPECT_TRUE(StartsWithNoCase("F=1.2.3", "f="));
    EXPECT_TRUE(StartsWithNoCase("anything", ""));
    EXPECT_FALSE(StartsWithNoCase("f", "f="));
    EXPECT_FALSE(StartsWithNoCase("g=1", "f="));
}

TEST(TextCompareTest, UsersTextsFoldTheCodePagesLetters)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        { "Lung", "lung", true },
        { "CAF\xC9", "caf\xE9", true },         // É é
        { "\xC0\xDE", "\xE0\xFE", true },       // À Þ
        { "\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true }, // Š Œ Ž Ÿ
        { "\xD7", "\xF7", false },              // × and ÷ are no letters
        { "\xB5", "\xB5", true },               // µ has no capital here
        { "\xDF", "\xFF", false },              // ß is not ÿ
        { "\xB0", "\xB0", true },
        { "ab", "abc", false },
        { "a_b", "A-B", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EqualsTextNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
