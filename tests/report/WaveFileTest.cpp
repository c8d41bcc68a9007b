// Dictation wave files: the layout written, the headers read (and refused), block-wise reads,
// seeks with their clamps, a failing write, and the copies between two files.
#include "report/audio/WaveFile.h"

#include "platform/DialogService.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

using Bytes = std::vector<BYTE>;

// Low byte first, the order RIFF files use. The casts drop the higher bits, so 0x7777 becomes 77
// 77 and 2239 (0x08BF) becomes BF 08.
void Put16(Bytes& b, WORD v)
{
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(Bytes& b, DWORD v)
{
    for (int s = 0; s < 32; s += 8)
        b.push_back(static_cast<BYTE>(v >> s));
}

// Little-endian read at a byte offset, without a bounds check: the caller has to make sure that at
// + 3 lies inside the buffer. The top byte is cast to DWORD before the shift, so a byte of 0x80 or
// more does not land in the sign bit of an int.
DWORD Get32(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

// With no claim, the size field holds the true data size and odd data gets a pad byte, which that
// field does not count. A claim of 0 or more is written as it stands and no pad follows, so a
// header can promise more than the file holds.
Bytes Chunk(const char* id, const Bytes& data, long claimed = -1)
{
    Bytes b(id, id + 4);
    Put32(b, claimed < 0 ? static_cast<DWORD>(data.size()) : static_cast<DWORD>(claimed));
    b.insert(b.end(), data.begin(), data.end());
    if (claimed < 0 && (data.size() & 1))
        b.push_back(0);
    return b;
}

// The RIFF size covers the four bytes of "WAVE" and the whole body, pad bytes of inner chunks
// included. A claim is passed on and replaces just this outer size.
Bytes Riff(const Bytes& body, long claimed = -1)
{
    Bytes content { 'W', 'A', 'V', 'E' };
    content.insert(content.end(), body.begin(), body.end());
    return Chunk("RIFF", content, claimed);
}

// The fixed part is 16 bytes in the field order of WAVEFORMATEX. What follows it, cbSize and the
// extra bytes, comes from the tail, so a caller can leave it out or get it wrong on purpose.
Bytes Fmt(
    WORD tag, WORD channels, DWORD rate, DWORD avg, WORD block, WORD bits, const Bytes& tail = {})
{
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, avg);
    Put16(b, block);
    Put16(b, bits);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// 20 bytes: the 16 fixed ones, a cbSize of 2 and the two bytes it announces, the samples per
// block. The bit depth is 0 because the samples are compressed. GsmFormat() must describe the same
// values, since tests compare files against both.
Bytes GsmFmt()
{
    Bytes tail;
    Put16(tail, 2);
    Put16(tail, kGsmBlockSamples);
    return Fmt(WAVE_FORMAT_GSM610, 1, 11025, 2239, kGsmBlockBytes, 0, tail);
}

// The plain 16-byte form without a cbSize word. Tests that need the 18-byte form append the word
// themselves.
Bytes PcmFmt()
{
    return Fmt(WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8);
}

// 7 is odd, so the bytes run through 256 different values before they repeat. Neighbouring 65-byte
// blocks therefore differ, and a block copied or read from the wrong place shows up in a
// comparison.
Bytes Ramp(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<BYTE>(i * 7 + 3);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates, so a path can be reused for a shorter file without bytes of the longer one staying
// behind. An empty vector leaves an empty file.
void WriteAll(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The in-memory counterpart of GsmFmt(). The samples per block are split low byte first, to match
// what Put16 writes there.
CWaveFormat GsmFormat()
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_GSM610;
    f.nChannels = 1;
    f.nSamplesPerSec = 11025;
    f.nAvgBytesPerSec = 2239;
    f.nBlockAlign = kGsmBlockBytes;
    f.cbSize = 2;
    const BYTE extra[2] = { kGsmBlockSamples & 0xFF, kGsmBlockSamples >> 8 };
    return CWaveFormat(f, extra);
}

CWaveFormat PcmFormat()
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 11025;
    f.nAvgBytesPerSec = 11025;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return CWaveFormat(f, nullptr);
}

// gtest builds a new fixture for each test, so the folder is requested again before each test body
// runs.
class WaveFileTest : public ::testing::Test
{
protected:
    std::filesystem::path m_dir = MakeTestFolder("wavefile");
    std::string Path(const char* name) const { return (m_dir / name).string(); }
};

} // namespace

// Follows one file through its life: the header while writing, the sizes filled in by Close, and
// the same audio read back. Three blocks make 195 bytes, an odd size, so the pad byte is covered
// too.
TEST_F(WaveFileTest, CreatedGsmFileHasTheChunksAndBlockCountAfterClose)
{
    const std::string path = Path("new.wav");
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, GsmFormat()));
    const Bytes audio = Ramp(3 * kGsmBlockBytes);
    file.Write(audio.data(), static_cast<DWORD>(audio.size()));
    EXPECT_EQ(file.GetLength(), audio.size());
    // 195 * 1000 / 2239 = 87 ms, rounded down.
    EXPECT_EQ(file.GetLengthMs(), audio.size() * 1000 / 2239);

    // Until the close the sizes are open and "fact" says so.
    const Bytes writing = ReadAll(path);
    // 12 bytes of RIFF header, 28 of "fmt ", 12 of "fact" and 8 of "data" header make 60. The
    // value of "fact" starts at 12 + 28 + 8 = 48, the offset read next.
    ASSERT_GE(writing.size(), 60u);
    EXPECT_EQ(Get32(writing, 48), 0xFFFFFFFFu);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.GetFileName().empty());
    Bytes tail;
    Put32(tail, 3); // blocks, not samples
    // The RIFF size comes to 4 + 28 + 12 + (8 + 195 + 1) = 248, while the data chunk itself still
    // says 195.
    const Bytes expected
        = Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("fact", tail), Chunk("data", audio) }));
    EXPECT_EQ(ReadAll(path), expected); // odd data size: a pad byte counted in RIFF

    CWaveFile again;
    ASSERT_TRUE(again.Open(path));
    EXPECT_TRUE(again.GetFormat() == GsmFormat());
    EXPECT_EQ(again.GetLength(), audio.size());
    // Ten bytes more than the audio, so a read that ran on into the pad byte would return 196
    // instead of 195.
    Bytes read(audio.size() + 10);
    EXPECT_EQ(again.Read(read.data(), static_cast<DWORD>(read.size())), audio.size());
    read.resize(audio.size());
    EXPECT_EQ(read, audio);
}

TEST_F(WaveFileTest, PcmFormatIsWrittenWithItsCbSizeWord)
{
    const std::string path = Path("pcm.wav");
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, PcmFormat()));
    const Bytes audio = Ramp(10);
    file.Write(audio.data(), 10);
    file.Close();
    Bytes fmt = PcmFmt();
    // The writer stores 18 bytes for PCM: the 16 of PcmFmt() and a cbSize of 0.
    Put16(fmt, 0);
    Bytes fact;
    // "fact" counts blocks, and a PCM block here is one byte, so ten bytes give 10.
    Put32(fact, 10);
    EXPECT_EQ(ReadAll(path),
        Riff(Concat({ Chunk("fmt ", fmt), Chunk("fact", fact), Chunk("data", audio) })));
}

// Each row is a complete file image. Sizes that run past the end of the file are cut back for RIFF
// and "data", but refused for "fmt ", whose content has to be there in full.
TEST_F(WaveFileTest, HeadersAreReadWithinTheFile)
{
    const Bytes data = Ramp(130);
    Bytes pcmLong = PcmFmt();
    Put16(pcmLong, 0x7777); // an 18-byte PCM chunk: its cbSize is not read
    Bytes badCb = GsmFmt();
    // Offset 16 is the low byte of cbSize, right after the fixed part. The chunk has two bytes
    // left behind that word, far fewer than 200.
    badCb[16] = 200; // cbSize beyond the chunk
    Bytes junk { 1, 2, 3 }; // odd size: padded
    const Bytes pcm = PcmFmt();
    // Ends before the bit depth, two bytes short of the smallest format accepted here.
    const Bytes shortFmt(pcm.begin(), pcm.begin() + 14);
    // The length is checked just for rows that open. The third row is used again by its index
    // after the loop, so new rows belong behind it.
    struct Case {
        const char* name;
        Bytes file;
        bool opens;
        DWORD length;
    } cases[] = {
        { "gsm", Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("data", data) })), true, 130 },
        { "pcm", Riff(Concat({ Chunk("fmt ", PcmFmt()), Chunk("data", data) })), true, 130 },
        { "pcm fmt of 18 bytes", Riff(Concat({ Chunk("fmt ", pcmLong), Chunk("data", data) })),
            true, 130 },
        { "odd chunk before fmt",
            Riff(Concat({ Chunk("junk", junk), Chunk("fmt ", GsmFmt()), Chunk("data", data) })),
            true, 130 },
        { "data size past the end",
            Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("data", data, 100000) })), true, 130 },
        { "riff size past the end",
            Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("data", data) }), 1 << 30), true, 130 },
        { "not riff", Concat({ Bytes { 'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E' } }),
            false, 0 },
        { "not wave", Chunk("RIFF", Bytes { 'A', 'V', 'I', ' ' }), false, 0 },
        { "no fmt", Riff(Chunk("data", data)), false, 0 },
        { "fmt of 14 bytes", Riff(Concat({ Chunk("fmt ", shortFmt), Chunk("data", data) })), false,
            0 },
        { "fmt size past the end", Riff(Chunk("fmt ", GsmFmt(), 5000)), false, 0 },
        { "cbSize past the chunk", Riff(Concat({ Chunk("fmt ", badCb), Chunk("data", data) })),
            false, 0 },
        { "no data", Riff(Chunk("fmt ", GsmFmt())), false, 0 },
        { "block size 0",
            Riff(Concat({ Chunk("fmt ", Fmt(1, 1, 11025, 11025, 0, 8)), Chunk("data", data) })),
            false, 0 },
        { "byte rate 0",
            Riff(Concat({ Chunk("fmt ", Fmt(1, 1, 11025, 0, 1, 8)), Chunk("data", data) })), false,
            0 },
        { "adpcm",
            Riff(Concat({ Chunk("fmt ", Fmt(2, 1, 11025, 5588, 256, 4, Bytes { 0, 0 })),
                Chunk("data", data) })),
            false, 0 },
        { "empty", Bytes {}, false, 0 },
    };
    for (const Case& c : cases) {
        const auto path = m_dir / "case.wav";
        WriteAll(path, c.file);
        CWaveFile file;
        EXPECT_EQ(file.Open(path.string()), c.opens) << c.name;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(file.GetLength(), c.length) << c.name;
            // Larger than the 130 bytes of data, so the count returned shows where reading stops,
            // also when the header claims 100000.
            Bytes read(1000);
            EXPECT_EQ(file.Read(read.data(), 1000), c.length) << c.name;
        }
    }
    // The PCM chunk's two bytes past 16 are not taken as cbSize.
    WriteAll(m_dir / "pcm18.wav", cases[2].file);
    CWaveFile pcm18;
    ASSERT_TRUE(pcm18.Open((m_dir / "pcm18.wav").string()));
    // The file holds 0x7777 in this place. The format kept in memory has cbSize 0 and is 18 bytes
    // long: the fixed part and the cbSize word, with no extra bytes.
    EXPECT_EQ(pcm18.GetFormat().Get()->cbSize, 0);
    EXPECT_EQ(pcm18.GetFormat().GetSize(), 18u);
}

TEST_F(WaveFileTest, ReadBlocksNeverReturnsPartOfABlock)
{
    // 2.5 blocks of data.
    const Bytes data = Ramp(kGsmBlockBytes * 2 + 30);
    WriteAll(m_dir / "r.wav", Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("data", data) })));
    CWaveFile file;
    ASSERT_TRUE(file.Open((m_dir / "r.wav").string()));
    // The result is the smaller of the count and the bytes left, rounded down to 65. From 65 with
    // a count of 200, 95 bytes are left and 65 come back. Blocks are counted from the current
    // position, not from the start of the data: a read at 10 ends at 75.
    struct Case {
        DWORD position;
        DWORD count;
        DWORD returned;
        DWORD after;
    } cases[] = {
        { 0, 100, 65, 65 },
        { 0, 64, 0, 0 },
        { 0, 1000, 130, 130 },
        { 65, 200, 65, 130 },
        { 130, 65, 0, 130 }, // only part of a block is left
        { 10, 65, 65, 75 },
    };
    for (const Case& c : cases) {
        // The rows share one open file, so each sets its own start and does not depend on the row
        // before.
        ASSERT_TRUE(file.SeekBytes(c.position, CWaveFile::kFromStart));
        Bytes buffer(c.count + 1);
        EXPECT_EQ(file.ReadBlocks(buffer.data(), c.count), c.returned)
            << c.position << " " << c.count;
        EXPECT_EQ(file.GetPosition(), c.after) << c.position << " " << c.count;
        EXPECT_TRUE(
            std::equal(buffer.begin(), buffer.begin() + c.returned, data.begin() + c.position));
    }
}

TEST_F(WaveFileTest, SeeksStayWithinTheDataAndOnBlocks)
{
    // 100 blocks: 6500 bytes, 2903 ms at 2239 bytes per second.
    CWaveFile file;
    ASSERT_TRUE(file.Create(Path("s.wav"), GsmFormat()));
    const Bytes data = Ramp(6500);
    file.Write(data.data(), 6500);
    // "from" is the position before the seek; origin 0 counts from the start, 1 from the current
    // position, 2 from the end. Byte seeks are clamped but may stop inside a block, while block
    // and time seeks land on a multiple of 65 or at the end. 2903 ms gives 6499 bytes, which
    // rounding down alone would put at 6435, yet the end is expected.
    struct Case {
        const char* name;
        int kind; // 0 bytes, 1 blocks, 2 ms
        std::int64_t from;
        std::int64_t value;
        int origin;
        DWORD position;
    } cases[] = {
        { "bytes absolute", 0, 0, 100, 0, 100 }, { "bytes before the start", 0, 0, -5, 0, 0 },
        { "bytes past the end", 0, 0, 7000, 0, 6500 },
        { "bytes from the end", 0, 0, -100, 2, 6400 }, { "bytes relative", 0, 1000, -300, 1, 700 },
        { "blocks round down", 0 + 1, 0, 100, 0, 65 }, { "blocks relative", 1, 650, 70, 1, 715 },
        { "ms absolute", 2, 0, 1000, 0, 2210 }, // 2239 bytes, 34 blocks
        { "ms at the length", 2, 0, 2903, 0, 6500 }, // 2903.08 ms: inside the last block
        { "ms to the end", 2, 0, INT_MAX, 1, 6500 },
        { "ms to the end from the end", 2, 3000, INT_MAX, 2, 6500 },
        { "ms to the start", 2, 3000, INT_MIN, 1, 0 }, { "ms back 10 s", 2, 3000, -10000, 1, 0 },
        { "ms back 1 s", 2, 3000, -1000, 1, 715 }, // 3000 - 2239 = 761 -> 11 blocks
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(file.SeekBytes(c.from, CWaveFile::kFromStart));
        BOOL ok = FALSE;
        if (c.kind == 0)
            ok = file.SeekBytes(c.value, c.origin);
        else if (c.kind == 1)
            ok = file.SeekBlocks(c.value, c.origin);
        else
            ok = file.SeekMs(c.value, c.origin);
        // A clamped seek still counts as a success, even from INT_MAX or INT_MIN milliseconds.
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(file.GetPosition(), c.position) << c.name;
    }
    // Rounds towards zero for negative values too: -70 becomes -65, not -130.
    EXPECT_EQ(file.AlignToBlock(-70), -65);
    EXPECT_EQ(file.AlignToBlock(64), 0);
}

TEST_F(WaveFileTest, ACreateThatFailsTellsTheUserAndStaysClosed)
{
    // Collects the message boxes, so it has to exist before the first Create that fails.
    CScriptedDialogs dialogs;
    const std::string path = Path("missing/folder/x.wav");
    CWaveFile file;
    EXPECT_FALSE(file.Create(path, GsmFormat()));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text, "Couldn't create wave file\n" + path);
    // The application puts every box it shows on top.
    EXPECT_EQ(dialogs.Boxes()[0].flags & ~static_cast<UINT>(MB_TOPMOST), MB_ICONHAND);

    // An empty format is refused before a file is made: the box names the format, and no y.wav is
    // left in the folder. The same object can be tried again after its first failure.
    EXPECT_FALSE(file.Create(Path("y.wav"), CWaveFormat()));
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text, "Couldn't create audio format\n" + Path("y.wav"));
    EXPECT_FALSE(std::filesystem::exists(Path("y.wav")));
}

TEST_F(WaveFileTest, AFailingWriteClosesTheFileWithWhatWasWrittenBefore)
{
    const std::string path = Path("full.wav");
    CWaveFile file;
    ASSERT_TRUE(file.Create(path, GsmFormat()));
    // 260 bytes and the 60 of the header stay well below the 4096 set later; the 6500 bytes of the
    // second write cross it.
    const Bytes first = Ramp(kGsmBlockBytes * 4);
    file.Write(first.data(), static_cast<DWORD>(first.size()));

    // A file size limit stands in for a full disk.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that the class can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The hard limit stays as it was, because an ordinary process could not raise it again
    // afterwards.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Bytes more = Ramp(kGsmBlockBytes * 100);
    file.Write(more.data(), static_cast<DWORD>(more.size()));
    // Restored before the checks, so that neither the reopened file nor the output of later tests
    // runs into the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(file.IsOpen());
    // The failure can still be asked for after the file has closed itself.
    EXPECT_TRUE(file.HasWriteFailed());
    file.Write(more.data(), 65); // dropped
    CWaveFile again;
    ASSERT_TRUE(again.Open(path));
    // The length is 260: bytes of the second write that still fitted under the limit are not
    // counted.
    EXPECT_EQ(again.GetLength(), first.size());
}

TEST_F(WaveFileTest, CopiesMoveWholeBlocksFromThePosition)
{
    const Bytes data = Ramp(kGsmBlockBytes * 40 + 20); // more than one copy buffer
    WriteAll(m_dir / "src.wav", Riff(Concat({ Chunk("fmt ", GsmFmt()), Chunk("data", data) })));
    CWaveFile from;
    ASSERT_TRUE(from.Open((m_dir / "src.wav").string()));
    CWaveFile to;
    ASSERT_TRUE(to.Create(Path("dst.wav"), from.GetFormat()));
    // 3 * 65 + 10 = 205 bytes are asked for and 195 copied. The source is left right behind the
    // copied blocks, not at the 205 requested.
    EXPECT_TRUE(CopyWavePrefix(from, to, kGsmBlockBytes * 3 + 10));
    EXPECT_EQ(to.GetLength(), kGsmBlockBytes * 3u);
    EXPECT_EQ(from.GetPosition(), kGsmBlockBytes * 3u);
    ASSERT_TRUE(from.SeekBytes(kGsmBlockBytes * 20, CWaveFile::kFromStart));
    // Copies blocks 20 to 39 and appends them to the three already there, 23 in total. The last 20
    // bytes of the source are no full block and stay behind.
    EXPECT_TRUE(CopyWaveRest(from, to));
    EXPECT_EQ(to.GetLength(), kGsmBlockBytes * 23u);
    // Close fills in the sizes, so it comes before the file is opened for the check.
    to.Close();
    CWaveFile check;
    ASSERT_TRUE(check.Open(Path("dst.wav")));
    Bytes read(check.GetLength());
    check.Read(read.data(), check.GetLength());
    Bytes expected(data.begin(), data.begin() + kGsmBlockBytes * 3);
    expected.insert(
        expected.end(), data.begin() + kGsmBlockBytes * 20, data.begin() + kGsmBlockBytes * 40);
    EXPECT_EQ(read, expected);
}
