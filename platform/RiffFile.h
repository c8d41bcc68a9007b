// RIFF files read and written chunk by chunk: a file opened for reading and writing, chunks
// found by id inside their parent, and new chunks whose sizes are fixed when they are left.
// Sizes and offsets read from a file are only ever used within the file's real size.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8)
        | (static_cast<DWORD>(static_cast<BYTE>(c)) << 16)
        | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

constexpr DWORD kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');

// One chunk. For a "RIFF" chunk the form type is the first four bytes of its data.
struct CRiffChunk {
    DWORD id = 0;
    DWORD size = 0; // as the header says (a "RIFF" size includes the form type)
    DWORD formType = 0;
    std::int64_t dataOffset = 0; // file offset of the first data byte
    BOOL dirty = FALSE; // made by CreateChunk: its size is written when it is left
};

class CRiffFile
{
public:
    CRiffFile() = default;
    ~CRiffFile();
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;

    // An existing file, for reading and writing.
    BOOL Open(const std::string& path);
    // A new file (an existing one is emptied), private to the user, for reading and writing.
    BOOL Create(const std::string& path);
    BOOL IsOpen() const { return m_fd >= 0; }
    // FALSE when the file could not be closed cleanly.
    BOOL Close();

    // -1 on error; reads stop at the end of the file.
    LONG Read(void* buffer, LONG count);
    LONG Write(const void* buffer, LONG count);
    // origin 0 start, 1 current, 2 end of file; the new position, or -1 (the position stays).
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t GetPosition() const { return m_position; }
    std::int64_t GetFileSize() const;

    // Searches from the current position, within the parent (the whole file without one),
    // for the chunk id; with findRiff for a "RIFF" chunk of that form type. Found: the
    // position is at its data. A header that does not fit in the parent ends the search.
    BOOL Descend(CRiffChunk& chunk, DWORD id, const CRiffChunk* parent, BOOL findRiff = FALSE);
    // Writes a chunk header at the current position (size 0 until Ascend); with riff a
    // "RIFF" header of chunk.formType.
    BOOL CreateChunk(CRiffChunk& chunk, DWORD id, BOOL riff = FALSE);
    // Leaves the chunk: a dirty chunk's size becomes the current position minus its data
    // offset and an odd size gets its pad byte; the position moves past the chunk.
    BOOL Ascend(CRiffChunk& chunk);

    // The chunk's data end, kept within the file.
    std::int64_t ChunkEnd(const CRiffChunk& chunk) const;

private:
    BOOL WriteDword(std::int64_t offset, DWORD value);

    int m_fd = -1;
    std::int64_t m_position = 0;
};
