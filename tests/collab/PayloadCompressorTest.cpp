// The compressed token stream: the encoder's exact choices (every member must decode what any
// member writes) and our decoder, which gets the stream from a peer.
#include "collab/PayloadCompressor.h"
#include "collab/ByteBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

// The checks don't stop the test, because the ASSERT_ macros can't be used in a function that
// returns a value. The status is expected to be 1 for empty input too.
std::vector<BYTE> Compress(const std::vector<BYTE>& input)
{
    CByteBuffer out;
    EXPECT_EQ(CompressPayload(input.data(), input.size(), out), 1);
    EXPECT_FALSE(out.HasFailed());
    return std::vector<BYTE>(out.GetData(), out.GetData() + out.GetSize());
}

std::vector<BYTE> Bytes(const std::string& text)
{
    return std::vector<BYTE>(text.begin(), text.end());
}

// Builds a token by hand: a 0 byte, the count with its low byte first, then the bytes. For 9998
// bytes, 0x270E, the header is 0, 0x0E, 0x27. The count must fit 16 bits.
std::vector<BYTE> Literal(const std::vector<BYTE>& bytes)
{
    std::vector<BYTE> token { 0, BYTE(bytes.size() & 0xFF), BYTE(bytes.size() >> 8) };
    token.insert(token.end(), bytes.begin(), bytes.end());
    return token;
}

// The length, then the distance back with its low byte first: Reference(93, 9907) gives 93, 0xB3,
// 0x26. Nothing is range-checked, so the decoder tests can build forbidden references such as
// distance 0.
std::vector<BYTE> Reference(int length, int distance)
{
    return { BYTE(length), BYTE(distance & 0xFF), BYTE(distance >> 8) };
}

std::vector<BYTE> Concat(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The cap given to the decoder is exactly the input's size, so a stream that decodes to one byte
// more fails as well.
void ExpectRoundTrip(const std::vector<BYTE>& input)
{
    const std::vector<BYTE> stream = Compress(input);
    std::vector<BYTE> decoded;
    ASSERT_TRUE(DecompressPayload(stream.data(), stream.size(), decoded, input.size()));
    EXPECT_EQ(decoded, input);
}

} // namespace

TEST(PayloadCompressor, ShortInputsAreOneLiteralRun)
{
    EXPECT_EQ(Compress(Bytes("a")), Literal(Bytes("a")));
    EXPECT_EQ(Compress(Bytes("ab")), Literal(Bytes("ab")));
    EXPECT_TRUE(Compress({}).empty());
}

TEST(PayloadCompressor, RepeatsBecomeAnOverlappingReference)
{
    // The reference is longer than its distance, so a decoder has to copy byte by byte, reading
    // bytes that the same reference has just written.
    EXPECT_EQ(Compress(Bytes("abcabcabc")), Concat({ Literal(Bytes("abc")), Reference(6, 3) }));
    // A match is cut at 254 bytes and at the chunk's end; literals between matches flush first.
    EXPECT_EQ(Compress(Bytes("xyzxyzQxyz")),
        Concat({ Literal(Bytes("xyz")), Reference(3, 3), Literal(Bytes("Q")), Reference(3, 7) }));
}

TEST(PayloadCompressor, TheLastChunkStandsAlone)
{
    std::vector<BYTE> input(10001, 'q');
    const std::vector<BYTE> stream = Compress(input);
    // The single byte after the first chunk is a literal even though it repeats earlier bytes.
    const std::vector<BYTE> tail = Literal(Bytes("q"));
    ASSERT_GT(stream.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stream.end() - tail.size()));
    ExpectRoundTrip(input);
}

TEST(PayloadCompressor, ZerosTakeTheEarliestCandidateOnEveryTie)
{
    const std::vector<BYTE> stream = Compress(std::vector<BYTE>(10000, 0));
    std::vector<BYTE> expected = Literal({ 0 });
    // Before reference i the chunk holds 1 + 254 * i bytes, so this distance reaches its very
    // first byte. Distance 1 would decode to the same zeros; the test pins the encoder's choice.
    // After 39 references 9907 bytes are covered, which leaves 93.
    for (int i = 0; i < 39; ++i) {
        const auto ref = Reference(254, 1 + 254 * i);
        expected.insert(expected.end(), ref.begin(), ref.end());
    }
    const auto last = Reference(93, 9907);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(stream, expected);
}

TEST(PayloadCompressor, RandomInputsSurviveTheRoundTrip)
{
    // A fixed seed and plain remainders, in place of the library's distributions, give the same
    // inputs on each run and platform.
    std::mt19937 random(7201);
    for (int round = 0; round < 60; ++round) {
        // Small alphabets give long matches, large ones literals; lengths straddle chunks.
        const int alphabet = 1 + int(random() % 256);
        const std::size_t length = random() % 25000;
        std::vector<BYTE> input(length);
        for (BYTE& b : input)
            b = BYTE(random() % alphabet);
        SCOPED_TRACE(testing::Message() << "alphabet " << alphabet << " length " << length);
        ExpectRoundTrip(input);
    }
}

TEST(PayloadDecoder, RefusesStreamsThatBreakTheFormat)
{
    struct Case {
        const char* what;
        std::vector<BYTE> stream;
    };
    std::vector<BYTE> fullChunk = Literal({ 0 });
    for (int i = 0; i < 39; ++i)
        fullChunk = Concat({ fullChunk, Reference(254, 1) });
    // The sizes miss by one: 3 + 9998 literal bytes make 10001, and distance 4 after three bytes
    // points one byte before the chunk.
    const Case cases[] = {
        { "token 1", { 1, 1, 0 } },
        { "token 2", { 2, 1, 0 } },
        { "token 255", Concat({ Literal(Bytes("abc")), { 255, 0, 0 } }) },
        { "reference before the chunk", Concat({ Literal(Bytes("abc")), Reference(3, 4) }) },
        { "reference of distance 0", Concat({ Literal(Bytes("abc")), Reference(3, 0) }) },
        { "reference as the first token", Reference(3, 1) },
        { "literal count past the input", { 0, 5, 0, 'a', 'b' } },
        { "literal of no bytes", { 0, 0, 0 } },
        { "token cut in its count", { 0, 1 } },
        { "literal over 10000 bytes",
            Concat({ Literal(Bytes("abc")), Literal(std::vector<BYTE>(9998, 'x')) }) },
        // 1 + 39 * 254 = 9907 bytes; a further 94 would pass the chunk's end.
        { "reference past the chunk's end", Concat({ fullChunk, Reference(94, 9907) }) },
    };
    for (const Case& c : cases) {
        // Not empty at the start, so the check below shows that a refusal clears the output. The
        // cap of 1 << 20 is far above these sizes and can't be the reason for refusing.
        std::vector<BYTE> decoded { 'x' };
        EXPECT_FALSE(DecompressPayload(c.stream.data(), c.stream.size(), decoded, 1 << 20))
            << c.what;
        EXPECT_TRUE(decoded.empty()) << c.what;
    }
}

TEST(PayloadDecoder, ChunksRestartTheirReferencesAndOutputIsCapped)
{
    // A second chunk's reference may not reach into the first.
    std::vector<BYTE> stream = Compress(std::vector<BYTE>(10000, 'z'));
    // Decodes to ababa, hence 10005 below. The first chunk is full at 10000 bytes, so the next
    // token opens a new one.
    const std::vector<BYTE> second = Concat({ Literal(Bytes("ab")), Reference(3, 2) });
    std::vector<BYTE> decoded;
    std::vector<BYTE> joined = Concat({ stream, second });
    ASSERT_TRUE(DecompressPayload(joined.data(), joined.size(), decoded, 20000));
    EXPECT_EQ(decoded.size(), 10005u);
    // There are 10000 decoded bytes before this reference, but none in its own chunk.
    joined = Concat({ stream, Reference(3, 2) });
    EXPECT_FALSE(DecompressPayload(joined.data(), joined.size(), decoded, 20000));
    // The caller's cap holds whatever the stream claims.
    EXPECT_FALSE(DecompressPayload(stream.data(), stream.size(), decoded, 9999));
    EXPECT_TRUE(DecompressPayload(stream.data(), stream.size(), decoded, 10000));
}
