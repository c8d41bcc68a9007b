/*
 * Encodes small synthetic images as DICOM files in memory, runs them through CDicomImageLoader and
 * compares what comes out with the samples that went in. LoadImage and LoadBytes give the loader a
 * task that records each frame's format code and samples, so those tests read frames and the image
 * record directly. LoadKept uses CKeepingTask instead, for tests that need a real CDcvImage to
 * read values from or to write out again. Lossless syntaxes must give equal samples, lossy JPEG is
 * held to a tolerance, and several lossless JPEG streams are judged against the toolkit's own
 * decode. A test checks that loading returned 0 and how many frames arrived before it relies on
 * their contents, and the codecs are registered before JPEG is encoded.
 */
#include "data/DicomImageLoader.h"

#include "LoaderTestImages.h"
#include "LoaderTestShared.h"
#include "LosslessJpegStreams.h"
#include "data/DcvImage.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "data/ImageLoadTask.h"
#include "support/StubStudyHost.h"
#include "support/TestPaths.h"

#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace loader_test_shared;

namespace
{

// Cuts an encoded stream into consecutive fragments that together hold the same bytes in the same
// order. The stream needs at least one byte per piece: with fewer the step becomes 0 and the loop
// would not advance.
std::vector<std::vector<uint8_t>> SplitInto(const std::vector<uint8_t>& stream, size_t pieces)
{
    std::vector<std::vector<uint8_t>> fragments;
    // Even pieces, as fragments are.
    const size_t step = (stream.size() / pieces + 1) & ~size_t(1);
    // The last fragment takes whatever is left, so 10 bytes in 3 pieces give a step of 4 and
    // fragments of 4, 4 and 2 bytes.
    for (size_t at = 0; at < stream.size(); at += step)
        fragments.emplace_back(
            stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + step)));
    return fragments;
}

// Files every frame into an image of its own that it keeps, and binds the pixels there as
// the task does without a master frame.
class CKeepingTask : public CImageLoadTask
{
public:
    CKeepingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    // The images vector holds plain pointers, so the reference each image was created with is
    // given up here; a test must not use an image after its task is gone.
    ~CKeepingTask() override
    {
        for (CDcvImage* image : images)
            image->Release();
    }
    std::vector<CDcvImage*> images;

protected:
    // Ignores the record and hands out a new image for each call, so the size of images afterwards
    // tells how many images the loader filed.
    CDcvImage* FileLoadedImage(CImageRecord*) override
    {
        images.push_back(new CDcvImage());
        return images.back();
    }
};

// The task that kept the one image an encoded file loads into, and the task's loader.
void LoadKept(const std::vector<BYTE>& bytes, std::unique_ptr<CKeepingTask>& task,
    CDicomImageLoader** reader = nullptr)
{
    // An empty buffer means the encoding before this failed. The ASSERT macros only leave this
    // function, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop their own
    // test too.
    ASSERT_FALSE(bytes.empty());
    task = std::make_unique<CKeepingTask>();
    auto loader
        = std::make_unique<CDicomImageLoader>(bytes.data(), DWORD(bytes.size()), task.get());
    // The plain pointer is taken before the move, since loader is null afterwards. It stays valid
    // because moving a unique_ptr does not move the object it points to, but only for as long as
    // the task keeps its loader.
    CDicomImageLoader* kept = loader.get();
    task->SetLoader(std::move(loader));
    if (reader)
        *reader = kept;
    ASSERT_EQ(kept->Load(), 0) << kept->GetFailureText();
    // Callers go straight to images[0], so exactly one image has to be there when this returns.
    ASSERT_EQ(task->images.size(), 1u);
}

} // namespace

// One set of 12-bit samples is written in five encodings, and each must come back word for word.
// This covers both byte orders, both ways of writing the element headers and two compressed forms
// with a single expected result.
TEST(CDicomImageLoaderSyntax, SixteenBitSamplesEqualTheOriginalInEveryTransferSyntax)
{
    RegisterTestCodecs();
    const auto values = MakeGradient(64 * 48, 12);
    // Declared outside the table because the JPEG case keeps its address; it has to live until the
    // last encoding is done.
    DJ_RPLossless lossless;
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        const DcmRepresentationParameter* parameter;
    };
    const Case cases[] = {
        { "implicit little endian", EXS_LittleEndianImplicit, nullptr },
        { "explicit little endian", EXS_LittleEndianExplicit, nullptr },
        { "explicit big endian", EXS_BigEndianExplicit, nullptr },
        { "RLE lossless", EXS_RLELossless, nullptr },
        { "JPEG lossless", EXS_JPEGProcess14SV1, &lossless },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image = Grey16(48, 64, values);
        // Bits Stored and High Bit are narrowed together to describe samples in bits 0 to 11,
        // which matches the 12-bit gradient and leads to the twelve-bit format code expected
        // below.
        image.bitsStored = 12;
        image.highBit = 11;
        auto loaded = LoadImage(image, c.xfer, c.parameter);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].formatCode, kFormatGrey12);
        EXPECT_EQ(loaded->task->frames[0].words, values);
        EXPECT_EQ(loaded->record().rows, 48);
        EXPECT_EQ(loaded->record().columns, 64);
        // Finishing must be reported once per load, neither skipped nor repeated, whatever the
        // encoding.
        EXPECT_EQ(loaded->task->finishCalls, 1);
    }
}

// Three frames lie end to end in one run of samples, so a wrong frame offset would show up as
// samples of a neighbouring frame.
TEST(CDicomImageLoaderSyntax, EightBitMultiFrameEqualsTheOriginal)
{
    const auto values = MakeGradient(3 * 20 * 30, 8, 7);
    for (E_TransferSyntax xfer :
        { EXS_LittleEndianImplicit, EXS_LittleEndianExplicit, EXS_RLELossless }) {
        SCOPED_TRACE(DcmXfer(xfer).getXferName());
        auto loaded = LoadImage(Grey8(20, 30, values, 3), xfer);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 3u);
        for (size_t f = 0; f < 3; ++f) {
            // A frame is 20 x 30 = 600 samples, so frame 1 is samples 600 to 1199. The gradient is
            // made as 16-bit values and narrowed to bytes here, which loses nothing as they have 8
            // bits.
            std::vector<uint8_t> expected(
                values.begin() + long(f * 600), values.begin() + long((f + 1) * 600));
            EXPECT_EQ(loaded->task->frames[f].bytes, expected) << "frame " << f;
            EXPECT_EQ(loaded->task->frames[f].formatCode, kFormatGrey8);
        }
        EXPECT_EQ(loaded->record().frameCount, 3);
        // The value range is kept per frame, so both lists must have one entry for each of the
        // three frames.
        EXPECT_EQ(loaded->record().minValues.size(), 3u);
        EXPECT_EQ(loaded->record().maxValues.size(), 3u);
    }
}

// Pixel data longer than the toolkit reads at once stay in the object's buffer and reach the
// task a frame at a time: in every byte order and sample width, with frames that end within a
// word (read whole) and with bytes after the last frame.
TEST(CDicomImageLoaderSyntax, FramesReadFromTheBufferEqualTheOriginal)
{
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        int bits;
        uint16_t rows, columns;
        int frames;
        size_t trailing; // stored bytes after the declared frames
        size_t shift = 0; // where the object begins in the loader's buffer
    };
    // The left-over sizes differ in kind: 2400 bytes are exactly one more 40 x 60 frame, which
    // must still not be counted, while 1000 bytes are only part of a 6144-byte 16-bit frame. Odd
    // frames of 41 x 61 = 2501 bytes make frame 1 begin at an odd offset, in the middle of a word.
    const Case cases[] = {
        { "8 bits implicit", EXS_LittleEndianImplicit, 8, 40, 60, 5, 0 },
        { "8 bits explicit, bytes left over", EXS_LittleEndianExplicit, 8, 40, 60, 5, 2400 },
        { "8 bits, odd frames", EXS_LittleEndianExplicit, 8, 41, 61, 3, 1 },
        { "8 bits at an odd address", EXS_LittleEndianExplicit, 8, 40, 60, 5, 0, 1 },
        { "16 bits implicit", EXS_LittleEndianImplicit, 16, 48, 64, 4, 0 },
        { "16 bits explicit, words left over", EXS_LittleEndianExplicit, 16, 48, 64, 4, 1000 },
        { "16 bits at an odd address", EXS_LittleEndianExplicit, 16, 48, 64, 4, 0, 1 },
        { "16 bits big endian", EXS_BigEndianExplicit, 16, 48, 64, 4, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t perFrame = size_t(c.rows) * c.columns;
        const auto values = MakeGradient(perFrame * size_t(c.frames), c.bits, 5);
        CTestImage image = c.bits == 8 ? Grey8(c.rows, c.columns, values, c.frames)
                                       : Grey16(c.rows, c.columns, values, c.frames);
        // The filler is added after the samples were laid out, so the declared frame count stays
        // as it was and only the stored length grows.
        image.pixels.resize(image.pixels.size() + c.trailing, 0x55);
        // A DICOM value must have an even length. The odd-frame case comes to 3 x 2501 + 1 = 7504
        // bytes and needs no padding; the check keeps the rule for cases added later.
        if (image.pixels.size() % 2)
            image.pixels.push_back(0);
        // Guards the point of the test: a case small enough to be read at once would pass without
        // taking the path through the buffer.
        ASSERT_GT(image.pixels.size(), 4096u);
        auto loaded = LoadImage(image, c.xfer, nullptr, c.shift);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), size_t(c.frames));
        for (size_t f = 0; f < size_t(c.frames); ++f) {
            const std::vector<uint16_t> expected(
                values.begin() + long(f * perFrame), values.begin() + long((f + 1) * perFrame));
            // Eight-bit frames are recorded as bytes and 16-bit frames as words, so the expected
            // samples are narrowed for the first kind only.
            if (c.bits == 8)
                EXPECT_EQ(loaded->task->frames[f].bytes,
                    std::vector<uint8_t>(expected.begin(), expected.end()))
                    << "frame " << f;
            else
                EXPECT_EQ(loaded->task->frames[f].words, expected) << "frame " << f;
        }
    }
}

// Frames of samples stored as this machine holds them reach the task from where they lie in
// the buffer, without a copy of each frame on the way.
TEST(CDicomImageLoaderSyntax, FramesInTheMachinesOrderAreFedFromTheBuffer)
{
    struct Case {
        const char* name;
        E_TransferSyntax xfer;
        int bits;
        bool fromBuffer;
    };
    // Big-endian words have to be swapped before use, so they cannot come from the file's buffer;
    // that case also shows that the address check below can tell the two apart.
    const Case cases[] = {
        { "8 bits", EXS_LittleEndianExplicit, 8, true },
        { "16 bits little endian", EXS_LittleEndianImplicit, 16, true },
        { "16 bits big endian", EXS_BigEndianExplicit, 16, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto values = MakeGradient(size_t(48) * 64 * 3, c.bits, 3);
        const CTestImage image = c.bits == 8 ? Grey8(48, 64, values, 3) : Grey16(48, 64, values, 3);
        auto loaded = LoadImage(image, c.xfer);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 3u);
        const auto* begin = reinterpret_cast<const char*>(loaded->bytes.data());
        const auto* end = begin + loaded->bytes.size();
        // Without this an empty list would skip the loop below and the test would pass having
        // checked nothing.
        ASSERT_FALSE(loaded->task->byteSources.empty());
        for (const void* source : loaded->task->byteSources) {
            const auto* at = static_cast<const char*>(source);
            // Compares two truths, so it fails both when a frame that should lie in the buffer was
            // copied and when a swapped one points into it. The end address itself counts as
            // outside.
            EXPECT_EQ(at >= begin && at < end, c.fromBuffer);
        }
    }
}

// Baseline JPEG does not give back the exact samples, so the test measures the largest difference
// over all pixels instead of comparing for equality.
TEST(CDicomImageLoaderSyntax, LossyJpegStaysWithinTolerance)
{
    RegisterTestCodecs();
    // A smooth ramp: baseline JPEG at quality 95 stays within a few grey levels of it.
    std::vector<uint16_t> values(64 * 64);
    // Rises by 3 per column and 1 per row, up to 63 x 3 + 63 = 252, so it stays within 8 bits
    // without wrapping; a wrap would put a sharp edge into the ramp and raise the error.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t((i % 64) * 3 + (i / 64));
    DJ_RPLossy quality(95);
    auto loaded = LoadImage(Grey8(64, 64, values), EXS_JPEGProcess1, &quality);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    const auto& got = loaded->task->frames[0].bytes;
    // The loop below indexes both arrays by the same number, so their sizes must agree first.
    ASSERT_EQ(got.size(), values.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(values[i])));
    EXPECT_LE(worst, 8);
}

// The same measurement as for baseline JPEG, with samples that need more than 8 bits and therefore
// arrive as words.
TEST(CDicomImageLoaderSyntax, TwelveBitJpegExtended)
{
    RegisterTestCodecs();
    std::vector<uint16_t> values(32 * 32);
    // The largest value is 31 x 100 + 31 x 20 = 3720, below the 4096 that 12 bits can hold.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t((i % 32) * 100 + (i / 32) * 20);
    CTestImage image = Grey16(32, 32, values);
    image.bitsStored = 12;
    image.highBit = 11;
    DJ_RPLossy quality(98);
    auto loaded = LoadImage(image, EXS_JPEGProcess2_4, &quality);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    const auto& got = loaded->task->frames[0].words;
    ASSERT_EQ(got.size(), values.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(values[i])));
    // The allowance is 64 of 4096 levels, wider in number than the 8 allowed for 8-bit samples
    // because the range is sixteen times as large.
    EXPECT_LE(worst, 64);
}

// The loader does not reorder colour samples: it passes them on as stated and tells the layout
// through the format code. RLE is included because it stores each colour as a plane of its own, so
// its decoded bytes must be put back into the stated order.
TEST(CDicomImageLoaderColour, RgbBytesArriveInTheStatedPlanarConfiguration)
{
    const auto values = MakeGradient(5 * 6 * 3, 8, 3);
    for (int planar : { 0, 1 }) {
        for (E_TransferSyntax xfer : { EXS_LittleEndianExplicit, EXS_RLELossless }) {
            SCOPED_TRACE(
                std::string(DcmXfer(xfer).getXferName()) + " planar " + std::to_string(planar));
            // 5 x 6 x 3 = 90 samples are given to a grey image first; setting three samples per
            // pixel afterwards makes the same 90 bytes one colour frame.
            CTestImage image = Grey8(5, 6, values);
            image.samplesPerPixel = 3;
            image.photometric = "RGB";
            image.planarConfiguration = planar;
            auto loaded = LoadImage(image, xfer);
            ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
            ASSERT_EQ(loaded->task->frames.size(), 1u);
            EXPECT_EQ(loaded->task->frames[0].formatCode,
                planar ? kFormatColourPlanar : kFormatColourInterleaved);
            EXPECT_EQ(loaded->task->frames[0].bytes, image.pixels);
            EXPECT_EQ(loaded->record().colourKind, kColourRgb);
        }
    }
}

TEST(CDicomImageLoaderUnpacking, LargestValueBringsTheHighBitDownToWhatItNeeds)
{
    // 1000 needs ten bits (High Bit 9, twelve-bit format) whatever High Bit the file states.
    for (uint16_t highBit : { 15, 40, 14390 }) {
        SCOPED_TRACE(highBit);
        CTestImage image = Grey16(1, 2, { 1000, 7 });
        image.highBit = highBit;
        auto file = MakeTestFile(image);
        // Set on the finished dataset before it is encoded. 1000 lies between 512 and 1023, so its
        // top bit is bit 9, and that replaces the stated High Bit even where 40 or 14390 could not
        // belong to a 16-bit sample.
        file->getDataset()->putAndInsertUint16(DCM_LargestImagePixelValue, 1000);
        auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].formatCode, kFormatGrey12);
        EXPECT_EQ(loaded->record().highBit, 9);
    }
}

TEST(CDicomImageLoaderColour, SixteenBitRgbKeepsTheEightBitsBelowTheHighBit)
{
    // 0x0FF0 with High Bit 11 keeps its top eight stored bits; a High Bit past any 16-bit
    // sample (a damaged file) leaves nothing, whatever the shift it asks for.
    struct Case {
        uint16_t highBit;
        uint16_t expected;
    };
    // The shift that brings the High Bit down to bit 7 is High Bit - 7: 11 gives 0x0FF0 >> 4 =
    // 0xFF and 15 gives 0x0FF0 >> 8 = 0x0F. For 40 it would be 33, and C++ does not define a shift
    // of a 32-bit value by that much, so the result 0 has to be ensured and cannot be left to the
    // processor.
    for (const Case& c :
        { Case { 11, 0xFF }, Case { 15, 0x0F }, Case { 40, 0 }, Case { 14390, 0 } }) {
        SCOPED_TRACE(c.highBit);
        CTestImage image = Grey16(1, 1, { 0x0FF0, 0x0FF0, 0x0FF0 });
        image.samplesPerPixel = 3;
        image.photometric = "RGB";
        image.highBit = c.highBit;
        auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].words, std::vector<uint16_t>(3, c.expected));
    }
}

TEST(CDicomImageLoaderColour, PaletteSamplesBecomeTableEntries)
{
    // Eight-bit tables of four entries; sample v gives entry v of red, green and blue.
    CTestImage image = Grey8(1, 4, { 0, 1, 2, 3 });
    image.photometric = "PALETTE COLOR";
    auto file = MakeTestFile(image);
    DcmDataset* ds = file->getDataset();
    // The three numbers are the count of entries, the first sample value the table covers and the
    // bits per entry.
    const Uint16 descriptor[3] = { 4, 0, 8 };
    const Uint8 red[4] = { 10, 11, 12, 13 }, green[4] = { 20, 21, 22, 23 },
                blue[4] = { 30, 31, 32, 33 };
    const DcmTagKey descriptors[3] = { DCM_RedPaletteColorLookupTableDescriptor,
        DCM_GreenPaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableDescriptor };
    const DcmTagKey data[3] = { DCM_RedPaletteColorLookupTableData,
        DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData };
    const Uint8* tables[3] = { red, green, blue };
    for (int c = 0; c < 3; ++c) {
        // All three tables share one descriptor. The red data, for example, become the words
        // 0x0B0A and 0x0D0C, which lie in the little-endian file as 10, 11, 12, 13.
        ds->putAndInsertUint16Array(descriptors[c], descriptor, 3);
        // Two 8-bit entries per word, the first in the low byte.
        Uint16 words[2] = { Uint16(tables[c][0] | tables[c][1] << 8),
            Uint16(tables[c][2] | tables[c][3] << 8) };
        ds->putAndInsertUint16Array(data[c], words, 2);
    }
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    // Each one-byte sample turns into three bytes, red, green and blue together: sample 1 gives
    // 11, 21, 31. Different tens per table would reveal swapped tables, different units a wrong
    // index.
    EXPECT_EQ(loaded->task->frames[0].bytes,
        (std::vector<uint8_t> { 10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33 }));
    EXPECT_EQ(loaded->record().colourKind, kColourPalette);
}

// The record must keep YBR apart from RGB even though both have three 8-bit samples per pixel.
// Only the kind is checked here; the 12 bytes are 2 x 2 pixels of three equal samples.
TEST(CDicomImageLoaderColour, YbrFullIsNotedAsItsOwnKind)
{
    CTestImage image = Grey8(2, 2, std::vector<uint16_t>(12, 128));
    image.samplesPerPixel = 3;
    image.photometric = "YBR_FULL";
    image.planarConfiguration = 0;
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    EXPECT_EQ(loaded->record().colourKind, kColourYbrFull);
}

// Two samples share the middle byte 0x3A: its low half A is the top of the first sample, 0xABC,
// and its high half 3 is the bottom of the second, 0x123. They must come out as whole words.
TEST(CDicomImageLoaderUnpacking, TwelveBitPackedGivesTwoSamplesPerThreeBytes)
{
    // Samples 0xABC and 0x123, least significant bits first: bytes BC 3A 12.
    CTestImage image;
    image.rows = 1;
    image.columns = 2;
    image.bitsAllocated = 12;
    image.bitsStored = 12;
    image.highBit = 11;
    image.pixels = { 0xBC, 0x3A, 0x12 };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    EXPECT_EQ(loaded->task->frames[0].words, (std::vector<uint16_t> { 0xABC, 0x123 }));
}

TEST(CDicomImageLoaderUnpacking, TrailingBytesShorterThanAFrameAreDropped)
{
    // 3 x 256 + 100 = 868 bytes: three full frames and a rest of 100 bytes that must neither
    // become a fourth frame nor lengthen the third.
    auto values = MakeGradient(3 * 16 * 16 + 100, 8);
    auto loaded = LoadImage(Grey8(16, 16, values, 3), EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    EXPECT_EQ(loaded->task->frames.size(), 3u);
    EXPECT_EQ(loaded->task->frames[2].bytes.size(), 256u);
}

// Three frames' worth of data, 48 bytes, is stored each time while the declared count changes. The
// declaration decides, and a count of 0 still gives one frame.
TEST(CDicomImageLoaderUnpacking, DataPastTheDeclaredFramesIsNotAFrame)
{
    struct Case {
        int declared;
        size_t expected;
    };
    for (const Case& c : { Case { 0, 1 }, Case { 2, 2 }, Case { 3, 3 } }) {
        SCOPED_TRACE(c.declared);
        auto loaded
            = LoadImage(Grey8(4, 4, MakeGradient(3 * 16, 8), c.declared), EXS_LittleEndianExplicit);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        EXPECT_EQ(loaded->task->frames.size(), c.expected);
    }
}

TEST(CDicomImageLoaderUnpacking, EightBitSamplesAreNormalised)
{
    struct Case {
        const char* name;
        const char* photometric;
        uint16_t bitsStored, highBit;
        std::vector<uint8_t> pushed;
    };
    // Worked for 0x3F, 0x01, 0xFF. Grey is shifted down by High Bit + 1 - Bits Stored: 0 in the
    // first case, leaving the mask 0x3F, and 4 in the second, giving 3, 0 and 15. Colour is
    // shifted up by 7 - High Bit = 2, so 0x3F becomes 0xFC, 0x01 becomes 0x04, and 0xFF becomes
    // 0xFC once the bits above the byte are gone.
    const Case cases[] = {
        // Grey: the stored bits, taken down to bit 0; bits outside them are dropped.
        { "grey, High Bit 5, Bits Stored 6", "MONOCHROME2", 6, 5, { 0x3F, 0x01, 0x3F } },
        { "grey, High Bit 7, Bits Stored 4", "MONOCHROME2", 4, 7, { 0x03, 0x00, 0x0F } },
        // Colour is shown as it lies: shifted up to the top bit and masked.
        { "colour, High Bit 5, Bits Stored 6", "RGB", 6, 5, { 0xFC, 0x04, 0xFC } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image = Grey8(1, 3, { 0x3F, 0x01, 0xFF });
        image.bitsStored = c.bitsStored;
        image.highBit = c.highBit;
        image.photometric = c.photometric;
        // The same three bytes are read as one pixel of three samples, so the columns drop from 3
        // to 1 to keep the frame at 3 bytes.
        if (image.photometric == "RGB") {
            image.columns = 1;
            image.samplesPerPixel = 3;
            image.planarConfiguration = 0;
        }
        auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
        ASSERT_EQ(loaded->result, 0);
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].bytes, c.pushed);
    }
}

// Loads each file twice, once as compressed and once after the toolkit has decompressed it. Both
// go through the same loader, so a difference points to the decoding or to what is derived from
// its result.
TEST(CDicomImageLoaderSyntax, JpegLosslessLoadsAsTheToolkitsDecodeDoes)
{
    RegisterTestCodecs();
    DJ_RPLossless first;
    DJ_RPLossless sixth(6, 0);
    // Predictor 1 with a point transform of 2, which drops the two lowest bits of each sample. The
    // originals cannot be restored from such a stream, so the expected result has to be the
    // toolkit's decode and not the gradient.
    DJ_RPLossless transformed(1, 2);
    CTestImage ct = Grey16(48, 64, MakeGradient(48 * 64, 12));
    ct.bitsStored = 12;
    ct.highBit = 11;
    CTestImage signedCt = Grey16(30, 20, MakeGradient(600, 16, 5));
    signedCt.pixelRepresentation = 1;
    const CTestImage frames8 = Grey8(12, 10, MakeGradient(360, 8), 3);

    const CLosslessJpegStream restarts { 40, 30, 12, 1, 0, 120 };
    const auto restartStream = WriteLosslessJpeg(restarts, MakeGradient(1200, 12, 9));
    const CLosslessJpegStream second { 40, 30, 12, 4, 0, 0, true };
    const auto secondStream = WriteLosslessJpeg(second, MakeGradient(1200, 12, 11));
    // The fragments of both frames go into one list in frame order. The loader must join those of
    // one frame and stop before the next, since here a fragment is not a whole frame as it can be
    // in simpler files.
    auto twoFrames = SplitInto(restartStream, 2);
    for (auto& piece : SplitInto(secondStream, 2))
        twoFrames.push_back(piece);

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        { "12 bits, one fragment", EncodeTestImage(ct, EXS_JPEGProcess14SV1, &first) },
        { "16 bits signed, predictor 6", EncodeTestImage(signedCt, EXS_JPEGProcess14, &sixth) },
        { "point transform", EncodeTestImage(ct, EXS_JPEGProcess14, &transformed) },
        { "8 bits, three frames", EncodeTestImage(frames8, EXS_JPEGProcess14SV1, &first) },
        { "restart intervals in three fragments",
            WrapFragments(GreyHeader(12, 30, 40), SplitInto(restartStream, 3)) },
        { "two frames of two fragments each", WrapFragments(GreyHeader(12, 30, 40, 2), twoFrames) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An encoding that failed gives an empty file; stopping here names the case before either
        // decoder is tried.
        ASSERT_FALSE(c.file.empty());
        const CToolkitDecode toolkit = ToolkitDecode(c.file);
        ASSERT_TRUE(toolkit.ok);
        auto ours = LoadBytes(c.file);
        auto reference = LoadBytes(toolkit.uncompressed);
        ASSERT_EQ(ours->result, 0) << ours->loader->GetFailureText();
        ASSERT_EQ(reference->result, 0) << reference->loader->GetFailureText();
        ASSERT_EQ(ours->task->frames.size(), reference->task->frames.size());
        for (size_t f = 0; f < ours->task->frames.size(); ++f) {
            EXPECT_EQ(ours->task->frames[f].formatCode, reference->task->frames[f].formatCode);
            // Words and bytes are both compared because the cases mix 8-bit and wider samples; the
            // same two lines then serve every case.
            EXPECT_EQ(ours->task->frames[f].words, reference->task->frames[f].words);
            EXPECT_EQ(ours->task->frames[f].bytes, reference->task->frames[f].bytes);
        }
        // The record holds values worked out from the samples, such as range, window and bits
        // used, so it must agree too, along with the sign and bit layout taken from the header.
        const CImageRecord& a = ours->record();
        const CImageRecord& b = reference->record();
        EXPECT_EQ(a.bitsStored, b.bitsStored);
        EXPECT_EQ(a.highBit, b.highBit);
        EXPECT_EQ(a.pixelRepresentation, b.pixelRepresentation);
        EXPECT_EQ(a.minValues, b.minValues);
        EXPECT_EQ(a.maxValues, b.maxValues);
        EXPECT_EQ(a.bestWindow, b.bestWindow);
        EXPECT_EQ(a.bestLevel, b.bestLevel);
        EXPECT_EQ(a.actualBitsUsed, b.actualBitsUsed);
    }
}

// What the loader's decoder does not read still decodes through the toolkit.
TEST(CDicomImageLoaderSyntax, OtherJpegLosslessStreamsStillDecode)
{
    RegisterTestCodecs();
    CTestImage rgb;
    rgb.rows = 8;
    rgb.columns = 8;
    rgb.samplesPerPixel = 3;
    rgb.planarConfiguration = 0;
    rgb.photometric = "RGB";
    const auto values = MakeGradient(192, 8);
    rgb.pixels.assign(values.begin(), values.end());
    DJ_RPLossless lossless;
    // Three samples per pixel in one lossless stream, 8 x 8 x 3 = 192 bytes. The test asks only
    // that it loads as one frame and does not compare colours.
    auto loadedRgb = LoadImage(rgb, EXS_JPEGProcess14SV1, &lossless);
    ASSERT_EQ(loadedRgb->result, 0) << loadedRgb->loader->GetFailureText();
    ASSERT_EQ(loadedRgb->task->frames.size(), 1u);

    // Stray bytes between marker segments after the frame header: the toolkit's to judge.
    const CLosslessJpegStream spec { 16, 16, 12, 1, 0, 0 };
    const auto samples = MakeGradient(256, 12, 2);
    auto stream = WriteLosslessJpeg(spec, samples);
    // Finds the first start-of-scan marker, FF DA. Zero can stand for not found because a JPEG
    // stream begins with the start-of-image marker FF D8, so no scan can start at 0.
    size_t sos = 0;
    for (size_t i = 0; i + 1 < stream.size() && !sos; ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
            sos = i;
    ASSERT_GT(sos, 0u);
    // Placed just before the scan marker, where a decoder expects another marker. Two bytes are
    // added so that the stream's length stays even or odd as it was.
    stream.insert(stream.begin() + long(sos), { 0x12, 0x34 });
    const auto file = WrapFragments(GreyHeader(12, 16, 16), { stream });
    auto loaded = LoadBytes(file);
    const CToolkitDecode toolkit = ToolkitDecode(file);
    // Either verdict on the stray bytes is accepted, but the loader must reach the same one as the
    // toolkit. The samples are compared only if both took the stream.
    ASSERT_EQ(toolkit.ok, loaded->result == 0);
    if (toolkit.ok) {
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].words, samples);
    }
}

// Grey samples narrower than a byte keep their stored values: the pixel object holds them, the
// readout and the value range show them, and Bits Stored and the rescale stay as the file gives
// them (a 1-bit image holds 0 and 1, not 0 and 128).
TEST(CDicomImageLoaderUnpacking, NarrowGreySamplesKeepTheirStoredValues)
{
    RegisterTestCodecs();
    struct Case {
        const char* name;
        uint16_t bitsAllocated, bitsStored, highBit;
        std::vector<uint8_t> pixels; // 4 x 8 samples
        std::vector<uint8_t> stored; // the first row's stored values
        int valueMax;
    };
    // Bits from the lowest: row 0 of the 1-bit image has pixels 0 and 2 set.
    std::vector<uint8_t> fourBit(32);
    // Sample 5, for example, is stored as 5 << 2 | 0xC1 = 0xD5. Taking bits 2 to 5 gives 5 back,
    // while a reader that forgets the mask or the shift would see the noise in bits 0, 6 and 7.
    for (size_t i = 0; i < fourBit.size(); ++i)
        fourBit[i] = uint8_t((i % 16) << 2 | 0xC1); // 4 bits stored at bits 2..5, noise around
    std::vector<uint8_t> oneInEight(32);
    for (size_t i = 0; i < oneInEight.size(); ++i)
        oneInEight[i] = uint8_t((i & 1) | 0xF0); // 1 bit stored at bit 0, noise above
    // The 32 samples of the four-bit case run through 0 to 15 twice, so its largest value is 15
    // although the first row only reaches 7.
    const Case cases[] = {
        { "1 bit packed", 1, 1, 0, { 0x05, 0xAA, 0x55, 0xF0 }, { 1, 0, 1, 0, 0, 0, 0, 0 }, 1 },
        { "4 bits at bits 2-5", 8, 4, 5, fourBit, { 0, 1, 2, 3, 4, 5, 6, 7 }, 15 },
        { "1 bit in a byte", 8, 1, 0, oneInEight, { 0, 1, 0, 1, 0, 1, 0, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage image;
        image.rows = 4;
        image.columns = 8;
        image.bitsAllocated = c.bitsAllocated;
        image.bitsStored = c.bitsStored;
        image.highBit = c.highBit;
        image.pixelsAsOB = true;
        image.pixels = c.pixels;
        std::unique_ptr<CKeepingTask> task;
        CDicomImageLoader* reader = nullptr;
        // The reader pointer belongs to the task, so it may be used below only while the task is
        // alive.
        ASSERT_NO_FATAL_FAILURE(
            LoadKept(EncodeTestImage(image, EXS_LittleEndianExplicit), task, &reader));
        CDcvImage* loaded = task->images[0];
        CDicomImage* pixels = loaded->GetPixelImage();
        ASSERT_NE(pixels, nullptr);
        // Each value is read twice, from the pixel object and through the image's own readout,
        // since either could apply a shift or scale that the other does not.
        for (int x = 0; x < 8; ++x) {
            CScopedDataLock lock(pixels);
            EXPECT_EQ(pixels->GetValue(x, 0), c.stored[size_t(x)]) << "x " << x;
            EXPECT_EQ(loaded->GetPointValue(x, 0), c.stored[size_t(x)]) << "x " << x;
        }
        EXPECT_EQ(loaded->GetValueMin(), 0);
        EXPECT_EQ(loaded->GetValueMax(), c.valueMax);
        // The samples have been moved down to bit 0, yet the record and the dataset must still
        // describe the file: in the four-bit case High Bit stays 5 and is not turned into 3.
        EXPECT_EQ(reader->GetRecord().bitsStored, c.bitsStored);
        EXPECT_EQ(reader->GetRecord().rescaleSlope, 1.0);
        DcmDataset* ds = reader->GetFile()->GetFileFormat()->getDataset();
        Uint16 value = 0;
        ASSERT_TRUE(ds->findAndGetUint16(DCM_BitsStored, value).good());
        EXPECT_EQ(value, c.bitsStored);
        ASSERT_TRUE(ds->findAndGetUint16(DCM_HighBit, value).good());
        EXPECT_EQ(value, c.highBit);
    }
}

// The copy of a loaded image that is sent to the server says what its pixels hold: every
// pixel keeps its modality value, whatever the loader did to the samples (moved so that the
// smallest is 0, unpacked from 1 bit, read as signed).
TEST(CDicomImageLoaderUpload, TheCopyKeepsEveryPixelsModalityValue)
{
    RegisterTestCodecs();
    struct Case {
        const char* name;
        CTestImage image;
        double intercept, slope; // of the original
        std::vector<double> values; // the original modality values, row by row
        uint16_t bitsStored; // of the copy
    };
    std::vector<Case> cases;
    {
        std::vector<uint16_t> samples;
        std::vector<double> values;
        for (int i = 0; i < 32; ++i) {
            // Samples run from 50 to 50 + 4 x 31 = 174. Moved so that the smallest is 0 they end
            // at 124, which fits 7 bits, hence the 7 expected of the copy; with slope 2 the
            // intercept then has to be 2 x 50 - 10 = 90 for the values to stay the same.
            samples.push_back(uint16_t(50 + 4 * i));
            values.push_back(2.0 * (50 + 4 * i) - 10);
        }
        CTestImage image = Grey8(4, 8, samples);
        image.attributes = { { DCM_RescaleIntercept, "-10" }, { DCM_RescaleSlope, "2" } };
        cases.push_back({ "8 bits with a rescale", image, -10, 2, values, 7 });
    }
    {
        CTestImage image;
        image.rows = 4;
        image.columns = 8;
        image.bitsAllocated = 1;
        image.bitsStored = 1;
        image.highBit = 0;
        image.pixelsAsOB = true;
        image.pixels = { 0x05, 0xAA, 0x55, 0xF0 };
        std::vector<double> values;
        // Unpacks lowest bit first, so 0x05 gives 1, 0, 1, 0, 0, 0, 0, 0 as the first row.
        for (uint8_t byte : image.pixels)
            for (int k = 0; k < 8; ++k)
                values.push_back((byte >> k) & 1);
        cases.push_back({ "1 bit", image, 0, 1, values, 1 });
    }
    {
        std::vector<uint16_t> samples;
        std::vector<double> values;
        for (int i = 0; i < 16; ++i) {
            // Values run from -1000 to 2000. Moved to start at 0 they reach 3000, which needs 12
            // bits, and the copy can be unsigned. The cast through int16_t keeps the two's
            // complement pattern that a signed file stores.
            const int v = -1000 + 200 * i;
            samples.push_back(uint16_t(int16_t(v)));
            values.push_back(v);
        }
        CTestImage image = Grey16(4, 4, samples);
        image.pixelRepresentation = 1;
        cases.push_back({ "16 bits signed", image, 0, 1, values, 12 });
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKeepingTask> task;
        ASSERT_NO_FATAL_FAILURE(LoadKept(EncodeTestImage(c.image, EXS_LittleEndianExplicit), task));
        DWORD size = 0;
        BYTE* written = task->images[0]->WriteDicomFileBytes(&size);
        ASSERT_NE(written, nullptr);
        // The written buffer is the caller's and is released with std::free, so its bytes are
        // copied first. The vector is declared before the file object reading from it and
        // therefore outlives it.
        std::vector<BYTE> copyBytes(written, written + size);
        std::free(written);
        CDicomFile copy(copyBytes.data(), copyBytes.size());
        ASSERT_TRUE(copy.Read().good());
        DcmDataset* ds = copy.GetFileFormat()->getDataset();
        // The representation starts at 9, which is no valid value, so the 0 expected below can
        // only have come from the copy.
        Uint16 allocated = 0, stored = 0, high = 0, representation = 9;
        ASSERT_TRUE(ds->findAndGetUint16(DCM_BitsAllocated, allocated).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_BitsStored, stored).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_HighBit, high).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_PixelRepresentation, representation).good());
        // One-bit samples are written out as bytes, so the copy has 8 bits allocated in every case
        // but the 16-bit one.
        EXPECT_EQ(allocated, c.image.bitsAllocated == 16 ? 16 : 8);
        EXPECT_EQ(stored, c.bitsStored);
        EXPECT_EQ(high, stored - 1);
        EXPECT_EQ(representation, 0);
        // Without rescale attributes the stored sample is the modality value, so the starting
        // values 0 and 1 leave it unchanged.
        Float64 intercept = 0, slope = 1;
        if (ds->tagExists(DCM_RescaleIntercept))
            ds->findAndGetFloat64(DCM_RescaleIntercept, intercept);
        if (ds->tagExists(DCM_RescaleSlope))
            ds->findAndGetFloat64(DCM_RescaleSlope, slope);
        std::vector<double> samples;
        if (allocated == 16) {
            const Uint16* words = nullptr;
            ASSERT_TRUE(ds->findAndGetUint16Array(DCM_PixelData, words).good());
            samples.assign(words, words + c.values.size());
        } else {
            const Uint8* data = nullptr;
            ASSERT_TRUE(ds->findAndGetUint8Array(DCM_PixelData, data).good());
            samples.assign(data, data + c.values.size());
        }
        // Exact comparison of doubles is fine here: the samples are small whole numbers, as are
        // the expected values, so no rounding enters.
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(slope * samples[i] + intercept, c.values[i]) << "pixel " << i;
        // The image's own file describes the object as it came.
        DcmDataset* own = task->images[0]->GetDicomFile()->GetFileFormat()->getDataset();
        // Writing the copy must not alter the dataset the image came with: a 1-bit image still
        // says 1 bit allocated there. The pixel data element is gone from it after loading, and
        // the pixels live in the image alone.
        ASSERT_TRUE(own->findAndGetUint16(DCM_BitsAllocated, allocated).good());
        EXPECT_EQ(allocated, c.image.bitsAllocated);
        EXPECT_FALSE(own->tagExists(DCM_PixelData));
    }
}

// A file built in memory is lent to the task: the task and its loader may read it but must not
// delete it. The image's name comes from the instance UID and is empty without one.
TEST(CImageLoadTaskNewFile, LoadsAPlugInsFileAndLeavesItWithItsMaker)
{
    const struct {
        const char* name;
        bool withUid;
        const char* imageName;
    } cases[] = {
        { "with an instance UID", true, "1.2.826.0.1.3680043.2.93.99.1" },
        { "without one", false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto format = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
        // Removing an element hands it over to the caller, so it is deleted here.
        if (!c.withUid)
            delete format->getDataset()->remove(DCM_SOPInstanceUID);
        std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(format.get(), "plug-in");
        auto task = std::make_unique<CRecordingTask>();
        // Set beforehand so that the empty addresses expected below show that AddNewFile clears an
        // earlier one, and not merely that none was given.
        task->SetAddress("http://host/cases/1.2.3");
        task->AddNewFile(file.get());
        EXPECT_EQ(task->GetImageName(), c.imageName);
        EXPECT_STREQ(task->GetAddress(), "");
        EXPECT_EQ(task->GetBaseAddress(), "");
        ASSERT_NE(task->GetLoader(), nullptr);
        EXPECT_EQ(task->GetLoader()->GetFile(), file.get());
        EXPECT_FALSE(task->GetLoader()->OwnsFile());
        EXPECT_EQ(task->GetLoader()->Load(), 0) << task->GetLoader()->GetFailureText();
        ASSERT_EQ(task->frames.size(), 1u);
        EXPECT_EQ(task->frames[0].bytes, (std::vector<uint8_t> { 1, 2, 3, 4 }));
        // Destroys the task and its loader while the file is still held here. If either had taken
        // ownership, the lookup below would read freed memory and the file would be deleted twice.
        task.reset();
        // Still the maker's to use and delete.
        EXPECT_NE(file->FindElement(DCM_Rows), nullptr);
    }
}
