/*
 * Checks the routines that walk through text by pointer and those that copy out a line, a token or
 * a header value. The skip routines return a position in the same text, or null when there is
 * nothing further, and accept null themselves, so calls can be chained without a test in between.
 * The header search builds on the same idea: it returns the value and, through an optional
 * pointer, the place from which to look for the same key again.
 */
#include "base/TextScan.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The text in a heap block of its exact size, so overreads show under the address sanitizer.
struct ExactText {
    std::vector<char> bytes;
    explicit ExactText(std::string_view text)
        : bytes(text.begin(), text.end())
    {
        // The NUL closes the block, so looking one byte beyond it is an overread.
        bytes.push_back('\0');
    }
    const char* c_str() const { return bytes.data(); }
    // Offset of a returned position, -1 for null.
    long Offset(const char* p) const { return p ? p - bytes.data() : -1; }
};

TEST(TextScan, SkipRoutines)
{
    using Skip = const char* (*)(const char*);
    struct Case {
        const char* name;
        Skip skip;
        const char* text;
        long expected; // offset, -1 for null
    };
    // SkipWhiteSpace and SkipBlanks stop on the first other character, even the NUL; SkipBlanks
    // also stops at a line end. The others give null when nothing follows. SkipToNextLine passes
    // empty lines and indentation: in "ab\r\n\r\n  cd" it lands on the c at 8. SkipToNextToken
    // crosses line ends and SkipToNextTokenOnLine does not, so "ab  \r\ncd" gives 6 for one and
    // null for the other.
    const Case cases[] = {
        { "SkipWhiteSpace", SkipWhiteSpace, " \t\r\nx", 4 },
        { "SkipWhiteSpace", SkipWhiteSpace, "  ", 2 }, // stands on the NUL, not null
        { "SkipBlanks", SkipBlanks, " \t\nx", 2 },
        { "SkipToNextLine", SkipToNextLine, "ab\r\n\r\n  cd", 8 },
        { "SkipToNextLine", SkipToNextLine, "ab", -1 },
        { "SkipToNextLine", SkipToNextLine, "ab\n \n", -1 },
        { "SkipToNextToken", SkipToNextToken, "ab  \r\ncd", 6 },
        { "SkipToNextToken", SkipToNextToken, "ab  ", -1 },
        { "SkipToNextToken", SkipToNextToken, "  cd", 2 },
        { "SkipToNextTokenOnLine", SkipToNextTokenOnLine, "ab  \r\ncd", -1 },
        { "SkipToNextTokenOnLine", SkipToNextTokenOnLine, "ab \t cd", 5 },
        { "SkipToNextTokenOnLine", SkipToNextTokenOnLine, "ab", -1 },
        { "SkipCommentLines", SkipCommentLines, "\n# one\n  # two\r\nimage\n", 16 },
        { "SkipCommentLines", SkipCommentLines, "#only\n#comments", -1 },
        { "SkipCommentLines", SkipCommentLines, "x", 0 },
        { "SkipCommentLines", SkipCommentLines, " \n ", -1 },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(text.Offset(c.skip(text.c_str())), c.expected)
            << c.name << " on \"" << c.text << '"';
        EXPECT_EQ(c.skip(nullptr), nullptr) << c.name;
    }
}

TEST(TextScan, ReadRoutines)
{
    struct Case {
        const char* text;
        const char* line;
        const char* token;
        const char* withoutComment;
    };
    // ReadToken does not skip leading blanks, so an indented line gives an empty token and the
    // caller must skip them first. ReadLineWithoutComment cuts at the # and trims both ends,
    // including \v and \f, which ReadToken keeps as part of a token.
    const Case cases[] = {
        { "abc def\r\nx", "abc def", "abc", "abc def" },
        { "  img1.dcm  # first\n", "  img1.dcm  # first", "", "img1.dcm" },
        { "a\tb", "a\tb", "a", "a\tb" },
        { "#all comment", "#all comment", "#all", "" },
        { "\v x \f", "\v x \f", "\v", "x" },
        { "", "", "", "" },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(ReadLineText(text.c_str()), c.line) << c.text;
        EXPECT_EQ(ReadToken(text.c_str()), c.token) << c.text;
        EXPECT_EQ(ReadLineWithoutComment(text.c_str()), c.withoutComment) << c.text;
    }
    EXPECT_EQ(ReadLineText(nullptr), "");
    EXPECT_EQ(ReadToken(nullptr), "");
    EXPECT_EQ(ReadLineWithoutComment(nullptr), "");
}

TEST(TextScan, FindStudyHeaderValueMatchesOnlyExactKeyedLines)
{
    struct Case {
        const char* text;
        const char* value;
    };
    // A line matches only with a #, the key in the same case and a colon directly behind it;
    // blanks may stand before and after the #. Blanks before the value are dropped, those after it
    // kept. The first match wins, and an empty result may mean no match or an empty value.
    const Case cases[] = {
        { "  #  Key:   v w  ", "v w  " },
        { "#Key : v", "" },
        { "#key: v", "" },
        { "#KeyX: v", "" },
        { "Key: v", "" },
        { "x\n#Key:first\n#Key:second", "first" },
        { "#Ke", "" }, // the text ends inside the key
        { "#Key", "" },
        { "#Key:", "" },
        { "", "" },
        { "\n\n#Other: 1\r\n\t#Key:\tz\r\n", "z" },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        EXPECT_EQ(FindStudyHeaderValue(text.c_str(), "Key"), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(FindStudyHeaderValue(nullptr, "Key"), "");
}

TEST(TextScan, FindStudyHeaderValueWalksRepeatedKeysThroughNext)
{
    ExactText text("#Image: a\n\n#Other: q\n#Image: b\r\n#Image:");
    const char* next = text.c_str();
    std::vector<std::string> values;
    const char* from = text.c_str();
    // The bound of five ends the test even if next should fail to advance.
    for (int i = 0; i < 5 && from; ++i) {
        std::string value = FindStudyHeaderValue(from, "Image", &next);
        // An empty value alone does not end the walk, since a key in the middle may have none;
        // only together with a null next is the search over.
        if (value.empty() && !next)
            break;
        values.push_back(value);
        // A value on the last line comes with a null next, so it has to be stored before the loop
        // condition sees the null.
        from = next;
    }
    EXPECT_EQ(values, (std::vector<std::string> { "a", "b" }));

    // The last line '#Key:' gives the empty value and a null next.
    ExactText last("#Key:");
    // The pointer starts non-null, so the null seen afterwards must come from the call.
    next = last.c_str();
    EXPECT_EQ(FindStudyHeaderValue(last.c_str(), "Key", &next), "");
    EXPECT_EQ(next, nullptr);
    // No match also clears next.
    next = last.c_str();
    EXPECT_EQ(FindStudyHeaderValue(last.c_str(), "Nope", &next), "");
    EXPECT_EQ(next, nullptr);
}

} // namespace
