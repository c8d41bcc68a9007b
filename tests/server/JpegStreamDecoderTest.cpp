/*
 * Encodes a small known picture to JPEG, feeds all or part of it to CJpegStreamDecoder, and
 * compares pixels, state and error code with a plain library decode of the same bytes. Picture
 * supplies the input and DecodeInto runs one pass with a fresh decoder, returning what it left
 * behind as a Decoded. Tests that need the geometry callback or the flag for a whole transfer
 * drive the decoder directly. The cases separate three outcomes: finished, waiting for more bytes
 * without error, and failed with a code.
 */
#include "server/JpegStreamDecoder.h"

#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace
{

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Channel c is the grey value plus 40 * c, so swapped or dropped channels change the result. The
// cast wraps modulo 256: grey 230 gives 310 in channel 2, stored as 54.
std::vector<uint8_t> Picture(int components)
{
    std::vector<uint16_t> grey = transfertest::TestPicture(kWidth, kHeight, 8);
    std::vector<uint8_t> pixels(grey.size() * components);
    for (size_t i = 0; i < grey.size(); ++i)
        for (int c = 0; c < components; ++c)
            pixels[i * components + c] = uint8_t(grey[i] + c * 40);
    return pixels;
}

// Results copied out of the decoder, which is local to DecodeInto and gone by the time a test
// looks at them.
struct Decoded {
    bool ok;
    int state;
    int error;
    std::vector<uint8_t> area;
    DWORD reported;
};

// Decodes into an area with guard bytes behind it, which must stay untouched.
Decoded DecodeInto(const std::string& jpeg, size_t present, size_t areaSize)
{
    // The fill covers the area as well as the 64 guard bytes, so a caller can also tell which
    // parts of the area were not drawn.
    std::vector<uint8_t> buffer(areaSize + 64, 0xAB);
    CJpegStreamDecoder decoder;
    // The argument that marks the transfer as whole is left out, so input that stops early counts
    // as a part still to grow.
    bool ok = decoder.Decode(
        reinterpret_cast<const BYTE*>(jpeg.data()), DWORD(present), buffer.data(), DWORD(areaSize));
    for (size_t i = areaSize; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xAB) << "written past the area at " << i;
    // Drops the guard bytes once they are checked, so that the area can be compared directly with
    // a plain decode.
    buffer.resize(areaSize);
    return { ok, decoder.GetState(), decoder.ErrorCode(), buffer, decoder.InputReported() };
}

} // namespace

TEST(CJpegStreamDecoderTest, CompleteTransfersDecodeAsTheLibraryDoes)
{
    for (int components : { 1, 3 }) {
        for (bool progressive : { false, true }) {
            SCOPED_TRACE("components " + std::to_string(components)
                + (progressive ? " progressive" : " baseline"));
            std::string jpeg = transfertest::EncodeJpeg(
                Picture(components), kWidth, kHeight, components, progressive);
            std::vector<uint8_t> expected = transfertest::DecodeJpegPlain(jpeg);
            int width = 0, height = 0;
            std::vector<uint8_t> buffer(expected.size());
            CJpegStreamDecoder decoder;
            // Set before Decode, since the sizes are compared after that single call. They start
            // at 0, so a callback that never ran fails the checks below.
            decoder.SetGeometryCallback([&](int w, int h) { width = w, height = h; });
            ASSERT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(jpeg.data()),
                DWORD(jpeg.size()), buffer.data(), DWORD(buffer.size())));
            EXPECT_EQ(decoder.GetState(), CJpegStreamDecoder::kDone);
            EXPECT_EQ(decoder.InputReported(), jpeg.size());
            EXPECT_EQ(width, kWidth);
            EXPECT_EQ(height, kHeight);
            EXPECT_EQ(buffer, expected);
        }
    }
}

TEST(CJpegStreamDecoderTest, ProgressiveTransferShowsWholeFrameFromItsFirstScans)
{
    std::string jpeg = transfertest::EncodeJpeg(Picture(1), kWidth, kHeight, 1, true);
    std::vector<uint8_t> expected = transfertest::DecodeJpegPlain(jpeg);
    // Somewhere past the first scan: a whole frame of lower quality, not yet the final one.
    Decoded part = DecodeInto(jpeg, jpeg.size() * 6 / 10, expected.size());
    ASSERT_TRUE(part.ok);
    EXPECT_EQ(part.state, CJpegStreamDecoder::kOutputPasses);
    EXPECT_EQ(part.error, 0);
    EXPECT_NE(part.area, expected);
    // Counts bytes that still hold the fill value. A drawn pixel may happen to be 0xAB too, so the
    // limit is a tenth and not zero: fewer than 614 of the 6144 bytes. A pass that drew just the
    // upper rows would leave far more.
    size_t untouched = 0;
    for (uint8_t v : part.area)
        untouched += v == 0xAB;
    EXPECT_LT(untouched, part.area.size() / 10)
        << "the whole frame is drawn, not only its top rows";
    Decoded whole = DecodeInto(jpeg, jpeg.size(), expected.size());
    EXPECT_EQ(whole.area, expected);
}

TEST(CJpegStreamDecoderTest, IncompleteTransfersWaitWithoutError)
{
    std::string jpeg = transfertest::EncodeJpeg(Picture(1), kWidth, kHeight, 1, false);
    struct Case {
        size_t present;
        int state;
    };
    // With 0 or 10 bytes the header is incomplete, so the decoder stays in the header state. Half
    // the file reaches into the coded data, and size - 2 lacks just the two-byte end of image
    // marker, which is still enough to keep it from being done.
    const Case cases[]
        = { { 0, CJpegStreamDecoder::kReadHeader }, { 10, CJpegStreamDecoder::kReadHeader },
              { jpeg.size() / 2, CJpegStreamDecoder::kOutputPasses },
              { jpeg.size() - 2, CJpegStreamDecoder::kOutputPasses } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.present);
        Decoded d = DecodeInto(jpeg, c.present, size_t(kWidth) * kHeight);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.error, 0);
        EXPECT_EQ(d.state, c.state);
        // All bytes present are reported even though the decoder is waiting.
        EXPECT_EQ(d.reported, c.present);
    }
}

TEST(CJpegStreamDecoderTest, DamagedTransfersFailWithTheLibraryCode)
{
    std::string jpeg = transfertest::EncodeJpeg(Picture(1), kWidth, kHeight, 1, false);
    // Overwrites as many bytes as it is given, so the file keeps its length and later offsets do
    // not move. Offset 2 is the first byte after the start of image marker.
    auto damaged = [&](size_t at, std::string bytes) {
        std::string copy = jpeg;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // The count of 2 passed to find makes it search for exactly the marker bytes. Had the baseline
    // frame marker been absent, replace would throw for a position past the end.
    const std::string cases[] = {
        "not a jpeg at all", damaged(0, "\xFF\xD9"), // starts with an end of image
        damaged(2, "\xFF\xD8"), // a second start of image
        damaged(2, "\xFF\xDA"), // scan before any frame header
        damaged(jpeg.find("\xFF\xC0", 0, 2), "\xFF\xC3"), // a lossless frame it cannot decode
    };
    for (const std::string& bad : cases) {
        Decoded d = DecodeInto(bad, bad.size(), size_t(kWidth) * kHeight);
        EXPECT_FALSE(d.ok);
        // A positive code is one from the library. The state is kDone here as after a success, so
        // the state alone does not tell a failed pass from a finished one.
        EXPECT_GT(d.error, 0);
        EXPECT_EQ(d.state, CJpegStreamDecoder::kDone);
    }
}

TEST(CJpegStreamDecoderTest, OutputStopsAtTheEndOfTheArea)
{
    std::string jpeg = transfertest::EncodeJpeg(Picture(3), kWidth, kHeight, 3, false);
    std::vector<uint8_t> expected = transfertest::DecodeJpegPlain(jpeg);
    // A third of 18432 bytes is 6144, which is 21 rows of 288 bytes and 96 bytes of the next. The
    // area therefore ends inside a row, and a decoder that wrote whole rows would hit the guard
    // bytes in DecodeInto.
    const size_t area = expected.size() / 3; // made for a smaller frame than the one that came
    Decoded d = DecodeInto(jpeg, jpeg.size(), area);
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(std::equal(d.area.begin(), d.area.end(), expected.begin()));
}

TEST(CJpegStreamDecoderTest, HeaderClaimingAHugeFrameIsRefusedBeforeDecoding)
{
    std::string jpeg = transfertest::EncodeJpeg(Picture(1), kWidth, kHeight, 1, false);
    // Patch the frame header's height and width to 65500 x 65500.
    size_t sof = jpeg.find("\xFF\xC0", 0, 2);
    ASSERT_NE(sof, std::string::npos);
    // The height follows the marker, a two-byte length and one precision byte, so it sits at
    // offsets 5 and 6, with the width at 7 and 8. Both are high byte first: 0xFF * 256 + 0xDC =
    // 65500.
    jpeg[sof + 5] = char(0xFF), jpeg[sof + 6] = char(0xDC);
    jpeg[sof + 7] = char(0xFF), jpeg[sof + 8] = char(0xDC);
    Decoded d = DecodeInto(jpeg, jpeg.size(), size_t(kWidth) * kHeight);
    EXPECT_FALSE(d.ok);
    // The code is the decoder's own and not one of the library's, which itself accepts sides up to
    // 65500.
    EXPECT_EQ(d.error, CJpegStreamDecoder::kOtherFailure);
}

// What arrived is the whole transfer, but the stream ends early (a server cut it and sent it as
// whole) or its coded data breaks off: the picture is not what was sent, and the pass fails
// with the library's code, where a pass over a part still to grow waits without error.
TEST(CJpegStreamDecoderTest, AWholeTransferThatEndsEarlyFails)
{
    for (bool progressive : { false, true }) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string jpeg
            = transfertest::EncodeJpeg(Picture(1), kWidth, kHeight, 1, progressive);
        const size_t area = size_t(kWidth) * kHeight;
        // Cut, and cut with an end of image put behind the cut as a careless server might.
        const std::string cut = jpeg.substr(0, jpeg.size() * 3 / 5);
        struct Case {
            const char* what;
            std::string bytes;
            int error;
        };
        // The library treats both codes as warnings and would go on to fill in the picture; here
        // they must fail the pass. Without a closing marker the input runs out, while an added one
        // is met inside the coded data, hence the different code.
        const Case cases[] = {
            { "cut at three fifths", cut, JWRN_JPEG_EOF },
            { "cut before the end of image", jpeg.substr(0, jpeg.size() - 2), JWRN_JPEG_EOF },
            { "cut, then an end of image", cut + "\xFF\xD9", JWRN_HIT_MARKER },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> buffer(area);
            CJpegStreamDecoder decoder;
            // The final true says that nothing more will come, which turns the wait of the earlier
            // tests into a failure.
            EXPECT_FALSE(decoder.Decode(reinterpret_cast<const BYTE*>(c.bytes.data()),
                DWORD(c.bytes.size()), buffer.data(), DWORD(buffer.size()), true));
            EXPECT_EQ(decoder.ErrorCode(), c.error);
            EXPECT_EQ(decoder.GetState(), CJpegStreamDecoder::kDone);
        }
        // The intact file with the same flag must still succeed, so the flag alone is not what
        // makes the cut files fail.
        std::vector<uint8_t> buffer(area);
        CJpegStreamDecoder decoder;
        EXPECT_TRUE(decoder.Decode(reinterpret_cast<const BYTE*>(jpeg.data()), DWORD(jpeg.size()),
            buffer.data(), DWORD(buffer.size()), true));
        EXPECT_EQ(decoder.ErrorCode(), 0);
        EXPECT_EQ(buffer, transfertest::DecodeJpegPlain(jpeg));
    }
}
