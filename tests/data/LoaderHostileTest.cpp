// Objects the loader refuses: undecodable syntaxes, malformed and broken data, lengths and records
// that run past their end, and the refusals that name what was found.
#include "data/DicomImageLoader.h"

#include "LoaderTestImages.h"
#include "LoaderTestShared.h"
#include "LosslessJpegStreams.h"
#include "data/ImageLoadTask.h"
#include "support/StubStudyHost.h"
#include "support/TestPaths.h"

#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmjpeg/djrplol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace loader_test_shared;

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
