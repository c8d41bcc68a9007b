/*
 * Walks and builds RIFF chunks over a file descriptor, using pread and pwrite at m_position
 * instead of the kernel's own file offset. For reading, Descend steps from header to header until
 * it finds a chunk, and Ascend moves past it. For writing, CreateChunk puts down a provisional
 * size, Write adds the data, and Ascend fills in the real size. Ascend takes that size from
 * m_position, so nested chunks must be left innermost first, with the position at the end of their
 * data.
 */
#include "platform/RiffFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Built from single bytes, so the result does not depend on the machine's byte order: 52 49 46 46
// gives 0x46464952, the value of kFourCCRiff.
DWORD ReadLe32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8)
        | (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

void WriteLe32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

} // namespace

CRiffFile::~CRiffFile()
{
    Close();
}

BOOL CRiffFile::Open(const std::string& path)
{
    // The previous file is given up even if the new one then fails to open.
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    struct stat st { };
    // Chunk searches need a real size and free positioning, so directories, pipes and devices are
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FALSE;
    }
    m_fd = fd;
    m_position = 0;
    return TRUE;
}

BOOL CRiffFile::Create(const std::string& path)
{
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return FALSE;
    m_fd = fd;
    m_position = 0;
    return TRUE;
}

BOOL CRiffFile::Close()
{
    if (m_fd < 0)
        return TRUE;
    const int result = ::close(m_fd);
    // Cleared whatever close returned, so the same descriptor is not closed twice.
    m_fd = -1;
    m_position = 0;
    return result == 0;
}

// Loops over short reads, so a result below count means the end of the file. After an error
// m_position keeps the progress already made.
LONG CRiffFile::Read(void* buffer, LONG count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    LONG done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, static_cast<BYTE*>(buffer) + done,
            static_cast<size_t>(count - done), m_position);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<LONG>(n);
        m_position += n;
    }
    return done;
}

LONG CRiffFile::Write(const void* buffer, LONG count)
{
    if (m_fd < 0 || count < 0)
        return -1;
    LONG done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(m_fd, static_cast<const BYTE*>(buffer) + done,
            static_cast<size_t>(count - done), m_position);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // No progress counts as an error; retrying could loop forever.
        if (n == 0)
            return -1;
        done += static_cast<LONG>(n);
        m_position += n;
    }
    return done;
}

std::int64_t CRiffFile::GetFileSize() const
{
    if (m_fd < 0)
        return -1;
    struct stat st { };
    if (::fstat(m_fd, &st) != 0)
        return -1;
    return st.st_size;
}

std::int64_t CRiffFile::Seek(std::int64_t offset, int origin)
{
    if (m_fd < 0)
        return -1;
    std::int64_t base = 0;
    if (origin == 1)
        base = m_position;
    else if (origin == 2)
        base = GetFileSize();
    else if (origin != 0)
        return -1;
    // Refuses a target before the start of the file without computing it: base 100 with offset
    // -101 fails. A failed GetFileSize arrives here as base -1.
    if (base < 0 || offset < -base)
        return -1;
    m_position = base + offset;
    return m_position;
}

// A size reaching past the file is cut: data at 20 with size 1000 in a 500-byte file ends at 500.
std::int64_t CRiffFile::ChunkEnd(const CRiffChunk& chunk) const
{
    const std::int64_t size = GetFileSize();
    const std::int64_t end = chunk.dataOffset + static_cast<std::int64_t>(chunk.size);
    return end < size ? end : size;
}

BOOL CRiffFile::Descend(CRiffChunk& chunk, DWORD id, const CRiffChunk* parent, BOOL findRiff)
{
    if (m_fd < 0)
        return FALSE;
    const std::int64_t end = parent ? ChunkEnd(*parent) : GetFileSize();
    std::int64_t at = m_position;
    if (parent && at < parent->dataOffset)
        at = parent->dataOffset;
    // Runs only while a whole 8-byte header fits. Each turn advances by at least 8, even for size
    // 0, so the walk ends.
    while (at + 8 <= end) {
        BYTE header[12];
        m_position = at;
        if (Read(header, 8) != 8)
            return FALSE;
        const DWORD foundId = ReadLe32(header);
        const DWORD size = ReadLe32(header + 4);
        // Example for the step below: data at 20 with size 5 puts the next header at 26, after the
        // pad byte.
        const std::int64_t data = at + 8;
        if (foundId == kFourCCRiff && findRiff) {
            // The form type must lie inside both the chunk and the parent. After a mismatch the
            // position has moved, but the next turn sets it again.
            if (size >= 4 && data + 4 <= end && Read(header + 8, 4) == 4
                && ReadLe32(header + 8) == id) {
                chunk = CRiffChunk { foundId, size, id, data, FALSE };
                m_position = data + 4;
                return TRUE;
            }
        } else if (!findRiff && foundId == id) {
            chunk = CRiffChunk { foundId, size, 0, data, FALSE };
            m_position = data;
            return TRUE;
        }
        // Chunks start on even offsets: an odd size is followed by a pad byte.
        at = data + static_cast<std::int64_t>(size) + (size & 1);
    }
    // A failed search leaves the position where the walk stopped, so the caller must seek back
    // before looking for an earlier chunk.
    m_position = at < end ? at : end;
    return FALSE;
}

BOOL CRiffFile::WriteDword(std::int64_t offset, DWORD value)
{
    BYTE bytes[4];
    WriteLe32(bytes, value);
    // The position is restored even on failure, so patching a size does not disturb the writing in
    // progress.
    const std::int64_t keep = m_position;
    m_position = offset;
    const BOOL ok = Write(bytes, 4) == 4;
    m_position = keep;
    return ok;
}

BOOL CRiffFile::CreateChunk(CRiffChunk& chunk, DWORD id, BOOL riff)
{
    if (m_fd < 0)
        return FALSE;
    BYTE header[12];
    WriteLe32(header, riff ? kFourCCRiff : id);
    // A RIFF size starts at 4 because the form type written with the header already counts as
    // data.
    WriteLe32(header + 4, riff ? 4 : 0);
    WriteLe32(header + 8, id);
    const std::int64_t at = m_position;
    const LONG length = riff ? 12 : 8;
    if (Write(header, length) != length) {
        m_position = at;
        return FALSE;
    }
    chunk = CRiffChunk { riff ? kFourCCRiff : id, riff ? 4u : 0u, riff ? id : 0, at + 8, TRUE };
    return TRUE;
}

// Example: a RIFF header at 0 has its data at 8, and an inner chunk at 12 has its data at 20.
// After 3 bytes the inner size is 3, and a pad moves the position to 24. Leaving the RIFF chunk
// then stores 24 - 8 = 16.
BOOL CRiffFile::Ascend(CRiffChunk& chunk)
{
    if (m_fd < 0)
        return FALSE;
    if (chunk.dirty) {
        const std::int64_t size = m_position - chunk.dataOffset;
        if (size < 0 || size > 0xFFFFFFFFll)
            return FALSE;
        chunk.size = static_cast<DWORD>(size);
        // The pad follows the data but is not counted in this chunk's own size; a surrounding
        // chunk does count it.
        if (chunk.size & 1) {
            const BYTE pad = 0;
            if (Write(&pad, 1) != 1)
                return FALSE;
        }
        // The size field is the four bytes just before the data.
        if (!WriteDword(chunk.dataOffset - 4, chunk.size))
            return FALSE;
        chunk.dirty = FALSE;
    }
    m_position = chunk.dataOffset + static_cast<std::int64_t>(chunk.size) + (chunk.size & 1);
    return TRUE;
}
