/*
 * Builds image streams byte by byte, feeds them to CImageStreamReader in blocks of chosen sizes
 * and compares what reaches a recording target. The small builders below put together records,
 * count sections and compressed sections, and Feed writes the blocks and then calls Finish. Good
 * streams must give the same images whatever the block size; malformed ones must be refused after
 * delivering just the images that were whole before the fault.
 */
#include "server/ImageStreamReader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

// Copies what it is given, since the data pointers are the reader's own and need not stay valid
// after the call.
class RecordingTarget : public IImageStreamTarget
{
public:
    void AnnounceImages(int count) override { announced += count; }
    void FinishImage() override { ++finished; }
    void DeliverImage(std::string name, const BYTE* data, DWORD length) override
    {
        images.emplace_back(
            std::move(name), std::string(reinterpret_cast<const char*>(data), length));
    }
    void ReceiveBytes(const BYTE* data, DWORD length) override
    {
        received.append(reinterpret_cast<const char*>(data), length);
    }

    int announced = 0;
    int finished = 0;
    std::vector<std::pair<std::string, std::string>> images;
    std::string received;
};

// Lowest byte first, whatever the byte order of the machine: 5000 (0x1388) becomes 88 13 00 00.
std::string Dword(uint32_t v)
{
    return std::string { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
        char(v >> 24) };
}
std::string Word(int v)
{
    return std::string { char(v & 0xff), char((v >> 8) & 0xff) };
}

// A lead byte, then name and data, each behind its 4-byte length. Record('F', "n", "") is 1 + 4 +
// 1 + 4 = 10 bytes.
std::string Record(char lead, const std::string& name, const std::string& data)
{
    return std::string(1, lead) + Dword(uint32_t(name.size())) + name + Dword(uint32_t(data.size()))
        + data;
}
std::string CountSection(int count, int finishedItems)
{
    // Each finished item is a name with a data length of 0, and an empty name ends the section.
    // CountSection(3, 1) takes 3 + 11 + 4 = 18 bytes and should announce 3 images and finish 1.
    std::string s = "T" + Word(count);
    for (int i = 0; i < finishedItems; ++i)
        s += Dword(3) + "img" + Dword(0);
    return s + Dword(0);
}
// A compressed section: literal runs of at most 100 bytes, with a repeat of the last run.
std::string Compressed(const std::string& plain)
{
    std::string s = "LZS" + Word(4096);
    for (size_t i = 0; i < plain.size(); i += 100) {
        std::string run = plain.substr(i, 100);
        // A negative length marks a literal run: 100 bytes are led by -100, written as 9C FF.
        s += Word(-int(run.size())) + run;
    }
    return s;
}

struct Outcome {
    bool accepted;
    bool finished;
};

// Goes on writing after a refusal, as Write stands before the && and is still called. One refused
// block makes accepted false for good. An empty stream makes no Write call at all and is judged by
// Finish alone.
Outcome Feed(CImageStreamReader& reader, const std::string& stream, size_t chunk)
{
    bool accepted = true;
    for (size_t i = 0; i < stream.size(); i += chunk)
        accepted = reader.Write(reinterpret_cast<const BYTE*>(stream.data() + i),
                       DWORD(std::min(chunk, stream.size() - i)))
            && accepted;
    return { accepted, reader.Finish() != FALSE };
}

// The two records take 320 and 270 bytes, so Compressed cuts their 590 bytes into five runs of 100
// and one of 90, and the second record starts inside a run.
const std::string kFirst = Record('F', "1.2.3.1", std::string(300, 'a') + "end1");
const std::string kSecond = Record('R', "1.2.3.2", std::string(250, 'b') + "end2");

} // namespace

TEST(CImageStreamReaderTest, CutsRecordsOfEverySectionKind)
{
    struct Case {
        const char* what;
        std::string stream;
        int announced;
        int finished;
    };
    const Case cases[] = {
        { "plain records", kFirst + kSecond, 0, 0 },
        { "count section then plain records", CountSection(3, 1) + kFirst + kSecond, 3, 1 },
        { "compressed records", Compressed(kFirst + kSecond), 0, 0 },
        { "count section then compressed records",
            CountSection(2, 0) + Compressed(kFirst + kSecond), 2, 0 },
    };
    for (const Case& c : cases) {
        // Blocks of 1 byte split every length field, 7 shifts the cuts through the fields, and
        // 65536 hands over the whole stream in one call.
        for (size_t chunk : { size_t(1), size_t(7), size_t(65536) }) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            RecordingTarget target;
            CImageStreamReader reader(&target);
            Outcome outcome = Feed(reader, c.stream, chunk);
            EXPECT_TRUE(outcome.accepted);
            EXPECT_TRUE(outcome.finished);
            ASSERT_EQ(target.images.size(), 2u);
            EXPECT_EQ(target.images[0].first, "1.2.3.1");
            EXPECT_EQ(target.images[0].second, std::string(300, 'a') + "end1");
            EXPECT_EQ(target.images[1].first, "1.2.3.2");
            EXPECT_EQ(target.images[1].second.size(), 254u);
            EXPECT_EQ(target.announced, c.announced);
            EXPECT_EQ(target.finished, c.finished);
            // What is kept for the cache is the plain-record form, read back the same way.
            EXPECT_EQ(target.received, kFirst + kSecond);
        }
    }
}

TEST(CImageStreamReaderTest, RecordsWithAnEmptyNameOrEmptyDataAreDelivered)
{
    // An empty field has no bytes of its own: the reader must go straight on to the next one.
    const std::string stream = CountSection(2, 1) + Record('F', "", "data") + Record('F', "n", "")
        + Record('F', "", "") + kFirst;
    for (size_t chunk : { size_t(1), size_t(5), size_t(4096) }) {
        SCOPED_TRACE(chunk);
        RecordingTarget target;
        CImageStreamReader reader(&target);
        Outcome outcome = Feed(reader, stream, chunk);
        EXPECT_TRUE(outcome.accepted);
        EXPECT_TRUE(outcome.finished);
        // The count section finishes one item; delivering a record, even one without data, does
        // not add to it.
        EXPECT_EQ(target.finished, 1);
        const std::vector<std::pair<std::string, std::string>> expected = {
            { "", "data" },
            { "n", "" },
            { "", "" },
            { "1.2.3.1", std::string(300, 'a') + "end1" },
        };
        EXPECT_EQ(target.images, expected);
    }
}

TEST(CImageStreamReaderTest, RefusesMalformedStreams)
{
    struct Case {
        const char* what;
        std::string stream;
        size_t delivered; // images delivered before the refusal
    };
    // Streams that are merely cut short look valid until they end, so only Finish can refuse them.
    // The lengths 0x7fffffff and 0xfffffff0 must be refused by their size; adding as little as 16
    // to the latter wraps in 32 bits. In the last case 60 bytes leave 5 of section header, 2 of
    // run length and 53 of the 100 literals promised.
    const Case cases[] = {
        { "unknown selector", "X" + kFirst, 0 },
        { "count section carrying data",
            "T" + Word(1) + Dword(3) + "img" + Dword(2) + "xx" + kFirst, 0 },
        { "negative count", "T" + Word(-2) + Dword(0) + kFirst, 0 },
        { "unknown selector after the count section", CountSection(1, 0) + "Q" + kFirst, 0 },
        { "record data longer than the answer",
            kFirst + "F" + Dword(1) + "n" + Dword(5000) + "short", 1 },
        { "answer ends inside a record header", kFirst + "F" + Dword(1), 1 },
        { "empty answer", "", 0 },
        { "count section never ended", "T" + Word(1), 0 },
        { "name length beyond any name", "F" + Dword(0x7fffffff) + "abc", 0 },
        { "record length beyond any record", "F" + Dword(1) + "n" + Dword(0xfffffff0u) + "abc", 0 },
        { "compressed section with a back-reference before the start",
            "LZS" + Word(64) + Word(4) + Word(1), 0 },
        { "compressed section ending inside a packet", Compressed(kFirst).substr(0, 60), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTarget target;
        CImageStreamReader reader(&target);
        // The accepted result is not checked, because for a cut-off stream each Write may succeed.
        Outcome outcome = Feed(reader, c.stream, 4);
        EXPECT_FALSE(outcome.finished);
        EXPECT_TRUE(reader.IsRefused());
        EXPECT_EQ(target.images.size(), c.delivered);
    }
}

TEST(CImageStreamReaderTest, RefusedStreamDropsLaterBlocks)
{
    RecordingTarget target;
    CImageStreamReader reader(&target);
    EXPECT_FALSE(reader.Write(reinterpret_cast<const BYTE*>("?"), 1));
    // A good record by itself: were the refusal not kept, it would be taken as the start of a new
    // stream and delivered.
    EXPECT_FALSE(reader.Write(reinterpret_cast<const BYTE*>(kFirst.data()), DWORD(kFirst.size())));
    EXPECT_TRUE(target.images.empty());
    EXPECT_FALSE(reader.Finish());
}
