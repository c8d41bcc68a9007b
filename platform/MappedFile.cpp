#include "platform/MappedFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MappedFile
{

namespace
{

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ULL;

} // namespace

QbFileHandle Open(const std::string& path, OpenMode mode, std::int64_t* size)
{
    int flags = (mode == kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kInvalidFileHandle;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kInvalidFileHandle;
    }
    if (size)
        *size = st.st_size;
    return fd;
}

QbFileHandle CreateNew(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidFileHandle : fd;
}

void Close(QbFileHandle handle)
{
    if (handle >= 0)
        ::close(handle);
}

std::int64_t Size(QbFileHandle handle)
{
    struct stat st;
    if (handle < 0 || ::fstat(handle, &st) != 0)
        return -1;
    return st.st_size;
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

bool SetSize(QbFileHandle handle, std::uint64_t size)
{
    if (handle < 0)
        return false;
    int rc;
    do {
        rc = ::ftruncate(handle, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::int64_t ReadAt(QbFileHandle handle, void* buffer, std::size_t size, std::uint64_t offset)
{
    if (handle < 0)
        return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = ::pread(handle, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t WriteAt(
    QbFileHandle handle, const void* buffer, std::size_t size, std::uint64_t offset)
{
    if (handle < 0)
        return -1;
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < size) {
        ssize_t n = ::pwrite(handle, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Ordinary writes in large pieces: pages made by writes are far cheaper to map afterwards
// than pages faulted into an empty file one at a time.
bool FillWithZeros(QbFileHandle handle, std::uint64_t size)
{
    // Never written: every page of it is the kernel's one zero page.
    static char zeros[1024 * 1024];
    if (handle < 0)
        return false;
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t piece
            = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, size - done));
        ssize_t n = ::pwrite(handle, zeros, piece, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

void* Map(QbFileHandle handle, std::size_t size, bool writable)
{
    if (handle < 0 || size == 0)
        return nullptr;
    // A page of the view beyond the end of the file would raise SIGBUS when touched.
    std::int64_t fileSize = Size(handle);
    if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) < size)
        return nullptr;
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    void* view = ::mmap(nullptr, size, prot, MAP_SHARED, handle, 0);
    return view == MAP_FAILED ? nullptr : view;
}

namespace
{

// A few freed blocks are kept for the next block of the same size: images of a series come
// and go with one size, and memory taken back from the allocator would be faulted in and
// cleared by the kernel page by page again.
struct CKeptBlock {
    void* memory;
    std::size_t size;
};
constexpr std::size_t kKeptBlocks = 4;
constexpr std::size_t kLargestKeptBlock = std::size_t(16) << 20;

std::mutex& KeptMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<CKeptBlock>& KeptBlocks()
{
    static std::vector<CKeptBlock> blocks;
    return blocks;
}

} // namespace

void* MapAnonymous(std::size_t size)
{
    if (size == 0)
        return nullptr;
    void* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        std::vector<CKeptBlock>& blocks = KeptBlocks();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->size == size) {
                kept = it->memory;
                blocks.erase(it);
                break;
            }
        }
    }
    if (kept)
        return std::memset(kept, 0, size);
    // Heap memory, not a mapping of its own (very large blocks are still mapped by the
    // allocator).
    return std::calloc(1, size);
}

void UnmapAnonymous(void* view, std::size_t size)
{
    if (!view)
        return;
    if (size <= kLargestKeptBlock) {
        std::lock_guard<std::mutex> guard(KeptMutex());
        std::vector<CKeptBlock>& blocks = KeptBlocks();
        if (blocks.size() < kKeptBlocks) {
            blocks.push_back(CKeptBlock { view, size });
            return;
        }
    }
    std::free(view);
}

void Unmap(void* view, std::size_t size)
{
    if (view && size)
        ::munmap(view, size);
}

bool Flush(void* view, std::size_t size)
{
    if (!view || size == 0)
        return false;
    return ::msync(view, size, MS_SYNC) == 0;
}

bool Remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool Stat(const std::string& path, std::uint64_t* size, QbFileTime* writeTime)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = static_cast<std::uint64_t>(st.st_size);
    if (writeTime) {
        std::uint64_t seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kEpochDifference;
        *writeTime = seconds * 10000000ULL + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
    }
    return true;
}

bool RemoveFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QbFileTime NowFileTime()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return static_cast<QbFileTime>(ticks) + kEpochDifference * 10000000ULL;
}

} // namespace MappedFile
