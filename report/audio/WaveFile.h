// Dictation sound files: RIFF WAVE files with a "fmt ", a "fact" and a "data" chunk, and the
// owned wave format they are written in. Positions and lengths are bytes of the "data"
// chunk; times are milliseconds.
#pragma once

#include "platform/RiffFile.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_GSM610 = 49;
// A GSM 6.10 block in wave files holds two frames (320 samples) in 65 bytes.
constexpr WORD kGsmBlockBytes = 65;
constexpr WORD kGsmBlockSamples = 320;

struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

// Bytes a WAVEFORMATEX takes in a file before its extra bytes.
constexpr DWORD kWaveFormatBytes = 18;

// An owned copy of a wave format with its cbSize extra bytes.
class CWaveFormat
{
public:
    CWaveFormat() = default;
    // extra: cbSize bytes (none read when null).
    CWaveFormat(const WAVEFORMATEX& format, const BYTE* extra);
    CWaveFormat(const CWaveFormat& other);
    CWaveFormat& operator=(const CWaveFormat& other);

    // Copies the format; when its memory cannot be had the user is told and it stays empty.
    BOOL Set(const WAVEFORMATEX& format, const BYTE* extra);
    void Clear();
    BOOL IsEmpty() const { return !m_set; }
    // Null when empty.
    const WAVEFORMATEX* Get() const { return m_set ? &m_format : nullptr; }
    const std::vector<BYTE>& GetExtra() const { return m_extra; }
    // 18 + cbSize, 0 when empty.
    DWORD GetSize() const { return m_set ? kWaveFormatBytes + m_format.cbSize : 0; }
    // The format as a file holds it.
    std::vector<BYTE> ToBytes() const;

    bool operator==(const CWaveFormat& other) const;

private:
    BOOL m_set = FALSE;
    WAVEFORMATEX m_format;
    std::vector<BYTE> m_extra;
};

// The formats a dictation may be in: PCM of 8 or 16 bits and GSM 6.10 (mono, 65-byte blocks),
// with a block size and byte rate that are not 0.
BOOL IsDictationFormat(const WAVEFORMATEX& format);

class CWaveFile
{
public:
    static constexpr int kFromStart = 0;
    static constexpr int kFromCurrent = 1;
    static constexpr int kFromEnd = 2;

    CWaveFile() = default;
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // A new, empty file in the format. On failure the user is told and it stays closed.
    BOOL Create(const std::string& fileName, const CWaveFormat& format);
    BOOL Create(const std::string& fileName, const WAVEFORMATEX& format, const BYTE* extra);
    // An existing file; a file that is no dictation sound leaves it closed.
    BOOL Open(const std::string& fileName);
    // A written file gets its chunk sizes and block count; the name is cleared.
    void Close();
    BOOL IsOpen() const { return m_open; }

    // Appends at the position; a failing write closes the file and marks it failed.
    void Write(const void* bytes, DWORD count);
    // Bytes read (0 on error), never past the data.
    DWORD Read(void* buffer, DWORD count);
    // Reads whole blocks only.
    DWORD ReadBlocks(void* buffer, DWORD count);

    // origin kFromStart, kFromCurrent, kFromEnd; the target is kept within the data.
    BOOL SeekBytes(std::int64_t value, int origin);
    BOOL SeekBlocks(std::int64_t value, int origin);
    BOOL SeekMs(std::int64_t ms, int origin);

    DWORD GetPositionMs() const;
    DWORD GetLengthMs() const;
    DWORD GetPosition() const { return m_position; }
    DWORD GetLength() const { return m_length; }
    DWORD GetBlockPosition() const;
    const CWaveFormat& GetFormat() const { return m_format; }
    const std::string& GetFileName() const { return m_fileName; }
    // A write of this file failed since it was opened or created.
    BOOL HasWriteFailed() const { return m_writeFailed; }

    std::int64_t AlignToBlock(std::int64_t count) const;
    DWORD BytesToMs(std::uint64_t bytes) const;
    std::int64_t MsToBytes(std::int64_t ms) const;

private:
    BOOL ReadWaveHeader();
    BOOL CreateWaveHeader();
    BOOL FinishWaveHeader();
    DWORD BlockSize() const;

    BOOL m_open = FALSE;
    CRiffFile m_file;
    CRiffChunk m_dataChunk;
    CRiffChunk m_riffChunk;
    DWORD m_length = 0;
    std::int64_t m_dataOffset = 0;
    DWORD m_position = 0;
    BOOL m_written = FALSE;
    std::string m_fileName;
    CWaveFormat m_format;
    BOOL m_writeFailed = FALSE;
};

// Copies count bytes, rounded down to whole blocks, from the source's position; TRUE when all
// of them were read and written.
BOOL CopyWavePrefix(CWaveFile& from, CWaveFile& to, DWORD count);
// Copies from the source's position to its end.
BOOL CopyWaveRest(CWaveFile& from, CWaveFile& to);
