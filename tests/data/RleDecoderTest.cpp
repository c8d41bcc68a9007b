/*
 * Tests RLE decoding at three levels: single PackBits segments, whole fragments, and DICOM objects
 * converted by the toolkit. MakeFragment and Literal build input by hand, so that a length, an
 * offset or a count can be made wrong on purpose. The direct tests hand such fragments to the
 * decoder and check the bytes or the refusal. The others pass encoded objects through
 * DecodeThroughToolkit, which depends on the decoders being registered. That registration is
 * shared by the whole process, so the test that removes it also puts it back.
 */
#include "data/RleDecoder.h"

#include "LoaderTestImages.h"
#include "data/CodecRegistration.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrleerg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// An RLE fragment: the 64-byte header naming the segments, then the segments.
std::vector<uint8_t> MakeFragment(
    const std::vector<std::vector<uint8_t>>& segments, uint32_t declaredCount = 0)
{
    // The header is one 32-bit count and room for 15 offsets, so at most 15 segments fit. Offsets
    // that are not written stay 0.
    std::vector<uint8_t> fragment(64, 0);
    // Header numbers are little-endian, so the byte at the given position is the lowest one. The
    // header tests rely on this when they change single bytes.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            fragment[at + i] = uint8_t(v >> (8 * i));
    };
    // A declaredCount of 0 means the true number of segments; another value lets the header
    // disagree with the offsets that follow.
    put32(0, declaredCount ? declaredCount : uint32_t(segments.size()));
    // Offsets count from the start of the fragment, so the first segment is at 64. If it has 3
    // bytes, the second is at 67.
    uint32_t offset = 64;
    for (size_t i = 0; i < segments.size(); ++i) {
        put32(4 + 4 * i, offset);
        offset += uint32_t(segments[i].size());
    }
    for (const auto& s : segments)
        fragment.insert(fragment.end(), s.begin(), s.end());
    return fragment;
}

// A segment of literal runs holding exactly these bytes.
std::vector<uint8_t> Literal(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> segment;
    // A literal run holds at most 128 bytes after a byte of its length minus one. Twelve bytes
    // become 11 and the data, 13 in all; 130 bytes become a run of 128 and a run of 2.
    for (size_t at = 0; at < bytes.size(); at += 128) {
        size_t n = std::min<size_t>(128, bytes.size() - at);
        segment.push_back(uint8_t(n - 1));
        segment.insert(segment.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
    }
    return segment;
}

} // namespace

TEST(CRleDecoderSegment, PackBitsRuns)
{
    // Cases with endsEarly are checked by the text of the refusal, the other failing ones by the
    // error code alone, and the rest by their output.
    struct Case {
        const char* name;
        std::vector<uint8_t> segment;
        size_t outputLength;
        std::vector<uint8_t> expected; // empty with fails
        bool fails;
        bool endsEarly = false; // fails for decoding to fewer bytes than the plane holds
    };
    // A run byte n below 128 copies the n + 1 bytes after it; above 128 it repeats the next byte
    // 257 - n times, so 253 gives four copies. In the mixed case 0, 1 gives 1, then 255, 2 gives
    // 2, 2, then 1, 3, 4 gives 3, 4. The byte 128 stands alone: the 0 after it is already the next
    // run byte.
    const Case cases[] = {
        { "literal", { 2, 'a', 'b', 'c' }, 3, { 'a', 'b', 'c' }, false },
        { "repeat", { uint8_t(257 - 4), 7 }, 4, { 7, 7, 7, 7 }, false },
        { "128 is skipped", { 128, 0, 'x' }, 1, { 'x' }, false },
        { "mixed", { 0, 1, 255, 2, 1, 3, 4 }, 5, { 1, 2, 2, 3, 4 }, false },
        { "literal cut short by the end of the data", { 3, 'a', 'b' }, 4, {}, true, true },
        { "runs ending before the plane does", { 1, 'a', 'b' }, 3, {}, true, true },
        { "repeat without its value", { uint8_t(257 - 4) }, 4, {}, true, true },
        { "repeat longer than the output", { uint8_t(257 - 5), 9 }, 4, {}, true },
        { "literal longer than the output", { 4, 1, 2, 3, 4, 5 }, 4, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(c.outputLength, 0);
        auto fragment = MakeFragment({ c.segment });
        CPackBitsDecoder frame(fragment.data(), fragment.size());
        OFCondition cond = frame.DecodeFrame(out.data(), out.size());
        // This must come before the check of fails, which is also set in these cases but expects a
        // particular error code.
        if (c.endsEarly) {
            EXPECT_TRUE(cond.bad());
            // A position of 0 means that the text begins with these words; the byte counts after
            // them are left open.
            EXPECT_EQ(std::string(cond.text()).find("RLE segment 1 decodes to "), 0u)
                << cond.text();
        } else if (c.fails) {
            EXPECT_EQ(cond, EC_CannotChangeRepresentation);
        } else {
            ASSERT_TRUE(cond.good()) << cond.text();
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(CRleDecoderFrame, RefusesBadHeaders)
{
    // Four literal bytes make a segment of 5, so a fragment with one such segment has 69 bytes.
    // The cases below change its offsets against that size.
    const std::vector<uint8_t> segment = Literal({ 1, 2, 3, 4 });
    struct Case {
        const char* name;
        std::vector<uint8_t> fragment;
    };
    // One byte short of a full header, while the next case is a full header that declares no
    // segments.
    std::vector<uint8_t> shortFragment(63, 0);
    std::vector<uint8_t> noSegments(64, 0);
    auto pastEnd = MakeFragment({ segment });
    pastEnd[4] = 0xFF; // offset 0xFF past the fragment's end
    auto insideHeader = MakeFragment({ segment });
    // Offset 10 lies within the fragment but before byte 64, where the segments begin.
    insideHeader[4] = 10;
    auto descending = MakeFragment({ segment, segment });
    // The offsets are 64 and 69, so swapping their lowest bytes swaps them whole: both still point
    // at real segments, but in falling order.
    std::swap(descending[4], descending[8]);
    auto hugeOffset = MakeFragment({ segment });
    // Changes the highest byte of the first offset, giving 0x80000040. That number is negative if
    // held in a signed 32-bit integer, and adding to it can overflow.
    hugeOffset[7] = 0x80;
    const Case cases[] = {
        { "shorter than the header", shortFragment },
        { "no segment", noSegments },
        { "offset past the end", pastEnd },
        { "offset inside the header", insideHeader },
        { "offsets out of order", descending },
        { "offset near 2^32", hugeOffset },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out(8, 0);
        CPackBitsDecoder decoder(c.fragment.data(), c.fragment.size());
        // Refused, and the refusal names the fault of the segment table.
        const OFCondition cond = decoder.DecodeFrame(out.data(), out.size());
        EXPECT_TRUE(cond.bad());
        EXPECT_EQ(std::string(cond.text()).rfind("RLE segment table: ", 0), 0u) << cond.text();
    }
}

TEST(CRleDecoderFrame, SegmentCountInHeaderIsNotTrusted)
{
    // Three segments declared, two named: the two are decoded one after another.
    auto fragment = MakeFragment({ Literal({ 1, 2 }), Literal({ 3, 4 }) }, 3);
    // Four bytes for two planes leave 2 bytes for each segment. The third offset is still 0 and
    // must not count as a segment.
    std::vector<uint8_t> out(4, 0);
    CPackBitsDecoder decoder(fragment.data(), fragment.size());
    ASSERT_TRUE(decoder.DecodeFrame(out.data(), out.size(), 2).good());
    EXPECT_EQ(out, (std::vector<uint8_t> { 1, 2, 3, 4 }));
}

// Each segment is one byte plane: a segment that ends early is refused rather than leaving the
// rest of its plane blank or moving the planes after it, and so is a fragment that names
// another number of segments than the frame has planes.
TEST(CRleDecoderFrame, EachSegmentFillsExactlyItsPlane)
{
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> segments;
        const char* failure; // the start of the refusal's text
    };
    // In the second and third cases the segments hold 4 bytes in all, just the size of the output,
    // so a check of the total would miss the fault. In the last case each segment is also too
    // short for its plane, yet the expected text is about the count: that check comes first.
    const Case cases[] = {
        { "second plane cut short", { Literal({ 1, 2 }), Literal({ 3 }) },
            "RLE segment 2 decodes to 1 of its 2 bytes" },
        { "first plane short, second long", { Literal({ 1 }), Literal({ 2, 3, 4 }) },
            "RLE segment 1 decodes to 1 of its 2 bytes" },
        { "one segment for two planes", { Literal({ 1, 2, 3, 4 }) },
            "RLE segment table: 1 segments are given for 2 byte planes" },
        { "three segments for two planes", { Literal({ 1 }), Literal({ 2 }), Literal({ 3 }) },
            "RLE segment table: 3 segments are given for 2 byte planes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fragment = MakeFragment(c.segments);
        std::vector<uint8_t> out(4, 0);
        // One sample of two bytes per pixel and two pixels: 1 x 2 planes of 2 bytes each, which
        // fill the 4 bytes of out.
        const OFCondition cond
            = CRleDecoder::DecodeFragment(fragment.data(), fragment.size(), 1, 2, 0, 2, out.data());
        EXPECT_TRUE(cond.bad());
        // The whole text is compared, so the segment number, counted from 1, and both byte counts
        // matter.
        EXPECT_EQ(std::string(cond.text()), c.failure);
    }
}

TEST(CRleDecoderFrame, SixteenBitPlanesBecomeLittleEndianWords)
{
    // Most significant bytes first: samples 0x0103 and 0x0204.
    auto fragment = MakeFragment({ Literal({ 0x01, 0x02 }), Literal({ 0x03, 0x04 }) });
    std::vector<uint8_t> out(4, 0);
    ASSERT_TRUE(
        CRleDecoder::DecodeFragment(fragment.data(), fragment.size(), 1, 2, 0, 2, out.data())
            .good());
    // The first segment has the high bytes and the second the low ones, so 0x0103 takes 01 from
    // one and 03 from the other and is stored as 03 01.
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x03, 0x01, 0x04, 0x02 }));
}

TEST(CRleDecoderFrame, ColourFollowsPlanarConfiguration)
{
    // Two pixels: red (10, 20), green (30, 40), blue (50, 60).
    auto fragment = MakeFragment({ Literal({ 10, 20 }), Literal({ 30, 40 }), Literal({ 50, 60 }) });
    std::vector<uint8_t> out(6, 0);
    ASSERT_TRUE(
        CRleDecoder::DecodeFragment(fragment.data(), fragment.size(), 3, 1, 0, 2, out.data())
            .good());
    // Planar configuration 0 interleaves the samples pixel by pixel.
    EXPECT_EQ(out, (std::vector<uint8_t> { 10, 30, 50, 20, 40, 60 }));
    ASSERT_TRUE(
        CRleDecoder::DecodeFragment(fragment.data(), fragment.size(), 3, 1, 1, 2, out.data())
            .good());
    // Planar configuration 1 keeps the planes one after another, in the order of the segments. The
    // same buffer is written again, so an untouched byte would still show the interleaved order.
    EXPECT_EQ(out, (std::vector<uint8_t> { 10, 20, 30, 40, 50, 60 }));
}

TEST(CRleDecoderCodec, EncodeIsRefusedAndCodingChangesOnlyFromRle)
{
    CRleDecoder decoder;
    DcmPixelSequence* seq = nullptr;
    DcmStack stack;
    OFBool remove = OFFalse;
    // Both overloads are called, the one that takes raw pixels and the one that takes an already
    // encoded representation.
    EXPECT_EQ(decoder.encode(nullptr, 0, nullptr, seq, nullptr, stack, remove), EC_IllegalCall);
    EXPECT_EQ(decoder.encode(
                  EXS_LittleEndianExplicit, nullptr, nullptr, nullptr, seq, nullptr, stack, remove),
        EC_IllegalCall);
    EXPECT_TRUE(decoder.canChangeCoding(EXS_RLELossless, EXS_LittleEndianExplicit));
    EXPECT_TRUE(decoder.canChangeCoding(EXS_RLELossless, EXS_BigEndianExplicit));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_RLELossless, EXS_JPEGProcess14SV1));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_LittleEndianExplicit, EXS_RLELossless));
    EXPECT_STREQ(CRleDecoderParameter().className(), "RLE Decoder");
}

namespace
{

// Reads encoded bytes back and converts the dataset to Little Endian Explicit with the
// registered decoders; returns the decoded pixel bytes.
OFCondition DecodeThroughToolkit(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& pixels)
{
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), offile_off_t(bytes.size()));
    // The buffer holds the complete object; without this mark the read would wait for more input
    // instead of ending.
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    OFCondition cond = file.read(stream);
    file.transferEnd();
    if (cond.bad())
        return cond;
    DcmDataset* ds = file.getDataset();
    // The decoding happens here: the toolkit looks for a registered codec that can leave the
    // stored syntax, and the call fails if there is none.
    cond = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (cond.bad())
        return cond;
    DcmElement* e = nullptr;
    cond = ds->findAndGetElement(DCM_PixelData, e);
    if (cond.bad())
        return cond;
    Uint8* data = nullptr;
    // Pixel data may come back as words or as bytes, depending on its VR. Words are viewed as
    // bytes in memory order, so both kinds can be compared with a byte vector.
    if (e->getVR() == EVR_OW) {
        Uint16* words = nullptr;
        e->getUint16Array(words);
        data = reinterpret_cast<Uint8*>(words);
    } else {
        e->getUint8Array(data);
    }
    // getLength counts bytes for both VRs, so it fits the byte pointer without a factor.
    pixels.assign(data, data + e->getLength());
    return EC_Normal;
}

} // namespace

TEST(CRleDecoderCodec, DecodesToolkitEncodedImages)
{
    RegisterTestCodecs();
    struct Case {
        const char* name;
        uint16_t bits;
        uint16_t samples;
        int planar;
        int frames;
        uint16_t rows, columns;
    };
    // The cases vary what decides the number of segments and their order: 16-bit RGB needs 3 x 2 =
    // 6 planes a frame, and several frames need a fragment each. The sides are mostly odd or
    // unequal, so that mixed-up rows and columns show.
    const Case cases[] = {
        { "8-bit grey 512 x 512", 8, 1, -1, 0, 512, 512 },
        { "16-bit grey", 16, 1, -1, 0, 33, 17 },
        { "8-bit grey, three frames", 8, 1, -1, 3, 20, 30 },
        { "RGB interleaved", 8, 3, 0, 0, 9, 11 },
        { "RGB by plane", 8, 3, 1, 0, 9, 11 },
        { "16-bit RGB", 16, 3, 0, 2, 5, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image;
        image.rows = c.rows;
        image.columns = c.columns;
        image.samplesPerPixel = c.samples;
        image.bitsAllocated = image.bitsStored = c.bits;
        image.highBit = uint16_t(c.bits - 1);
        image.photometric = c.samples == 3 ? "RGB" : "MONOCHROME2";
        image.planarConfiguration = c.planar;
        image.frames = c.frames;
        // A frames value of 0 still means one image, so the count is never multiplied by 0.
        size_t count = size_t(c.rows) * c.columns * c.samples * std::max(1, c.frames);
        auto values = MakeGradient(count, c.bits);
        if (c.bits == 8)
            image.pixels.assign(values.begin(), values.end());
        else
            image.pixels = WordsToBytes(values);
        auto encoded = EncodeTestImage(image, EXS_RLELossless);
        ASSERT_FALSE(encoded.empty());
        std::vector<uint8_t> decoded;
        OFCondition cond = DecodeThroughToolkit(encoded, decoded);
        ASSERT_TRUE(cond.good()) << cond.text();
        // The 9 x 11 RGB images have 297 bytes, an odd number, and the element may end with a pad
        // byte. Cutting to the source size drops it, while the minimum leaves a result that is too
        // short as it is, so that the comparison fails.
        decoded.resize(std::min(decoded.size(), image.pixels.size()));
        EXPECT_EQ(decoded, image.pixels);
    }
}

namespace
{

// An RLE dataset built by hand: one fragment per entry of fragments.
std::vector<uint8_t> MakeRleFile(uint16_t rows, uint16_t columns, const char* frames,
    const std::vector<std::vector<uint8_t>>& fragments)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    // A null frames leaves the attribute out of the list, which is a case of its own in
    // FrameCountAndFailures.
    if (frames)
        image.attributes.push_back({ DCM_NumberOfFrames, frames });
    auto file = MakeTestFile(image);
    DcmDataset* ds = file->getDataset();
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
    for (const auto& f : fragments) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        item->putUint8Array(f.data(), Uint32(f.size()));
        sequence->insert(item);
    }
    // From here pixelData owns the sequence and its items, and after the insert the dataset owns
    // pixelData.
    pixelData->putOriginalRepresentation(EXS_RLELossless, nullptr, sequence);
    ds->insert(pixelData, OFTrue);
    return EncodeTestFile(*file, EXS_RLELossless);
}

} // namespace

TEST(CRleDecoderCodec, FrameCountAndFailures)
{
    RegisterTestCodecs();
    // A 3 x 4 image of one byte per pixel has 12 bytes, so good fills the frame exactly and
    // oneTooMany runs past it by one.
    const std::vector<uint8_t> plane(12, 5);
    auto good = MakeFragment({ Literal(plane) });
    auto oneTooMany = MakeFragment({ Literal(std::vector<uint8_t>(13, 5)) });
    struct Case {
        const char* name;
        const char* frames;
        std::vector<std::vector<uint8_t>> fragments;
        bool ok;
    };
    // In the first case the second fragment must be left alone: the expected result is one plane
    // of 12 bytes, not two.
    const Case cases[] = {
        { "Number of Frames absent: one frame", nullptr, { good, good }, true },
        { "segment one byte longer than the frame", nullptr, { oneTooMany }, false },
        { "more frames claimed than fragments present", "100000", { good }, false },
        { "fragment too short", nullptr, { std::vector<uint8_t>(10, 0) }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = MakeRleFile(3, 4, c.frames, c.fragments);
        ASSERT_FALSE(bytes.empty());
        std::vector<uint8_t> decoded;
        OFCondition cond = DecodeThroughToolkit(bytes, decoded);
        EXPECT_EQ(cond.good(), c.ok) << cond.text();
        if (c.ok) {
            EXPECT_EQ(decoded, plane);
        }
    }
}

TEST(CCodecRegistration, RegisterTwiceAndUnregister)
{
    auto bytes
        = MakeRleFile(3, 4, nullptr, { MakeFragment({ Literal(std::vector<uint8_t>(12, 1)) }) });
    EXPECT_TRUE(CCodecRegistration::RegisterDecoders());
    // Registering again must succeed without changing the state; the single unregister below then
    // undoes both calls.
    EXPECT_TRUE(CCodecRegistration::RegisterDecoders());
    EXPECT_TRUE(CCodecRegistration::IsRegistered());
    CCodecRegistration::UnregisterDecoders();
    EXPECT_FALSE(CCodecRegistration::IsRegistered());
    // Without the decoder RLE data cannot be converted.
    std::vector<uint8_t> decoded;
    // Each call reads the object anew from bytes, so this failure leaves nothing behind for the
    // decode after registering again.
    EXPECT_TRUE(DecodeThroughToolkit(bytes, decoded).bad());
    // Also leaves the decoders in place for tests that run later in the same process.
    EXPECT_TRUE(CCodecRegistration::RegisterDecoders());
    EXPECT_TRUE(DecodeThroughToolkit(bytes, decoded).good());
}

TEST(CRleDecoderCodec, HugeImageFromAFewBytesIsRefused)
{
    RegisterTestCodecs();
    // 16,000 x 16,000 claimed by one twelve-byte segment: refused before 256 MB are allocated.
    auto fragment = MakeFragment({ Literal(std::vector<uint8_t>(12, 1)) });
    // The fragment has 64 + 13 bytes. Two bytes of PackBits yield at most 128, so 13 bytes could
    // not give even 1,000 of the 256,000,000 claimed.
    auto bytes = MakeRleFile(16000, 16000, nullptr, { fragment });
    std::vector<uint8_t> decoded;
    // The exact code is checked, so that a failure for another reason, such as a missing decoder,
    // does not pass.
    EXPECT_EQ(DecodeThroughToolkit(bytes, decoded), EC_CorruptedData);
}
