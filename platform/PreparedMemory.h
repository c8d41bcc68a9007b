// Memory made ready ahead of need: one worker thread maps memory and writes once into each of
// its pages, so that the thread that paints does not fault fresh pages in one by one (in a
// virtual machine the host backs a page only at its first write, which costs more than the
// drawing that needs it). Users are sources of work the worker runs step by step; a pool of
// fixed-size blocks is one.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Private memory of bytes (a whole number of pages), page-aligned; null when none could be had.
// With populate its pages are filled in by the one call (Linux).
void* MapPages(std::size_t bytes, bool populate = false);
void UnmapPages(void* pages, std::size_t bytes);
// Writes one byte into every page of the memory, so that its pages are backed.
void TouchPages(void* memory, std::size_t bytes);

class CMemoryPreparer
{
public:
    class CSource
    {
    public:
        CSource(); // the worker outlives its sources
        virtual ~CSource() = default;
        CSource(const CSource&) = delete;
        CSource& operator=(const CSource&) = delete;
        // One piece of work on the worker thread; false when there is nothing left to do.
        virtual bool PrepareStep() = 0;
    };

    // Has the worker (started when idle, ended when nothing is left) run the source's steps
    // until it answers false.
    static void Wake(CSource* source);
    // Returns once no source has work left.
    static void Wait();
    // The source goes: returns once the worker no longer runs it.
    static void Forget(CSource* source);
};

// Blocks of one size taken from slabs that the worker maps and writes ahead, so that the thread
// that makes an object finds its memory backed. Freed blocks are kept for the next takes until
// the owner trims the pool; the pool keeps a reserve of free blocks and asks the worker for
// more when a take leaves fewer than half of it. A take with nothing free maps a slab itself.
// Thread-safe. Under AddressSanitizer free blocks are poisoned.
class CBlockPool : public CMemoryPreparer::CSource
{
public:
    CBlockPool(std::size_t blockBytes, std::size_t alignment, std::size_t slabBytes);
    ~CBlockPool() override;

    void* Take(); // null when no memory could be had
    void Give(void* block);
    // Keeps at least this many free blocks ready; the worker makes them now.
    void Reserve(std::size_t blocks);
    // Gives back slabs all of whose blocks are free, as long as at least keep free blocks (and
    // the reserve) stay ready; returns the number of slabs unmapped.
    std::size_t Trim(std::size_t keep);

    struct SCounters {
        long long taken = 0;
        long long slabsPrepared = 0; // made by the worker
        long long slabsOnDemand = 0; // made by a take that found nothing free
        std::size_t freeBlocks = 0;
        std::size_t blocks = 0; // in every slab
    };
    SCounters GetCounters() const;
    std::size_t GetBlockBytes() const { return m_blockBytes; }
    std::size_t GetSlabBytes() const { return m_slabBytes; }

    bool PrepareStep() override;

private:
    // Maps a slab; its pages written when touch is set. Poisoned, ready to be added.
    void* MakeSlab(bool touch) const;
    void AddSlab(void* slab); // under m_lock
    std::size_t NeedsMore() const; // under m_lock: free blocks short of the reserve

    const std::size_t m_blockBytes;
    const std::size_t m_slabBytes;
    const std::size_t m_blocksPerSlab;
    mutable std::mutex m_lock;
    std::vector<void*> m_free; // capacity for every block, so that Give never allocates
    std::vector<void*> m_slabs;
    std::size_t m_reserve = 0;
    bool m_asked = false; // the worker was asked and has not answered that it is done
    SCounters m_counters;
};
