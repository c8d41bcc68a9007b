/*
 * Checks the record and token text that holds state. A record is a three-character key, its value
 * and a closing question mark, with an escape character (0x1F) protecting marks inside the value.
 * The record tests cover what AppendRecord writes, what ReadRecord makes of hand-made texts, and
 * whole lists sent through both. The token tests do the same one level down, for the numbers,
 * counted strings and characters that make up a value.
 */
#include "base/StateText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(CStateTextRecords, KeyMustHaveThreeCharacters)
{
    // Nothing separates key from value, so a reader can split them only at a fixed width. A key of
    // another length is dropped whole, without even an end mark: "spl" with "l 5000" gives "spll
    // 5000?".
    for (const char* key : { "", "ab", "abcd" }) {
        CStateText text;
        text.AppendRecord(key, "x");
        EXPECT_EQ(text.GetText(), "") << key;
    }
    CStateText text;
    text.AppendRecord("spl", "l 5000");
    EXPECT_EQ(text.GetText(), "spll 5000?");
}

TEST(CStateTextRecords, UnterminatedRecordIsNotReturned)
{
    // The tail "mrgl" has a full key and the start of a value but no end mark, so it does not
    // count as a record. The second failing read shows that a failure can be repeated and does not
    // bring the tail out later.
    CStateText text("spll 5000?mrgl");
    std::string key;
    std::string value;
    ASSERT_TRUE(text.ReadRecord(key, value));
    EXPECT_EQ(key, "spl");
    EXPECT_EQ(value, "l 5000");
    EXPECT_FALSE(text.ReadRecord(key, value));
    EXPECT_FALSE(text.ReadRecord(key, value));
}

TEST(CStateTextRecords, EscapesReadAsWritten)
{
    // Raw texts: what stored records and older writers may hold, not only what AppendRecord makes.
    struct Case {
        std::string text;
        bool ok;
        std::string value;
        std::string next; // key of the following record, empty when none reads
    };
    const std::string esc(1, '\x1F');
    // After the escape, q stands for a question mark and the other characters tried stand for
    // themselves: escape q escape escape reads as a question mark and one escape. A text that
    // stops before an unescaped end mark fails, also right behind an escape.
    const Case cases[] = {
        { "abc?", true, "", "" },
        { "abcxy?def1?", true, "xy", "def" },
        { "abc" + esc + "q" + esc + esc + "?", true, "?" + esc, "" },
        { "abc" + esc + "?z?def?", true, "?z", "def" }, // an escape takes even an end mark
        { "abc" + esc + "x?", true, "x", "" },
        { "abcno end", false, "", "" },
        { "abc" + esc, false, "", "" },
        { "abc" + esc + "q", false, "", "" },
    };
    for (const Case& c : cases) {
        CStateText text(c.text);
        std::string key;
        std::string value;
        ASSERT_EQ(text.ReadRecord(key, value) != 0, c.ok) << c.text;
        // After a failed read nothing is asserted about key and value, so callers should not rely
        // on their contents.
        if (!c.ok)
            continue;
        EXPECT_EQ(key, "abc") << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(text.ReadRecord(key, value) != 0, !c.next.empty()) << c.text;
        if (!c.next.empty()) {
            EXPECT_EQ(key, c.next) << c.text;
        }
    }
}

TEST(CStateTextRecords, ValuesWithQuestionMarksAndEscapesReadBackWhole)
{
    std::string panel;
    AppendStateNumber(panel, 4);
    AppendStateChar(panel, 'i');
    AppendStateString(panel, "image");
    // The literal is split because the c behind \x1F is a hex digit and would be taken into the
    // escape. The token counts the seven plain characters; the record escapes them afterwards, so
    // the count must be used on the unescaped value.
    AppendStateString(panel,
        "a?b\x1F"
        "c??");
    // A panel's record of hundreds of tiles, escapes at its ends and between long runs.
    std::string tiles = "?";
    for (int n = 0; n < 3000; ++n) {
        tiles += "[study|series|" + std::to_string(n) + "|state]";
        // Of the multiples of 97, the odd ones (97, 291) add an end mark and the even ones (0,
        // 194) an escape, so both kinds turn up between long plain runs.
        if (n % 97 == 0)
            tiles += n % 2 ? "?" : "\x1F";
    }
    tiles += "\x1F";
    using Records = std::vector<std::pair<std::string, std::string>>;
    const Records cases[] = {
        { { "spb", panel }, { "mvo", "2 t" } },
        { { "spb", tiles }, { "end", "" } },
    };
    for (const Records& records : cases) {
        CStateText text;
        for (const auto& [key, value] : records)
            text.AppendRecord(key, value);
        CStateText reading(text.GetText());
        // Comparing the whole list catches a lost, extra or reordered record as well as a damaged
        // value. The empty value of "end" must come back as a record too.
        Records read;
        std::string key;
        std::string value;
        while (reading.ReadRecord(key, value))
            read.emplace_back(key, value);
        EXPECT_EQ(read, records);
    }
}

TEST(CStateReaderTokens, NumbersStringsAndCharacters)
{
    struct Case {
        const char* text;
        bool ok;
        ULONG value;
    };
    // GetNumber skips leading blanks but requires one after the digits, so "12" at the end of the
    // text fails.
    const Case numbers[] = {
        { " 7 ", true, 7 }, { "12x", false, 0 }, { "12", false, 0 }, { "x ", false, 0 },
        { "", false, 0 }, { "0 ", true, 0 }, { "4294967295 ", true, 4294967295u },
        { "4294967296 ", true, 0 }, // wraps past 32 bits
    };
    for (const Case& c : numbers) {
        CStateReader reader(c.text);
        // No case expects 99, so a reader that reports success without storing a number is caught.
        ULONG value = 99;
        EXPECT_EQ(reader.GetNumber(value) != 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    // The count announces five characters and only three follow, so the string is refused and not
    // shortened.
    CStateReader shortString("5 abc");
    std::string s;
    EXPECT_FALSE(shortString.GetString(s));
    // An empty string still has its count and blank, "0 ", and the next token begins directly
    // behind it.
    CStateReader strings("0 3 a(c");
    ASSERT_TRUE(strings.GetString(s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(strings.GetString(s));
    EXPECT_EQ(s, "a(c");
    EXPECT_FALSE(strings.GetString(s));

    // GetChar passes over blanks first, so a blank cannot be read back as a character token.
    CStateReader chars("  x");
    char c = 0;
    ASSERT_TRUE(chars.GetChar(c));
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(chars.GetChar(c));
    CStateReader null(static_cast<const char*>(nullptr));
    EXPECT_FALSE(null.GetChar(c));
}

TEST(CStateReaderTokens, WritersRoundTrip)
{
    std::string text;
    AppendStateNumber(text, 0);
    AppendStateNumber(text, 4294967295u);
    AppendStateString(text, "");
    AppendStateString(text, "two words");
    AppendStateChar(text, 'q');
    // Numbers end with a blank, strings and characters do not. The q therefore touches "words",
    // and only the count 9 tells where the string stops.
    EXPECT_EQ(text, "0 4294967295 0 9 two wordsq");
    CStateReader reader(text);
    // Each variable starts with a value other than the expected one, so a read that stores nothing
    // shows.
    ULONG a = 1;
    ULONG b = 0;
    std::string s1 = "x";
    std::string s2;
    char c = 0;
    ASSERT_TRUE(reader.GetNumber(a) && reader.GetNumber(b) && reader.GetString(s1)
        && reader.GetString(s2) && reader.GetChar(c));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 4294967295u);
    EXPECT_EQ(s1, "");
    EXPECT_EQ(s2, "two words");
    EXPECT_EQ(c, 'q');
}

TEST(CStateReaderTokens, SignedNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
        std::size_t consumed;
    };
    const Case cases[] = {
        { "-3 x", true, -3, 3 },
        { "17 ", true, 17, 3 },
        { "- 3 ", false, 0, 0 },
        { "3", false, 0, 0 },
        { "3x ", false, 0, 0 },
        { " 3 ", false, 0, 0 },
        { "99999999999 ", false, 0, 0 },
    };
    // ReadSignedNumber takes no leading blank, and it refuses 99999999999 where GetNumber would
    // wrap. On success the pointer has passed the closing blank, so "-3 x" consumes 3; on failure
    // it has not moved, and the caller can try another reading.
    for (const Case& c : cases) {
        const char* p = c.text;
        int value = 0;
        EXPECT_EQ(ReadSignedNumber(p, value) != 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(static_cast<std::size_t>(p - c.text), c.consumed) << c.text;
        } else {
            EXPECT_EQ(p, c.text) << c.text;
        }
    }
}

TEST(CStateReaderTokens, Directions)
{
    const char chars[] = { 'l', 'r', 'u', 'd' };
    // The numbers 0 to 3 stand for l, r, u, d in this order, and the vertical test relies on u and
    // d being 2 and 3.
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(DirectionToChar(d), chars[d]);
        EXPECT_EQ(CharToDirection(chars[d]), d);
        EXPECT_EQ(IsVerticalDirection(d) != 0, d >= 2);
    }
    // Unknown input does not fail but falls to the last direction: 7 becomes 'd' and 'x' becomes
    // 3.
    EXPECT_EQ(DirectionToChar(7), 'd');
    EXPECT_EQ(CharToDirection('x'), 3);
}
