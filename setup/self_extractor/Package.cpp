/*
 * Reads and writes setup packages as a flat run of tagged records. CheckPackage walks a source, in
 * memory or in a file, with one running position that ReadLength and ReadName move forward; it
 * returns the records with their data offsets, or the first fault and no records. File data is
 * measured but not read, so a caller fetches it later with ReadAt and must keep the source open
 * until then. CPackageWriter builds the same layout in a string and takes names as given, leaving
 * their check to CheckPackage.
 */
#include "setup/self_extractor/Package.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CMemoryPackageSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const
{
    // The first test keeps the subtraction from wrapping, and offset + size is never formed, so it
    // cannot overflow. With 10 bytes, offset 8 and size 4 are refused because 4 > 2.
    if (offset > m_size || size > m_size - offset)
        return false;
    // An empty source may have a null pointer, which memcpy does not allow even for zero bytes.
    if (size)
        std::memcpy(buffer, m_data + offset, size);
    return true;
}

CFilePackageSource::~CFilePackageSource()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool CFilePackageSource::Open(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The earlier file is let go only now, so a failed Open leaves the source as it was.
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool CFilePackageSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (m_fd < 0 || offset > m_size || size > m_size - offset)
        return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked, hence the loop. Zero means the file has become
        // shorter than it was at Open, and counts as a failure.
        ssize_t n = pread(m_fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool IsPlainRecordName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxRecordName || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace
{

bool ReadLength(const CPackageSource& source, std::uint64_t& pos, std::uint64_t* length)
{
    // Least significant byte first: 01 02 00 00 gives 1 + 2 * 256 = 513.
    unsigned char bytes[4];
    if (!source.ReadAt(pos, bytes, sizeof bytes))
        return false;
    pos += sizeof bytes;
    *length = static_cast<std::uint64_t>(bytes[0]) | static_cast<std::uint64_t>(bytes[1]) << 8
        | static_cast<std::uint64_t>(bytes[2]) << 16 | static_cast<std::uint64_t>(bytes[3]) << 24;
    return true;
}

// A name of at most 259 bytes; longer ones are refused before anything is read into memory.
PackageCheck ReadName(const CPackageSource& source, std::uint64_t& pos, std::string* name)
{
    std::uint64_t length = 0;
    if (!ReadLength(source, pos, &length))
        return PackageCheck::Truncated;
    if (length == 0 || length > kMaxRecordName)
        return PackageCheck::BadName;
    name->assign(static_cast<std::size_t>(length), '\0');
    if (!source.ReadAt(pos, name->data(), name->size()))
        return PackageCheck::Truncated;
    pos += length;
    return PackageCheck::Sound;
}

} // namespace

CPackageLayout CheckPackage(const CPackageSource& source, std::uint64_t start)
{
    CPackageLayout layout;
    const std::uint64_t size = source.Size();
    std::uint64_t pos = start;
    int depth = 0;
    auto fail = [&](PackageCheck why, std::uint64_t at) {
        layout.result = why;
        layout.faultOffset = at;
        layout.records.clear();
        layout.command.clear();
        return layout;
    };
    if (start > size)
        return fail(PackageCheck::Truncated, start);
    while (pos < size) {
        const std::uint64_t recordStart = pos;
        char tag = 0;
        if (!source.ReadAt(pos, &tag, 1))
            return fail(PackageCheck::Truncated, recordStart);
        ++pos;
        CPackageRecord record;
        record.tag = tag;
        if (tag != kFileRecord && tag != kDirectoryRecord && tag != kCommandRecord)
            return fail(PackageCheck::UnknownTag, recordStart);
        PackageCheck named = ReadName(source, pos, &record.name);
        if (named != PackageCheck::Sound)
            return fail(named, recordStart);
        // Only a folder record may be named ".."; on a file or command it falls through to the
        // plain-name test and is refused. Entering "a" makes depth 1, one ".." makes it 0, and a
        // second is a fault.
        if (tag == kDirectoryRecord && record.name == "..") {
            if (depth == 0)
                return fail(PackageCheck::BadName, recordStart);
            --depth;
        } else if (!IsPlainRecordName(record.name)) {
            return fail(PackageCheck::BadName, recordStart);
        } else if (tag == kDirectoryRecord) {
            ++depth;
        }
        if (tag == kFileRecord) {
            if (!ReadLength(source, pos, &record.dataSize))
                return fail(PackageCheck::Truncated, recordStart);
            // ReadLength succeeded, so pos is at most size and the subtraction cannot wrap.
            if (record.dataSize > size - pos)
                return fail(PackageCheck::Truncated, recordStart);
            record.dataOffset = pos;
            pos += record.dataSize;
        }
        if (tag == kCommandRecord)
            layout.command = record.name;
        // Comes after the command is copied, since the move may leave record.name empty.
        layout.records.push_back(std::move(record));
    }
    return layout;
}

void CPackageWriter::AddLength(std::uint64_t length)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
}

void CPackageWriter::AddName(char tag, const std::string& name)
{
    m_bytes.push_back(tag);
    AddLength(name.size());
    m_bytes += name;
}

void CPackageWriter::AddFile(const std::string& name, const std::string& data)
{
    AddName(kFileRecord, name);
    AddLength(data.size());
    m_bytes += data;
}

void CPackageWriter::AddDirectory(const std::string& name)
{
    AddName(kDirectoryRecord, name);
}

void CPackageWriter::AddCommand(const std::string& command)
{
    AddName(kCommandRecord, command);
}
