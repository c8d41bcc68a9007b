/*
 * Builds small LZS streams by hand, feeds them to CLzsDecoder in pieces of several sizes and
 * compares what reaches the sink. A stream is the magic "LZS", a 16-bit window size and then
 * packets, each led by a signed 16-bit count: negative for a run of literal bytes, positive for a
 * copy from earlier output at a given distance. Input without the magic passes through unchanged.
 * Begin comes first and End last, and the result of End tells whether the stream was complete and
 * valid.
 */
#include "server/LzsDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class CollectingSink : public CStreamSink
{
public:
    void Begin() override { ++begins; }
    BOOL Write(const BYTE* data, DWORD length) override
    {
        // Stores the bytes before refusing, so a test can still see what was offered.
        bytes.append(reinterpret_cast<const char*>(data), length);
        return refuse ? FALSE : TRUE;
    }
    BOOL End() override
    {
        ++ends;
        return TRUE;
    }
    std::string bytes;
    int begins = 0;
    int ends = 0;
    bool refuse = false;
};

// Low byte first, with negatives in two's complement: -5 becomes FB FF. Building from two chars
// keeps zero bytes, which a C string would cut off.
std::string Word(int value)
{
    return std::string { char(value & 0xff), char((value >> 8) & 0xff) };
}
std::string Header(int window)
{
    return "LZS" + Word(window);
}
// The negated length marks a literal run, so "abcde" is preceded by the count -5.
std::string Literal(const std::string& bytes)
{
    return Word(-int(bytes.size())) + bytes;
}
std::string Copy(int length, int distance)
{
    return Word(length) + Word(distance);
}

// Output and end result are separate because a broken stream still delivers the bytes decoded
// before the fault.
struct Case {
    const char* what;
    std::string stream;
    std::string output; // what the sink receives
    bool ends; // result of End
};

std::vector<Case> Cases()
{
    // A copy may be longer than its distance, since it reads bytes it has just written: "xy" with
    // length 5 and distance 2 adds "xyxyx". A distance must lie within both the bytes produced so
    // far and the window: after "abc" in a window of 2, distance 3 fails although three bytes were
    // output.
    return {
        { "plain stream passes unchanged", "DICM data", "DICM data", true },
        { "one magic character then end", "L", "L", true },
        { "two magic characters then end", "LZ", "LZ", true },
        { "magic broken at the third byte", "LZX12", "LZX12", true },
        { "empty stream", "", "", false },
        { "literal run", Header(16) + Literal("abcde"), "abcde", true },
        { "copy repeats earlier bytes", Header(16) + Literal("abcd") + Copy(4, 4), "abcdabcd",
            true },
        { "copy shorter distance than length repeats", Header(16) + Literal("xy") + Copy(5, 2),
            "xyxyxyx", true },
        { "window wraps while decoding", Header(4) + Literal("abc") + Copy(6, 3) + Literal("Z"),
            "abcabcabcZ", true },
        { "zero window size", "LZS" + Word(0), "", false },
        { "count of zero", Header(16) + Literal("ab") + Word(0), "ab", false },
        { "distance of zero", Header(16) + Literal("ab") + Copy(2, 0), "ab", false },
        { "distance beyond the fill", Header(16) + Literal("ab") + Copy(2, 3), "ab", false },
        { "distance beyond the window", Header(2) + Literal("abc") + Copy(1, 3), "abc", false },
        { "back-reference before any byte", Header(16) + Copy(3, 1), "", false },
        { "ends inside a literal run", Header(16) + Word(-5) + "abc", "abc", false },
        { "ends inside a packet header", Header(16) + Literal("ab") + "\x02", "ab", false },
        { "ends inside the window size", std::string("LZS\x10"), "", false },
    };
}

std::string Decode(const std::string& stream, size_t chunk, bool* ended)
{
    CollectingSink sink;
    CLzsDecoder decoder(&sink);
    decoder.Begin();
    // Results of Write are ignored on purpose, so a failed decoder keeps being fed and End has to
    // report the failure. An empty stream makes no Write call at all.
    for (size_t i = 0; i < stream.size(); i += chunk) {
        size_t n = std::min(chunk, stream.size() - i);
        decoder.Write(reinterpret_cast<const BYTE*>(stream.data() + i), DWORD(n));
    }
    *ended = decoder.End() != FALSE;
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1); // the sink's end is called whatever happened
    return sink.bytes;
}

} // namespace

TEST(CLzsDecoderTest, DecodesWholeAndSplitStreams)
{
    for (const Case& c : Cases()) {
        // One byte at a time splits the magic, each count and each distance; 1000 passes the whole
        // stream in one call.
        for (size_t chunk : { size_t(1), size_t(2), size_t(3), size_t(1000) }) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            bool ended = false;
            std::string output = Decode(c.stream, chunk, &ended);
            EXPECT_EQ(output, c.output);
            EXPECT_EQ(ended, c.ends);
        }
    }
}

TEST(CLzsDecoderTest, FailedFilterRefusesLaterWrites)
{
    CollectingSink sink;
    CLzsDecoder decoder(&sink);
    decoder.Begin();
    // A copy with nothing before it fails at once. The literal that follows is well formed, so its
    // refusal shows that the failure sticks.
    std::string bad = Header(8) + Copy(1, 1);
    EXPECT_FALSE(decoder.Write(reinterpret_cast<const BYTE*>(bad.data()), DWORD(bad.size())));
    std::string more = Literal("zz");
    EXPECT_FALSE(decoder.Write(reinterpret_cast<const BYTE*>(more.data()), DWORD(more.size())));
    EXPECT_EQ(sink.bytes, "");
    EXPECT_FALSE(decoder.End());
}

TEST(CLzsDecoderTest, RefusingSinkFailsPassThrough)
{
    CollectingSink sink;
    sink.refuse = true;
    CLzsDecoder decoder(&sink);
    decoder.Begin();
    // The L could begin the magic and the X rules that out, so both bytes go to the sink within
    // this call and its refusal comes back as the result.
    EXPECT_FALSE(decoder.Write(reinterpret_cast<const BYTE*>("LX"), 2));
    EXPECT_TRUE(decoder.IsFailed());
}

TEST(CLzsDecoderTest, LongLiteralRunAcrossWindowWraps)
{
    // A literal run of the largest length the count can give, through a small window.
    std::string text(32768, '\0');
    // A period of 23 does not divide the window of 100, so a copy from a wrong place in the window
    // is likely to show.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 23);
    // -32768 is the lowest 16-bit count. The copy then uses the largest distance the window allows
    // and is three times as long as the window.
    std::string stream = Header(100) + Word(-32768) + text + Copy(300, 100);
    bool ended = false;
    std::string output = Decode(stream, 4096, &ended);
    ASSERT_TRUE(ended);
    std::string expected = text;
    // Reads 100 back from the growing end, so from the 101st byte on it repeats bytes this loop
    // added.
    for (int i = 0; i < 300; ++i)
        expected += expected[expected.size() - 100];
    EXPECT_EQ(output, expected);
}
