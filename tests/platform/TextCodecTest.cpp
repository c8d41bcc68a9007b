/*
 * Checks the conversion between bytes of the Windows-1252 code page and Unicode text, first for
 * chosen characters and then for all 256 byte values there and back.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace
{

TEST(TextCodec, KnownCharacters)
{
    struct Case {
        unsigned char byte;
        char16_t unicode;
    };
    // Windows-1252 gives 0x81 no character, so it maps to the control code of the same value; that
    // keeps it reversible.
    const Case cases[] = {
        { 'A', u'A' },
        { 0x00, 0x0000 },
        { 0x7F, 0x007F },
        { 0x80, 0x20AC }, // euro sign
        { 0x81, 0x0081 },
        { 0x8A, 0x0160 },
        { 0x96, 0x2013 },
        { 0x9F, 0x0178 },
        { 0xA0, 0x00A0 },
        { 0xE9, 0x00E9 },
        { 0xFF, 0x00FF },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnsiCharToUnicode(c.byte), c.unicode) << int(c.byte);
        const std::string bytes(1, static_cast<char>(c.byte));
        EXPECT_EQ(AnsiToQString(bytes), QString(QChar(c.unicode))) << int(c.byte);
    }
}

TEST(TextCodec, AllBytesRoundTrip)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString text = AnsiToQString(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(QStringToAnsi(text), all);
}

TEST(TextCodec, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // CJK, a Greek letter, and one character outside the basic plane (a surrogate pair).
    const QString text = QString::fromUtf8("a\xE4\xB8\xAD"
                                           "b\xCE\xA9"
                                           "c\xF0\x9F\x98\x80"
                                           "d\xE2\x82\xAC");
    // The surrogate pair is two UTF-16 units but must give one question mark.
    EXPECT_EQ(QStringToAnsi(text), "a?b?c?d\x80");
}

} // namespace
