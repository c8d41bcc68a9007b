/*
 * Checks the free functions that write and read state tokens. The readers take a cursor by
 * reference and move it forward, so a record is read by calling them in the order in which it was
 * written. The writers either append to a string or fill a buffer sized beforehand with the length
 * functions. Tables pin down single tokens first; then a mixed record is written, read back, cut
 * short at many places and written again under another locale.
 */
#include "base/StateText.h"
#include "support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{

// The text in a heap block of exactly its size plus the NUL, so that a read past the end is
// caught by the address sanitizer.
struct ExactText {
    std::vector<char> bytes;
    explicit ExactText(std::string_view text)
        : bytes(text.begin(), text.end())
    {
        // The NUL is the last byte of the block, so a reader may look at it but not at anything
        // behind it.
        bytes.push_back('\0');
    }
    const char* c_str() const { return bytes.data(); }
};

TEST(StateTextParseInt, Cases)
{
    struct Case {
        const char* text;
        bool ok;
        int value; // when ok
        int consumed; // where the cursor stands afterwards, ok or not
    };
    // The cursor counts show how far a failed read gets: "12x" stops behind the digits at 2, "- 5
    // " behind the sign at 1, " 5 " does not move. The closing blank is consumed on success, so
    // "12 x" gives 3. 4294967297 is 2^32 + 1 and wraps to 1.
    const Case cases[] = {
        { "12 ", true, 12, 3 },
        { "12 x", true, 12, 3 },
        { "-12 ", true, -12, 4 },
        { "-0 ", true, 0, 3 },
        { "007 ", true, 7, 4 },
        { "2147483647 ", true, 2147483647, 11 },
        { "-2147483648 ", true, -2147483647 - 1, 12 },
        { "4294967297 ", true, 1, 11 }, // digits wrap modulo 2^32
        { "12", false, 0, 2 }, // ends before the blank
        { "12x", false, 0, 2 },
        { "12\n", false, 0, 2 },
        { "+5 ", false, 0, 0 },
        { "- 5 ", false, 0, 1 },
        { " 5 ", false, 0, 0 },
        { "-", false, 0, 1 },
        { "", false, 0, 0 },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        const char* cursor = text.c_str();
        int value = -999;
        // Comparing with TRUE itself, not just with non-zero, fixes the exact return value.
        EXPECT_EQ(ParseIntToken(cursor, value), c.ok ? TRUE : FALSE) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(cursor - text.c_str(), c.consumed) << c.text;
    }
    // A missing blank still leaves the digits read in the variable.
    const char* cursor = "34";
    int value = 0;
    EXPECT_FALSE(ParseIntToken(cursor, value));
    EXPECT_EQ(value, 34);
}

TEST(StateTextParseUInt, Cases)
{
    struct Case {
        const char* text;
        bool ok;
        ULONG value;
    };
    // The unsigned reader refuses a minus sign instead of wrapping it to a large number.
    const Case cases[] = {
        { "7 ", true, 7 },
        { "4294967295 ", true, 4294967295u },
        { "0 ", true, 0 },
        { "-7 ", false, 0 },
        { "7", false, 0 },
        { "x ", false, 0 },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        const char* cursor = text.c_str();
        ULONG value = 12345;
        EXPECT_EQ(ParseUIntToken(cursor, value), c.ok ? TRUE : FALSE) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(StateTextParseString, Cases)
{
    struct Case {
        const char* text;
        bool ok;
        const char* value;
        int consumed;
    };
    // Count and blank are read like an int token, then that many characters are taken whatever
    // they are. "-1 " fails after its blank, at 3. "2147483647 ab" fails at 13, ten digits, the
    // blank and two characters, so a huge count must not move the cursor past the end.
    const Case cases[] = {
        { "0 ", true, "", 2 },
        { "3 abc", true, "abc", 5 },
        { "3 abcdef", true, "abc", 5 },
        { "5 a 1 b", true, "a 1 b", 7 }, // blanks and digits inside
        { "4 a\r\nb", true, "a\r\nb", 6 },
        { "3 ab", false, "", 4 }, // the text ends early
        { "-1 ", false, "", 3 },
        { "x", false, "", 0 },
        { "2147483647 ab", false, "", 13 },
        { "3", false, "", 1 },
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        const char* cursor = text.c_str();
        // The start value is not empty, so "0 " passes only if the reader really clears the
        // string.
        std::string value = "unchanged";
        EXPECT_EQ(ParseStringToken(cursor, value), c.ok ? TRUE : FALSE) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(cursor - text.c_str(), c.consumed) << c.text;
    }
}

TEST(StateTextFlagsAndChars, Cases)
{
    struct Case {
        const char* text;
        bool ok;
        BOOL value;
    };
    // A flag is one lower-case letter with no blank after it; "Y" and "1" are refused.
    const Case cases[] = { { "y", true, TRUE }, { "n", true, FALSE }, { "Y", false, 0 },
        { "1", false, 0 }, { "", false, 0 } };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        BOOL value = 77;
        EXPECT_EQ(ParseBoolToken(cursor, value), c.ok ? TRUE : FALSE) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    const char* cursor = "";
    char ch = 'q';
    EXPECT_FALSE(ReadCharToken(cursor, ch));
    // A null cursor makes these readers fail like an ended text, without being dereferenced.
    cursor = nullptr;
    EXPECT_FALSE(ReadCharToken(cursor, ch));
    int i = 0;
    EXPECT_FALSE(ParseIntToken(cursor, i));
    std::string s;
    EXPECT_FALSE(ParseStringToken(cursor, s));
}

TEST(StateTextWriters, ExamplesOfTheWrittenForm)
{
    std::string text;
    AppendStringToken(text, "ab");
    EXPECT_EQ(text, "2 ab");

    text.clear();
    AppendIntToken(text, -12);
    AppendStringToken(text, "x y");
    AppendBoolToken(text, TRUE);
    // The string's count is 3 for x, blank and y; the second y is the flag, which follows without
    // a separator.
    EXPECT_EQ(text, "-12 3 x yy");

    text.clear();
    AppendULongToken(text, 7);
    AppendStringToken(text, "");
    EXPECT_EQ(text, "7 0 ");

    text.clear();
    // Any non-zero BOOL is written as y, so the 5 itself is lost.
    AppendBoolToken(text, 5);
    AppendIntToken(text, 5);
    EXPECT_EQ(text, "y5 ");

    text.clear();
    AppendDoubleToken(text, 1.5);
    // Six decimals are written, so this value rounds to zero but keeps its minus sign.
    AppendDoubleToken(text, -0.0000004);
    AppendDoubleToken(text, 12345678.9);
    EXPECT_EQ(text, "1.500000 -0.000000 12345678.900000 ");
}

TEST(StateTextWriters, BufferWritersMatchTheirLengths)
{
    struct Item {
        bool isString;
        int number;
        std::string text;
    };
    const std::vector<Item> items
        = { { false, 0, "" }, { false, -2147483647 - 1, "" }, { true, 0, "" },
              { true, 0, "a b\nc" }, { false, 123456, "" }, { true, 0, std::string(1234, 'z') } };
    // The lengths include the blanks: the items take 2, 12, 2, 7, 7 and 1239 characters, 1269
    // together. With the NUL and the final character token the buffer has 1271.
    std::size_t size = 1; // the NUL
    for (const Item& item : items)
        size += item.isString ? StringTokenLength(item.text) : IntTokenLength(item.number);
    size += 1; // one character token
    // The filler is not NUL, so the check after each write passes only if the writer terminated
    // the text itself.
    std::vector<char> buffer(size, '#');
    char* position = buffer.data();
    std::string expected;
    for (const Item& item : items) {
        if (item.isString) {
            WriteStringToken(position, item.text);
            AppendStringToken(expected, item.text);
        } else {
            WriteIntToken(position, item.number);
            AppendIntToken(expected, item.number);
        }
        // Each writer leaves the position on a NUL, which the next writer overwrites. The buffer
        // thus holds a complete string after every step.
        EXPECT_EQ(*position, '\0');
    }
    WriteCharToken(position, 'k');
    expected.push_back('k');
    EXPECT_EQ(position, buffer.data() + size - 1) << "the lengths must size the buffer exactly";
    EXPECT_EQ(std::string(buffer.data()), expected);

    // A null position is left null and nothing is written.
    char* none = nullptr;
    WriteIntToken(none, 5);
    WriteStringToken(none, "x");
    WriteCharToken(none, 'c');
    EXPECT_EQ(none, nullptr);
}

TEST(StateTextReadNextLine, SplitsAtLineFeeds)
{
    // Only the line feed splits and is removed; a carriage return stays in the line, so callers
    // have to deal with it. The last line needs no line feed.
    const char* cursor = "a\r\nb";
    std::string line;
    EXPECT_TRUE(ReadNextLine(cursor, line));
    EXPECT_EQ(line, "a\r");
    EXPECT_TRUE(ReadNextLine(cursor, line));
    EXPECT_EQ(line, "b");
    EXPECT_FALSE(ReadNextLine(cursor, line));
    EXPECT_EQ(line, "");
    const char* none = nullptr;
    line = "x";
    EXPECT_FALSE(ReadNextLine(none, line));
    EXPECT_EQ(line, "");
    // Each line feed closes one line, so this text has two empty lines and no third. Only the
    // return value tells an empty line from the end, since both leave the string empty.
    const char* empties = "\n\n";
    EXPECT_TRUE(ReadNextLine(empties, line));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(ReadNextLine(empties, line));
    EXPECT_FALSE(ReadNextLine(empties, line));

    EXPECT_TRUE(IsEmptyText(""));
    EXPECT_FALSE(IsEmptyText(" "));
}

// Writes a mixed record and reads it back token by token.
std::string WriteRecord()
{
    // The tokens join to "-42 4000000000 y17 Thorax", the rest of that string, then "n0 0 3.250000
    // ". The string holds blanks, a comma, digits and a line feed, which the reader must pass by
    // count.
    std::string text;
    AppendIntToken(text, -42);
    // This number is above the largest int, so it has to go through the unsigned writer and
    // reader.
    AppendULongToken(text, 4000000000u);
    AppendBoolToken(text, TRUE);
    AppendStringToken(text, "Thorax 1,5 mm\n2.5");
    AppendBoolToken(text, FALSE);
    AppendIntToken(text, 0);
    AppendStringToken(text, "");
    AppendDoubleToken(text, 3.25);
    return text;
}

bool ReadRecord(const char* cursor, std::string* doubleText = nullptr)
{
    // The start values differ from the expected ones, so the final comparison notices a reader
    // that succeeds without storing.
    int i = 0;
    ULONG u = 0;
    BOOL b1 = FALSE, b2 = TRUE;
    std::string s1, s2;
    int zero = 1;
    // The chain stops at the first failure, so no reader runs on a cursor left in the middle of a
    // broken token.
    if (!ParseIntToken(cursor, i) || !ParseUIntToken(cursor, u) || !ParseBoolToken(cursor, b1)
        || !ParseStringToken(cursor, s1) || !ParseBoolToken(cursor, b2)
        || !ParseIntToken(cursor, zero) || !ParseStringToken(cursor, s2))
        return false;
    // The double is not parsed here; the rest of the text is handed back so that the caller can
    // compare its written form.
    if (doubleText)
        *doubleText = cursor;
    return i == -42 && u == 4000000000u && b1 && !b2 && s1 == "Thorax 1,5 mm\n2.5" && zero == 0
        && s2.empty();
}

TEST(StateTextRoundTrip, MixedRecord)
{
    const std::string text = WriteRecord();
    std::string rest;
    EXPECT_TRUE(ReadRecord(text.c_str(), &rest));
    EXPECT_EQ(rest, "3.250000 ");
}

// Every prefix of a valid record is a text that ends early: reading must fail (or stop at a
// complete token) and never touch a byte past the end.
TEST(StateTextRoundTrip, TruncatedRecordsFailWithoutOverreading)
{
    const std::string text = WriteRecord();
    // The trailing double is left out because ReadRecord succeeds without it. The longest prefix
    // tried ends in the empty string's "0" without its blank, which must still fail.
    const std::size_t full = text.size() - std::string("3.250000 ").size();
    for (std::size_t n = 0; n < full; ++n) {
        ExactText prefix(std::string_view(text).substr(0, n));
        EXPECT_FALSE(ReadRecord(prefix.c_str())) << n;
    }
}

TEST(StateTextRoundTrip, RandomBytesNeverOverread)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    const char alphabet[] = "0123456789- yn\nab";
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 12, ' ');
        // The alphabet is made of characters the readers treat specially, plus a few they refuse.
        // Subtracting one keeps its closing NUL out of the choice.
        for (char& c : bytes)
            c = alphabet[random() % (sizeof(alphabet) - 1)];
        ExactText text(bytes);
        const char* cursor = text.c_str();
        std::string s;
        int i = 0;
        BOOL b = FALSE;
        // Read until a reader fails; the cursor must stay within the text.
        for (int step = 0; step < 20; ++step) {
            bool ok = (step % 3 == 0) ? ParseStringToken(cursor, s)
                : (step % 3 == 1)     ? ParseIntToken(cursor, i)
                                      : ParseBoolToken(cursor, b);
            // Standing on the NUL is allowed, one byte further is not.
            ASSERT_LE(cursor, text.c_str() + bytes.size()) << bytes;
            if (!ok)
                break;
        }
    }
}

TEST(StateTextRoundTrip, DecimalCommaLocaleChangesNothing)
{
    // This text must be written before the locale object exists, as it is what the later one is
    // compared with.
    const std::string before = WriteRecord();
    DecimalCommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP()
            << "no locale with a decimal comma available (none installed, localedef failed)";
    const std::string during = WriteRecord();
    EXPECT_EQ(during, before);
    std::string rest;
    EXPECT_TRUE(ReadRecord(during.c_str(), &rest));
    EXPECT_EQ(rest, "3.250000 ");
    std::string doubles;
    // A formatter that follows the locale would write "-1234,500000" here.
    AppendDoubleToken(doubles, -1234.5);
    EXPECT_EQ(doubles, "-1234.500000 ");
}

} // namespace
