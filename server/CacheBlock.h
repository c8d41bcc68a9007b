// A reference-counted owner of one cache file (or of a plain local file, or of a
// memory-only mapping) and of its view. Views are mapped only while somebody uses the
// block (Lock/Unlock, or a CCacheBlockRef); the memory manager unmaps idle views. The view
// of a complete object up to kLargestReadCopy that is there to be read is a copy of its file,
// read with one file read (the first touch of each page of a new mapping traps, which on some
// machines costs more than copying the page, even with the pages entered ahead); what is
// changed through such a view reaches the file as through a mapping, only later: with the
// next write to the block, Flush or when the view is given up.
#pragma once

#include "base/RefCounted.h"
#include "platform/MappedFile.h"
#include "platform/WinTypes.h"
#include "server/CacheFileHeader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// A 64-bit byte count with an overflow mark.
struct CMemorySize {
    bool overflow = false;
    std::uint64_t value = 0;

    CMemorySize() = default;
    CMemorySize(DWORD high, DWORD low)
        : value((std::uint64_t(high) << 32) | low)
    {
    }
    static CMemorySize FromBytes(std::uint64_t bytes)
    {
        CMemorySize s;
        s.value = bytes;
        return s;
    }
    DWORD High() const { return DWORD(value >> 32); }
    DWORD Low() const { return DWORD(value); }

    void Set(DWORD high, DWORD low)
    {
        overflow = false;
        value = (std::uint64_t(high) << 32) | low;
    }
    CMemorySize& operator+=(const CMemorySize& other);
    CMemorySize& operator-=(const CMemorySize& other);
    // A value carrying the overflow mark is greater than any value without it.
    int Compare(const CMemorySize& other) const;
    bool operator<(const CMemorySize& other) const { return Compare(other) < 0; }
    bool operator>(const CMemorySize& other) const { return Compare(other) > 0; }
    bool operator==(const CMemorySize& other) const { return Compare(other) == 0; }
    CMemorySize Scaled(double factor) const;
};

class CMemoryManager;

// The memory of an unmapped view, given back by Run (or when it ends).
class CViewRelease
{
public:
    CViewRelease() = default;
    CViewRelease(BYTE* view, std::size_t size, bool copy)
        : m_view(view)
        , m_size(size)
        , m_copy(copy)
    {
    }
    CViewRelease(CViewRelease&& other) noexcept { *this = std::move(other); }
    CViewRelease& operator=(CViewRelease&& other) noexcept;
    ~CViewRelease() { Run(); }
    void Run();

private:
    BYTE* m_view = nullptr;
    std::size_t m_size = 0;
    bool m_copy = false; // a read copy, else a mapping of the file
};

// What happens to the file when the block is destroyed.
enum CacheBlockState {
    kBlockKeep = 0,
    kBlockKeepUnlessEmpty = 1,
    kBlockDiscard = 2,
    kBlockDiscardFinal = 3, // as 2, and never changed again
};

class CCacheBlock : public CRefCounted<CCacheBlock>
{
public:
    // A block over an open file. hasHeader is false for a plain local file, which then gets
    // a header built in memory. mappedSize 0 takes the file's size.
    CCacheBlock(
        const std::string& path, QbFileHandle handle, std::uint64_t mappedSize, bool hasHeader);
    // A memory-only block of size bytes, mapped from the start and zero-filled: over the
    // given anonymous view, or a new one. The view is null when the memory could not be had.
    explicit CCacheBlock(std::uint64_t size, BYTE* view = nullptr);
    CCacheBlock(const CCacheBlock&) = delete;
    CCacheBlock& operator=(const CCacheBlock&) = delete;

    void Lock();
    void Unlock();
    // View + 458 for a block with header, the view otherwise; valid between Lock and Unlock.
    BYTE* GetData() const;
    // A new header view over the mapped header or the separate header; the caller deletes it.
    CCacheFileHeader* GetHeader() const;
    // Writes count bytes at offset of the data (behind the header) with ordinary file writes
    // for a block over a file, whose views show them at once (they share the file's pages),
    // and into the view of a memory-only block. False when they do not fit or fail.
    bool Write(std::uint64_t offset, const void* bytes, std::size_t count);
    // The header of a block over a file is read and written with file calls too, so that a
    // writer never maps a view; a memory-only block keeps it in its view. ReadHeader copies
    // the kCacheHeaderSize bytes out. WriteHeader stores them all, or with countOnly only the
    // count of bytes present, which is written after the data it counts.
    bool ReadHeader(BYTE* header) const;
    bool WriteHeader(const CCacheFileHeader& header, bool countOnly = false);
    // The block's file is new and still empty: the header given to WriteHeader is held back
    // and written with the first data in one write, which also gives the file its length and
    // claims its disk space (an object written whole at once is one write and the count).
    // Until then a writer killed leaves an empty file, which the next start removes. A view,
    // Flush or the end of the block first make the file whole with what it has, its space
    // claimed; so does a first write that leaves parts of it unwritten.
    void SetEmptyFile();
    // Views of a block over a complete object are read through: below kLargestReadCopy the
    // view is a copy read from the file, above it a mapping whose pages come in as they are
    // read (and go again with ReleaseRead). Larger objects (radiographs, long multi-frame
    // series) stay mapped: their copies would take fresh memory, whose first touch of every
    // page traps (read buffers that large are not kept), where a mapping enters the file's
    // pages in large pieces; nor do they take a second copy in memory beside the file's pages.
    void SetPopulateViews(bool populate) { m_populate = populate; }
    static constexpr std::uint64_t kLargestReadCopy = std::uint64_t(2) << 20;
    // The view is a copy of the file, not a mapping of it.
    bool IsReadCopy() const { return m_copied.load(std::memory_order_acquire); }
    // The view maps an object that was still arriving when it was read through.
    bool IsArrivingView() const { return m_mapping && m_arrivingView; }
    // A copy of the whole file (a complete object, from MappedFile::TakeReadBuffer) that its
    // lookup read: the first view is this copy instead of a new read. Given up unused when
    // the file is written first, or when its size is not the block's.
    void AdoptReadCopy(BYTE* copy, std::uint64_t size);
    // The caller has read count bytes of the data from offset and will not read them again
    // soon: a view that maps the file lets their pages go (a later touch reads them from the
    // file again), so that an object read through once holds no copy of itself in memory
    // beside what was made of it. Views that are copies and memory-only blocks keep theirs.
    // Only while the caller holds a use of the block (Lock, or a CCacheBlockRef).
    void ReleaseRead(std::uint64_t offset, std::uint64_t count);
    // An object read while it still arrives: its writer counts the bytes of the data that are
    // in (after storing them and their count), and its reader waits for the bytes it needs.
    // WakeArrivalReaders ends every wait at once (the arrival stopped, or the reader is no
    // longer wanted); waits also end after the timeout, so that a reader checks its own state.
    void BeginArrivalRead(std::uint64_t present);
    bool HasArrivalReader() const { return m_arrivalReader.load(std::memory_order_acquire); }
    void NoteArrived(std::uint64_t present);
    std::uint64_t GetArrived() const { return m_arrived.load(std::memory_order_acquire); }
    void WakeArrivalReaders();
    // Bytes of the data present once they reach end, or when woken or timed out.
    std::uint64_t WaitForArrival(std::uint64_t end, std::chrono::milliseconds timeout);
    // Reads count bytes at offset of the data with a file call (no view is mapped); false
    // when they are not all there.
    bool ReadData(std::uint64_t offset, void* bytes, std::size_t count) const;
    // Starts writing what the file holds to the disk (the view need not be mapped).
    void Flush();
    void SetState(int state);
    int GetState() const { return m_state.load(); }
    void SetTag(DWORD tag) { m_tag = tag; }
    DWORD GetTag() const { return m_tag; }
    CMemorySize GetSize() const { return m_size; }
    std::uint64_t GetMappedSize() const { return m_mappedSize; }
    const std::string& GetPath() const { return m_path; }
    QbFileHandle GetFileHandle() const { return m_file; }
    bool HasHeader() const { return m_hasHeader; }
    bool IsMapped() const { return m_view != nullptr; }
    bool IsMemoryOnly() const { return m_file == kInvalidFileHandle; }
    LONG GetRefCount() const { return RefCount(); }
    LONG GetUseCount() const { return m_useCount; }

    bool Map();
    // Map for a user of the block, under the block's lock: users that come together wait for
    // the one view instead of each making its own.
    bool MapForUser();
    void Unmap();
    // Unmaps as Unmap does, but the memory of the view goes back when the caller runs the
    // release, outside the locks it holds: giving back a view may wait on the process's
    // mappings.
    void Unmap(CViewRelease& later);
    // Lets the file go now, as the end of the block would (what was changed through a copy is
    // written back first), and leaves the view's memory to the end of the block. For a block
    // that nobody else holds or uses: its last release may then be left to another thread
    // (unmapping thousands of views takes long) while the cache sees its file closed at once.
    void ReleaseFile();
    void Detach();
    bool Reattach(const std::string& path, QbFileHandle handle, std::uint64_t size);
    // A detached memory-only block takes a new zero-filled view of the size.
    bool ReattachMemory(std::uint64_t size);

private:
    friend class CMemoryManager;
    friend class CRefCounted<CCacheBlock>;
    ~CCacheBlock();

    // Under m_writeMutex, while the file is still empty.
    bool WriteFirst(std::uint64_t at, const void* bytes, std::size_t count);
    bool SizeEmptyFile();
    // A large file gets its length at once and its 2 MB spans made whole (zeros) as the
    // writes reach them, not all before the first write: an object read while it arrives
    // would wait for all of it. Under m_writeMutex.
    bool FillSpansTo(std::uint64_t end);
    // A file that is kept is left whole: the spans the writes did not reach are made too.
    void FillRemainingSpans();
    std::atomic<std::uint64_t> m_filledTo { ~std::uint64_t(0) };
    // Gives a still empty file its length and the held header; true when it is whole.
    bool FinishEmptyFile();
    // Reads a complete object into a copy that serves as the view; false for an object that
    // is not complete (arriving: it is mapped, so that it shows what arrives) or a file cut
    // short.
    bool ReadCopy(bool* arriving);
    // Under m_copyMutex: the buffer becomes the view.
    void UseCopy(BYTE* copy);
    void DropAdoptedCopy();
    // Under m_copyMutex: what was changed through a copy's view goes to the file when its
    // header changed: the data, then the header that vouches for them (unless the file is to
    // be discarded).
    void WriteBackCopyHeader();
    void WriteBackCopy();
    // Gives back the view left by ReleaseFile, or that of a memory-only block.
    void FreeView();

    std::string m_path;
    QbFileHandle m_file = kInvalidFileHandle;
    bool m_mapping = false;
    BYTE* m_view = nullptr;
    std::uint64_t m_mappedSize = 0;
    DWORD m_tag = 0;
    std::atomic<int> m_state { 0 };
    bool m_hasHeader = true;
    bool m_populate = false;
    bool m_arrivingView = false; // under the memory manager's semaphore, as the view
    std::unique_ptr<BYTE[]> m_separateHeader;
    // A new file that nothing has been written to yet, and the header held for it (made by
    // SetEmptyFile and gone once the file is whole: the thousands of memory-only blocks of a
    // long object never need one).
    std::atomic<bool> m_emptyFile { false };
    bool m_headerHeld = false;
    std::unique_ptr<BYTE[]> m_heldHeader;
    mutable std::mutex m_writeMutex;
    // A view that is a copy, the header as the file holds it (made with the first copy), and
    // the guard of both against writers (which do not lock the block) while the copy is made
    // or given up.
    std::atomic<bool> m_copied { false };
    bool m_copyWritten = false; // the file was written since the copy was read
    std::unique_ptr<BYTE[]> m_copiedHeader;
    mutable std::mutex m_copyMutex;
    // The copy read by the lookup, waiting for the first view (under m_copyMutex).
    std::atomic<BYTE*> m_adopted { nullptr };
    // Under the memory manager's semaphore: users, which list holds the block (0 none,
    // 1 in use, 2 idle) and its node there.
    LONG m_useCount = 0;
    int m_list = 0;
    std::list<CCacheBlock*>::iterator m_listPosition;
    CMemorySize m_size;
    // Mapping and unmapping the view: the memory manager counts a user under its semaphore
    // and maps outside it, so that reading one object does not hold every other.
    std::mutex m_mapMutex;
    // Reading while the object arrives (BeginArrivalRead): bytes present, and the wake-ups.
    std::atomic<bool> m_arrivalReader { false };
    std::atomic<std::uint64_t> m_arrived { 0 };
    std::uint64_t m_arrivalWakes = 0; // under m_arrivalMutex
    std::mutex m_arrivalMutex;
    std::condition_variable m_arrivalChanged;
    // The file was let go (ReleaseFile); a view of it that was left, and whether it is a copy.
    bool m_fileReleased = false;
    BYTE* m_leftView = nullptr;
    bool m_leftCopy = false;
};

// Holds one reference and one use of a block for a scope.
class CCacheBlockRef
{
public:
    explicit CCacheBlockRef(CCacheBlock* block = nullptr);
    ~CCacheBlockRef();
    CCacheBlockRef(const CCacheBlockRef&) = delete;
    CCacheBlockRef& operator=(const CCacheBlockRef&) = delete;

    void Attach(CCacheBlock* block);
    BYTE* GetData() const;
    CCacheFileHeader* GetHeader() const;
    CCacheBlock* GetBlock() const { return m_block; }

private:
    CCacheBlock* m_block = nullptr;
};
