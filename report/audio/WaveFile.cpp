/*
 * Reads and writes dictation sounds as RIFF wave files and copies whole blocks between two of
 * them. Positions and lengths are byte counts from the start of the sound data, and milliseconds
 * are worked out from them through the byte rate. Create writes a header that is provisional,
 * Write puts sound at the position, and Close completes the header. Open accepts dictation formats
 * alone. A failed write closes the file, so callers must test IsOpen after writing.
 */
#include "report/audio/WaveFile.h"
#include "app/AppDialogs.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace
{

constexpr DWORD kFourCCWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr DWORD kFourCCFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr DWORD kFourCCFact = MakeFourCC('f', 'a', 'c', 't');
constexpr DWORD kFourCCData = MakeFourCC('d', 'a', 't', 'a');
// The "fact" value while a file is being written.
constexpr DWORD kFactWhileWriting = 0xFFFFFFFF;
constexpr DWORD kPcmFormatBytes = 16;
constexpr DWORD kCopyBufferBytes = 1024;

WORD Le16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// The bytes are widened to DWORD before the shift, since a promoted int shifted by 24 could run
// into its sign bit.
DWORD Le32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8)
        | (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void Put16(std::vector<BYTE>& out, WORD v)
{
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(std::vector<BYTE>& out, DWORD v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(v >> shift));
}

// The name is inserted as text and not through printf, so percent signs in it do no harm.
void ShowFileMessage(const char* format, const std::string& fileName)
{
    std::string text = format;
    const auto at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, fileName);
    AppDialogs().MessageBox(text.c_str(), nullptr, MB_ICONHAND);
}

} // namespace

// ---- CWaveFormat ----

CWaveFormat::CWaveFormat(const WAVEFORMATEX& format, const BYTE* extra)
{
    Set(format, extra);
}

CWaveFormat::CWaveFormat(const CWaveFormat& other)
{
    *this = other;
}

CWaveFormat& CWaveFormat::operator=(const CWaveFormat& other)
{
    // Set and Clear empty this object first, so assigning it to itself would lose the format.
    if (this == &other)
        return *this;
    if (other.m_set)
        Set(other.m_format, other.m_extra.empty() ? nullptr : other.m_extra.data());
    else
        Clear();
    return *this;
}

// extra must point to cbSize bytes or be null, and null leaves that many zeros. The old format is
// cleared first, so a failed allocation leaves the object empty.
BOOL CWaveFormat::Set(const WAVEFORMATEX& format, const BYTE* extra)
{
    Clear();
    try {
        m_extra.assign(format.cbSize, 0);
    } catch (const std::bad_alloc&) {
        m_extra.clear();
        AppDialogs().MessageBox("Couldn't create audio buffer", nullptr, MB_ICONHAND);
        return FALSE;
    }
    if (extra)
        std::copy(extra, extra + format.cbSize, m_extra.begin());
    m_format = format;
    m_set = TRUE;
    return TRUE;
}

void CWaveFormat::Clear()
{
    m_set = FALSE;
    m_format = WAVEFORMATEX();
    m_extra.clear();
}

// The body of the "fmt " chunk: 18 bytes of fixed fields, then the extra ones. Two extra bytes, as
// for GSM, make it 20. An empty format gives no bytes.
std::vector<BYTE> CWaveFormat::ToBytes() const
{
    std::vector<BYTE> out;
    if (!m_set)
        return out;
    Put16(out, m_format.wFormatTag);
    Put16(out, m_format.nChannels);
    Put32(out, m_format.nSamplesPerSec);
    Put32(out, m_format.nAvgBytesPerSec);
    Put16(out, m_format.nBlockAlign);
    Put16(out, m_format.wBitsPerSample);
    Put16(out, m_format.cbSize);
    out.insert(out.end(), m_extra.begin(), m_extra.end());
    return out;
}

// Comparing the bytes takes in the extra data as well; two empty formats are equal.
bool CWaveFormat::operator==(const CWaveFormat& other) const
{
    return ToBytes() == other.ToBytes();
}

BOOL IsDictationFormat(const WAVEFORMATEX& f)
{
    // The block size and the byte rate serve as divisors elsewhere, so zeros are refused here.
    if (f.nAvgBytesPerSec == 0 || f.nBlockAlign == 0 || f.nSamplesPerSec == 0)
        return FALSE;
    // The block must hold exactly one frame: 16-bit stereo needs 2 * 16 / 8 = 4 bytes.
    if (f.wFormatTag == WAVE_FORMAT_PCM)
        return (f.nChannels == 1 || f.nChannels == 2)
            && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16)
            && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
    if (f.wFormatTag == WAVE_FORMAT_GSM610)
        return f.nChannels == 1 && f.nBlockAlign == kGsmBlockBytes;
    return FALSE;
}

// ---- CWaveFile ----

CWaveFile::~CWaveFile()
{
    Close();
}

// Without a usable format the answer is 1, so it is never 0.
DWORD CWaveFile::BlockSize() const
{
    const WAVEFORMATEX* f = m_format.Get();
    return f && f->nBlockAlign ? f->nBlockAlign : 1;
}

// Cuts down to whole blocks: with 65-byte blocks, 200 becomes 195.
std::int64_t CWaveFile::AlignToBlock(std::int64_t count) const
{
    const WAVEFORMATEX* f = m_format.Get();
    if (!f || f->nBlockAlign == 0)
        return count;
    return count - count % f->nBlockAlign;
}

DWORD CWaveFile::BytesToMs(std::uint64_t bytes) const
{
    const WAVEFORMATEX* f = m_format.Get();
    if (!f || f->nAvgBytesPerSec == 0)
        return 0;
    // Taken in 64 bits, because bytes * 1000 outgrows 32 bits from about 4.3 million bytes on.
    // Fractions are cut off: 650 bytes at 2239 a second give 290 ms.
    const std::uint64_t ms = bytes * 1000 / f->nAvgBytesPerSec;
    return static_cast<DWORD>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu));
}

std::int64_t CWaveFile::MsToBytes(std::int64_t ms) const
{
    const WAVEFORMATEX* f = m_format.Get();
    if (!f)
        return 0;
    // The steps "to the start" and "to the end" are +-2^31 ms: kept in 64 bits and clamped
    // later, so that they never wrap to the other side.
    const double bytes = static_cast<double>(ms) * 0.001 * f->nAvgBytesPerSec;
    // The bounds lie inside the 64-bit range, which keeps the cast defined for very large steps.
    return static_cast<std::int64_t>(std::clamp(bytes, -9.0e18, 9.0e18));
}

DWORD CWaveFile::GetPositionMs() const
{
    return BytesToMs(m_position);
}

DWORD CWaveFile::GetLengthMs() const
{
    return BytesToMs(m_length);
}

DWORD CWaveFile::GetBlockPosition() const
{
    return static_cast<DWORD>(AlignToBlock(m_position));
}

BOOL CWaveFile::Create(const std::string& fileName, const WAVEFORMATEX& format, const BYTE* extra)
{
    const CWaveFormat copy(format, extra);
    return Create(fileName, copy);
}

BOOL CWaveFile::Create(const std::string& fileName, const CWaveFormat& format)
{
    Close();
    m_format = format;
    if (m_format.IsEmpty()) {
        ShowFileMessage("Couldn't create audio format\n%s", fileName);
        return FALSE;
    }
    // Close does nothing until m_open is set, so a half-made file is closed and deleted here.
    if (!m_file.Create(fileName) || !CreateWaveHeader()) {
        m_file.Close();
        std::remove(fileName.c_str());
        m_format.Clear();
        ShowFileMessage("Couldn't create wave file\n%s", fileName);
        return FALSE;
    }
    m_open = TRUE;
    m_length = 0;
    m_position = 0;
    // Marked as written even without any sound, so that Close completes the header of an empty
    // file too.
    m_written = TRUE;
    m_writeFailed = FALSE;
    m_dataOffset = m_dataChunk.dataOffset;
    m_fileName = fileName;
    return TRUE;
}

// The order is RIFF, "fmt ", "fact", "data". The "data" and RIFF chunks stay open on return,
// because the sound follows directly and FinishWaveHeader closes them.
BOOL CWaveFile::CreateWaveHeader()
{
    if (!m_file.CreateChunk(m_riffChunk, kFourCCWave, TRUE))
        return FALSE;
    CRiffChunk fmt;
    const std::vector<BYTE> bytes = m_format.ToBytes();
    if (!m_file.CreateChunk(fmt, kFourCCFmt)
        || m_file.Write(bytes.data(), static_cast<LONG>(bytes.size()))
            != static_cast<LONG>(bytes.size())
        || !m_file.Ascend(fmt))
        return FALSE;
    CRiffChunk fact;
    std::vector<BYTE> factValue;
    Put32(factValue, kFactWhileWriting);
    if (!m_file.CreateChunk(fact, kFourCCFact) || m_file.Write(factValue.data(), 4) != 4
        || !m_file.Ascend(fact))
        return FALSE;
    return m_file.CreateChunk(m_dataChunk, kFourCCData);
}

BOOL CWaveFile::Open(const std::string& fileName)
{
    Close();
    if (!m_file.Open(fileName))
        return FALSE;
    if (!ReadWaveHeader()) {
        m_file.Close();
        m_format.Clear();
        return FALSE;
    }
    m_open = TRUE;
    m_position = 0;
    // A file that is merely read is closed without touching its header.
    m_written = FALSE;
    m_writeFailed = FALSE;
    m_fileName = fileName;
    return TRUE;
}

// Goes through the header in file order and sets m_format, m_dataOffset and m_length. The rest of
// the state is set by Open, which also clears the format on failure.
BOOL CWaveFile::ReadWaveHeader()
{
    m_file.Seek(0, 0);
    if (!m_file.Descend(m_riffChunk, kFourCCWave, nullptr, TRUE))
        return FALSE;
    CRiffChunk fmt;
    if (!m_file.Descend(fmt, kFourCCFmt, &m_riffChunk) || fmt.size < kPcmFormatBytes)
        return FALSE;
    // The whole "fmt " chunk must lie in the file.
    if (fmt.dataOffset + static_cast<std::int64_t>(fmt.size) > m_file.ChunkEnd(m_riffChunk))
        return FALSE;
    BYTE head[kWaveFormatBytes] = {};
    if (m_file.Read(head, kPcmFormatBytes) != static_cast<LONG>(kPcmFormatBytes))
        return FALSE;
    WAVEFORMATEX format;
    format.wFormatTag = Le16(head);
    format.nChannels = Le16(head + 2);
    format.nSamplesPerSec = Le32(head + 4);
    format.nAvgBytesPerSec = Le32(head + 8);
    format.nBlockAlign = Le16(head + 12);
    format.wBitsPerSample = Le16(head + 14);
    std::vector<BYTE> extra;
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        // Formats other than PCM carry a count of extra bytes behind the 16 fixed ones. The count
        // must fit in the chunk before it sizes the buffer.
        if (fmt.size < kWaveFormatBytes || m_file.Read(head + 16, 2) != 2)
            return FALSE;
        format.cbSize = Le16(head + 16);
        if (kWaveFormatBytes + format.cbSize > fmt.size)
            return FALSE;
        extra.resize(format.cbSize);
        if (format.cbSize
            && m_file.Read(extra.data(), format.cbSize) != static_cast<LONG>(format.cbSize))
            return FALSE;
    }
    // Only what the recorder and player can take opens as a sound.
    if (!IsDictationFormat(format))
        return FALSE;
    // Leaves the "fmt " chunk and searches on for "data"; in files made here "fact" lies between
    // the two.
    if (!m_file.Ascend(fmt) || !m_file.Descend(m_dataChunk, kFourCCData, &m_riffChunk))
        return FALSE;
    if (!m_format.Set(format, extra.empty() ? nullptr : extra.data()))
        return FALSE;
    m_dataOffset = m_dataChunk.dataOffset;
    // A "data" size past the end of the file (a file cut short) counts what is there.
    const std::int64_t present = m_file.ChunkEnd(m_dataChunk) - m_dataOffset;
    // A negative count is taken as no sound.
    m_length = static_cast<DWORD>(std::max<std::int64_t>(present, 0));
    m_dataChunk.size = m_length;
    return TRUE;
}

BOOL CWaveFile::FinishWaveHeader()
{
    // The file must stand at the end of the sound when the chunks are left, and "data" goes before
    // the RIFF chunk that encloses it.
    if (m_file.Seek(m_dataOffset + m_length, 0) < 0)
        return FALSE;
    m_dataChunk.dirty = TRUE;
    m_riffChunk.dirty = TRUE;
    if (!m_file.Ascend(m_dataChunk) || !m_file.Ascend(m_riffChunk))
        return FALSE;
    // The four bytes skipped are the RIFF form type, so the search begins at the first chunk
    // inside.
    m_file.Seek(m_riffChunk.dataOffset + 4, 0);
    CRiffChunk fact;
    if (!m_file.Descend(fact, kFourCCFact, &m_riffChunk))
        return TRUE; // a file of elsewhere may have none
    const WAVEFORMATEX* f = m_format.Get();
    std::vector<BYTE> value;
    Put32(value, f && f->nBlockAlign ? m_length / f->nBlockAlign : 0);
    return fact.size >= 4 && m_file.Write(value.data(), 4) == 4;
}

// The length, position, format and failure mark outlast the close, but the name does not. This
// lets the engine still ask about a failed write afterwards.
void CWaveFile::Close()
{
    if (!m_open)
        return;
    if (m_written)
        FinishWaveHeader();
    m_file.Close();
    m_open = FALSE;
    m_fileName.clear();
}

// Writes over what is at the position and lengthens the sound when it runs past the end. There is
// no return value; a failure shows in the file being closed.
void CWaveFile::Write(const void* bytes, DWORD count)
{
    if (!m_open || count == 0)
        return;
    // A larger count would not fit the LONG that the file takes.
    if (count > 0x7FFFFFFFu || m_file.Seek(m_dataOffset + m_position, 0) < 0
        || m_file.Write(bytes, static_cast<LONG>(count)) != static_cast<LONG>(count)) {
        // The header still describes the bytes that were written before.
        m_writeFailed = TRUE;
        Close();
        return;
    }
    m_position += count;
    m_length = std::max(m_length, m_position);
    m_written = TRUE;
}

// Returns fewer bytes than asked near the end of the sound, and 0 at the end, after a failure or
// on a closed file.
DWORD CWaveFile::Read(void* buffer, DWORD count)
{
    if (!m_open || m_position >= m_length)
        return 0;
    count = std::min({ count, m_length - m_position, 0x7FFFFFFFu });
    // Needed before the transfer, because SeekBytes changes m_position without moving the file
    // itself.
    if (m_file.Seek(m_dataOffset + m_position, 0) < 0)
        return 0;
    const LONG got = m_file.Read(buffer, static_cast<LONG>(count));
    if (got <= 0)
        return 0;
    m_position += static_cast<DWORD>(got);
    return static_cast<DWORD>(got);
}

DWORD CWaveFile::ReadBlocks(void* buffer, DWORD count)
{
    const DWORD wanted = static_cast<DWORD>(AlignToBlock(count));
    const DWORD got = Read(buffer, wanted);
    // A partial block is given back: if 150 bytes arrive with 65-byte blocks, 130 are returned and
    // the position goes back by 20, so the next read starts on a block again.
    const DWORD whole = static_cast<DWORD>(AlignToBlock(got));
    if (whole != got)
        SeekBytes(-static_cast<std::int64_t>(got - whole), kFromCurrent);
    return whole;
}

BOOL CWaveFile::SeekBytes(std::int64_t value, int origin)
{
    if (!m_open)
        return FALSE;
    std::int64_t base = 0;
    if (origin == kFromCurrent)
        base = m_position;
    else if (origin == kFromEnd)
        base = m_length;
    else if (origin != kFromStart)
        return FALSE;
    // The inner clamp keeps the sum from overflowing. 2^40 exceeds any DWORD length, so a huge
    // step still reaches either end, where the outer clamp stops it.
    const std::int64_t target = std::clamp<std::int64_t>(
        base + std::clamp<std::int64_t>(value, -(1ll << 40), 1ll << 40), 0, m_length);
    m_position = static_cast<DWORD>(target);
    return TRUE;
}

BOOL CWaveFile::SeekBlocks(std::int64_t value, int origin)
{
    if (!SeekBytes(value, origin))
        return FALSE;
    // Rounded down after the clamp, so if the data ends in a partial block, a seek to the end
    // stops at the start of that block.
    m_position = static_cast<DWORD>(AlignToBlock(m_position));
    return TRUE;
}

// Ten GSM blocks are 650 bytes, or 290 ms at 2239 bytes a second. Converted back, 290 ms are 649
// bytes, which round down to 585, the start of the last block; the test for the end gives 650
// instead.
BOOL CWaveFile::SeekMs(std::int64_t ms, int origin)
{
    // The length in milliseconds is cut down and so lies inside the last block: a seek to it
    // (the bar's end, a typed time past it) reaches the end rather than that block's start.
    if (origin == kFromStart && m_open && ms > 0 && ms >= static_cast<std::int64_t>(GetLengthMs()))
        return SeekBlocks(0, kFromEnd);
    return SeekBlocks(MsToBytes(ms), origin);
}

// ---- Copies between two files ----

namespace
{

// Copies from the source's position to the target's position and moves both. A count that ends
// inside a block is cut down.
BOOL CopyWaveBytes(CWaveFile& from, CWaveFile& to, std::int64_t count)
{
    const WAVEFORMATEX* f = from.GetFormat().Get();
    const DWORD block = f && f->nBlockAlign ? f->nBlockAlign : 1;
    // The buffer holds whole blocks, so no read is cut short by rounding: for 65 bytes it is 1024
    // - 49 = 975. A block above 1024 gives 0 here and gets a buffer of its own size.
    DWORD size = kCopyBufferBytes - kCopyBufferBytes % block;
    if (size < block)
        size = block;
    std::vector<BYTE> buffer(size);
    count = from.AlignToBlock(count);
    while (count > 0) {
        const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(count, size));
        const DWORD got = from.ReadBlocks(buffer.data(), want);
        // No whole block came although some are still due: the source ended early or could not be
        // read.
        if (got == 0)
            return FALSE;
        to.Write(buffer.data(), got);
        // Write returns nothing, so a closed target is the sign that it failed.
        if (!to.IsOpen())
            return FALSE;
        count -= got;
    }
    return TRUE;
}

} // namespace

// Counts from the source's position, so the caller must seek to 0 first to get the beginning of
// the sound.
BOOL CopyWavePrefix(CWaveFile& from, CWaveFile& to, DWORD count)
{
    return CopyWaveBytes(from, to, count);
}

BOOL CopyWaveRest(CWaveFile& from, CWaveFile& to)
{
    const std::int64_t rest = static_cast<std::int64_t>(from.GetLength()) - from.GetPosition();
    // Nothing left is a success: a recording made at the end of the sound has no rest to append.
    if (rest <= 0)
        return TRUE;
    return CopyWaveBytes(from, to, rest);
}
