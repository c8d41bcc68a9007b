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
