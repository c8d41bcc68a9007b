// The setup package: tagged records after the setup program's own program part, or a file of
// its own. No header, no count: records follow each other to the end of the source.
//   'F' name length (u32 LE), name, data length (u32 LE), data   a file in the current folder
//   'D' name length (u32 LE), name                                 enter (or create) a folder;
//                                                                   ".." goes back up
//   'C' length (u32 LE), command                                   the program to run after
//
// A package comes from outside the program (a file a user was handed), so it is checked whole
// before anything is written: every length inside the source, every name plain, no climb above
// the extraction folder. Only then are records extracted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the package starts in the setup program's own file: the size of its program part. The
// build pads the program to this size; a program that grows past it needs a larger value.
#ifndef QB_SETUP_PROGRAM_PART
#define QB_SETUP_PROGRAM_PART 49152
#endif
constexpr std::uint64_t kProgramPartSize = QB_SETUP_PROGRAM_PART;

constexpr char kFileRecord = 'F';
constexpr char kDirectoryRecord = 'D';
constexpr char kCommandRecord = 'C';
constexpr std::size_t kMaxRecordName = 259;
// File data is copied in pieces of this size.
constexpr std::size_t kCopyChunk = 8192;

// Random-access bytes of a package source.
class CPackageSource
{
public:
    virtual ~CPackageSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly size bytes at offset; false when they are not all there.
    virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const = 0;
};

class CMemoryPackageSource : public CPackageSource
{
public:
    CMemoryPackageSource(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// A file opened read-only (never through a symbolic link's target when noFollow is set).
class CFilePackageSource : public CPackageSource
{
public:
    CFilePackageSource() = default;
    ~CFilePackageSource() override;
    CFilePackageSource(const CFilePackageSource&) = delete;
    CFilePackageSource& operator=(const CFilePackageSource&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const override;

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// One record as the check found it; data lies in the source at dataOffset.
struct CPackageRecord {
    char tag = 0;
    std::string name; // the file or folder name, or the command
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
};

enum class PackageCheck {
    Sound,
    UnknownTag, // a tag other than 'F', 'D' and 'C'
    Truncated, // a length that runs past the end of the source
    BadName, // empty, too long, with '/' or NUL, "." or "..", a ".." above the root
};

struct CPackageLayout {
    PackageCheck result = PackageCheck::Sound;
    std::uint64_t faultOffset = 0; // where the first fault lies
    std::vector<CPackageRecord> records;
    // The last command record's command (a later one replaces an earlier), empty without one.
    std::string command;
};

// Walks every record from start to the end of the source without writing anything.
CPackageLayout CheckPackage(const CPackageSource& source, std::uint64_t start);

// A name a record may write or run: not empty, at most 259 bytes, no '/', no NUL, not "." or "..".
bool IsPlainRecordName(const std::string& name);

// Builds packages (the build step and tests).
class CPackageWriter
{
public:
    void AddFile(const std::string& name, const std::string& data);
    void AddDirectory(const std::string& name);
    void AddCommand(const std::string& command);
    const std::string& Bytes() const { return m_bytes; }

private:
    void AddName(char tag, const std::string& name);
    void AddLength(std::uint64_t length);
    std::string m_bytes;
};
