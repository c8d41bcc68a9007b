#include "data/DicomImageLoader.h"

#include "LoaderTestImages.h"
#include "LosslessJpegStreams.h"
#include "data/DcvImage.h"
#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "data/ImageLoadTask.h"
#include "support/StubStudyHost.h"
#include "support/TestPaths.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmjpeg/djrplol.h"
#include "dcmtk/dcmjpeg/djrploss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{

// A task that records what the loader pushes into it, frame by frame, besides measuring it.
class CRecordingTask : public CImageLoadTask
{
public:
    CRecordingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }

    struct Frame {
        int32_t formatCode = 0;
        int32_t instanceNumber = 0;
        std::vector<uint8_t> bytes; // 8-bit samples
        std::vector<uint16_t> words; // 16-bit samples
    };
    std::vector<Frame> frames;
    int finishCalls = 0;
    int processCalls = 0;
    std::vector<const void*> byteSources; // where each run of samples came from

    void CreatePixelObjects(CImageRecord* record) override
    {
        frames.push_back(Frame { record->formatCode, record->instanceNumber, {}, {} });
        CImageLoadTask::CreatePixelObjects(record);
    }
    void PutPixelByte(BYTE value) override
    {
        frames.back().bytes.push_back(value);
        CImageLoadTask::PutPixelByte(value);
    }
    void PutPixelBytes(const BYTE* bytes, DWORD count) override
    {
        byteSources.push_back(bytes);
        frames.back().bytes.insert(frames.back().bytes.end(), bytes, bytes + count);
        CImageLoadTask::PutPixelBytes(bytes, count);
    }
    void PutPixelWords(const WORD* words, DWORD count) override
    {
        byteSources.push_back(words);
        frames.back().words.insert(frames.back().words.end(), words, words + count);
        CImageLoadTask::PutPixelWords(words, count);
    }
    void FinishPixels() override
    {
        ++finishCalls;
        CImageLoadTask::FinishPixels();
    }
    void ProcessData(CImageRecord*) override { ++processCalls; }
};

struct Loaded {
    std::unique_ptr<CRecordingTask> task;
    std::vector<uint8_t> bytes; // must outlive the loader's file
    int result = 0;
    CDicomImageLoader* loader = nullptr;
    const CImageRecord& record() const { return loader->GetRecord(); }
};

// Loads bytes through a task that owns the loader, as the image load task does; `shift`
// places them that many bytes into the loader's buffer.
std::unique_ptr<Loaded> LoadBytes(std::vector<uint8_t> bytes, size_t shift = 0)
{
    RegisterTestCodecs();
    auto loaded = std::make_unique<Loaded>();
    loaded->bytes = std::move(bytes);
    loaded->bytes.insert(loaded->bytes.begin(), shift, uint8_t(0));
    loaded->task = std::make_unique<CRecordingTask>();
    auto loader = std::make_unique<CDicomImageLoader>(
        loaded->bytes.data() + shift, DWORD(loaded->bytes.size() - shift), loaded->task.get());
    loaded->loader = loader.get();
    loaded->task->SetLoader(std::move(loader));
    loaded->result = loaded->loader->Load();
    return loaded;
}

std::unique_ptr<Loaded> LoadImage(const CTestImage& image, E_TransferSyntax xfer,
    const DcmRepresentationParameter* parameter = nullptr, size_t shift = 0)
{
    auto bytes = EncodeTestImage(image, xfer, parameter);
    EXPECT_FALSE(bytes.empty());
    return LoadBytes(std::move(bytes), shift);
}

CTestImage Grey16(
    uint16_t rows, uint16_t columns, const std::vector<uint16_t>& values, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = 16;
    image.bitsStored = 16;
    image.highBit = 15;
    image.frames = frames;
    image.pixels = WordsToBytes(values);
    return image;
}

CTestImage Grey8(
    uint16_t rows, uint16_t columns, const std::vector<uint16_t>& values, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.frames = frames;
    image.pixels.assign(values.begin(), values.end());
    return image;
}

} // namespace

TEST(CDicomImageLoaderSyntax, SixteenBitSamplesEqualTheOriginalInEveryTransferSyntax)
{
    RegisterTestCodecs();
    const auto values = MakeGradient(64 * 48, 12);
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
        image.bitsStored = 12;
        image.highBit = 11;
        auto loaded = LoadImage(image, c.xfer, c.parameter);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].formatCode, kFormatGrey12);
        EXPECT_EQ(loaded->task->frames[0].words, values);
        EXPECT_EQ(loaded->record().rows, 48);
        EXPECT_EQ(loaded->record().columns, 64);
        EXPECT_EQ(loaded->task->finishCalls, 1);
    }
}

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
            std::vector<uint8_t> expected(
                values.begin() + long(f * 600), values.begin() + long((f + 1) * 600));
            EXPECT_EQ(loaded->task->frames[f].bytes, expected) << "frame " << f;
            EXPECT_EQ(loaded->task->frames[f].formatCode, kFormatGrey8);
        }
        EXPECT_EQ(loaded->record().frameCount, 3);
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
        image.pixels.resize(image.pixels.size() + c.trailing, 0x55);
        if (image.pixels.size() % 2)
            image.pixels.push_back(0);
        ASSERT_GT(image.pixels.size(), 4096u);
        auto loaded = LoadImage(image, c.xfer, nullptr, c.shift);
        ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
        ASSERT_EQ(loaded->task->frames.size(), size_t(c.frames));
        for (size_t f = 0; f < size_t(c.frames); ++f) {
            const std::vector<uint16_t> expected(
                values.begin() + long(f * perFrame), values.begin() + long((f + 1) * perFrame));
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
        ASSERT_FALSE(loaded->task->byteSources.empty());
        for (const void* source : loaded->task->byteSources) {
            const auto* at = static_cast<const char*>(source);
            EXPECT_EQ(at >= begin && at < end, c.fromBuffer);
        }
    }
}

// The loader's file keeps its long values after the buffer it was read from is gone: images
// hold the file for the life of the study.
TEST(CDicomImageLoaderRecord, LongValuesStayWithTheFileWhenTheBufferGoes)
{
    const std::string comments(6000, 'c');
    CTestImage image = Grey8(40, 60, MakeGradient(40 * 60 * 3, 8, 2), 3);
    image.attributes.push_back({ DCM_ImageComments, comments });
    auto bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    ASSERT_FALSE(bytes.empty());
    auto task = std::make_unique<CRecordingTask>();
    CDicomImageLoader loader(bytes.data(), DWORD(bytes.size()), task.get());
    ASSERT_EQ(loader.Load(), 0) << loader.GetFailureText();
    ASSERT_EQ(task->frames.size(), 3u);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    bytes.clear();
    bytes.shrink_to_fit();
    OFString text;
    ASSERT_TRUE(loader.GetFile()
                    ->GetFileFormat()
                    ->getDataset()
                    ->findAndGetOFStringArray(DCM_ImageComments, text)
                    .good());
    EXPECT_EQ(std::string(text.c_str()), comments);
    EXPECT_EQ(loader.GetFile()->FindElement(DCM_PixelData), nullptr);
}

TEST(CDicomImageLoaderSyntax, LossyJpegStaysWithinTolerance)
{
    RegisterTestCodecs();
    // A smooth ramp: baseline JPEG at quality 95 stays within a few grey levels of it.
    std::vector<uint16_t> values(64 * 64);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t((i % 64) * 3 + (i / 64));
    DJ_RPLossy quality(95);
    auto loaded = LoadImage(Grey8(64, 64, values), EXS_JPEGProcess1, &quality);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    const auto& got = loaded->task->frames[0].bytes;
    ASSERT_EQ(got.size(), values.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(values[i])));
    EXPECT_LE(worst, 8);
}

TEST(CDicomImageLoaderSyntax, TwelveBitJpegExtended)
{
    RegisterTestCodecs();
    std::vector<uint16_t> values(32 * 32);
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
    EXPECT_LE(worst, 64);
}

TEST(CDicomImageLoaderColour, RgbBytesArriveInTheStatedPlanarConfiguration)
{
    const auto values = MakeGradient(5 * 6 * 3, 8, 3);
    for (int planar : { 0, 1 }) {
        for (E_TransferSyntax xfer : { EXS_LittleEndianExplicit, EXS_RLELossless }) {
            SCOPED_TRACE(
                std::string(DcmXfer(xfer).getXferName()) + " planar " + std::to_string(planar));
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
    const Uint16 descriptor[3] = { 4, 0, 8 };
    const Uint8 red[4] = { 10, 11, 12, 13 }, green[4] = { 20, 21, 22, 23 },
                blue[4] = { 30, 31, 32, 33 };
    const DcmTagKey descriptors[3] = { DCM_RedPaletteColorLookupTableDescriptor,
        DCM_GreenPaletteColorLookupTableDescriptor, DCM_BluePaletteColorLookupTableDescriptor };
    const DcmTagKey data[3] = { DCM_RedPaletteColorLookupTableData,
        DCM_GreenPaletteColorLookupTableData, DCM_BluePaletteColorLookupTableData };
    const Uint8* tables[3] = { red, green, blue };
    for (int c = 0; c < 3; ++c) {
        ds->putAndInsertUint16Array(descriptors[c], descriptor, 3);
        // Two 8-bit entries per word, the first in the low byte.
        Uint16 words[2] = { Uint16(tables[c][0] | tables[c][1] << 8),
            Uint16(tables[c][2] | tables[c][3] << 8) };
        ds->putAndInsertUint16Array(data[c], words, 2);
    }
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    EXPECT_EQ(loaded->task->frames[0].bytes,
        (std::vector<uint8_t> { 10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33 }));
    EXPECT_EQ(loaded->record().colourKind, kColourPalette);
}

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
    auto values = MakeGradient(3 * 16 * 16 + 100, 8);
    auto loaded = LoadImage(Grey8(16, 16, values, 3), EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    EXPECT_EQ(loaded->task->frames.size(), 3u);
    EXPECT_EQ(loaded->task->frames[2].bytes.size(), 256u);
}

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

TEST(CDicomImageLoaderRecord, FieldsMatchTheDataset)
{
    CTestImage image = Grey16(2, 3, std::vector<uint16_t>(6, 100));
    image.attributes = {
        { DCM_PatientName, "Doe^Jane" },
        { DCM_PatientID, "PID42 " },
        { DCM_StudyDate, "20260102" },
        { DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL" },
        { DCM_SeriesNumber, "7" },
        { DCM_InstanceNumber, "12" },
        { DCM_PixelSpacing, "0.5\\0.25" },
        { DCM_ImagePositionPatient, "-10.5\\20\\30.25" },
        { DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0" },
        { DCM_PatientOrientation, "LEFT\\P" },
        { DCM_RescaleIntercept, "-1024" },
        { DCM_RescaleSlope, "2" },
        { DCM_WindowCenter, "1\\2\\3\\4\\5\\6\\7\\8" },
        { DCM_WindowWidth, "10\\20" },
        { DCM_WindowCenterWidthExplanation, "SOFT\\BONE" },
        { DCM_BodyPartExamined, "CHEST" },
        { DCM_StudyDescription, "CT\\THORAX" },
    };
    image.attributes.push_back({ DCM_Modality, "CT" });
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    const CImageRecord& r = loaded->record();
    EXPECT_EQ(r.patientName, "Doe^Jane");
    EXPECT_EQ(r.patientId, "PID42");
    EXPECT_EQ(r.studyDate, "20260102");
    EXPECT_EQ(r.imageType, "ORIGINAL\\PRIMARY\\AXIAL");
    EXPECT_EQ(r.modality, "CT");
    EXPECT_EQ(r.seriesNumber, 7);
    EXPECT_EQ(r.seriesNumberText, "7");
    EXPECT_EQ(r.instanceNumberText, "12");
    EXPECT_DOUBLE_EQ(r.verticalSpacing, 0.5);
    EXPECT_DOUBLE_EQ(r.horizontalSpacing, 0.25);
    EXPECT_DOUBLE_EQ(r.imagePosition[0], -10.5);
    EXPECT_DOUBLE_EQ(r.imagePosition[2], 30.25);
    EXPECT_DOUBLE_EQ(r.imageOrientation[4], 1.0);
    EXPECT_STREQ(r.rowDirection, "LEF");
    EXPECT_STREQ(r.columnDirection, "P");
    EXPECT_DOUBLE_EQ(r.rescaleIntercept, -1024.0);
    EXPECT_DOUBLE_EQ(r.rescaleSlope, 2.0);
    EXPECT_EQ(r.windowCenterCount, 7); // eight given, seven kept
    EXPECT_DOUBLE_EQ(r.windowCenters[6], 7.0);
    EXPECT_EQ(r.windowWidthCount, 2);
    EXPECT_EQ(r.explanationCount, 2);
    EXPECT_EQ(r.windowExplanations[1], "BONE");
    EXPECT_EQ(r.bodyPartExamined, "CHEST");
    EXPECT_EQ(r.studyDescription, "CT\\THORAX");
    EXPECT_EQ(r.sopInstanceUid, "1.2.826.0.1.3680043.2.93.99.1");
    // Instance numbers of the frames count up from the dataset's.
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    EXPECT_EQ(loaded->task->frames[0].instanceNumber, 12);
    // Pixel data is dropped from the dataset once read.
    EXPECT_EQ(loaded->loader->GetFile()->FindElement(DCM_PixelData), nullptr);
}

TEST(CDicomImageLoaderRecord, Monochrome1Inversion)
{
    struct Case {
        const char* model;
        const char* versions;
        int invert;
    };
    const Case cases[]
        = { { "SuperDASM", "1.0", 0 }, { "SuperDASM", "1.1", 1 }, { "Other", "1.0", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.versions);
        CTestImage image = Grey8(2, 2, { 1, 2, 3, 4 });
        image.photometric = "MONOCHROME1";
        image.attributes = { { DCM_SecondaryCaptureDeviceManufacturerModelName, c.model },
            { DCM_SecondaryCaptureDeviceSoftwareVersions, c.versions } };
        auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
        ASSERT_EQ(loaded->result, 0);
        EXPECT_EQ(loaded->record().invert, c.invert);
        EXPECT_EQ(loaded->record().colourKind, kColourMonochrome);
    }
}

TEST(CDicomImageLoaderRecord, LargestPixelValueLowersHighBit)
{
    auto file = MakeTestFile(Grey16(2, 2, { 0, 4095, 10, 20 }));
    file->getDataset()->putAndInsertUint16(DCM_LargestImagePixelValue, 4095);
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    EXPECT_EQ(loaded->record().highBit, 11);
    ASSERT_EQ(loaded->task->frames.size(), 1u);
    EXPECT_EQ(loaded->task->frames[0].formatCode, kFormatGrey12);
}

TEST(CDicomImageLoaderRecord, SliceVectorNumbersTheFrames)
{
    CTestImage image = Grey8(2, 2, std::vector<uint16_t>(12, 9), 3);
    auto file = MakeTestFile(image);
    const Uint16 vector[3] = { 3, 1, 2 };
    file->getDataset()->putAndInsertUint16Array(DCM_SliceVector, vector, 3);
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    ASSERT_EQ(loaded->task->frames.size(), 3u);
    EXPECT_EQ(loaded->task->frames[0].instanceNumber, 3);
    EXPECT_EQ(loaded->task->frames[1].instanceNumber, 1);
    EXPECT_EQ(loaded->task->frames[2].instanceNumber, 2);
    EXPECT_EQ(loaded->record().framesFromNuclearMedicine, 1);
}

// Structured reports and dictation documents reach the report store under their study; other
// objects leave it alone.
TEST(CDicomImageLoaderRecord, ReportDocumentsReachTheReportStore)
{
    struct ReportCase {
        const char* name;
        const char* sopClass; // null: the test image's own
        bool dictation;
        int srDocuments;
        int dictationDocuments;
    };
    const ReportCase cases[] = {
        { "plain image", nullptr, false, 0, 0 },
        { "basic text report", UID_BasicTextSRStorage, false, 1, 0 },
        { "comprehensive report", UID_ComprehensiveSRStorage, false, 1, 0 },
        { "dictation", nullptr, true, 0, 1 },
    };
    for (const ReportCase& c : cases) {
        CStubStudyHost host;
        auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
        DcmDataset* ds = file->getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        if (c.sopClass)
            ds->putAndInsertString(DCM_SOPClassUID, c.sopClass);
        if (c.dictation)
            ds->insert(new DcmSequenceOfItems(DcmTag(0xF215, 0xBA83, EVR_SQ)), OFTrue);
        auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
        // Nothing stored under another study, nothing for a plain image.
        const auto expected = [](int count) {
            return count ? std::map<std::string, int> { { "1.2.3.4", count } }
                         : std::map<std::string, int> {};
        };
        EXPECT_EQ(host.srDocuments, expected(c.srDocuments)) << c.name;
        EXPECT_EQ(host.dictationDocuments, expected(c.dictationDocuments)) << c.name;
    }
}

// The report store keeps its copy of a document after the buffer it was read from is gone,
// long values and all.
TEST(CDicomImageLoaderRecord, StoredReportDocumentsKeepTheirLongValues)
{
    for (const bool dictation : { false, true }) {
        SCOPED_TRACE(dictation ? "dictation" : "structured report");
        CStubStudyHost host;
        const std::string comments(6000, 'r');
        auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
        DcmDataset* ds = file->getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, "1.2.3.4");
        ds->putAndInsertString(DCM_ImageComments, comments.c_str());
        if (dictation)
            ds->insert(new DcmSequenceOfItems(DcmTag(0xF215, 0xBA83, EVR_SQ)), OFTrue);
        else
            ds->putAndInsertString(DCM_SOPClassUID, UID_BasicTextSRStorage);
        auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
        ASSERT_TRUE(host.lastDocument);
        std::fill(loaded->bytes.begin(), loaded->bytes.end(), uint8_t(0));
        loaded->bytes.clear();
        loaded->bytes.shrink_to_fit();
        OFString text;
        ASSERT_TRUE(host.lastDocument->findAndGetOFStringArray(DCM_ImageComments, text).good());
        EXPECT_EQ(std::string(text.c_str()), comments);
    }
}

TEST(CDicomImageLoaderRecord, NuclearMedicineFrameCountComesFromNumberOfSlices)
{
    // Three frames named only by Number of Slices: all three are delivered.
    CTestImage image = Grey8(2, 2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    image.attributes = { { DCM_Modality, "NM" }, { DCM_NumberOfSlices, "3" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
    EXPECT_EQ(loaded->record().frameCount, 3);
    EXPECT_EQ(loaded->record().framesFromNuclearMedicine, 1);
    ASSERT_EQ(loaded->task->frames.size(), 3u);
    EXPECT_EQ(loaded->task->frames[2].bytes, (std::vector<uint8_t> { 9, 10, 11, 12 }));
}

namespace
{

// An image whose pixel data is encapsulated under a syntax no decoder here reads: an offset
// table and one fragment, as the toolkit writes it.
std::vector<uint8_t> EncapsulatedUnder(E_TransferSyntax xfer)
{
    auto file = MakeTestFile(Grey8(4, 4, std::vector<uint16_t>(16, 7)));
    DcmDataset* ds = file->getDataset();
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelSequenceTag));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));
    auto* fragment = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    const Uint8 codestream[8] = { 0xFF, 0x4F, 0xFF, 0x51, 0, 6, 0, 0 };
    fragment->putUint8Array(codestream, sizeof codestream);
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(xfer, nullptr, sequence);
    ds->insert(pixelData, OFTrue);
    return EncodeTestFile(*file, xfer);
}

} // namespace

TEST(CDicomImageLoaderHostile, UndecodableSyntaxesAndSubsampledColourAreNamed)
{
    CTestImage ybr;
    ybr.samplesPerPixel = 3;
    ybr.photometric = "YBR_FULL_422";
    ybr.planarConfiguration = 0;
    ybr.pixels.assign(4 * 4 * 2, 128); // two bytes a pixel: subsampled chroma
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* failure;
    };
    const Case cases[] = {
        { "JPEG-LS", EncapsulatedUnder(EXS_JPEGLSLossless),
            "transfer syntax JPEG-LS Lossless is not supported" },
        { "JPEG 2000", EncapsulatedUnder(EXS_JPEG2000LosslessOnly),
            "transfer syntax JPEG 2000 (Lossless only) is not supported" },
        { "uncompressed YBR_FULL_422", EncodeTestImage(ybr, EXS_LittleEndianExplicit),
            "photometric interpretation YBR_FULL_422 is not supported" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        auto loaded = LoadBytes(c.bytes);
        EXPECT_EQ(loaded->result, CDicomImageLoader::kRefusedData);
        EXPECT_EQ(loaded->loader->GetFailureText(), c.failure);
        EXPECT_TRUE(loaded->task->frames.empty());
    }
}

TEST(CDicomImageLoaderRecord, ReferencedPixelDataCallsProcessData)
{
    CTestImage image;
    image.attributes = { { DcmTagKey(0xF215, 0xBABA), "a\\b\\c" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    EXPECT_EQ(loaded->record().formatCode, kFormatReferenced);
    EXPECT_EQ(loaded->record().pixelDataReferenceCount, 3);
    EXPECT_EQ(loaded->task->processCalls, 1);
    EXPECT_TRUE(loaded->task->frames.empty());
}

TEST(CDicomImageLoaderRecord, PrivateReportBecomesTheCompanionFile)
{
    CTestImage image;
    image.attributes = { { DCM_SOPClassUID, "1.2.826.0.1.3680043.2.93.1.0.1" },
        { DCM_PatientName, "After^TheClass" } };
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    EXPECT_FALSE(loaded->loader->OwnsFile());
    EXPECT_EQ(loaded->task->GetCompanionFile(), loaded->loader->GetFile());
    // The walk stopped at the SOP Class UID.
    EXPECT_TRUE(loaded->record().patientName.empty());
}

namespace
{

// A companion dataset: study item with one element and a series sequence.
std::unique_ptr<DcmFileFormat> MakeCompanion(bool seriesItemHasUid)
{
    RegisterTestCodecs();
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* ds = file->getDataset();
    DcmItem* study = nullptr;
    ds->findOrCreateSequenceItem(DcmTagKey(0xF215, 0xDA31), study, 0);
    study->putAndInsertString(DCM_StudyDescription, "FROM COMPANION");
    DcmItem* series = nullptr;
    study->findOrCreateSequenceItem(DcmTagKey(0xF215, 0xDA32), series, 0);
    if (seriesItemHasUid)
        series->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.99.3");
    series->putAndInsertString(DCM_SeriesDescription, "SERIES FROM COMPANION");
    return file;
}

} // namespace

TEST(CDicomImageLoaderCompanion, MergesStudyAndSeriesItems)
{
    auto image = MakeTestFile(CTestImage());
    DcmDataset* ds = image->getDataset();
    ds->putAndInsertString(DCM_StudyDescription, "ORIGINAL");
    auto companion = MakeCompanion(true);
    ASSERT_TRUE(CDicomImageLoader::MergeCompanionAttributes(ds, companion->getDataset()).good());
    OFString text;
    ds->findAndGetOFString(DCM_StudyDescription, text);
    EXPECT_EQ(text, "FROM COMPANION");
    ds->findAndGetOFString(DCM_SeriesDescription, text);
    EXPECT_EQ(text, "SERIES FROM COMPANION");
    // The series sequence itself is not copied.
    EXPECT_FALSE(ds->tagExists(DcmTagKey(0xF215, 0xDA32)));
}

TEST(CDicomImageLoaderCompanion, SeriesItemWithoutUidFailsTheLoad)
{
    auto companion = MakeCompanion(false);
    auto companionBytes = EncodeTestFile(*companion, EXS_LittleEndianExplicit);
    auto file = std::make_unique<CDicomFile>(companionBytes.data(), companionBytes.size());
    ASSERT_TRUE(file->Read().good());

    auto bytes = EncodeTestImage(Grey8(2, 2, { 1, 2, 3, 4 }), EXS_LittleEndianExplicit);
    CRecordingTask task;
    task.SetCompanionFile(file.release());
    auto loader = std::make_unique<CDicomImageLoader>(bytes.data(), DWORD(bytes.size()), &task);
    CDicomImageLoader* raw = loader.get();
    task.SetLoader(std::move(loader));
    EXPECT_EQ(raw->Load(), CDicomImageLoader::kMergeFailed);
    EXPECT_TRUE(task.frames.empty());
}

TEST(CDicomImageLoaderHostile, RefusedWithoutFrames)
{
    RegisterTestCodecs();
    auto good16 = EncodeTestImage(Grey16(32, 32, MakeGradient(1024, 12)), EXS_LittleEndianExplicit);
    auto goodRle = EncodeTestImage(Grey16(32, 32, MakeGradient(1024, 12)), EXS_RLELossless);
    ASSERT_FALSE(good16.empty());
    ASSERT_FALSE(goodRle.empty());

    auto truncated = good16;
    truncated.resize(truncated.size() - 700);
    auto truncatedRle = goodRle;
    truncatedRle.resize(truncatedRle.size() / 2);

    CTestImage zeroRows = Grey8(0, 4, { 1, 2, 3, 4 });
    CTestImage absurdFrames = Grey8(4, 4, std::vector<uint16_t>(16, 1));
    absurdFrames.attributes = { { DCM_NumberOfFrames, "2000000000" } };
    CTestImage hugeImage = Grey16(65535, 65535, { 1, 2, 3, 4 });
    CTestImage shortData = Grey16(64, 64, MakeGradient(100, 12));
    CTestImage tinyFrames = Grey16(1, 1, MakeGradient(60000, 12), 60000);
    CTestImage bits32 = Grey16(2, 2, MakeGradient(8, 12));
    bits32.bitsAllocated = 32;
    bits32.bitsStored = 32;
    bits32.highBit = 31;

    auto rleAbsurdFrames = [&] {
        CTestImage image = Grey16(32, 32, MakeGradient(1024, 12));
        auto file = MakeTestFile(image);
        auto bytes = EncodeTestFile(*file, EXS_RLELossless);
        // Claim many frames after encoding: the file still holds one fragment.
        file->getDataset()->putAndInsertString(DCM_NumberOfFrames, "60000");
        return EncodeTestFile(*file, EXS_RLELossless);
    }();

    auto rleHugeImage = [&] {
        auto file = MakeTestFile(Grey16(32, 32, MakeGradient(1024, 12)));
        EncodeTestFile(*file, EXS_RLELossless);
        file->getDataset()->putAndInsertUint16(DCM_Rows, 12000);
        file->getDataset()->putAndInsertUint16(DCM_Columns, 12000);
        return EncodeTestFile(*file, EXS_RLELossless);
    }();

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "not DICOM", std::vector<uint8_t>(300, 'x') },
        { "truncated in the pixel data", truncated },
        { "RLE truncated", truncatedRle },
        { "zero rows", EncodeTestImage(zeroRows, EXS_LittleEndianExplicit) },
        { "absurd frame count", EncodeTestImage(absurdFrames, EXS_LittleEndianExplicit) },
        { "65535 x 65535 claimed", EncodeTestImage(hugeImage, EXS_LittleEndianExplicit) },
        { "pixel data shorter than the image",
            EncodeTestImage(shortData, EXS_LittleEndianExplicit) },
        { "Bits Allocated 32", EncodeTestImage(bits32, EXS_LittleEndianExplicit) },
        { "60,000 frames of one pixel", EncodeTestImage(tinyFrames, EXS_LittleEndianExplicit) },
        { "RLE frames without fragments", rleAbsurdFrames },
        { "RLE image far larger than its data", rleHugeImage },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = LoadBytes(c.bytes);
        EXPECT_LT(loaded->result, 0);
        EXPECT_TRUE(loaded->task->frames.empty());
    }
}

TEST(CDicomImageLoaderHostile, MalformedJpegHeadersAreRefusedBeforeDecoding)
{
    RegisterTestCodecs();
    DJ_RPLossless lossless;
    const auto good
        = EncodeTestImage(Grey16(16, 16, MakeGradient(256, 12)), EXS_JPEGProcess14SV1, &lossless);
    ASSERT_FALSE(good.empty());
    const uint8_t soi[3] = { 0xFF, 0xD8, 0xFF };
    auto at = std::search(good.begin(), good.end(), soi, soi + 3);
    ASSERT_NE(at, good.end());
    const size_t start = size_t(at - good.begin());
    struct Case {
        const char* name;
        std::vector<uint8_t> patch; // written just after the start of image
    };
    const Case cases[] = {
        { "standalone marker followed by data", { 0xFF, 0x01, 0x20, 0x00 } },
        { "segment length below two", { 0xFF, 0xE0, 0x00, 0x01 } },
        { "scan before the frame header", { 0xFF, 0xDA, 0x00, 0x08 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + long(start + 2));
        auto loaded = LoadBytes(bytes);
        EXPECT_EQ(loaded->result, CDicomImageLoader::kRefusedData);
        EXPECT_TRUE(loaded->task->frames.empty());
    }
    auto loaded = LoadBytes(good);
    EXPECT_EQ(loaded->result, 0) << loaded->loader->GetFailureText();
}

namespace
{

// The image of a written lossless stream (its pixels are not used).
CTestImage GreyHeader(int precision, uint16_t rows, uint16_t columns, int frames = 0)
{
    CTestImage image;
    image.rows = rows;
    image.columns = columns;
    image.bitsAllocated = precision <= 8 ? 8 : 16;
    image.bitsStored = uint16_t(precision);
    image.highBit = uint16_t(precision - 1);
    image.frames = frames;
    return image;
}

std::vector<std::vector<uint8_t>> SplitInto(const std::vector<uint8_t>& stream, size_t pieces)
{
    std::vector<std::vector<uint8_t>> fragments;
    // Even pieces, as fragments are.
    const size_t step = (stream.size() / pieces + 1) & ~size_t(1);
    for (size_t at = 0; at < stream.size(); at += step)
        fragments.emplace_back(
            stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + step)));
    return fragments;
}

} // namespace

TEST(CDicomImageLoaderSyntax, JpegLosslessLoadsAsTheToolkitsDecodeDoes)
{
    RegisterTestCodecs();
    DJ_RPLossless first;
    DJ_RPLossless sixth(6, 0);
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
            EXPECT_EQ(ours->task->frames[f].words, reference->task->frames[f].words);
            EXPECT_EQ(ours->task->frames[f].bytes, reference->task->frames[f].bytes);
        }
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

// Entropy-coded data that breaks off or goes wrong refuses the whole object before any frame
// is made, where the toolkit's decoder would fill the rest and go on.
TEST(CDicomImageLoaderHostile, BrokenJpegLosslessDataIsRefused)
{
    RegisterTestCodecs();
    const CLosslessJpegStream spec { 32, 24, 12, 1, 0, 128 };
    const auto good = WriteLosslessJpeg(spec, MakeGradient(768, 12, 4));
    size_t rst0 = 0;
    for (size_t i = 0; i + 1 < good.size() && !rst0; ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xD0)
            rst0 = i;
    ASSERT_GT(rst0, 0u);
    auto truncated = good;
    truncated.resize(rst0 - 20);
    auto wrongRestart = good;
    wrongRestart[rst0 + 1] = 0xD4;

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> fragments;
        int frames;
        const char* failure;
    };
    const Case cases[] = {
        { "data cut off", { truncated }, 0,
            "JPEG lossless frame 1: data ends before the last row" },
        { "restart marker out of order", { wrongRestart }, 0,
            "JPEG lossless frame 1: restart marker missing or out of order" },
        { "second frame cut off", { good, truncated }, 2,
            "JPEG lossless frame 2: data ends before the last row" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = LoadBytes(WrapFragments(GreyHeader(12, 24, 32, c.frames), c.fragments));
        EXPECT_EQ(loaded->result, CDicomImageLoader::kConvertFailed);
        EXPECT_EQ(loaded->loader->GetFailureText(), c.failure);
        EXPECT_TRUE(loaded->task->frames.empty());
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
    auto loadedRgb = LoadImage(rgb, EXS_JPEGProcess14SV1, &lossless);
    ASSERT_EQ(loadedRgb->result, 0) << loadedRgb->loader->GetFailureText();
    ASSERT_EQ(loadedRgb->task->frames.size(), 1u);

    // Stray bytes between marker segments after the frame header: the toolkit's to judge.
    const CLosslessJpegStream spec { 16, 16, 12, 1, 0, 0 };
    const auto samples = MakeGradient(256, 12, 2);
    auto stream = WriteLosslessJpeg(spec, samples);
    size_t sos = 0;
    for (size_t i = 0; i + 1 < stream.size() && !sos; ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA)
            sos = i;
    ASSERT_GT(sos, 0u);
    stream.insert(stream.begin() + long(sos), { 0x12, 0x34 });
    const auto file = WrapFragments(GreyHeader(12, 16, 16), { stream });
    auto loaded = LoadBytes(file);
    const CToolkitDecode toolkit = ToolkitDecode(file);
    ASSERT_EQ(toolkit.ok, loaded->result == 0);
    if (toolkit.ok) {
        ASSERT_EQ(loaded->task->frames.size(), 1u);
        EXPECT_EQ(loaded->task->frames[0].words, samples);
    }
}

TEST(CDicomImageLoaderHostile, RleOffsetsOutOfRange)
{
    RegisterTestCodecs();
    auto bytes = EncodeTestImage(Grey8(16, 16, MakeGradient(256, 8)), EXS_RLELossless);
    ASSERT_FALSE(bytes.empty());
    // The RLE header follows the first fragment's item tag (FFFE,E000) and length after the
    // offset table item; corrupt the first segment offset.
    const uint8_t itemTag[4] = { 0xFE, 0xFF, 0x00, 0xE0 };
    size_t found = 0, at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::equal(itemTag, itemTag + 4, bytes.begin() + long(i)) && ++found == 2) {
            at = i + 8;
            break;
        }
    }
    ASSERT_GT(at, 0u);
    bytes[at + 4] = 0xFF;
    bytes[at + 5] = 0xFF;
    auto loaded = LoadBytes(bytes);
    EXPECT_EQ(loaded->result, CDicomImageLoader::kConvertFailed);
    EXPECT_TRUE(loaded->task->frames.empty());
}

namespace
{

// Where the meta group of a file's bytes ends (group 0002, explicit VR little endian).
size_t MetaGroupEnd(const std::vector<uint8_t>& bytes)
{
    size_t pos = 132;
    while (pos + 8 <= bytes.size() && bytes[pos] == 0x02 && bytes[pos + 1] == 0x00) {
        const std::string vr(reinterpret_cast<const char*>(&bytes[pos + 4]), 2);
        const bool wide = vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT";
        const size_t length = wide ? size_t(bytes[pos + 8]) | size_t(bytes[pos + 9]) << 8
                | size_t(bytes[pos + 10]) << 16 | size_t(bytes[pos + 11]) << 24
                                   : size_t(bytes[pos + 6]) | size_t(bytes[pos + 7]) << 8;
        pos += (wide ? 12 : 8) + length;
    }
    return pos;
}

} // namespace

// Files the reader or the loader refuses say what was found, in the words the user reads in
// the failed object's place.
TEST(CDicomImageLoaderHostile, RefusalsNameWhatWasFound)
{
    RegisterTestCodecs();
    const CTestImage image = Grey8(16, 16, MakeGradient(256, 8));
    const auto explicitBytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
    const auto implicitBytes = EncodeTestImage(image, EXS_LittleEndianImplicit);
    ASSERT_FALSE(explicitBytes.empty());
    ASSERT_FALSE(implicitBytes.empty());

    // The meta group of the explicit file before the data set of the implicit one.
    std::vector<uint8_t> implicitUnderExplicit(
        explicitBytes.begin(), explicitBytes.begin() + long(MetaGroupEnd(explicitBytes)));
    implicitUnderExplicit.insert(implicitUnderExplicit.end(),
        implicitBytes.begin() + long(MetaGroupEnd(implicitBytes)), implicitBytes.end());

    std::vector<uint8_t> oneByteLate(1, 0);
    oneByteLate.insert(oneByteLate.end(), explicitBytes.begin(), explicitBytes.end());

    auto withoutGeometry = [&](bool rows, bool columns) {
        auto file = MakeTestFile(image);
        if (rows)
            file->getDataset()->findAndDeleteElement(DCM_Rows);
        if (columns)
            file->getDataset()->findAndDeleteElement(DCM_Columns);
        return EncodeTestFile(*file, EXS_LittleEndianExplicit);
    };

    auto badSegmentTable = [&](int offset) {
        auto bytes = EncodeTestImage(image, EXS_RLELossless);
        // The first fragment's RLE header follows its item tag and length.
        const uint8_t itemTag[4] = { 0xFE, 0xFF, 0x00, 0xE0 };
        size_t found = 0, at = 0;
        for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
            if (std::equal(itemTag, itemTag + 4, bytes.begin() + long(i)) && ++found == 2) {
                at = i + 8;
                break;
            }
        }
        if (at == 0)
            return std::vector<uint8_t>();
        bytes[at + 4] = uint8_t(offset);
        bytes[at + 5] = uint8_t(offset >> 8);
        bytes[at + 6] = uint8_t(offset >> 16);
        bytes[at + 7] = uint8_t(offset >> 24);
        return bytes;
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* said; // a part of the failure text
    };
    const Case cases[] = {
        { "implicit VR under an explicit-VR syntax", implicitUnderExplicit,
            "encoded with implicit VR, but its transfer syntax 1.2.840.10008.1.2.1 says explicit" },
        { "one byte off", oneByteLate, "starts 1 byte late: its \"DICM\" mark is at byte 129" },
        { "Rows and Columns missing", withoutGeometry(true, true), "Rows and Columns are missing" },
        { "Columns missing", withoutGeometry(false, true), "Columns is missing" },
        { "RLE segment past the fragment", badSegmentTable(0xFFFF),
            "RLE segment table: segment 1 starts at byte 65535, outside the fragment" },
        { "RLE segment inside the table", badSegmentTable(8),
            "RLE segment table: segment 1 starts at byte 8, outside the fragment" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        auto loaded = LoadBytes(c.bytes);
        EXPECT_LT(loaded->result, 0);
        EXPECT_NE(loaded->loader->GetFailureText().find(c.said), std::string::npos)
            << loaded->loader->GetFailureText();
    }
}

namespace
{

// A directory file of one record, its sequence and items of undefined length.
std::vector<uint8_t> DirectoryFile(const char* recordType)
{
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_MediaStorageDirectoryStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.93.98.7");
    DcmItem* record = nullptr;
    if (ds->findOrCreateSequenceItem(DCM_DirectoryRecordSequence, record, -2).bad())
        return {};
    record->putAndInsertString(DCM_DirectoryRecordType, recordType);
    record->putAndInsertString(DCM_PatientName, "Doe^John");
    return EncodeTestFile(file, EXS_LittleEndianExplicit);
}

// Where the element with the tag and VR begins in the bytes; npos when it is not there.
size_t FindElement(const std::vector<uint8_t>& bytes, const DcmTagKey& tag, const char* vr)
{
    const uint8_t head[6] = { uint8_t(tag.getGroup()), uint8_t(tag.getGroup() >> 8),
        uint8_t(tag.getElement()), uint8_t(tag.getElement() >> 8), uint8_t(vr[0]), uint8_t(vr[1]) };
    const auto found = std::search(bytes.begin(), bytes.end(), head, head + 6);
    return found == bytes.end() ? std::string::npos : size_t(found - bytes.begin());
}

} // namespace

// A sequence whose length still counts elements a writer left out (a DICOMDIR without its
// record offsets) runs past the end of the file: the refusal names it and its lengths.
TEST(CDicomImageLoaderHostile, ALengthPastTheDataNamesItsElement)
{
    auto bytes = DirectoryFile("PATIENT");
    ASSERT_FALSE(bytes.empty());
    const size_t at = FindElement(bytes, DCM_DirectoryRecordSequence, "SQ");
    ASSERT_NE(at, std::string::npos);
    const size_t left = bytes.size() - at - 12;
    const uint32_t claimed = uint32_t(left + 24);
    for (int i = 0; i < 4; ++i)
        bytes[at + 8 + size_t(i)] = uint8_t(claimed >> (8 * i));
    auto loaded = LoadBytes(bytes);
    EXPECT_EQ(loaded->result, -2);
    EXPECT_EQ(loaded->loader->GetFailureText(),
        "Value length larger than the data present: (0004,1220) at byte " + std::to_string(at)
            + " claims " + std::to_string(claimed) + " bytes, only " + std::to_string(left)
            + " are left");
}

// Any object may hold a directory record sequence; the toolkit's check of a record's code
// strings throws on a value more than twice as long as a code string may be (a long name in
// a DICOMDIR). The load is refused before the toolkit reads it.
TEST(CDicomImageLoaderHostile, AnOverlongDirectoryRecordCodeIsRefused)
{
    auto bytes = DirectoryFile("PATIENT");
    ASSERT_FALSE(bytes.empty());
    // The record is an item of undefined length: only the element's own length changes.
    const size_t at = FindElement(bytes, DCM_DirectoryRecordType, "CS");
    ASSERT_NE(at, std::string::npos);
    const std::string value = "PATIENT RECORD OF A NAME MORE THAN 32 LONG";
    const size_t length = size_t(bytes[at + 6] | bytes[at + 7] << 8);
    bytes.erase(bytes.begin() + long(at + 6), bytes.begin() + long(at + 8 + length));
    std::vector<uint8_t> replaced = { uint8_t(value.size()), uint8_t(value.size() >> 8) };
    replaced.insert(replaced.end(), value.begin(), value.end());
    bytes.insert(bytes.begin() + long(at + 6), replaced.begin(), replaced.end());
    auto loaded = LoadBytes(bytes);
    EXPECT_EQ(loaded->result, -2);
    EXPECT_EQ(loaded->loader->GetFailureText(),
        "Directory record code longer than a code string: (0004,1430) at byte " + std::to_string(at)
            + " holds a value of 42 characters, more than 16");
}

// A record code whose length runs past its record (and a meta header naming no known transfer
// syntax): the toolkit reads the value whole, beyond the record, and would throw on it.
TEST(CDicomImageLoaderHostile, ARecordCodeRunningPastItsRecordIsRefused)
{
    std::ifstream in(
        TestDataDir() + "/fuzz/dicomdir/rows0-record-code-past-its-item", std::ios::binary);
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 1780u);
    auto loaded = LoadBytes(bytes);
    EXPECT_EQ(loaded->result, -2);
    EXPECT_EQ(loaded->loader->GetFailureText(),
        "Directory record code longer than a code string: (0004,1430) at byte 760 holds a "
        "value of 93 characters, more than 16");
}

namespace
{

// Files every frame into an image of its own that it keeps, and binds the pixels there as
// the task does without a master frame.
class CKeepingTask : public CImageLoadTask
{
public:
    CKeepingTask()
        : CImageLoadTask(nullptr, 0, 0)
    {
    }
    ~CKeepingTask() override
    {
        for (CDcvImage* image : images)
            image->Release();
    }
    std::vector<CDcvImage*> images;

protected:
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
    ASSERT_FALSE(bytes.empty());
    task = std::make_unique<CKeepingTask>();
    auto loader
        = std::make_unique<CDicomImageLoader>(bytes.data(), DWORD(bytes.size()), task.get());
    CDicomImageLoader* kept = loader.get();
    task->SetLoader(std::move(loader));
    if (reader)
        *reader = kept;
    ASSERT_EQ(kept->Load(), 0) << kept->GetFailureText();
    ASSERT_EQ(task->images.size(), 1u);
}

} // namespace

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
    for (size_t i = 0; i < fourBit.size(); ++i)
        fourBit[i] = uint8_t((i % 16) << 2 | 0xC1); // 4 bits stored at bits 2..5, noise around
    std::vector<uint8_t> oneInEight(32);
    for (size_t i = 0; i < oneInEight.size(); ++i)
        oneInEight[i] = uint8_t((i & 1) | 0xF0); // 1 bit stored at bit 0, noise above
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
        ASSERT_NO_FATAL_FAILURE(
            LoadKept(EncodeTestImage(image, EXS_LittleEndianExplicit), task, &reader));
        CDcvImage* loaded = task->images[0];
        CDicomImage* pixels = loaded->GetPixelImage();
        ASSERT_NE(pixels, nullptr);
        for (int x = 0; x < 8; ++x) {
            CScopedDataLock lock(pixels);
            EXPECT_EQ(pixels->GetValue(x, 0), c.stored[size_t(x)]) << "x " << x;
            EXPECT_EQ(loaded->GetPointValue(x, 0), c.stored[size_t(x)]) << "x " << x;
        }
        EXPECT_EQ(loaded->GetValueMin(), 0);
        EXPECT_EQ(loaded->GetValueMax(), c.valueMax);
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
        for (uint8_t byte : image.pixels)
            for (int k = 0; k < 8; ++k)
                values.push_back((byte >> k) & 1);
        cases.push_back({ "1 bit", image, 0, 1, values, 1 });
    }
    {
        std::vector<uint16_t> samples;
        std::vector<double> values;
        for (int i = 0; i < 16; ++i) {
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
        std::vector<BYTE> copyBytes(written, written + size);
        std::free(written);
        CDicomFile copy(copyBytes.data(), copyBytes.size());
        ASSERT_TRUE(copy.Read().good());
        DcmDataset* ds = copy.GetFileFormat()->getDataset();
        Uint16 allocated = 0, stored = 0, high = 0, representation = 9;
        ASSERT_TRUE(ds->findAndGetUint16(DCM_BitsAllocated, allocated).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_BitsStored, stored).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_HighBit, high).good());
        ASSERT_TRUE(ds->findAndGetUint16(DCM_PixelRepresentation, representation).good());
        EXPECT_EQ(allocated, c.image.bitsAllocated == 16 ? 16 : 8);
        EXPECT_EQ(stored, c.bitsStored);
        EXPECT_EQ(high, stored - 1);
        EXPECT_EQ(representation, 0);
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
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(slope * samples[i] + intercept, c.values[i]) << "pixel " << i;
        // The image's own file describes the object as it came.
        DcmDataset* own = task->images[0]->GetDicomFile()->GetFileFormat()->getDataset();
        ASSERT_TRUE(own->findAndGetUint16(DCM_BitsAllocated, allocated).good());
        EXPECT_EQ(allocated, c.image.bitsAllocated);
        EXPECT_FALSE(own->tagExists(DCM_PixelData));
    }
}

TEST(CDicomImageLoaderRecord, MeasuredValuesAreWrittenBackIntoTheDataset)
{
    // Declared unsigned, stored as two's complement: becomes signed, with 12 bits used.
    std::vector<uint16_t> values(64, 0);
    values[20] = uint16_t(int16_t(-1000));
    values[40] = 2000;
    CTestImage image = Grey16(8, 8, values);
    image.bitsStored = 16;
    auto loaded = LoadImage(image, EXS_LittleEndianExplicit);
    ASSERT_EQ(loaded->result, 0);
    DcmFileFormat* format = loaded->loader->GetFile()->GetFileFormat();
    DcmDataset* ds = format->getDataset();
    Uint16 value = 0;
    ASSERT_TRUE(ds->findAndGetUint16(DCM_PixelRepresentation, value).good());
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(ds->findAndGetUint16(DcmTagKey(0xF215, 0xDADA), value).good());
    EXPECT_EQ(value, 12);
    EXPECT_EQ(loaded->record().actualBitsUsed, std::vector<uint16_t> { 12 });
    EXPECT_EQ(loaded->record().minValues, std::vector<int32_t> { -1000 });
    EXPECT_EQ(loaded->record().maxValues, std::vector<int32_t> { 2000 });
}

TEST(CDicomImageLoaderRecord, UltrasoundRegionsNewestFirst)
{
    auto file = MakeTestFile(Grey8(2, 2, { 1, 2, 3, 4 }));
    DcmDataset* ds = file->getDataset();
    for (int i = 0; i < 2; ++i) {
        DcmItem* item = nullptr;
        ASSERT_TRUE(ds->findOrCreateSequenceItem(DCM_SequenceOfUltrasoundRegions, item, -2).good());
        item->putAndInsertUint32(DCM_RegionLocationMinX0, Uint32(10 + i));
        item->putAndInsertUint16(DCM_PhysicalUnitsXDirection, 3);
        item->putAndInsertFloat64(DCM_PhysicalDeltaY, 0.5 * (i + 1));
    }
    auto loaded = LoadBytes(EncodeTestFile(*file, EXS_LittleEndianExplicit));
    ASSERT_EQ(loaded->result, 0);
    const auto& regions = loaded->record().ultrasoundRegions;
    ASSERT_EQ(regions.size(), 3u);
    auto it = regions.begin();
    EXPECT_EQ(it->minX0, 11u); // the second item, read last, comes first
    EXPECT_EQ(it->flags, 0x001u | 0x040u | 0x800u);
    EXPECT_DOUBLE_EQ(it->physicalDeltaY, 1.0);
    ++it;
    EXPECT_EQ(it->minX0, 10u);
    ++it;
    EXPECT_EQ(it->flags, 0u); // the closing empty record
}

TEST(CDicomImageLoaderHostile, ImageAttributesInsideTheMetaHeaderAreNotRead)
{
    // A meta header whose group length takes in a whole image, ahead of every check the
    // loader makes of the data set; the data set itself holds no image.
    std::vector<uint8_t> meta;
    auto put = [&](std::initializer_list<uint8_t> b) { meta.insert(meta.end(), b); };
    const char xfer[] = "1.2.840.10008.1.2.1";
    put({ 0x02, 0x00, 0x10, 0x00, 'U', 'I', 20, 0 });
    meta.insert(meta.end(), xfer, xfer + 20);
    put({ 0x28, 0x00, 0x02, 0x00, 'U', 'S', 2, 0, 1, 0 }); // samples per pixel 1
    put({ 0x28, 0x00, 0x04, 0x00, 'C', 'S', 12, 0 });
    for (char c : std::string("MONOCHROME2 "))
        meta.push_back(uint8_t(c));
    put({ 0x28, 0x00, 0x10, 0x00, 'U', 'S', 2, 0, 2, 0 }); // rows
    put({ 0x28, 0x00, 0x11, 0x00, 'U', 'S', 2, 0, 2, 0 }); // columns
    put({ 0x28, 0x00, 0x00, 0x01, 'U', 'S', 2, 0, 16, 0 });
    put({ 0x28, 0x00, 0x01, 0x01, 'U', 'S', 2, 0, 16, 0 });
    put({ 0x28, 0x00, 0x02, 0x01, 'U', 'S', 2, 0, 15, 0 });
    put({ 0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8 });
    std::vector<uint8_t> bytes(128, 0);
    for (char c : std::string("DICM"))
        bytes.push_back(uint8_t(c));
    const uint32_t length = uint32_t(meta.size());
    bytes.insert(bytes.end(),
        { 0x02, 0x00, 0x00, 0x00, 'U', 'L', 4, 0, uint8_t(length), uint8_t(length >> 8), 0, 0 });
    bytes.insert(bytes.end(), meta.begin(), meta.end());
    bytes.insert(bytes.end(), { 0x08, 0x00, 0x60, 0x00, 'C', 'S', 2, 0, 'C', 'T' });
    auto loaded = LoadBytes(std::move(bytes));
    EXPECT_TRUE(loaded->task->frames.empty());
}

TEST(CDicomImageLoaderHostile, DeeplyNestedSequencesAreRefused)
{
    // Explicit little endian, sequences of undefined length nested 20,000 deep.
    std::vector<uint8_t> bytes(128, 0);
    const char magic[] = "DICM";
    bytes.insert(bytes.end(), magic, magic + 4);
    auto put = [&](std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); };
    const char xfer[] = "1.2.840.10008.1.2.1";
    put({ 0x02, 0x00, 0x10, 0x00, 'U', 'I', 20, 0 });
    bytes.insert(bytes.end(), xfer, xfer + 20);
    for (int depth = 0; depth < 20000; ++depth) {
        put({ 0x08, 0x00, 0x15, 0x11, 'S', 'Q', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }); // (0008,1115)
        put({ 0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0xFF }); // item
    }
    auto loaded = LoadBytes(bytes);
    EXPECT_LT(loaded->result, 0);
    EXPECT_TRUE(loaded->task->frames.empty());
}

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
        if (!c.withUid)
            delete format->getDataset()->remove(DCM_SOPInstanceUID);
        std::unique_ptr<CDicomFile> file = CDicomFile::CreateNew(format.get(), "plug-in");
        auto task = std::make_unique<CRecordingTask>();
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
        task.reset();
        // Still the maker's to use and delete.
        EXPECT_NE(file->FindElement(DCM_Rows), nullptr);
    }
}

// A compressed frame whose data ends before its picture does (an object filed whole from a
// frame a server cut short): the object is refused, not shown as what of it was decoded.
TEST(CDicomImageLoaderHostile, CompressedFramesThatEndEarlyAreRefused)
{
    RegisterTestCodecs();
    struct Source {
        const char* name;
        CTestImage image;
        E_TransferSyntax xfer;
    };
    const CTestImage grey8 = Grey8(48, 64, MakeGradient(48 * 64, 8, 3));
    const CTestImage grey16 = Grey16(48, 64, MakeGradient(48 * 64, 12, 3));
    DJ_RPLossless lossless;
    const Source sources[] = {
        { "JPEG baseline", grey8, EXS_JPEGProcess1 },
        { "JPEG lossless", grey16, EXS_JPEGProcess14SV1 },
        { "RLE 8 bits", grey8, EXS_RLELossless },
        { "RLE 16 bits", grey16, EXS_RLELossless },
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        const auto good = EncodeTestImage(
            s.image, s.xfer, s.xfer == EXS_JPEGProcess14SV1 ? &lossless : nullptr);
        ASSERT_FALSE(good.empty());
        const auto fragments = ReadFragments(good);
        ASSERT_EQ(fragments.size(), 1u);
        CTestImage header = s.image;
        header.pixels.clear();
        // The whole frame loads; cut to three fifths, or to all but its last bytes, it does not.
        ASSERT_EQ(LoadBytes(WrapFragments(header, fragments, s.xfer))->result, 0);
        const std::vector<uint8_t>& frame = fragments[0];
        for (size_t keep : { frame.size() * 3 / 5, frame.size() - 8 }) {
            SCOPED_TRACE(keep);
            std::vector<uint8_t> cut(frame.begin(), frame.begin() + long(keep));
            cut.resize(cut.size() + (cut.size() & 1), 0); // fragments are of even length
            auto loaded = LoadBytes(WrapFragments(header, { cut }, s.xfer));
            EXPECT_LT(loaded->result, 0);
            EXPECT_TRUE(loaded->task->frames.empty());
        }
    }
}
