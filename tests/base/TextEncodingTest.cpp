/*
 * Checks the URL, binary and hex text conversions. Most cases run through both the string form and
 * the caller-buffer form of a routine, which must agree, and the buffers have the smallest size
 * the caller may provide. Beyond fixed examples, every byte value goes through URL encoding and
 * back, and every length from 1 to 300 through the binary text. Malformed input has defined
 * results too: it is copied, ignored or counted as nothing, not reported as an error.
 */
#include "base/TextEncoding.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

std::string BufferEncode(const std::string& source)
{
    // A byte becomes at most three characters, as "\xE9" becomes "%e9", and one more place holds
    // the NUL.
    std::vector<char> out(3 * source.size() + 1, '#');
    UrlEncode(source.c_str(), out.data());
    return out.data();
}

std::string BufferDecode(const std::string& source)
{
    // Exactly the size the routine promises to need: the source and its NUL.
    std::vector<char> out(source.size() + 1, '#');
    // Decoding does not outgrow its source even where one line end becomes two characters: "%0d"
    // takes three and gives two.
    UrlDecode(source.c_str(), out.data());
    return out.data();
}

TEST(TextEncodingUrl, EncodeCases)
{
    struct Case {
        std::string source;
        std::string encoded;
    };
    // Only ASCII letters, digits and the dot stay as they are. A blank becomes a plus, so a real
    // plus has to be escaped, and the hex digits are written in lower case.
    const Case cases[] = {
        { "a b.c", "a+b.c" },
        { "x=1&y", "x%3d1%26y" },
        { "\n", "%0a" },
        { "\xE9", "%e9" },
        { "+%-_~", "%2b%25%2d%5f%7e" },
        { "AZaz09.", "AZaz09." },
        { "", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlEncode(c.source), c.encoded) << c.source;
        EXPECT_EQ(BufferEncode(c.source), c.encoded) << c.source;
    }
}

TEST(TextEncodingUrl, DecodeCases)
{
    struct Case {
        std::string source;
        std::string decoded;
    };
    // An encoded CR or LF gives CR LF, and the opposite one directly behind it is absorbed.
    // "%0d%0a%0d" therefore gives two line ends: the first two codes pair up and the third starts
    // afresh. An incomplete or invalid escape is copied as it stands, and in "%+a" even the plus
    // is not turned into a blank.
    const Case cases[] = {
        { "a+b%41", "a bA" },
        { "%0d%0a", "\r\n" },
        { "%0a%0d", "\r\n" },
        { "%0D%0A", "\r\n" },
        { "%0d", "\r\n" },
        { "%0a", "\r\n" },
        { "%0d%0d", "\r\n\r\n" },
        { "%0d%0a%0d", "\r\n\r\n" },
        { "%0dx%0a", "\r\nx\r\n" }, // any other step clears the pairing
        { "a\rb\nc", "a\rb\nc" }, // unencoded line ends are copied
        { "%zz", "%zz" },
        { "%+a", "%+a" },
        { "50%", "50%" },
        { "%4", "%4" },
        { "%4z", "%4z" },
        { "%", "%" },
        { "%e9%E9", "\xE9\xE9" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlDecode(c.source), c.decoded) << c.source;
        EXPECT_EQ(BufferDecode(c.source), c.decoded) << c.source;
    }
    // An encoded NUL is written and decoding goes on.
    EXPECT_EQ(UrlDecode("a%00b"), std::string("a\0b", 3));
    // The source has five characters, so six places suffice. The comparison needs explicit
    // lengths, because a plain string would stop at the NUL in the middle.
    std::vector<char> out(6, '#');
    UrlDecode("a%00b", out.data());
    EXPECT_EQ(std::string(out.data(), 4), std::string("a\0b\0", 4));
}

TEST(TextEncodingUrl, EveryByteValueRoundTrips)
{
    std::string all;
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        // LF is 10 and CR is 13, so in the joined text they do not touch and each one expands
        // separately.
        all.push_back(static_cast<char>(b));
        // An encoded CR or LF standing alone comes back as CR LF.
        expected += (b == '\r' || b == '\n') ? std::string("\r\n")
                                             : std::string(1, static_cast<char>(b));
        const std::string one(1, static_cast<char>(b));
        const std::string back = UrlDecode(UrlEncode(one));
        EXPECT_EQ(back, (b == '\r' || b == '\n') ? "\r\n" : one) << b;
        // The buffer form takes a C string, for which a zero byte is already the end, so only the
        // string form can carry it.
        if (b != 0) {
            EXPECT_EQ(BufferDecode(BufferEncode(one)), back) << b;
        }
    }
    const std::string encoded = UrlEncode(all);
    EXPECT_EQ(encoded.find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+%"),
        std::string::npos);
    EXPECT_EQ(UrlDecode(encoded), expected);
    // CR LF written by the user survives unchanged.
    EXPECT_EQ(UrlDecode(UrlEncode("line1\r\nline2")), "line1\r\nline2");
}

TEST(TextEncodingBinary, KnownForm)
{
    const BYTE three[] = { 0x01, 0x02, 0x03 };
    // Each group of three bytes gives four characters; one digit and the NUL follow. The returned
    // 5 counts the digit but not the NUL.
    std::vector<char> out(4 * 1 + 2, '#');
    EXPECT_EQ(EncodeBinaryText(three, 3, out.data()), 5);
    EXPECT_EQ(std::string(out.data()), std::string("AHp@0"));
    BYTE back[3] = {};
    EXPECT_EQ(DecodeBinaryText("AHp@0", 5, back), 3);
    EXPECT_EQ(std::vector<BYTE>(back, back + 3), std::vector<BYTE>(three, three + 3));

    // The closing digit tells how many bytes of the last group are filling: 2 for one byte, 1 for
    // two. Four bytes need two groups, so 2 * 4 + 1 = 9 characters.
    const BYTE one[] = { 0xFF };
    EXPECT_EQ(EncodeBinaryText(one, 1).size(), 5u);
    EXPECT_EQ(EncodeBinaryText(one, 1).back(), '2');
    EXPECT_EQ(EncodeBinaryText(three, 2).back(), '1');
    const BYTE four[] = { 1, 2, 3, 4 };
    EXPECT_EQ(EncodeBinaryText(four, 4).size(), 9u);
    // Nothing in, nothing back.
    EXPECT_EQ(DecodeBinaryText(EncodeBinaryText(nullptr, 0)), "");
}

TEST(TextEncodingBinary, EveryLengthAndByteRoundTrips)
{
    std::mt19937 random(1);
    for (std::size_t count = 1; count <= 300; ++count) {
        std::vector<BYTE> data(count);
        // At length 256 the data holds every byte value once; longer blocks use random bytes from
        // a fixed seed.
        for (std::size_t i = 0; i < count; ++i)
            data[i] = count <= 256 ? static_cast<BYTE>(i) : static_cast<BYTE>(random());
        // Exactly the size every caller allocates.
        std::vector<char> text(4 * ((count + 2) / 3) + 2, '#');
        const int chars = EncodeBinaryText(data.data(), count, text.data());
        ASSERT_EQ(chars, static_cast<int>(4 * ((count + 2) / 3) + 1)) << count;
        for (int i = 0; i < chars - 1; ++i)
            ASSERT_GE(static_cast<unsigned char>(text[i]), 0x40)
                << count; // up to 0x7F: never negative
        // The integer division drops the closing digit: 9 characters give two groups and 6 bytes,
        // though only 4 are real. The block has room for the filling, which is cut off before the
        // comparison.
        std::vector<BYTE> back(3 * (chars / 4), 0);
        ASSERT_EQ(DecodeBinaryText(text.data(), chars, back.data()), static_cast<int>(count));
        back.resize(count);
        ASSERT_EQ(back, data) << count;
    }
}

TEST(TextEncodingBinary, MalformedTextsGiveSaneCounts)
{
    struct Case {
        std::string text;
        int bytes;
    };
    // The count is three bytes per full group less the closing digit: "@@@@@@@@2" gives 6 - 2 = 4.
    // It does not go below zero, as "3" alone shows.
    const Case cases[] = {
        { "", 0 },
        { "3", 0 }, // asks to drop three bytes of none
        { "@@@@3", 0 }, // drops all three
        { "@@@@0@", 3 }, // two left over: ignored
        { "@@@@0@@", 3 }, // three left over: ignored
        { "@@@@@@@@2", 4 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(DecodeBinaryText(c.text).size()), c.bytes) << c.text;
        // The extra byte keeps the block from being empty when the text has no full group.
        std::vector<BYTE> out(3 * (c.text.size() / 4) + 1);
        EXPECT_EQ(DecodeBinaryText(c.text.data(), c.text.size(), out.data()), c.bytes) << c.text;
    }
}

TEST(TextEncodingHex, DigitsAndNumbers)
{
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(HexDigitValue(HexDigitChar(v)), v);
        EXPECT_EQ(HexDigitChar(v + 16), HexDigitChar(v)) << "only the low four bits count";
    }
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // Most of these stand directly beside the valid ranges: '/' and ':' around the digits, '@' and
    // 'G' around the capitals, '`' and 'g' around the small letters.
    for (char c : { 'g', 'G', ' ', '\0', '/', ':', '@', '`' })
        EXPECT_EQ(HexDigitValue(c), -1) << int(c);
    // Where char is signed this value is negative, and it must still be refused like other
    // non-digits.
    EXPECT_EQ(HexDigitValue(static_cast<char>(0xE9)), -1);
    EXPECT_EQ(HexDigitChar(10), 'a');

    struct Case {
        const char* text;
        DWORD value;
    };
    // Characters that are no hex digits are passed over and do not end the number: "1f-2" gives
    // 0x1F2, and in "0x10" the x is skipped. A result of 0 therefore does not tell whether there
    // were digits at all.
    const Case cases[] = { { "FF", 255 }, { "ff", 255 }, { "1f-2", 0x1F2 }, { "xyz", 0 }, { "", 0 },
        { "0x10", 0x10 }, { "12345678", 0x12345678 } };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHexNumber(c.text), c.value) << c.text;
    EXPECT_EQ(ParseHexNumber(nullptr), 0u);
}

} // namespace
