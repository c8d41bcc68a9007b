#include "platform/MappedFile.h"

#include "platform/HeapTrim.h"
#include "platform/MemoryStatus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace MappedFile
{

namespace
{

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDifference = 11644473600ULL;

} // namespace

namespace
{

QbFileHandle OpenRegular(
    int folder, const char* path, OpenMode mode, std::int64_t* size, bool check = true)
{
    int flags = (mode == kReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    int fd;
    do {
        fd = ::openat(folder, path, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kInvalidFileHandle;
    if (!check)
        return fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kInvalidFileHandle;
    }
    if (size)
        *size = st.st_size;
    return fd;
}

} // namespace

QbFileHandle Open(const std::string& path, OpenMode mode, std::int64_t* size)
{
    return OpenRegular(AT_FDCWD, path.c_str(), mode, size);
}

QbFileHandle OpenFolder(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? kInvalidFileHandle : fd;
}

QbFileHandle OpenAt(
    QbFileHandle folder, const std::string& relativePath, OpenMode mode, std::int64_t* size)
{
    // A relative path below no folder would be taken from the working folder instead.
    if (folder < 0 || relativePath.empty() || relativePath[0] == '/')
        return kInvalidFileHandle;
    // Read-write opens of folders fail; read-only ones are checked.
    return OpenRegular(
        folder, relativePath.c_str(), mode, size, size != nullptr || mode != kReadWrite);
}

namespace
{

bool MakeFolderIn(int folder, const char* path)
{
    if (::mkdirat(folder, path, 0700) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::fstatat(folder, path, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

QbFileHandle CreateIn(int folder, const char* path, bool* folderMissing)
{
    int fd;
    do {
        fd = ::openat(folder, path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (folderMissing)
        *folderMissing = fd < 0 && errno == ENOENT;
    return fd < 0 ? kInvalidFileHandle : fd;
}

} // namespace

QbFileHandle CreateNew(const std::string& path)
{
    return CreateIn(AT_FDCWD, path.c_str(), nullptr);
}

QbFileHandle CreateNewAt(QbFileHandle folder, const std::string& relativePath, bool* folderMissing)
{
    if (folderMissing)
        *folderMissing = false;
    // As OpenAt: a relative path below no folder would be taken from the working folder.
    if (folder < 0 || relativePath.empty() || relativePath[0] == '/')
        return kInvalidFileHandle;
    return CreateIn(folder, relativePath.c_str(), folderMissing);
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

std::int64_t ReadOnce(QbFileHandle handle, void* buffer, std::size_t size, std::uint64_t offset)
{
    if (handle < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::pread(handle, buffer, size, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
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

bool WritePiecesAt(QbFileHandle handle, const Piece* pieces, int count, std::uint64_t offset)
{
    constexpr int kMostPieces = 8;
    if (handle < 0 || count < 0 || count > kMostPieces)
        return false;
    iovec left[kMostPieces];
    int first = 0;
    for (int i = 0; i < count; ++i)
        left[i] = iovec { const_cast<void*>(pieces[i].bytes), pieces[i].size };
    while (first < count) {
        ssize_t n = ::pwritev(handle, left + first, count - first, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        offset += static_cast<std::uint64_t>(n);
        // A short write goes on where it stopped.
        std::size_t done = static_cast<std::size_t>(n);
        while (first < count && done >= left[first].iov_len)
            done -= left[first++].iov_len;
        if (first < count) {
            if (n == 0 && left[first].iov_len != 0)
                return false;
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
            left[first].iov_len -= done;
        }
    }
    return true;
}

namespace
{

// The page cache holds a file in folios of up to 2 MB, each aligned in the file to its own
// size; a write makes folios as large as its length and its place in the file allow.
constexpr std::size_t kLargestFolio = std::size_t(2) << 20;

} // namespace

// Ordinary writes, each of a whole 2 MB span of the file (the last one to the end): pages
// made by writes are far cheaper to map afterwards than pages faulted into an empty file one
// at a time, and a whole span written at once lands in one folio, which a view maps with a
// single entry (a later small write, such as a header's, goes into that folio).
bool FillWithZeros(QbFileHandle handle, std::uint64_t size, std::uint64_t from)
{
    // Never written: every page of it is the kernel's one zero page. One write repeats it.
    static char zeros[64 * 1024];
    constexpr int kPieces = int(kLargestFolio / sizeof zeros);
    static_assert(kLargestFolio % sizeof zeros == 0);
    if (handle < 0)
        return false;
    iovec pieces[kPieces];
    for (iovec& piece : pieces)
        piece = iovec { zeros, sizeof zeros };
    std::uint64_t done = from;
    while (done < size) {
        // Up to the next span boundary, so that a short write still ends on one.
        const std::uint64_t span
            = std::min<std::uint64_t>(kLargestFolio - done % kLargestFolio, size - done);
        const int count = int((span + sizeof zeros - 1) / sizeof zeros);
        pieces[count - 1].iov_len = static_cast<std::size_t>(span - (count - 1) * sizeof zeros);
        ssize_t n = ::pwritev(handle, pieces, count, static_cast<off_t>(done));
        pieces[count - 1].iov_len = sizeof zeros;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ReserveSpace(QbFileHandle handle, std::uint64_t size)
{
    if (handle < 0)
        return false;
    if (size == 0)
        return true;
    for (;;) {
        if (::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
            return true;
        if (errno != EINTR)
            break;
    }
    return errno == EOPNOTSUPP || errno == ENOSYS;
}

std::int64_t FreeSpace(QbFileHandle handle)
{
    struct statvfs fs;
    if (handle < 0 || ::fstatvfs(handle, &fs) != 0)
        return -1;
    const std::uint64_t bytes = std::uint64_t(fs.f_bavail) * fs.f_frsize;
    return std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX));
}

namespace
{

// A write fault maps a whole folio at once only when the folio does not straddle a
// page-table boundary in the view; otherwise every page faults on its own and each fault
// dirties the entire folio again, which makes filling a view of a megabyte some ten times
// slower. A view that starts on a boundary of the largest folio it can hold never lets a
// folio straddle one.
constexpr std::size_t kSmallestAlignedView = std::size_t(64) << 10;

std::size_t ViewAlignment(std::size_t size)
{
    if (size < kSmallestAlignedView)
        return 0;
    std::size_t alignment = kSmallestAlignedView;
    while (alignment < size && alignment < kLargestFolio)
        alignment <<= 1;
    return alignment;
}

std::size_t PageSize()
{
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// The whole pages within size bytes from at, as [first, end); first >= end when there is none.
std::pair<std::uintptr_t, std::uintptr_t> WholePagesWithin(const void* at, std::size_t size)
{
    const std::uintptr_t page = PageSize();
    const auto start = reinterpret_cast<std::uintptr_t>(at);
    return { (start + page - 1) & ~(page - 1), (start + size) & ~(page - 1) };
}

// True when no folio of the view can straddle a page-table boundary: the view starts on a
// boundary of its largest folio, or lies between two page-table boundaries.
bool FoliosFit(const void* view, std::size_t size, std::size_t alignment)
{
    const auto start = reinterpret_cast<std::uintptr_t>(view);
    return start % alignment == 0 || start / kLargestFolio == (start + size - 1) / kLargestFolio;
}

// Maps the file at an address aligned to alignment: address room for the view and the
// alignment is reserved, the view put at its first aligned address, the rest given back.
void* MapAligned(QbFileHandle handle, std::size_t size, int prot, int flags, std::size_t alignment)
{
    const std::size_t page = PageSize();
    const std::size_t viewLength = (size + page - 1) / page * page;
    const std::size_t reservedLength = viewLength + alignment;
    void* reserved = ::mmap(
        nullptr, reservedLength, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + alignment - 1) & ~std::uintptr_t(alignment - 1);
    void* view = ::mmap(reinterpret_cast<void*>(aligned), size, prot, flags | MAP_FIXED, handle, 0);
    if (view == MAP_FAILED) {
        ::munmap(reserved, reservedLength);
        return nullptr;
    }
    if (aligned > start)
        ::munmap(reserved, aligned - start);
    const std::uintptr_t viewEnd = aligned + viewLength;
    const std::uintptr_t reservedEnd = start + reservedLength;
    if (reservedEnd > viewEnd)
        ::munmap(reinterpret_cast<void*>(viewEnd), reservedEnd - viewEnd);
    return view;
}

// Kernels without it leave the pages to fault in as they are read.
void PopulateForReading(void* view, std::size_t size)
{
#if defined(MADV_POPULATE_READ)
    ::madvise(view, size, MADV_POPULATE_READ);
#else
    (void)view;
    (void)size;
#endif
}

} // namespace

namespace
{
void GiveBackKeptForView(std::size_t size);
} // namespace

void* Map(QbFileHandle handle, std::size_t size, bool writable, bool populate)
{
    if (handle < 0 || size == 0)
        return nullptr;
    // A page of the view beyond the end of the file would raise SIGBUS when touched.
    std::int64_t fileSize = Size(handle);
    if (fileSize < 0 || static_cast<std::uint64_t>(fileSize) < size)
        return nullptr;
    GiveBackKeptForView(size);
    const int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    const std::size_t alignment = ViewAlignment(size);
    // A view read through has all its pages entered at once, so where its folios lie matters
    // only for whole 2 MB spans, which one entry each maps: a smaller one is mapped and
    // entered in one call wherever it lands.
    if (populate && size < kLargestFolio) {
        void* view = ::mmap(nullptr, size, prot, MAP_SHARED | MAP_POPULATE, handle, 0);
        return view == MAP_FAILED ? nullptr : view;
    }
    void* view = ::mmap(nullptr, size, prot, MAP_SHARED, handle, 0);
    if (view == MAP_FAILED)
        return nullptr;
    // Most views land where no folio can straddle; only the others are placed again.
    if (alignment && !FoliosFit(view, size, alignment)) {
        if (void* aligned = MapAligned(handle, size, prot, MAP_SHARED, alignment)) {
            ::munmap(view, size);
            view = aligned;
        }
    }
    // A first touch of a page costs a fault, which on some machines costs more than copying
    // the page; entering them all at once costs a fraction of that.
    if (populate)
        PopulateForReading(view, size);
    return view;
}

namespace
{

// Freed blocks are kept for the next block of the same size: the images of a study come and
// go with a few sizes, and memory taken back from the allocator would be faulted in and
// cleared by the kernel page by page again (which costs more than reading the image; in a
// virtual machine each first touch of a page also enters the host, after populating too). A
// closed study's pixel buffers serve the next study's images, up to a budget.
struct CKeptBlock {
    void* memory;
    std::size_t size;
};
constexpr std::size_t kLargestKeptBlock = std::size_t(16) << 20;
constexpr std::size_t kLeastKeptBytes = std::size_t(256) << 20;
std::size_t g_keptBytes = 0; // under KeptMutex

std::size_t KeptBytes()
{
    static const std::size_t budget = KeptBlockBudget(MemoryStatus::PhysicalMemory());
    return budget;
}

// Never destroyed: blocks may still be given back while static objects are destroyed at
// exit, and the kept blocks stay reachable for leak checkers.
std::mutex& KeptMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<CKeptBlock>& KeptBlocks()
{
    static auto* blocks = new std::vector<CKeptBlock>;
    return *blocks;
}

// Large buffers are mappings of their own, not heap memory: once one was freed the allocator
// would serve the next from its threads' arenas, which keep what they leave resident. Up to the
// kept sizes their pages are entered at once (a fault for each page costs more than the read that
// fills it); larger ones fill as written. Small ones stay on the heap, where a page of their own
// would waste most of it; those of some pages (the frames of long multi-frame objects) are cut
// from slabs of their own size instead.
constexpr std::size_t kSmallestOwnMapping = std::size_t(128) << 10;
constexpr std::size_t kSmallestSlabBlock = std::size_t(16) << 10;
constexpr std::size_t kSlabBytes = std::size_t(1) << 20; // below the size of a huge page

// Blocks of one size side by side in one mapping. On the heap, thousands of them kept for the
// next study would hold every small object freed between them resident (a page they share with
// it stays), and the next study's objects, made on other threads' arenas, could not use that
// room. A block given back returns its whole pages to the system at once; the slab goes when its
// last block does.
struct CSlab {
    unsigned char* base;
    std::size_t length; // of the mapping
    std::size_t blockSize;
    std::vector<int> free; // blocks not taken
    int count;
};

std::mutex& SlabMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Slabs by their start, so that a block finds its own (under SlabMutex).
std::map<std::uintptr_t, CSlab>& Slabs()
{
    static auto* slabs = new std::map<std::uintptr_t, CSlab>;
    return *slabs;
}

// By block size, the slabs that have blocks not taken, the latest to have one last (under
// SlabMutex): a block is taken without walking the full slabs.
std::map<std::size_t, std::vector<std::uintptr_t>>& SlabsWithFreeBlocks()
{
    static auto* slabs = new std::map<std::size_t, std::vector<std::uintptr_t>>;
    return *slabs;
}

void* TakeSlabBlock(std::size_t size)
{
    std::lock_guard<std::mutex> guard(SlabMutex());
    std::map<std::uintptr_t, CSlab>& slabs = Slabs();
    std::vector<std::uintptr_t>& withFree = SlabsWithFreeBlocks()[size];
    if (!withFree.empty()) {
        CSlab& slab = slabs.at(withFree.back());
        unsigned char* block = slab.base + std::size_t(slab.free.back()) * size;
        slab.free.pop_back();
        if (slab.free.empty())
            withFree.pop_back();
        // Its whole pages were given back and read as zeros; the pieces of pages it shares with
        // its neighbours still hold what it held.
        const auto [firstPage, endPage] = WholePagesWithin(block, size);
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        if (firstPage >= endPage) {
            std::memset(block, 0, size);
        } else {
            std::memset(block, 0, firstPage - at);
            std::memset(reinterpret_cast<unsigned char*>(endPage), 0, at + size - endPage);
        }
        return block;
    }
    const std::size_t page = PageSize();
    const int count = int(std::max<std::size_t>(2, kSlabBytes / size));
    const std::size_t length = (std::size_t(count) * size + page - 1) / page * page;
    void* base
        = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    CSlab slab { static_cast<unsigned char*>(base), length, size, {}, count };
    // Taken from the start, so that a slab that is not full leaves its end untouched.
    for (int i = count - 1; i > 0; --i)
        slab.free.push_back(i);
    slabs.emplace(reinterpret_cast<std::uintptr_t>(base), std::move(slab));
    withFree.push_back(reinterpret_cast<std::uintptr_t>(base));
    return base;
}

void GiveSlabBlockBack(void* view, std::size_t size)
{
    const auto at = reinterpret_cast<std::uintptr_t>(view);
    void* unmap = nullptr;
    std::size_t unmapLength = 0;
    {
        std::lock_guard<std::mutex> guard(SlabMutex());
        std::map<std::uintptr_t, CSlab>& slabs = Slabs();
        auto it = slabs.upper_bound(at);
        if (it == slabs.begin())
            return;
        --it;
        CSlab& slab = it->second;
        if (slab.blockSize != size || at >= it->first + std::size_t(slab.count) * size)
            return;
        std::vector<std::uintptr_t>& withFree = SlabsWithFreeBlocks()[size];
        if (slab.free.empty())
            withFree.push_back(it->first);
        slab.free.push_back(int((at - it->first) / size));
        if (int(slab.free.size()) == slab.count) {
            unmap = slab.base;
            unmapLength = slab.length;
            withFree.erase(std::find(withFree.begin(), withFree.end(), it->first));
            slabs.erase(it);
        } else {
            const auto [firstPage, endPage] = WholePagesWithin(view, size);
            if (firstPage < endPage)
                ::madvise(reinterpret_cast<void*>(firstPage), endPage - firstPage, MADV_DONTNEED);
        }
    }
    if (unmap)
        ::munmap(unmap, unmapLength);
}

void* MapZeroed(std::size_t size)
{
    if (size < kSmallestSlabBlock)
        return std::calloc(1, size);
    if (size < kSmallestOwnMapping)
        return TakeSlabBlock(size);
    const int populate = size <= kLargestKeptBlock ? MAP_POPULATE : 0;
    void* view = ::mmap(
        nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    return view == MAP_FAILED ? nullptr : view;
}

void UnmapZeroed(void* view, std::size_t size)
{
    if (size < kSmallestSlabBlock)
        std::free(view);
    else if (size < kSmallestOwnMapping)
        GiveSlabBlockBack(view, size);
    else
        ::munmap(view, size);
}

} // namespace

namespace
{

// A kept block of exactly size bytes out of blocks, whose bytes are counted in kept; null
// when none is. Called under KeptMutex().
void* TakeKept(std::vector<CKeptBlock>& blocks, std::size_t& kept, std::size_t size)
{
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->size == size) {
            void* memory = it->memory;
            kept -= size;
            *it = blocks.back();
            blocks.pop_back();
            return memory;
        }
    }
    return nullptr;
}

// Bytes of the kept blocks by their size (under KeptMutex).
std::map<std::size_t, std::size_t>& KeptBytesBySize()
{
    static auto* bytes = new std::map<std::size_t, std::size_t>;
    return *bytes;
}

void CountKept(std::size_t size, bool kept)
{
    std::map<std::size_t, std::size_t>& bytes = KeptBytesBySize();
    if (kept) {
        bytes[size] += size;
        return;
    }
    auto it = bytes.find(size);
    if (it != bytes.end() && (it->second -= size) == 0)
        bytes.erase(it);
}

// A kept block serves one of its size: kept blocks of other sizes, of no use to the study that
// takes it, go back twice as fast, as they do when a new block is made. Otherwise a study whose
// images all find kept blocks would hold what an earlier study of another size left beside
// itself for as long as it stays open.
void* TakeKeptBlock(std::size_t size)
{
    std::vector<CKeptBlock> going;
    void* memory;
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        std::vector<CKeptBlock>& blocks = KeptBlocks();
        memory = TakeKept(blocks, g_keptBytes, size);
        if (!memory)
            return nullptr;
        CountKept(size, false);
        auto same = KeptBytesBySize().find(size);
        const std::size_t sameBytes = same == KeptBytesBySize().end() ? 0 : same->second;
        std::size_t given = 0;
        // The latest kept first, as when new blocks send them back.
        for (std::size_t i = blocks.size();
             i-- > 0 && given < 2 * size && g_keptBytes > sameBytes;) {
            if (blocks[i].size == size)
                continue;
            going.push_back(blocks[i]);
            given += blocks[i].size;
            g_keptBytes -= blocks[i].size;
            CountKept(blocks[i].size, false);
            blocks.erase(blocks.begin() + std::ptrdiff_t(i));
        }
    }
    for (const CKeptBlock& block : going)
        UnmapZeroed(block.memory, block.size);
    return memory;
}

// Kept blocks go back to the system, the latest kept first, until at least size bytes went and
// no more than keep bytes stay.
void GiveBackKept(std::size_t size, std::size_t keep)
{
    std::vector<CKeptBlock> going;
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        std::vector<CKeptBlock>& blocks = KeptBlocks();
        for (std::size_t given = 0; (given < size || g_keptBytes > keep) && !blocks.empty();
             blocks.pop_back()) {
            going.push_back(blocks.back());
            g_keptBytes -= going.back().size;
            CountKept(going.back().size, false);
            given += going.back().size;
        }
    }
    for (const CKeptBlock& block : going)
        UnmapZeroed(block.memory, block.size);
}

// New memory of size bytes is about to be taken (a block that no kept block serves, a view of a
// file): kept blocks of at least twice as many bytes go back first. Blocks a closed study left
// that the open one cannot use would otherwise stay resident beside all it loads; going twice
// as fast, they are gone by the time it has taken half as much.
void GiveBackKeptFor(std::size_t size)
{
    GiveBackKept(2 * size, SIZE_MAX);
}

// Views larger than any kept block are those of long objects, read through and let go as they
// are read (the object's own images may well take the kept blocks): only smaller ones are held
// as long as their images.
void GiveBackKeptForView(std::size_t size)
{
    if (size <= kLargestKeptBlock)
        GiveBackKeptFor(size);
}

} // namespace

void* MapAnonymous(std::size_t size)
{
    if (size == 0)
        return nullptr;
    if (void* kept = TakeKeptBlock(size))
        return std::memset(kept, 0, size);
    GiveBackKeptFor(size);
    return MapZeroed(size);
}

void* MapAnonymousUncleared(std::size_t size)
{
    if (size == 0)
        return nullptr;
    if (void* kept = TakeKeptBlock(size))
        return kept;
    GiveBackKeptFor(size);
    return MapZeroed(size);
}

std::size_t KeptBlockBudget(std::uint64_t physicalBytes)
{
    const std::uint64_t share = physicalBytes / 8;
    return std::size_t(share > kLeastKeptBytes ? share : kLeastKeptBytes);
}

void TrimKeptBlocks(std::size_t keep)
{
    GiveBackKept(0, keep);
}

void UnmapAnonymous(void* view, std::size_t size)
{
    if (!view)
        return;
    if (size <= kLargestKeptBlock) {
        std::lock_guard<std::mutex> guard(KeptMutex());
        std::vector<CKeptBlock>& blocks = KeptBlocks();
        if (g_keptBytes + size <= KeptBytes()) {
            blocks.push_back(CKeptBlock { view, size });
            g_keptBytes += size;
            CountKept(size, true);
            return;
        }
    }
    UnmapZeroed(view, size);
}

namespace
{

// Read buffers are kept in sizes rounded up to 64 KB, so that the objects of a study, of
// nearly the same length, take each other's buffers.
constexpr std::size_t kReadBufferStep = std::size_t(64) << 10;
constexpr std::size_t kKeptReadBytes = std::size_t(16) << 20;
// Larger buffers are not kept: one of them would fill much of what serves the many objects of a
// study, and those a growing transfer outgrew (up to 4 MB beside its 8 MB one) would stay
// resident beside everything the study loads.
constexpr std::size_t kLargestKeptReadBuffer = kKeptReadBytes / 8;
std::size_t g_keptReadBytes = 0; // under KeptMutex

std::vector<CKeptBlock>& KeptReadBuffers()
{
    static auto* buffers = new std::vector<CKeptBlock>;
    return *buffers;
}

std::size_t ReadBufferSize(std::size_t size)
{
    return (size + kReadBufferStep - 1) / kReadBufferStep * kReadBufferStep;
}

} // namespace

std::size_t ReadBufferCapacity(std::size_t size)
{
    return ReadBufferSize(size);
}

void* TakeReadBuffer(std::size_t size)
{
    if (size == 0)
        return nullptr;
    const std::size_t rounded = ReadBufferSize(size);
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        if (void* kept = TakeKept(KeptReadBuffers(), g_keptReadBytes, rounded))
            return kept;
    }
    return MapZeroed(rounded);
}

void FreeReadBuffer(void* buffer, std::size_t size)
{
    if (!buffer)
        return;
    const std::size_t rounded = ReadBufferSize(size);
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        if (rounded <= kLargestKeptReadBuffer && g_keptReadBytes + rounded <= kKeptReadBytes) {
            KeptReadBuffers().push_back(CKeptBlock { buffer, rounded });
            g_keptReadBytes += rounded;
            return;
        }
    }
    UnmapZeroed(buffer, rounded);
}

void ReleaseUnusedMemory()
{
    std::vector<CKeptBlock> buffers;
    {
        std::lock_guard<std::mutex> guard(KeptMutex());
        buffers.swap(KeptReadBuffers());
        g_keptReadBytes = 0;
    }
    for (const CKeptBlock& buffer : buffers)
        UnmapZeroed(buffer.memory, buffer.size);
    // The threads' heaps keep what their loads freed resident until trimmed, and the free tops
    // of those the loads' threads used even then; the blocks that took the tops, handed back,
    // joined free pieces whose pages the first trim had to leave, which a second one reaches.
    ::malloc_trim(0);
    HeapTrim::GiveBackHeapTops();
    ::malloc_trim(0);
}

void ReleaseIdleMemory()
{
    // Beyond the least budget, blocks are kept only for a study opened soon after.
    TrimKeptBlocks(kLeastKeptBytes);
    ReleaseUnusedMemory();
}

void Unmap(void* view, std::size_t size)
{
    if (view && size)
        ::munmap(view, size);
}

void DropPages(void* at, std::size_t size)
{
    const auto [start, end] = WholePagesWithin(at, size);
    // Views are shared with the file: nothing written through them is lost.
    if (at && end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

bool Sync(QbFileHandle handle)
{
    return handle >= 0 && ::fdatasync(handle) == 0;
}

bool StartWriteBack(QbFileHandle handle)
{
    return handle >= 0 && ::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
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

bool ListFolder(const std::string& path, const std::string& prefix, std::vector<std::string>* names)
{
    // The folder's entries read straight in large batches: a lookup that misses lists one
    // folder per object made, and the directory stream would measure the folder first.
    int folder;
    do {
        folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folder < 0 && errno == EINTR);
    if (folder < 0)
        return false;
    alignas(dirent64) char batch[32 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(folder, batch, sizeof batch);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(batch + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
                continue;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            names->emplace_back(name);
        }
    }
    ::close(folder);
    return true;
}

bool MakeFolder(const std::string& path)
{
    return MakeFolderIn(AT_FDCWD, path.c_str());
}

bool MakeFolderAt(QbFileHandle folder, const std::string& relativePath)
{
    if (folder < 0 || relativePath.empty() || relativePath[0] == '/')
        return false;
    return MakeFolderIn(folder, relativePath.c_str());
}

QbFileTime NowFileTime()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return static_cast<QbFileTime>(ticks) + kEpochDifference * 10000000ULL;
}

} // namespace MappedFile
