// The stand-in server's frame pages for an object of many frames served by reference: every
// frame and thumbnail comes with its own samples, and the server reads the object about once
// for all of them, not once per frame (which made an object of thousands of frames take hours).
// The object it serves names every frame as text, however long the list, with each frame's
// bits and range.
#include "LoaderTestImages.h"
#include "support/CaseNames.h"
#include "support/StandinServerProcess.h"
#include "support/TestFolder.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.75.1";
constexpr const char* kObjectUid = "1.2.826.0.1.3680043.2.93.75.1.1";

// Bytes the process has read through read and pread, its sockets aside.
uint64_t BytesRead(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

struct FramesCase {
    const char* name;
    int bits; // 8: one byte a sample; else two, with these bits stored
    int frames;
    uint16_t side; // rows and columns
    bool isSigned = false;
};

const FramesCase kCases[] = {
    { "8-bit frames", 8, 300, 96 },
    { "12-bit frames", 12, 120, 96 },
};

// The bits frame f's values span: all bits stored, or one fewer in every other frame.
int FrameBits(const FramesCase& c, int frame)
{
    return frame % 2 ? c.bits : c.bits - 1;
}

// Frame f's samples differ from every other frame's, so that a frame read from the wrong
// place shows.
std::vector<uint16_t> FrameSamples(const FramesCase& c, int frame)
{
    const int bits = FrameBits(c, frame);
    std::vector<uint16_t> samples
        = MakeGradient(size_t(c.side) * c.side, bits, unsigned(frame) * 7919u + 1u);
    // Each frame spans its whole range, so that the server sends it in the bits it spans.
    samples[0] = 0;
    samples[1] = uint16_t((1u << bits) - 1);
    return samples;
}

// A stored sample's value: two's complement in the bits stored for signed frames.
int32_t StoredValue(const FramesCase& c, uint16_t sample)
{
    const int32_t value = sample & ((1 << c.bits) - 1);
    return c.isSigned && (value & (1 << (c.bits - 1))) ? value - (1 << c.bits) : value;
}

// The samples as the raw transfer carries them: bytes, or little-endian words.
std::string RawTransfer(const FramesCase& c, const std::vector<uint16_t>& samples)
{
    std::string bytes;
    for (uint16_t sample : samples) {
        bytes += char(sample & 0xFF);
        if (c.bits > 8)
            bytes += char(sample >> 8);
    }
    return bytes;
}

std::vector<uint16_t> Thumbnail(const FramesCase& c, const std::vector<uint16_t>& samples)
{
    std::vector<uint16_t> thumbnail(128 * 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            thumbnail[size_t(y) * 128 + size_t(x)]
                = samples[size_t(y * c.side / 128) * c.side + size_t(x * c.side / 128)];
    return thumbnail;
}

class CReferencedFramePagesTest : public ::testing::TestWithParam<FramesCase>
{
protected:
    void TearDown() override
    {
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Writes the object of many frames; its size in bytes.
    uint64_t WriteObject(const FramesCase& c)
    {
        CTestImage image;
        image.rows = image.columns = c.side;
        image.bitsAllocated = c.bits > 8 ? 16 : 8;
        image.bitsStored = uint16_t(c.bits);
        image.highBit = uint16_t(c.bits - 1);
        image.pixelRepresentation = c.isSigned ? 1 : 0;
        image.frames = c.frames;
        image.attributes = { { DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.12.1" },
            { DCM_SOPInstanceUID, kObjectUid }, { DCM_StudyInstanceUID, kStudyUid },
            { DCM_SeriesInstanceUID, "1.2.826.0.1.3680043.2.93.75.1.0" }, { DCM_Modality, "XA" } };
        std::vector<uint16_t> all;
        for (int f = 1; f <= c.frames; ++f) {
            const std::vector<uint16_t> frame = FrameSamples(c, f);
            all.insert(all.end(), frame.begin(), frame.end());
        }
        if (c.bits > 8)
            image.pixels = WordsToBytes(all);
        else
            image.pixels.assign(all.begin(), all.end());
        const std::vector<uint8_t> bytes = EncodeTestImage(image, EXS_LittleEndianExplicit);
        EXPECT_FALSE(bytes.empty());
        std::ofstream(m_folder / "run.dcm", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bytes.size();
    }

    std::filesystem::path m_folder = MakeTestFolder("qb-frame-pages");
    CStandinServerProcess m_server;
};

TEST_P(CReferencedFramePagesTest, EveryFrameComesWhileTheObjectIsReadAboutOnce)
{
    const FramesCase& c = GetParam();
    const uint64_t objectBytes = WriteObject(c);
    ASSERT_TRUE(m_server.Start(m_folder.string(), { "--frames" }));
    const uint64_t before = BytesRead(m_server.Pid());

    // The object names its frames; its pixels are not in it.
    const std::string object = m_server.Get(std::string("/cases/dcm.jsp?") + kObjectUid);
    ASSERT_FALSE(object.empty());
    EXPECT_LT(object.size(), objectBytes / 4);
    const std::string last = std::string(kObjectUid) + "_" + std::to_string(c.frames);
    EXPECT_NE(object.find(last), std::string::npos);

    int wrongFrames = 0, wrongThumbnails = 0;
    for (int f = 1; f <= c.frames; ++f) {
        const std::string name = std::string(kObjectUid) + "_" + std::to_string(f);
        const std::vector<uint16_t> samples = FrameSamples(c, f);
        if (m_server.Get("/cases/frame.jsp?f=" + name + ".raw") != RawTransfer(c, samples))
            ++wrongFrames;
        if (m_server.Get("/cases/frame.jsp?f=" + name + ".128x128t.raw")
            != RawTransfer(c, Thumbnail(c, samples)))
            ++wrongThumbnails;
    }
    EXPECT_EQ(wrongFrames, 0);
    EXPECT_EQ(wrongThumbnails, 0);
    // A frame past the last is not there.
    EXPECT_TRUE(m_server
                    .Get("/cases/frame.jsp?f=" + std::string(kObjectUid) + "_"
                        + std::to_string(c.frames + 1) + ".raw")
                    .empty());

    // The object page and the two pages of each frame read each frame a few times at most
    // (file buffers read a little more than a frame); reading the object for every frame
    // read it hundreds of times over.
    const uint64_t read = BytesRead(m_server.Pid()) - before;
    EXPECT_LT(read, 8 * objectBytes) << "object of " << objectBytes << " bytes";
}

TEST_P(CReferencedFramePagesTest, TheObjectPageAnswersWithoutReadingTheFrames)
{
    const FramesCase& c = GetParam();
    const uint64_t objectBytes = WriteObject(c);
    ASSERT_TRUE(m_server.Start(m_folder.string(), { "--frames" }));
    const uint64_t before = BytesRead(m_server.Pid());

    // The lists of every frame's bits and range are at hand when the server takes requests:
    // the client's first request does not wait while all the frames are read for them.
    const std::string object = m_server.Get(std::string("/cases/dcm.jsp?") + kObjectUid);
    ASSERT_FALSE(object.empty());
    const std::string last = std::string(kObjectUid) + "_" + std::to_string(c.frames);
    EXPECT_NE(object.find(last), std::string::npos);
    EXPECT_LT(BytesRead(m_server.Pid()) - before, objectBytes / 4)
        << "object of " << objectBytes << " bytes";
}

// The object as the object page serves it, read by the toolkit; null when it does not read.
std::unique_ptr<DcmFileFormat> ReadServedObject(
    const std::string& bytes, const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / "served.dcm";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    auto file = std::make_unique<DcmFileFormat>();
    if (file->loadFile(path.c_str()).bad())
        return nullptr;
    return file;
}

class CReferencedObjectTest : public CReferencedFramePagesTest
{
};

TEST_P(CReferencedObjectTest, TheObjectNamesEachFrameWithItsBitsAndRange)
{
    const FramesCase& c = GetParam();
    WriteObject(c);
    ASSERT_TRUE(m_server.Start(m_folder.string(), { "--frames" }));
    const std::string bytes = m_server.Get(std::string("/cases/dcm.jsp?") + kObjectUid);
    ASSERT_FALSE(bytes.empty());
    const std::unique_ptr<DcmFileFormat> file = ReadServedObject(bytes, m_folder);
    ASSERT_NE(file, nullptr);
    DcmDataset* ds = file->getDataset();

    // The references as text: one name per frame, in order.
    OFString references;
    ASSERT_TRUE(ds->findAndGetOFStringArray(DcmTagKey(0xF215, 0xBABA), references).good());
    std::vector<std::string> names;
    size_t from = 0;
    for (;;) {
        const size_t to = references.find('\\', from);
        names.emplace_back(
            references.substr(from, to == OFString_npos ? OFString_npos : to - from).c_str());
        if (to == OFString_npos)
            break;
        from = to + 1;
    }
    ASSERT_EQ(names.size(), size_t(c.frames));
    int wrongNames = 0;
    for (int f = 1; f <= c.frames; ++f)
        if (names[size_t(f - 1)] != std::string(kObjectUid) + "_" + std::to_string(f))
            ++wrongNames;
    EXPECT_EQ(wrongNames, 0);

    if (c.isSigned) {
        // Per frame, the value a stored 0 stands for and the largest value.
        int wrongRanges = 0;
        for (int f = 1; f <= c.frames; ++f) {
            int32_t lo = 0, hi = 0;
            bool first = true;
            for (uint16_t sample : FrameSamples(c, f)) {
                const int32_t v = StoredValue(c, sample);
                lo = first || v < lo ? v : lo;
                hi = first || v > hi ? v : hi;
                first = false;
            }
            Sint32 low = 0, high = 0;
            const auto at = static_cast<unsigned long>(f - 1);
            if (ds->findAndGetSint32(DcmTagKey(0xF215, 0xBA21), low, at).bad()
                || ds->findAndGetSint32(DcmTagKey(0xF215, 0xBA22), high, at).bad() || low != lo
                || high != hi)
                ++wrongRanges;
        }
        EXPECT_EQ(wrongRanges, 0);
        return;
    }
    // Per frame, the bits its values span.
    const Uint16* bits = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(ds->findAndGetUint16Array(DcmTagKey(0xF215, 0xDADA), bits, &count).good());
    ASSERT_EQ(count, static_cast<unsigned long>(c.frames));
    int wrongBits = 0;
    for (int f = 1; f <= c.frames; ++f)
        if (bits[f - 1] != FrameBits(c, f))
            ++wrongBits;
    EXPECT_EQ(wrongBits, 0);
}

const FramesCase kObjectCases[] = {
    { "8-bit frames", 8, 40, 16 },
    { "12-bit frames", 12, 40, 16 },
    { "signed 12-bit frames", 12, 40, 16, true },
    // Their names make a list longer than an explicit LT value can be.
    { "thousands of small frames", 8, 2000, 4 },
};

INSTANTIATE_TEST_SUITE_P(Frames, CReferencedFramePagesTest, ::testing::ValuesIn(kCases), CaseName<FramesCase>);
INSTANTIATE_TEST_SUITE_P(
    Objects, CReferencedObjectTest, ::testing::ValuesIn(kObjectCases), CaseName<FramesCase>);

} // namespace
