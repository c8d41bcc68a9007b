#include "server/CacheBlock.h"

#include "server/CacheManager.h"
#include "server/MemoryManager.h"
#include "server/ServerHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

// ---- CMemorySize ----

CMemorySize& CMemorySize::operator+=(const CMemorySize& other)
{
    std::uint64_t sum = value + other.value;
    if (sum < value || overflow || other.overflow)
        overflow = true;
    value = sum;
    return *this;
}

CMemorySize& CMemorySize::operator-=(const CMemorySize& other)
{
    value -= other.value;
    return *this;
}

int CMemorySize::Compare(const CMemorySize& other) const
{
    if (overflow != other.overflow)
        return overflow ? 1 : -1;
    if (value == other.value)
        return 0;
    return value < other.value ? -1 : 1;
}

CMemorySize CMemorySize::Scaled(double factor) const
{
    CMemorySize result;
    result.overflow = overflow;
    std::uint64_t low = static_cast<std::uint64_t>(std::floor(Low() * factor));
    double high = High() * factor;
    std::uint64_t newHigh = 0;
    if (high >= 1.0)
        newHigh = static_cast<std::uint64_t>(std::floor(high));
    else
        low += static_cast<std::uint64_t>(std::floor(high * 4294967295.0));
    result.value = (newHigh << 32) + low;
    return result;
}

// ---- CCacheBlock ----

CCacheBlock::CCacheBlock(
    const std::string& path, QbFileHandle handle, std::uint64_t mappedSize, bool hasHeader)
    : m_path(path)
    , m_file(handle)
    , m_hasHeader(hasHeader)
{
    std::uint64_t fileSize = 0;
    if (!mappedSize || !hasHeader) {
        std::int64_t measured = MappedFile::Size(handle);
        if (measured > 0)
            fileSize = static_cast<std::uint64_t>(measured);
    }
    m_mappedSize = mappedSize ? mappedSize : fileSize;
    m_size = CMemorySize::FromBytes(m_mappedSize);
    if (!hasHeader) {
        m_separateHeader = std::make_unique<BYTE[]>(kCacheHeaderSize);
        CCacheFileHeader header(m_separateHeader.get());
        header.Init();
        header.SetName("file://");
        DWORD size32 = fileSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(fileSize);
        header.SetTotalSize(size32);
        header.SetBytesPresent(size32);
    }
}

CCacheBlock::CCacheBlock(std::uint64_t size, BYTE* view)
    : m_mappedSize(size)
    , m_hasHeader(true)
{
    m_size = CMemorySize::FromBytes(size);
    m_view = view ? view
                  : static_cast<BYTE*>(MappedFile::MapAnonymous(static_cast<std::size_t>(size)));
    m_mapping = m_view != nullptr;
}

CCacheBlock::~CCacheBlock()
{
    ReleaseFile();
    FreeView();
}

void CCacheBlock::ReleaseFile()
{
    if (m_fileReleased)
        return;
    m_fileReleased = true;
    // Out of the manager's lists first: its trim unmaps idle views from other threads.
    if (JobHost().MemoryManager())
        JobHost().MemoryManager()->Remove(this);
    if (m_file != kInvalidFileHandle && m_mapping) {
        if (m_copied.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_copyMutex);
            WriteBackCopy();
            m_copied.store(false, std::memory_order_release);
            m_leftCopy = true;
        }
        // A mapping outlives its file's handle (and the file's name).
        m_leftView = m_view;
        m_view = nullptr;
        m_mapping = false;
    }

    // A file that stays is left whole, with the header it was given.
    if (m_state.load() == kBlockKeep || m_state.load() == kBlockKeepUnlessEmpty) {
        FinishEmptyFile();
        FillRemainingSpans();
    }

    CCacheManager* manager = JobHost().CacheManager();
    switch (m_state.load()) {
    case kBlockKeepUnlessEmpty: {
        std::int64_t size
            = m_file != kInvalidFileHandle ? MappedFile::Size(m_file) : MappedFile::SizeOf(m_path);
        if (manager)
            manager->CloseCacheHandle(m_file);
        else
            MappedFile::Close(m_file);
        if (size == 0 && !m_path.empty()) {
            if (manager)
                manager->DeleteCacheFile(m_path);
            else
                MappedFile::Remove(m_path);
        }
        break;
    }
    case kBlockDiscard:
    case kBlockDiscardFinal:
        if (m_file != kInvalidFileHandle) {
            if (manager) {
                manager->CloseAndDiscard(m_file, m_path, m_size.High(), m_size.Low());
            } else {
                MappedFile::Close(m_file);
                MappedFile::Remove(m_path);
            }
        }
        break;
    default:
        if (manager)
            manager->CloseCacheHandle(m_file);
        else
            MappedFile::Close(m_file);
        break;
    }
    if (m_file != kInvalidFileHandle) {
        m_file = kInvalidFileHandle;
        // A memory-only block keeps its view in m_view; this one has none left there.
        m_mapping = false;
    }
}

void CCacheBlock::FreeView()
{
    DropAdoptedCopy();
    if (m_leftView) {
        if (m_leftCopy)
            MappedFile::FreeReadBuffer(m_leftView, static_cast<std::size_t>(m_mappedSize));
        else
            MappedFile::Unmap(m_leftView, static_cast<std::size_t>(m_mappedSize));
        m_leftView = nullptr;
    }
    if (m_view) {
        MappedFile::UnmapAnonymous(m_view, static_cast<std::size_t>(m_mappedSize));
        m_view = nullptr;
        m_mapping = false;
    }
}

void CCacheBlock::Lock()
{
    if (JobHost().MemoryManager()) {
        JobHost().MemoryManager()->Lock(this);
        return;
    }
    MapForUser();
}

bool CCacheBlock::MapForUser()
{
    std::lock_guard<std::mutex> guard(m_mapMutex);
    return Map();
}

void CCacheBlock::Unlock()
{
    if (JobHost().MemoryManager())
        JobHost().MemoryManager()->Unlock(this);
}

BYTE* CCacheBlock::GetData() const
{
    if (!m_view)
        return nullptr;
    return m_hasHeader ? m_view + kCacheHeaderSize : m_view;
}

CCacheFileHeader* CCacheBlock::GetHeader() const
{
    return new CCacheFileHeader(m_hasHeader ? m_view : m_separateHeader.get());
}

namespace
{

// Where count bytes at offset of the object lie in a view of mappedSize bytes; false when they
// do not all lie in it.
bool SpanInView(bool hasHeader, std::uint64_t offset, std::size_t count, std::uint64_t mappedSize,
    std::uint64_t& at)
{
    at = (hasHeader ? kCacheHeaderSize : 0) + offset;
    return at >= offset && at + count >= at && at + count <= mappedSize;
}

} // namespace

bool CCacheBlock::Write(std::uint64_t offset, const void* bytes, std::size_t count)
{
    std::uint64_t at = 0;
    if (!SpanInView(m_hasHeader, offset, count, m_mappedSize, at))
        return false;
    if (count == 0)
        return true;
    if (m_file != kInvalidFileHandle) {
        DropAdoptedCopy();
        if (m_emptyFile.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_writeMutex);
            if (m_emptyFile.load(std::memory_order_relaxed))
                return WriteFirst(at, bytes, count);
        }
        if (m_filledTo.load(std::memory_order_acquire) < at + count) {
            std::lock_guard<std::mutex> guard(m_writeMutex);
            if (!FillSpansTo(at + count))
                return false;
        }
        if (m_copied.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_copyMutex);
            if (m_copied.load(std::memory_order_relaxed)) {
                // What was changed through the view goes first, as it would have with a
                // mapping: a count lowered ahead of new data reaches the file before them.
                WriteBackCopy();
                m_copyWritten = true;
                if (MappedFile::WriteAt(m_file, bytes, count, at) != std::int64_t(count))
                    return false;
                std::memcpy(m_view + at, bytes, count);
                return true;
            }
        }
        return MappedFile::WriteAt(m_file, bytes, count, at) == std::int64_t(count);
    }
    if (!m_view)
        return false;
    std::memcpy(m_view + at, bytes, count);
    return true;
}

namespace
{

// Zeros for the header room of a file written without a header and for the spare bytes
// behind the data.
constexpr std::size_t kZeroTail = 4096;
const BYTE g_zeros[kZeroTail] = {};
constexpr std::uint64_t kFillSpan = std::uint64_t(2) << 20;

} // namespace

void CCacheBlock::SetEmptyFile()
{
    if (m_file == kInvalidFileHandle || !m_hasHeader)
        return;
    DropAdoptedCopy();
    std::lock_guard<std::mutex> guard(m_writeMutex);
    m_headerHeld = false;
    if (!m_heldHeader)
        m_heldHeader = std::make_unique<BYTE[]>(kCacheHeaderSize);
    m_filledTo.store(~std::uint64_t(0), std::memory_order_release);
    m_emptyFile.store(true, std::memory_order_release);
}

bool CCacheBlock::SizeEmptyFile()
{
    // A large file written piece by piece gets its whole 2 MB spans made before its pieces
    // land in them, so that its views map them with one entry each (pieces land in folios of
    // their own size). Its space is claimed at once, so that a full disk still fails the first
    // write; the span of the header is made now.
    if (m_mappedSize >= kFillSpan) {
        if (!MappedFile::ReserveSpace(m_file, m_mappedSize)
            || !MappedFile::SetSize(m_file, m_mappedSize))
            return false;
        m_filledTo.store(0, std::memory_order_release);
        return FillSpansTo(kCacheHeaderSize);
    }
    // Its pages are then holes until written: their space is claimed first, so that a write
    // through a view cannot fault for want of it.
    m_filledTo.store(~std::uint64_t(0), std::memory_order_release);
    return MappedFile::ReserveSpace(m_file, m_mappedSize)
        && MappedFile::SetSize(m_file, m_mappedSize);
}

void CCacheBlock::FillRemainingSpans()
{
    if (m_file == kInvalidFileHandle || m_filledTo.load(std::memory_order_acquire) >= m_mappedSize)
        return;
    std::lock_guard<std::mutex> guard(m_writeMutex);
    FillSpansTo(m_mappedSize);
}

bool CCacheBlock::FillSpansTo(std::uint64_t end)
{
    const std::uint64_t filled = m_filledTo.load(std::memory_order_relaxed);
    if (end <= filled)
        return true;
    const std::uint64_t to = std::min(m_mappedSize, (end + kFillSpan - 1) / kFillSpan * kFillSpan);
    if (!MappedFile::FillWithZeros(m_file, to, filled))
        return false;
    m_filledTo.store(to, std::memory_order_release);
    return true;
}

bool CCacheBlock::WriteFirst(std::uint64_t at, const void* bytes, std::size_t count)
{
    const BYTE* header = m_headerHeld ? m_heldHeader.get() : g_zeros;
    const std::uint64_t tail = m_mappedSize - (at + count);
    bool written;
    if (at == kCacheHeaderSize && tail <= kZeroTail) {
        // The whole object at once: header, data and the rest up to the file's length in one
        // write from the start of the file, which also lets its 2 MB spans form whole folios.
        const MappedFile::Piece pieces[] = { { header, kCacheHeaderSize }, { bytes, count },
            { g_zeros, static_cast<std::size_t>(tail) } };
        written = MappedFile::WritePiecesAt(m_file, pieces, 3, 0);
    } else if (!SizeEmptyFile() || !FillSpansTo(at + count)) {
        written = false;
    } else if (at == kCacheHeaderSize) {
        const MappedFile::Piece pieces[] = { { header, kCacheHeaderSize }, { bytes, count } };
        written = MappedFile::WritePiecesAt(m_file, pieces, 2, 0);
    } else {
        written = (!m_headerHeld
                      || MappedFile::WriteAt(m_file, header, kCacheHeaderSize, 0)
                          == std::int64_t(kCacheHeaderSize))
            && MappedFile::WriteAt(m_file, bytes, count, at) == std::int64_t(count);
    }
    // Only now, so that a view waits for the file's length; whatever the outcome, later
    // writes go to the file as it stands.
    m_headerHeld = false;
    m_heldHeader.reset();
    m_emptyFile.store(false, std::memory_order_release);
    return written;
}

bool CCacheBlock::FinishEmptyFile()
{
    if (!m_emptyFile.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> guard(m_writeMutex);
    if (!m_emptyFile.load(std::memory_order_relaxed))
        return true;
    const bool whole = SizeEmptyFile()
        && (!m_headerHeld
            || MappedFile::WriteAt(m_file, m_heldHeader.get(), kCacheHeaderSize, 0)
                == std::int64_t(kCacheHeaderSize));
    m_headerHeld = false;
    m_heldHeader.reset();
    m_emptyFile.store(false, std::memory_order_release);
    return whole;
}

bool CCacheBlock::ReadHeader(BYTE* header) const
{
    if (!m_hasHeader) {
        if (!m_separateHeader)
            return false;
        std::memcpy(header, m_separateHeader.get(), kCacheHeaderSize);
        return true;
    }
    if (m_file != kInvalidFileHandle) {
        if (m_emptyFile.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_writeMutex);
            if (m_emptyFile.load(std::memory_order_relaxed)) {
                // What the file will begin with: the header held back, or zeros.
                std::memcpy(header, m_headerHeld ? m_heldHeader.get() : g_zeros, kCacheHeaderSize);
                return true;
            }
        }
        if (m_copied.load(std::memory_order_acquire)) {
            // The copy holds what was changed through the view and is not written back yet.
            std::lock_guard<std::mutex> guard(m_copyMutex);
            if (m_copied.load(std::memory_order_relaxed)) {
                std::memcpy(header, m_view, kCacheHeaderSize);
                return true;
            }
        }
        return MappedFile::ReadAt(m_file, header, kCacheHeaderSize, 0)
            == std::int64_t(kCacheHeaderSize);
    }
    if (!m_view)
        return false;
    std::memcpy(header, m_view, kCacheHeaderSize);
    return true;
}

bool CCacheBlock::WriteHeader(const CCacheFileHeader& header, bool countOnly)
{
    const BYTE* bytes = header.GetAddress();
    if (!m_hasHeader || !bytes)
        return false;
    const std::size_t at = countOnly ? CCacheFileHeader::kBytesPresentAt : 0;
    const std::size_t count = countOnly ? CCacheFileHeader::kCountLength : kCacheHeaderSize;
    if (m_file != kInvalidFileHandle) {
        DropAdoptedCopy();
        if (m_emptyFile.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> guard(m_writeMutex);
            if (m_emptyFile.load(std::memory_order_relaxed)) {
                if (!m_headerHeld)
                    std::memcpy(m_heldHeader.get(), g_zeros, kCacheHeaderSize);
                std::memcpy(m_heldHeader.get() + at, bytes + at, count);
                m_headerHeld = true;
                if (!countOnly)
                    return true;
                // A count before any data: the file is made whole with its header now.
                guard.unlock();
                return FinishEmptyFile();
            }
        }
        if (m_copied.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_copyMutex);
            if (m_copied.load(std::memory_order_relaxed)) {
                m_copyWritten = true;
                if (MappedFile::WriteAt(m_file, bytes + at, count, at) != std::int64_t(count))
                    return false;
                std::memcpy(m_view + at, bytes + at, count);
                if (m_copiedHeader)
                    std::memcpy(m_copiedHeader.get() + at, bytes + at, count);
                return true;
            }
        }
        return MappedFile::WriteAt(m_file, bytes + at, count, at) == std::int64_t(count);
    }
    if (!m_view || m_mappedSize < kCacheHeaderSize)
        return false;
    if (countOnly)
        CCacheFileHeader(m_view).SetBytesPresent(header.GetBytesPresent());
    else
        std::memcpy(m_view, bytes, kCacheHeaderSize);
    return true;
}

void CCacheBlock::ReleaseRead(std::uint64_t offset, std::uint64_t count)
{
    // A copy or a memory-only view has no file to read its pages from again.
    if (m_file == kInvalidFileHandle || !m_view || m_copied.load(std::memory_order_acquire))
        return;
    const std::uint64_t at = (m_hasHeader ? kCacheHeaderSize : 0) + offset;
    if (at < offset || at >= m_mappedSize)
        return;
    count = std::min(count, m_mappedSize - at);
    MappedFile::DropPages(m_view + at, static_cast<std::size_t>(count));
}

void CCacheBlock::BeginArrivalRead(std::uint64_t present)
{
    NoteArrived(present);
    m_arrivalReader.store(true, std::memory_order_release);
}

void CCacheBlock::NoteArrived(std::uint64_t present)
{
    {
        std::lock_guard<std::mutex> guard(m_arrivalMutex);
        if (present <= m_arrived.load(std::memory_order_relaxed))
            return;
        m_arrived.store(present, std::memory_order_release);
    }
    m_arrivalChanged.notify_all();
}

void CCacheBlock::WakeArrivalReaders()
{
    {
        std::lock_guard<std::mutex> guard(m_arrivalMutex);
        ++m_arrivalWakes;
    }
    m_arrivalChanged.notify_all();
}

std::uint64_t CCacheBlock::WaitForArrival(std::uint64_t end, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(m_arrivalMutex);
    const std::uint64_t wakes = m_arrivalWakes;
    m_arrivalChanged.wait_for(guard, timeout, [&] {
        return m_arrived.load(std::memory_order_relaxed) >= end || m_arrivalWakes != wakes;
    });
    return m_arrived.load(std::memory_order_relaxed);
}

bool CCacheBlock::ReadData(std::uint64_t offset, void* bytes, std::size_t count) const
{
    std::uint64_t at = 0;
    if (!SpanInView(m_hasHeader, offset, count, m_mappedSize, at))
        return false;
    if (count == 0)
        return true;
    if (m_file != kInvalidFileHandle) {
        if (m_emptyFile.load(std::memory_order_acquire))
            return false;
        return MappedFile::ReadAt(m_file, bytes, count, at) == std::int64_t(count);
    }
    if (!m_view)
        return false;
    std::memcpy(bytes, m_view + at, count);
    return true;
}

void CCacheBlock::Flush()
{
    if (m_file != kInvalidFileHandle) {
        FinishEmptyFile();
        if (m_copied.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> guard(m_copyMutex);
            WriteBackCopy();
            // A copy of a complete object that nothing has changed has nothing to write.
            if (m_copied.load(std::memory_order_relaxed) && !m_copyWritten)
                return;
        }
        // Handed to the disk, not waited for: a completed download is flushed on a worker
        // that the next object waits for, and the bytes are safe from a killed process
        // once they are written.
        MappedFile::StartWriteBack(m_file);
    }
}

void CCacheBlock::SetState(int state)
{
    if (!m_hasHeader)
        return;
    int current = m_state.load();
    while (current != kBlockDiscardFinal && !m_state.compare_exchange_weak(current, state)) { }
}

bool CCacheBlock::Map()
{
    if (m_file == kInvalidFileHandle)
        return m_view != nullptr;
    if (m_mapping)
        return true;
    if (m_mappedSize == 0 || m_mappedSize > std::numeric_limits<std::size_t>::max())
        return false;
    // A view shows the file as it stands: a new one is given its length and header first.
    if (!FinishEmptyFile())
        return false;
    if (m_adopted.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_copyMutex);
        if (BYTE* copy = m_adopted.exchange(nullptr)) {
            UseCopy(copy);
            return true;
        }
    }
    bool arriving = false;
    if (m_populate && m_mappedSize < kLargestReadCopy && ReadCopy(&arriving))
        return true;
    // Map refuses a file shorter than the view, so a file cut short by someone else
    // leaves the block unmapped instead of faulting on the first access past its end. The
    // pages of a large object come in as its reader reaches them: entered all at once, they
    // would be held beside everything the reader makes of them until it lets them go. Those
    // of an object still arriving too: what has not arrived would be entered as zeros.
    const bool populate = m_populate && m_mappedSize < kLargestReadCopy && !arriving;
    void* view
        = MappedFile::Map(m_file, static_cast<std::size_t>(m_mappedSize), m_hasHeader, populate);
    if (!view)
        return false;
    m_view = static_cast<BYTE*>(view);
    m_mapping = true;
    m_arrivingView = arriving;
    return true;
}

CViewRelease& CViewRelease::operator=(CViewRelease&& other) noexcept
{
    if (this != &other) {
        Run();
        m_view = std::exchange(other.m_view, nullptr);
        m_size = other.m_size;
        m_copy = other.m_copy;
    }
    return *this;
}

void CViewRelease::Run()
{
    if (!m_view)
        return;
    if (m_copy)
        MappedFile::FreeReadBuffer(m_view, m_size);
    else
        MappedFile::Unmap(m_view, m_size);
    m_view = nullptr;
}

void CCacheBlock::Unmap()
{
    CViewRelease now;
    Unmap(now);
}

void CCacheBlock::Unmap(CViewRelease& later)
{
    std::lock_guard<std::mutex> mapping(m_mapMutex);
    if (m_file == kInvalidFileHandle || !m_mapping)
        return;
    const auto size = static_cast<std::size_t>(m_mappedSize);
    if (m_copied.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_copyMutex);
        WriteBackCopy();
        later = CViewRelease(m_view, size, true);
        m_copied.store(false, std::memory_order_release);
    } else {
        later = CViewRelease(m_view, size, false);
    }
    m_view = nullptr;
    m_mapping = false;
}

bool CCacheBlock::ReadCopy(bool* arriving)
{
    const std::size_t size = static_cast<std::size_t>(m_mappedSize);
    if (m_hasHeader && size < kCacheHeaderSize)
        return false;
    BYTE* copy = static_cast<BYTE*>(MappedFile::TakeReadBuffer(size));
    if (!copy)
        return false;
    bool complete = MappedFile::ReadAt(m_file, copy, size, 0) == std::int64_t(size);
    if (complete && m_hasHeader) {
        CCacheFileHeader header(copy);
        complete = header.GetTotalSize() != 0 && header.GetBytesPresent() >= header.GetTotalSize();
        *arriving = !complete;
    }
    if (!complete) {
        MappedFile::FreeReadBuffer(copy, size);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_copyMutex);
    UseCopy(copy);
    return true;
}

void CCacheBlock::UseCopy(BYTE* copy)
{
    if (m_hasHeader) {
        if (!m_copiedHeader)
            m_copiedHeader = std::make_unique<BYTE[]>(kCacheHeaderSize);
        std::memcpy(m_copiedHeader.get(), copy, kCacheHeaderSize);
    }
    m_view = copy;
    m_mapping = true;
    m_copyWritten = false;
    m_copied.store(true, std::memory_order_release);
}

void CCacheBlock::AdoptReadCopy(BYTE* copy, std::uint64_t size)
{
    if (!copy)
        return;
    // Only a complete object's file as the block maps it (a copy is a view of the whole file).
    bool usable = m_file != kInvalidFileHandle && m_hasHeader && size == m_mappedSize
        && size >= kCacheHeaderSize && size < kLargestReadCopy;
    if (usable) {
        CCacheFileHeader header(copy);
        usable = header.GetTotalSize() != 0 && header.GetBytesPresent() >= header.GetTotalSize();
    }
    if (usable) {
        std::lock_guard<std::mutex> guard(m_copyMutex);
        // The one it replaces, if any, is given back below.
        if (!m_mapping && !m_emptyFile.load(std::memory_order_acquire))
            copy = m_adopted.exchange(copy);
    }
    if (copy)
        MappedFile::FreeReadBuffer(copy, static_cast<std::size_t>(size));
}

void CCacheBlock::DropAdoptedCopy()
{
    if (!m_adopted.load(std::memory_order_acquire))
        return;
    BYTE* copy;
    {
        std::lock_guard<std::mutex> guard(m_copyMutex);
        copy = m_adopted.exchange(nullptr);
    }
    if (copy)
        MappedFile::FreeReadBuffer(copy, static_cast<std::size_t>(m_mappedSize));
}

void CCacheBlock::WriteBackCopyHeader()
{
    if (!m_hasHeader || !m_copiedHeader
        || std::memcmp(m_copiedHeader.get(), m_view, kCacheHeaderSize) == 0)
        return;
    if (MappedFile::WriteAt(m_file, m_view, kCacheHeaderSize, 0) == std::int64_t(kCacheHeaderSize))
        std::memcpy(m_copiedHeader.get(), m_view, kCacheHeaderSize);
}

void CCacheBlock::WriteBackCopy()
{
    if (!m_copied.load(std::memory_order_relaxed) || !m_hasHeader || !m_copiedHeader
        || m_state.load() >= kBlockDiscard
        || std::memcmp(m_copiedHeader.get(), m_view, kCacheHeaderSize) == 0)
        return;
    m_copyWritten = true;
    // The data first: a writer killed before the header is written leaves the old header.
    if (MappedFile::WriteAt(
            m_file, m_view + kCacheHeaderSize, m_mappedSize - kCacheHeaderSize, kCacheHeaderSize)
        == std::int64_t(m_mappedSize - kCacheHeaderSize))
        WriteBackCopyHeader();
}

void CCacheBlock::Detach()
{
    DropAdoptedCopy();
    if (m_file == kInvalidFileHandle) {
        if (m_view)
            MappedFile::UnmapAnonymous(m_view, static_cast<std::size_t>(m_mappedSize));
        m_view = nullptr;
        m_mapping = false;
    } else {
        FinishEmptyFile();
        FillRemainingSpans();
        Unmap();
        if (JobHost().CacheManager())
            JobHost().CacheManager()->CloseCacheHandle(m_file);
        else
            MappedFile::Close(m_file);
        m_file = kInvalidFileHandle;
    }
    m_separateHeader.reset();
    if (JobHost().MemoryManager())
        JobHost().MemoryManager()->OnBlockClosed(this);
}

bool CCacheBlock::Reattach(const std::string& path, QbFileHandle handle, std::uint64_t size)
{
    if (handle == kInvalidFileHandle || size == 0)
        return false;
    m_path = path;
    m_file = handle;
    m_filledTo.store(~std::uint64_t(0), std::memory_order_release);
    m_mappedSize = size;
    m_size = CMemorySize::FromBytes(size);
    m_hasHeader = true;
    bool mapped = Map();
    if (JobHost().MemoryManager())
        JobHost().MemoryManager()->OnBlockOpened(this);
    return mapped;
}

bool CCacheBlock::ReattachMemory(std::uint64_t size)
{
    if (m_file != kInvalidFileHandle || m_view || size == 0)
        return false;
    m_view = static_cast<BYTE*>(MappedFile::MapAnonymous(static_cast<std::size_t>(size)));
    m_mapping = m_view != nullptr;
    m_mappedSize = m_view ? size : 0;
    m_size = CMemorySize::FromBytes(m_mappedSize);
    m_hasHeader = true;
    return m_view != nullptr;
}

// ---- CCacheBlockRef ----

CCacheBlockRef::CCacheBlockRef(CCacheBlock* block)
    : m_block(block)
{
    if (m_block) {
        m_block->AddRef();
        m_block->Lock();
    }
}

CCacheBlockRef::~CCacheBlockRef()
{
    if (m_block) {
        m_block->Unlock();
        m_block->Release();
    }
}

void CCacheBlockRef::Attach(CCacheBlock* block)
{
    if (block == m_block)
        return;
    if (m_block) {
        m_block->Unlock();
        m_block->Release();
    }
    m_block = block;
    if (m_block) {
        m_block->AddRef();
        m_block->Lock();
    }
}

BYTE* CCacheBlockRef::GetData() const
{
    return m_block ? m_block->GetData() : nullptr;
}

CCacheFileHeader* CCacheBlockRef::GetHeader() const
{
    return m_block ? m_block->GetHeader() : nullptr;
}
