/*
 * Compares a lossless JPEG decoder with DCMTK's decoding of the same data, and checks how it turns
 * down streams it does not decode. Valid streams come from DCMTK's encoder and from a stream
 * writer that adds restart intervals, long codes and other table positions. Broken ones are made
 * by patching, cutting or extending a written stream at offsets counted from its markers. The
 * decoder takes one codestream at a time, so encapsulated files are first split into fragments,
 * one for each frame. Results are told apart as decoded, corrupt or not handled.
 */
#include "data/LosslessJpegDecoder.h"

#include "LoaderTestImages.h"
#include "LosslessJpegStreams.h"

#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

// What one decode leaves behind. The samples stay empty when the header is not accepted, while a
// scan that fails later leaves a buffer of full size.
struct CDecoded {
    ELosslessJpegResult result = ELosslessJpegResult::kCorrupt;
    std::vector<uint16_t> samples;
    std::string failure;
};

// Header and scan of one codestream, as the loader runs them.
CDecoded Decode(const std::vector<uint8_t>& stream)
{
    CDecoded decoded;
    CLosslessJpegDecoder decoder;
    decoded.result = decoder.ReadHeader(stream.data(), stream.size());
    // Width and height are used only after the header is accepted, so a damaged header cannot set
    // the size of the buffer.
    if (decoded.result == ELosslessJpegResult::kDecoded) {
        decoded.samples.assign(size_t(decoder.GetWidth()) * size_t(decoder.GetHeight()), 0);
        // Replaces the header's result, so the caller sees the outcome of the last step that ran.
        decoded.result = decoder.Decode(decoded.samples.data());
    }
    decoded.failure = decoder.GetFailure();
    return decoded;
}

// Builds a grey image whose pixels depend only on its shape and depth, since the seed comes from
// the dimensions: 24 rows by 32 columns gives 24 * 31 + 32 = 776. Signed images hold the same raw
// bit patterns below 2^bits, without sign extension.
CTestImage GreyImage(int bits, bool isSigned, uint16_t rows, uint16_t columns, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = bits <= 8 ? 8 : 16;
    image.bitsStored = uint16_t(bits);
    image.highBit = uint16_t(bits - 1);
    image.pixelRepresentation = isSigned ? 1 : 0;
    image.frames = frames;
    // Zero frames means a single image without the Number of Frames element, so it still needs the
    // pixels of one frame.
    const size_t count = size_t(rows) * columns * size_t(std::max(frames, 1));
    const auto values = MakeGradient(count, bits, unsigned(rows * 31 + columns));
    if (image.bitsAllocated == 8)
        image.pixels.assign(values.begin(), values.end());
    else
        image.pixels = WordsToBytes(values);
    return image;
}

// Undoes the packing done by GreyImage: one byte a sample at 8 bits allocated, otherwise two bytes
// with the low one first.
std::vector<uint16_t> Samples(const CTestImage& image)
{
    if (image.bitsAllocated == 8)
        return std::vector<uint16_t>(image.pixels.begin(), image.pixels.end());
    std::vector<uint16_t> words(image.pixels.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(image.pixels[2 * i] | image.pixels[2 * i + 1] << 8);
    return words;
}

// Our decode of every frame of an encapsulated object, one fragment a frame.
void ExpectFramesAsTheToolkit(const std::vector<uint8_t>& file, size_t frameSamples)
{
    const CToolkitDecode toolkit = ToolkitDecode(file);
    // A failed ASSERT leaves only this helper; the test that called it carries on with its next
    // statement.
    ASSERT_TRUE(toolkit.ok);
    const auto fragments = ReadFragments(file);
    ASSERT_FALSE(fragments.empty());
    // The toolkit's samples for all frames lie in one run. Extra samples at the end are accepted,
    // but a shorter run would make the slices below reach past its end.
    ASSERT_GE(toolkit.samples.size(), frameSamples * fragments.size());
    for (size_t f = 0; f < fragments.size(); ++f) {
        const CDecoded ours = Decode(fragments[f]);
        ASSERT_EQ(ours.result, ELosslessJpegResult::kDecoded) << "frame " << f << ours.failure;
        // Frame f starts at f * frameSamples: with 9 x 11 frames of 99 samples, frame 2 covers
        // samples 198 to 296.
        const std::vector<uint16_t> expected(toolkit.samples.begin() + long(f * frameSamples),
            toolkit.samples.begin() + long((f + 1) * frameSamples));
        EXPECT_EQ(ours.samples, expected) << "frame " << f;
    }
}

} // namespace

TEST(CLosslessJpegDecoder, DecodesTheToolkitsEncodingAsTheToolkit)
{
    RegisterTestCodecs();
    struct Case {
        const char* name;
        int bits;
        bool isSigned;
        uint16_t rows;
        uint16_t columns;
        int predictor;
        int pointTransform;
        int frames;
    };
    // After the name come bits, sign, rows, columns, predictor, point transform and frames.
    // Lossless JPEG predicts the first row from the left and the first column from above whatever
    // the predictor, so 1 x 17 and 17 x 1 exercise just those rules.
    const Case cases[] = {
        { "12 bits, predictor 1", 12, false, 24, 32, 1, 0, 0 },
        { "12 bits, predictor 2", 12, false, 24, 32, 2, 0, 0 },
        { "12 bits, predictor 3", 12, false, 24, 32, 3, 0, 0 },
        { "12 bits, predictor 4", 12, false, 24, 32, 4, 0, 0 },
        { "12 bits, predictor 5", 12, false, 24, 32, 5, 0, 0 },
        { "12 bits, predictor 6", 12, false, 24, 32, 6, 0, 0 },
        { "12 bits, predictor 7", 12, false, 24, 32, 7, 0, 0 },
        { "16 bits, predictor 1", 16, false, 20, 20, 1, 0, 0 },
        { "16 bits, predictor 4", 16, false, 20, 20, 4, 0, 0 },
        { "16 bits, predictor 7", 16, false, 20, 20, 7, 0, 0 },
        { "8 bits, predictor 1", 8, false, 16, 24, 1, 0, 0 },
        { "8 bits, predictor 6", 8, false, 16, 24, 6, 0, 0 },
        { "12 bits signed", 12, true, 16, 16, 1, 0, 0 },
        { "16 bits signed, predictor 5", 16, true, 16, 16, 5, 0, 0 },
        { "point transform 2", 12, false, 16, 16, 1, 2, 0 },
        { "point transform 3, predictor 7", 16, false, 16, 16, 7, 3, 0 },
        { "point transform 1, 8 bits", 8, false, 16, 16, 4, 1, 0 },
        { "1 x 1", 12, false, 1, 1, 1, 0, 0 },
        { "1 x 17", 12, false, 1, 17, 4, 0, 0 },
        { "17 x 1", 12, false, 17, 1, 4, 0, 0 },
        { "7 x 5", 16, false, 7, 5, 6, 0, 0 },
        { "three frames", 12, false, 9, 11, 1, 0, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTestImage image = GreyImage(c.bits, c.isSigned, c.rows, c.columns, c.frames);
        DJ_RPLossless parameter(c.predictor, c.pointTransform);
        // The SV1 transfer syntax is defined for predictor 1 alone, so other predictors need the
        // general process 14 syntax.
        const auto file = EncodeTestImage(
            image, c.predictor == 1 ? EXS_JPEGProcess14SV1 : EXS_JPEGProcess14, &parameter);
        ASSERT_FALSE(file.empty());
        ExpectFramesAsTheToolkit(file, size_t(c.rows) * c.columns);
        // A point transform shifts low bits away before coding, so a transform of 2 turns 7 into 4
        // and the original cannot come back. Without one, this check ties the toolkit's output to
        // the input, so that two decoders agreeing on wrong values would not pass.
        if (c.pointTransform == 0) {
            // The reference itself is the original.
            const auto toolkit = ToolkitDecode(file);
            const auto original = Samples(image);
            // std::equal is given no end for the toolkit's range, so its length has to be checked
            // first.
            ASSERT_GE(toolkit.samples.size(), original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), toolkit.samples.begin()));
        }
    }
}

TEST(CLosslessJpegDecoder, DecodesWrittenStreamsAsTheToolkit)
{
    RegisterTestCodecs();
    struct Case {
        const char* name;
        CLosslessJpegStream stream;
        std::vector<uint16_t> samples; // empty: a gradient of the precision
    };
    // Neighbours far apart: differences of 15 and 16 bits.
    std::vector<uint16_t> extremes(12 * 10);
    // Starts 0, 65535, 65535, 32768, 0, 0, 32768. Going from 65535 to 32768 is a difference of
    // -32767, which takes 15 bits. Between 32768 and 0 it is 32768 modulo 65536, the category 16
    // that lossless JPEG codes without extra bits.
    for (size_t i = 0; i < extremes.size(); ++i)
        extremes[i] = (i * 7919 % 5) < 2 ? 0 : (i % 3 ? 65535 : 32768);
    std::vector<uint16_t> noise(33 * 21);
    uint32_t seed = 7;
    // Takes the upper half of the generator's state, so the values spread over the full 16-bit
    // range.
    for (uint16_t& v : noise) {
        seed = seed * 1103515245u + 12345u;
        v = uint16_t(seed >> 16);
    }
    // Each stream starts with width, height, precision, predictor, point transform and restart
    // interval. The interval counts samples: 48 at width 16 is three rows, and 13 rows leave one
    // row for the last interval. At width 9, an interval of 18 splits 20 rows into ten parts with
    // nine markers between them, so the numbering 0 to 7 starts again at 0.
    const Case cases[] = {
        { "restart every row", { 16, 12, 12, 1, 0, 16 }, {} },
        { "restart every 3 rows, last interval shorter", { 16, 13, 12, 4, 0, 48 }, {} },
        { "restart markers wrap past 7", { 9, 20, 12, 7, 0, 18 }, {} },
        { "restart with point transform", { 10, 10, 16, 5, 2, 20 }, {} },
        { "restart, predictor 2", { 8, 9, 12, 2, 0, 16 }, {} },
        { "restart, predictor 3", { 8, 9, 12, 3, 0, 16 }, {} },
        { "restart, predictor 6", { 8, 9, 12, 6, 0, 16 }, {} },
        { "codes longer than the lookup", { 24, 16, 12, 1, 0, 0, true }, {} },
        { "long codes, restarts, predictor 7", { 24, 16, 16, 7, 0, 48, true }, {} },
        { "tables after the frame header", { 12, 12, 12, 4, 0, 36, false, true }, {} },
        { "precision 2", { 14, 6, 2, 1, 0, 0 }, {} },
        { "precision 16 noise", { 33, 21, 16, 4, 0, 0 }, noise },
        { "precision 16 noise, long codes", { 33, 21, 16, 5, 0, 0, true }, noise },
        { "differences of 15 and 16 bits", { 12, 10, 16, 1, 0, 0 }, extremes },
        { "16-bit differences, predictor 7", { 12, 10, 16, 7, 0, 24, true }, extremes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLosslessJpegStream& s = c.stream;
        const size_t count = size_t(s.width) * size_t(s.height);
        std::vector<uint16_t> samples = c.samples;
        if (samples.empty())
            samples = MakeGradient(count, s.precision, unsigned(s.width));
        // A sample list given in the table must match its stream's dimensions; both lists above
        // are sized by hand.
        ASSERT_EQ(samples.size(), count);
        const auto stream = WriteLosslessJpeg(s, samples);
        // GreyImage takes rows first while the stream description has width first, hence the
        // swapped order.
        const CTestImage image
            = GreyImage(s.precision, false, uint16_t(s.height), uint16_t(s.width));
        const auto file = WrapFragments(image, { stream });
        ASSERT_FALSE(file.empty());
        ExpectFramesAsTheToolkit(file, count);
        const CDecoded ours = Decode(stream);
        std::vector<uint16_t> expected(samples);
        // The decoder shifts the samples back up, so the bits lost to the point transform return
        // as zeros: with a transform of 2, 1023 is expected as 1020.
        for (uint16_t& v : expected)
            v = uint16_t((v >> s.pointTransform) << s.pointTransform);
        EXPECT_EQ(ours.samples, expected);
    }
}

namespace
{

// Index of the first marker segment of the code in a written stream.
size_t FindMarker(const std::vector<uint8_t>& stream, uint8_t code)
{
    // A plain byte search that does not follow segment lengths, so the same two bytes inside an
    // earlier segment would match first. Entropy-coded data cannot match these codes, because a
    // 0xFF there is followed by a stuffed 0x00.
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == code)
            return i;
    // ASSERT macros need a void function, so a miss is recorded as a failure and offset 0 is
    // returned.
    ADD_FAILURE() << "no marker " << int(code);
    return 0;
}

// Works on its own copy, so the good stream can be reused. A size beyond the stream would pad it
// with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> stream, size_t size)
{
    stream.resize(size);
    return stream;
}

// Overwrites bytes in a copy without changing its length. The patch must fit between the offset
// and the end of the stream, as nothing checks it here.
std::vector<uint8_t> Patched(std::vector<uint8_t> stream, size_t at, std::vector<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), stream.begin() + long(at));
    return stream;
}

} // namespace

// Each broken stream is refused by the decoder; none reads or writes outside its buffers
// (the sanitizer builds run this too).
TEST(CLosslessJpegDecoder, RefusesBrokenStreams)
{
    // An interval of 64 samples is four rows, so the 16 rows form four intervals with three
    // restart markers between them.
    const CLosslessJpegStream spec { 16, 16, 12, 1, 0, 64 };
    const auto samples = MakeGradient(256, 12, 3);
    const auto good = WriteLosslessJpeg(spec, samples);
    // Shows that the undamaged stream decodes, so a refusal below comes from the damage and not
    // from the stream itself.
    ASSERT_EQ(Decode(good).result, ELosslessJpegResult::kDecoded);
    const size_t sof = FindMarker(good, 0xC3);
    const size_t dht = FindMarker(good, 0xC4);
    const size_t dri = FindMarker(good, 0xDD);
    const size_t sos = FindMarker(good, 0xDA);
    // The scan header of one component takes 10 bytes: marker 2, length 2, component count 1,
    // component and table 2, and three parameter bytes. Entropy-coded data starts right after it.
    const size_t data = sos + 10;
    const size_t rst0 = FindMarker(good, 0xD0);
    const size_t eoi = good.size() - 2;

    // The long-code table has no all-ones code of 16 bits: stuffed 0xFF bytes are none.
    CLosslessJpegStream longSpec = spec;
    longSpec.longCodes = true;
    // Without an interval the replaced scan data needs no restart markers, which leaves the
    // unknown code as the fault to be found.
    longSpec.restartInterval = 0;
    auto notInTable = WriteLosslessJpeg(longSpec, samples);
    const size_t longData = FindMarker(notInTable, 0xDA) + 10;
    notInTable.resize(longData);
    // Eight stuffed pairs read as 64 one bits, not as markers.
    for (int i = 0; i < 8; ++i)
        notInTable.insert(notInTable.end(), { 0xFF, 0x00 });
    notInTable.insert(notInTable.end(), { 0xFF, 0xD9 });

    // Stops midway through the first interval on a 0xFF, with no next byte to tell a stuffed value
    // from a marker.
    auto endsWithFF = Cut(good, (data + rst0) / 2);
    endsWithFF.push_back(0xFF);

    auto noRestart = good;
    // Removes both bytes of the first restart marker, so the data of two intervals run together.
    noRestart.erase(noRestart.begin() + long(rst0), noRestart.begin() + long(rst0 + 2));

    auto secondFrame = good;
    // The frame header is 13 bytes long with its marker for one component. It is copied from the
    // untouched stream, whose iterators stay valid while this copy grows.
    secondFrame.insert(
        secondFrame.begin() + long(sos), good.begin() + long(sof), good.begin() + long(sof + 13));

    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    };
    // Offsets count from a segment's 0xFF, with the length at 2 and the content from 4. In the
    // frame header, precision is at 4, height at 5 and width at 7, so 0x0040 asks for 64 rows
    // where 16 were written. In the scan header, the component is at 5, its table at 6, the
    // predictor at 7 and the point transform at 9. Huffman counts start at 5: three codes of one
    // bit overflow, since only two exist.
    const Case cases[] = {
        { "empty", {} },
        { "no start of image", Patched(good, 1, { 0xD9 }) },
        { "cut inside the Huffman table", Cut(good, dht + 12) },
        { "cut inside the frame header", Cut(good, sof + 6) },
        { "cut after the scan header", Cut(good, data) },
        { "cut in the first interval", Cut(good, (data + rst0) / 2) },
        { "cut before the last interval ends", Cut(good, eoi - 6) },
        { "0xFF at the end", endsWithFF },
        { "segment longer than the data", Patched(good, sof + 2, { 0x7F, 0xFF }) },
        { "segment length below two", Patched(good, dht + 2, { 0x00, 0x01 }) },
        { "Huffman counts beyond the segment", Patched(good, dht + 5, { 0, 0, 200 }) },
        { "Huffman codes overflow", Patched(good, dht + 5, { 3, 0, 3 }) },
        { "Huffman table class out of range", Patched(good, dht + 4, { 0x20 }) },
        { "code not in the table", notInTable },
        { "more rows than data", Patched(good, sof + 5, { 0x00, 0x40 }) },
        { "restart marker out of order", Patched(good, rst0 + 1, { 0xD3 }) },
        { "restart marker missing", noRestart },
        { "restart interval segment of the wrong length", Patched(good, dri + 3, { 0x05 }) },
        { "scan of an undefined table", Patched(good, sos + 6, { 0x10 }) },
        { "predictor 0", Patched(good, sos + 7, { 0 }) },
        { "predictor 8", Patched(good, sos + 7, { 8 }) },
        { "point transform as wide as the samples", Patched(good, sos + 9, { 12 }) },
        { "precision 1", Patched(good, sof + 4, { 1 }) },
        { "precision 17", Patched(good, sof + 4, { 17 }) },
        { "width 0", Patched(good, sof + 7, { 0, 0 }) },
        { "scan of another component", Patched(good, sos + 5, { 9 }) },
        { "scan header of the wrong length", Patched(good, sos + 3, { 10 }) },
        { "scan before the frame header", Patched(good, sof + 1, { 0xDA }) },
        { "end of image before the scan", Patched(good, sos + 1, { 0xD9 }) },
        { "second frame header", secondFrame },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CDecoded decoded = Decode(c.stream);
        EXPECT_EQ(decoded.result, ELosslessJpegResult::kCorrupt);
        // A refusal must also carry a reason, whether the header or the scan was at fault.
        EXPECT_FALSE(decoded.failure.empty());
    }
}

// Valid streams of kinds the loader leaves to the toolkit are told apart from broken ones.
TEST(CLosslessJpegDecoder, LeavesOtherKindsOfStreamToTheToolkit)
{
    RegisterTestCodecs();
    const CLosslessJpegStream spec { 16, 16, 12, 1, 0, 32 };
    const auto good = WriteLosslessJpeg(spec, MakeGradient(256, 12, 3));
    const size_t sof = FindMarker(good, 0xC3);
    const size_t dri = FindMarker(good, 0xDD);

    CTestImage rgb;
    rgb.rows = 8;
    rgb.columns = 8;
    rgb.samplesPerPixel = 3;
    // Zero stores the colours sample by sample, so 8 x 8 pixels of three components need the 192
    // values made below.
    rgb.planarConfiguration = 0;
    rgb.photometric = "RGB";
    const auto rgbValues = MakeGradient(192, 8);
    rgb.pixels.assign(rgbValues.begin(), rgbValues.end());
    DJ_RPLossless lossless;
    const auto rgbFragments = ReadFragments(EncodeTestImage(rgb, EXS_JPEGProcess14SV1, &lossless));
    DJ_RPLossy quality(90);
    const auto baselineFragments
        = ReadFragments(EncodeTestImage(GreyImage(8, false, 8, 8), EXS_JPEGProcess1, &quality));
    // The table below takes the first fragment of each list, so an encoding that failed has to
    // stop the test here.
    ASSERT_EQ(rgbFragments.size(), 1u);
    ASSERT_EQ(baselineFragments.size(), 1u);

    auto strayBytes = good;
    strayBytes.insert(strayBytes.begin() + long(sof), { 0x12, 0x34 });

    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    };
    // 0xCB is the frame marker for lossless arithmetic coding. A height of zero means the line
    // count follows after the first scan. The interval 0x0011 is 17 samples, which is not a
    // multiple of the 16-sample rows.
    const Case cases[] = {
        { "three components", rgbFragments[0] },
        { "baseline", baselineFragments[0] },
        { "arithmetic coding", Patched(good, sof + 1, { 0xCB }) },
        { "height from a line count", Patched(good, sof + 5, { 0, 0 }) },
        { "restart interval not whole rows", Patched(good, dri + 4, { 0x00, 0x11 }) },
        { "bytes between segments", strayBytes },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the result is compared; unlike for the broken streams, no failure text is required.
        EXPECT_EQ(Decode(c.stream).result, ELosslessJpegResult::kNotHandled);
    }
}
