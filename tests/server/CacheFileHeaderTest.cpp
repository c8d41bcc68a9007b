// The 458-byte cache file header and the stems of cache file names.
#include "server/CacheFileHeader.h"
#include "server/CacheManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The header class is a view over bytes it does not own, so the tests build it on this vector and
// read the results back from the raw bytes. Filling with 0xAB first makes any byte that Init fails
// to clear visible. A view made from the returned vector holds its data pointer, so the vector
// must stay alive and keep its size while the view is in use.
std::vector<BYTE> FreshHeader()
{
    std::vector<BYTE> raw(kCacheHeaderSize, 0xAB);
    CCacheFileHeader(raw.data()).Init();
    return raw;
}

} // namespace

TEST(CCacheFileHeaderTest, InitClearsAndWritesMagicAndVersion)
{
    std::vector<BYTE> raw = FreshHeader();
    EXPECT_EQ(std::memcmp(raw.data(), "QBC002", 6), 0);
    // The loop starts at 6, right behind the magic and version, and runs over the reserved word at
    // 456 and 457 as well.
    for (size_t i = 6; i < kCacheHeaderSize; ++i)
        ASSERT_EQ(raw[i], 0) << i;
    CCacheFileHeader header(raw.data());
    EXPECT_EQ(header.CheckVersion(), 0);
    EXPECT_EQ(header.GetTotalSize(), 0u);
    EXPECT_EQ(header.GetName(), "");
}

// The expected bytes pin the layout on disk: name at 6, three 4-byte numbers at 226, 230 and 234,
// text at 238, reserved word at 456. Files already written depend on these offsets, so moving a
// field breaks reading them. 0x01020304 must lie as 04 03 02 01.
TEST(CCacheFileHeaderTest, FieldsAreLittleEndianAtTheirOffsets)
{
    std::vector<BYTE> raw = FreshHeader();
    CCacheFileHeader header(raw.data());
    header.SetTotalSize(0x01020304);
    header.SetBytesPresent(0x0A0B0C0D);
    // The top bit is set, so a getter that went through a signed type on the way to something
    // wider would show up here.
    header.SetSourceLength(0xF1F2F3F4);
    header.SetName("http://host/x");
    header.SetText("a text");
    const BYTE total[4] = { 0x04, 0x03, 0x02, 0x01 };
    const BYTE present[4] = { 0x0D, 0x0C, 0x0B, 0x0A };
    const BYTE source[4] = { 0xF4, 0xF3, 0xF2, 0xF1 };
    EXPECT_EQ(std::memcmp(raw.data() + 226, total, 4), 0);
    EXPECT_EQ(std::memcmp(raw.data() + 230, present, 4), 0);
    EXPECT_EQ(std::memcmp(raw.data() + 234, source, 4), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(raw.data() + 6), "http://host/x");
    EXPECT_STREQ(reinterpret_cast<char*>(raw.data() + 238), "a text");
    EXPECT_EQ(raw[456], 0);
    EXPECT_EQ(raw[457], 0);
    EXPECT_EQ(header.GetTotalSize(), 0x01020304u);
    EXPECT_EQ(header.GetBytesPresent(), 0x0A0B0C0Du);
    EXPECT_EQ(header.GetSourceLength(), 0xF1F2F3F4u);
    EXPECT_EQ(header.GetText(), "a text");
}

TEST(CCacheFileHeaderTest, NamesOf220CharactersOrMoreAreNotStored)
{
    struct Case {
        size_t length;
        bool stored;
    };
    // The name field covers bytes 6 to 225, which is 220 bytes including the terminator. 219
    // characters plus the terminator just fit; 220 would leave no room for it, so such a name is
    // refused whole and not cut.
    for (Case c : { Case { 219, true }, Case { 220, false }, Case { 300, false } }) {
        SCOPED_TRACE(c.length);
        std::vector<BYTE> raw = FreshHeader();
        CCacheFileHeader header(raw.data());
        std::string name(c.length, 'n');
        header.SetName(name.c_str());
        EXPECT_EQ(header.NameEquals(name.c_str()), c.stored ? TRUE : FALSE);
        EXPECT_EQ(header.GetName(), c.stored ? name : std::string());
    }
    // A rejected name leaves the one stored before.
    std::vector<BYTE> raw = FreshHeader();
    CCacheFileHeader header(raw.data());
    header.SetName("kept");
    header.SetName(std::string(220, 'x').c_str());
    EXPECT_EQ(header.GetName(), "kept");
}

TEST(CCacheFileHeaderTest, NameComparisonIsExactAndCaseSensitive)
{
    std::vector<BYTE> raw = FreshHeader();
    CCacheFileHeader header(raw.data());
    header.SetName("http://Host/a");
    EXPECT_TRUE(header.NameEquals("http://Host/a"));
    EXPECT_FALSE(header.NameEquals("http://host/a"));
    EXPECT_FALSE(header.NameEquals("http://Host/"));
    EXPECT_FALSE(header.NameEquals("http://Host/ab"));
}

// With all 220 bytes filled, GetName has to stop at the field's bound and return 220 characters.
// The comparison fails although the bytes match, because SetName never stores a name of that
// length.
TEST(CCacheFileHeaderTest, UnterminatedNameFieldIsNeverReadPastItsEnd)
{
    std::vector<BYTE> raw = FreshHeader();
    std::memset(raw.data() + 6, 'z', 220); // no terminator in the field
    CCacheFileHeader header(raw.data());
    EXPECT_EQ(header.GetName().size(), 220u);
    EXPECT_FALSE(header.NameEquals(std::string(220, 'z').c_str()));
}

// Unlike a name, a text that is too long is shortened. The field is 218 bytes, 238 to 455, so 217
// characters remain and the terminator lands on 238 + 217 = 455, just before the reserved word.
TEST(CCacheFileHeaderTest, LongTextIsCutToItsField)
{
    std::vector<BYTE> raw = FreshHeader();
    CCacheFileHeader header(raw.data());
    header.SetText(std::string(400, 't').c_str());
    EXPECT_EQ(header.GetText().size(), 217u);
    EXPECT_EQ(raw[238 + 217], 0);
    EXPECT_EQ(raw[456], 0); // the reserved word is untouched
}

// The validator lies behind the text, which reads as before; what does not fit is not kept,
// and the reserved word stays untouched.
TEST(CCacheFileHeaderTest, ValidatorIsKeptBehindTheText)
{
    struct Case {
        size_t textLength;
        std::string validator;
        std::string kept;
    };
    // Text and validator share the 218 bytes, each with its own terminator. 200 + 1 + 16 + 1 = 218
    // just fits, while 17 characters would need 219. A text of 217 fills the field with its
    // terminator and leaves nothing for a validator.
    const std::string tag = "\"5f3a-17\"";
    for (const Case& c : { Case { 6, tag, tag }, Case { 0, tag, tag },
             Case { 200, std::string(16, 'v'), std::string(16, 'v') },
             Case { 200, std::string(17, 'v'), "" }, Case { 217, tag, "" },
             Case { 6, "", "" } }) {
        SCOPED_TRACE(std::to_string(c.textLength) + " " + c.validator);
        std::vector<BYTE> raw = FreshHeader();
        CCacheFileHeader header(raw.data());
        const std::string text(c.textLength, 't');
        header.SetText(text.c_str());
        // An older validator is set first so that the cases expecting an empty result also show
        // that a refused or empty one erases its predecessor. With a text of 200, the older one
        // needs 200 + 1 + 12 + 1 = 214 bytes and is really stored before the 17-character one
        // replaces it with nothing.
        header.SetValidator("an older one");
        header.SetValidator(c.validator);
        EXPECT_EQ(header.GetText(), text);
        EXPECT_EQ(header.GetValidator(), c.kept);
        // A second view over the same bytes must agree, which shows that the validator is kept in
        // the header and not in the view object.
        EXPECT_EQ(CCacheFileHeader(raw.data()).GetValidator(), c.kept);
        EXPECT_EQ(raw[456], 0);
        EXPECT_EQ(raw[457], 0);
    }
    // A header written without one has none.
    std::vector<BYTE> raw = FreshHeader();
    CCacheFileHeader header(raw.data());
    header.SetText("a text");
    EXPECT_EQ(header.GetValidator(), "");
}

TEST(CCacheFileHeaderTest, CheckVersionJudgesMagicAndVersion)
{
    struct Case {
        const char* start;
        int sign; // -1 older, 0 same, 1 newer, 2 foreign
    };
    // The three characters behind "QBC" are judged as a number, so 010 is newer than 002. A
    // non-digit among them, a blank included, or different letter case in the magic makes the
    // header foreign.
    const Case cases[] = { { "QBC002", 0 }, { "QBC001", -1 }, { "QBC000", -1 }, { "QBC003", 1 },
        { "QBC010", 1 }, { "QBC0A2", 2 }, { "QBC00 ", 2 }, { "QBX002", 2 }, { "qbc002", 2 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        std::vector<BYTE> raw = FreshHeader();
        std::memcpy(raw.data(), c.start, 6);
        int result = CCacheFileHeader(raw.data()).CheckVersion();
        // Foreign headers give INT_MAX, which is also positive: a caller that only tests for a
        // result above zero treats them like newer ones.
        if (c.sign == 2)
            EXPECT_EQ(result, INT_MAX);
        else if (c.sign == 0)
            EXPECT_EQ(result, 0);
        else
            EXPECT_EQ(result > 0 ? 1 : -1, c.sign) << result;
    }
}

// A total of 0 means the size is not known, so 10 bytes present of 0 are not complete. More bytes
// than the total, 11 of 10, still count as complete.
TEST(CCacheFileHeaderTest, CompleteOnlyWithAKnownTotalFullyPresent)
{
    struct Case {
        DWORD total, present;
        bool complete;
    };
    for (Case c : { Case { 0, 0, false }, Case { 0, 10, false }, Case { 10, 9, false },
             Case { 10, 10, true }, Case { 10, 11, true } }) {
        std::vector<BYTE> raw = FreshHeader();
        CCacheFileHeader header(raw.data());
        header.SetTotalSize(c.total);
        header.SetBytesPresent(c.present);
        EXPECT_EQ(header.IsComplete(), c.complete ? TRUE : FALSE) << c.total << "/" << c.present;
    }
}

// Setters on a null view are ignored and getters return zero or an empty string. NameEquals("") is
// false even though GetName returns "", so a null view matches no name, and CheckVersion reports
// it as foreign.
TEST(CCacheFileHeaderTest, ViewOverNullDoesNothing)
{
    CCacheFileHeader header(nullptr);
    header.Init();
    header.SetName("x");
    header.SetTotalSize(5);
    header.SetText("t");
    EXPECT_EQ(header.GetTotalSize(), 0u);
    EXPECT_EQ(header.GetBytesPresent(), 0u);
    EXPECT_EQ(header.GetName(), "");
    EXPECT_EQ(header.GetText(), "");
    EXPECT_FALSE(header.NameEquals(""));
    EXPECT_EQ(header.CheckVersion(), INT_MAX);
}

TEST(CCacheManagerStemTest, StemsFollowTheHashAndTheAlphabet)
{
    struct Case {
        const char* name;
        int separators, group, length;
        const char* stem;
    };
    // The length counts the stem's characters without the slashes: 10 with two separators gives 12
    // in all. A slash follows each group until the separators are used up, even at the very end,
    // hence the trailing one in "QQ/QQ/QQ/". Equal remainders modulo 37 give equal characters
    // here: 73 and 36 both become "_".
    const Case cases[] = {
        { "", 2, 1, 10, "Q/Q/QQQQQQQQ" },
        // k = 1, ch = 65: (1 + i)^2 * 65 mod 256 -> 65, 4, 73, 16, 89, 36, 113, 64, 145, 100.
        { "A", 2, 1, 10, "3/T/_JH_E291" },
        { "", 3, 2, 6, "QQ/QQ/QQ/" },
        { "", 0, 1, 4, "QQQQ" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCacheManager::MakeCacheStem(c.name, c.separators, c.group, c.length), c.stem)
            << c.name;
}

// Where char is signed, this byte holds -23, and a remainder taken from it could be negative. The
// expected stem needs 233, so the hash must widen the byte as unsigned; otherwise the same name
// could lead to different files on different platforms.
TEST(CCacheManagerStemTest, BytesAboveAsciiHashAsUnsigned)
{
    // ch = 233: (1 + i)^2 * 233 mod 256 -> 233, 164, 49, 144, 193, 196, 153, 64, 185, 4.
    EXPECT_EQ(CCacheManager::MakeCacheStem("\xE9", 2, 1, 10), "S/J/D8OSY2QT");
}
