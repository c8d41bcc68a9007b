// The thumbnails' delta coding: the encoder's exact codes (every member decodes what any member
// writes) and the decoder, which reads a peer's bytes.
#include "collab/CollabTextEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// Copies the encoder's output so that gtest can compare it byte for byte and print it when a check
// fails.
std::vector<BYTE> Bytes(const CByteBuffer& buffer)
{
    return std::vector<BYTE>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Puts the decimal length and one space before a state, the form DecodeViewStates needs to tell
// where a state ends: "abc" becomes "3 abc".
std::string Tile(const std::string& state)
{
    return std::to_string(state.size()) + " " + state;
}

TEST(CollabTextEncoder, RunOfThePreviousTextThenTheDictionaryWinsATie)
{
    CCollabTextEncoder encoder;
    encoder.Encode("xabcz");
    // The output grows with each Encode call, so the codes of the second text start at the size
    // noted here.
    const std::size_t before = encoder.GetOutput().GetSize();
    encoder.Encode("abcabcabc");
    const std::vector<BYTE> all = Bytes(encoder.GetOutput());
    const std::vector<BYTE> codes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // 132 is 131 + offset 1 in "xabcz" and 3 the run's length, giving "abc". That reference makes
    // dictionary entry 1, so the next two "abc" are the single code 1 each, although the previous
    // text offers a run just as long.
    EXPECT_EQ(codes, (std::vector<BYTE> { 132, 3, 1, 1 }));
}

TEST(CollabTextEncoder, FirstTextIsOneLiteralRun)
{
    CCollabTextEncoder encoder;
    encoder.Encode("ab");
    // Code 0 opens a literal run: the count, then the bytes as they are. With no previous text and
    // an empty dictionary there is nothing to refer to.
    EXPECT_EQ(Bytes(encoder.GetOutput()), (std::vector<BYTE> { 0, 2, 'a', 'b' }));
}

TEST(CollabTextEncoder, NumbersFrom255TakeFiveBytes)
{
    struct Case {
        DWORD value;
        std::vector<BYTE> bytes;
    };
    // 254 is the last value that fits one byte, because 255 is the mark of the long form. After
    // the mark come four bytes, lowest first, so 255 itself becomes 255, 255, 0, 0, 0.
    const std::vector<Case> cases { { 0, { 0 } }, { 254, { 254 } }, { 255, { 255, 255, 0, 0, 0 } },
        { 0x12345678, { 255, 0x78, 0x56, 0x34, 0x12 } } };
    for (const Case& c : cases) {
        CByteBuffer out;
        CCollabTextEncoder::WriteNumber(out, c.value);
        EXPECT_EQ(Bytes(out), c.bytes) << c.value;
        const BYTE* cursor = out.GetData();
        DWORD read = 0;
        ASSERT_TRUE(CCollabTextDecoder::ReadNumber(cursor, cursor + out.GetSize(), read));
        EXPECT_EQ(read, c.value);
    }
}

TEST(CollabTextEncoder, ReferenceBeyondOffset123UsesTheLongForm)
{
    // Offset 200 of the previous text: code 331 does not fit a byte.
    std::string previous(200, '.');
    previous += "needle";
    previous.append(10, ',');
    CCollabTextEncoder encoder;
    encoder.Encode(previous);
    const std::size_t before = encoder.GetOutput().GetSize();
    encoder.Encode("needle");
    const std::vector<BYTE> all = Bytes(encoder.GetOutput());
    const std::vector<BYTE> codes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // 255 marks the long form and 75, 1, 0, 0 is 331 with the lowest byte first (1 * 256 + 75),
    // which is 131 + 200. The final 6 is the length of "needle". Offset 123 would still be short,
    // as 131 + 123 = 254.
    EXPECT_EQ(codes, (std::vector<BYTE> { 255, 75, 1, 0, 0, 6 }));
}

TEST(CollabTextEncoder, ViewStatesRoundTrip)
{
    // The seed is fixed so that a failing run can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> states;
    std::string state = "zoom 1.000000 wl 400 40 pan 0 0 rot 0 flip n ann y";
    for (int i = 0; i < 300; ++i) {
        // Tiles differ a little from each other, sometimes a lot.
        state[random() % state.size()] = static_cast<char>('a' + random() % 26);
        // The added tail may be empty and its byte may be any value, zero included, so only the
        // length prefix can mark a state's end. The changes pile up from one state to the next,
        // which leaves long runs shared with the previous text.
        if (random() % 17 == 0)
            state += std::string(random() % 400, static_cast<char>(random() % 256));
        states.push_back(state);
    }
    // One encoder takes all the tiles in order, so the decoder has to keep the same previous text
    // and dictionary at every step; one slip would spoil the states after it.
    CCollabTextEncoder encoder;
    for (const std::string& s : states)
        encoder.Encode(Tile(s));
    std::vector<std::string> decoded;
    ASSERT_TRUE(CCollabTextDecoder::DecodeViewStates(
        encoder.GetOutput().GetData(), encoder.GetOutput().GetSize(), decoded));
    EXPECT_EQ(decoded, states);
}

TEST(CollabTextEncoder, DictionaryKeepsAtMost130Entries)
{
    // 140 distinct runs, each then used again: the oldest ten have left the dictionary, so
    // their second use cannot be a dictionary code, and the round trip must still hold.
    CCollabTextEncoder encoder;
    std::vector<std::string> texts;
    for (int i = 0; i < 140; ++i) {
        const std::string run = "r" + std::to_string(1000 + i);
        texts.push_back(Tile(run + "|" + run));
    }
    for (const std::string& t : texts)
        encoder.Encode(t);
    // A full second pass, not a repeat right after each text: 139 other texts lie between the two
    // uses, more than the dictionary can hold.
    for (const std::string& t : texts)
        encoder.Encode(t);
    std::vector<std::string> decoded;
    ASSERT_TRUE(CCollabTextDecoder::DecodeViewStates(
        encoder.GetOutput().GetData(), encoder.GetOutput().GetSize(), decoded));
    ASSERT_EQ(decoded.size(), 280u);
    // The decoder hands back states without their length prefix, so Tile puts it on again before
    // the comparison.
    for (std::size_t i = 0; i < 140; ++i)
        EXPECT_EQ(Tile(decoded[i]), texts[i]);
}

TEST(CollabTextDecoder, RefusesBrokenStreams)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // Each stream breaks one rule. For example, 131, 3 asks for three bytes at offset 0 before any
    // text exists, 0, 9 announces nine literal bytes where three follow, and 0, 4 brings two bytes
    // of text after a prefix that allows one.
    const std::vector<Case> cases {
        { "dictionary entry that was never made", { 0, 2, '3', ' ', 1 } },
        { "reference into an empty previous text", { 131, 3 } },
        { "literal count past the input", { 0, 9, '1', ' ', 'x' } },
        { "literal of no bytes", { 0, 0 } },
        { "long number cut short", { 255, 1, 0 } },
        { "text shorter than its length", { 0, 3, '5', ' ', 'a' } },
        { "no length prefix", { 0, 3, 'a', 'b', 'c' } },
        { "length prefix too long to be real",
            { 0, 12, '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', ' ' } },
        { "huge length", { 0, 10, '4', '0', '0', '0', '0', '0', '0', '0', '0', ' ' } },
        { "code past the text's end", { 0, 4, '1', ' ', 'a', 'b' } },
    };
    for (const Case& c : cases) {
        std::vector<std::string> states;
        EXPECT_FALSE(CCollabTextDecoder::DecodeViewStates(c.bytes.data(), c.bytes.size(), states))
            << c.what;
    }
}

TEST(CollabTextDecoder, RefusesReferencesPastThePreviousText)
{
    // A valid first tile "3 abc" (5 bytes), then references that reach beyond it.
    const std::vector<BYTE> first { 0, 5, '3', ' ', 'a', 'b', 'c' };
    const std::vector<std::vector<BYTE>> bad {
        { 131 + 3, 3 }, // offset 3, 3 bytes: runs past the 5
        { 131 + 5, 3 }, // offset at the end
        { 131 + 0, 2 }, // shorter than any run the encoder writes
        { 131 + 0, 6 }, // longer than the previous text
    };
    for (const auto& tail : bad) {
        std::vector<BYTE> stream = first;
        stream.insert(stream.end(), tail.begin(), tail.end());
        std::vector<std::string> states;
        // The casts make gtest's message show numbers; a BYTE would be printed as a character.
        EXPECT_FALSE(CCollabTextDecoder::DecodeViewStates(stream.data(), stream.size(), states))
            << int(tail[0]) << " " << int(tail[1]);
    }
    std::vector<BYTE> good = first;
    // Offset 0 with length 5 ends exactly at the end of "3 abc", so the limit itself is allowed.
    // The copied run includes the prefix, which is why it decodes as a complete second tile.
    good.insert(good.end(), { 131, 5 }); // the whole previous text again
    std::vector<std::string> states;
    ASSERT_TRUE(CCollabTextDecoder::DecodeViewStates(good.data(), good.size(), states));
    EXPECT_EQ(states, (std::vector<std::string> { "abc", "abc" }));
}

} // namespace
