/*
 * Runs memory preparation on a background thread and carves mapped slabs into blocks kept on a
 * free list. A wake enters a source in the worker's list; the worker runs its steps in turn with
 * the others', and a pool's step adds one slab until the reserve is met. The worker's lock guards
 * that list and is released while a step runs; a pool's own lock guards its free list, slabs and
 * counters and is not held while memory is mapped, touched or unmapped. A pool has to leave the
 * worker's list before its slabs go.
 */
#include "platform/PreparedMemory.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#if defined(__SANITIZE_ADDRESS__)
#define QB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QB_ADDRESS_SANITIZER)
#include <cstring>
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

constexpr std::size_t kPageBytes = 4096;

// One worker at a time, started when a source is woken while none runs and ended when no
// source has work left. Each source's steps run until it answers false; a wake that comes
// while the source's step runs keeps it in the list, so no request is lost.
class CWorker
{
public:
    void Wake(CMemoryPreparer::CSource* source)
    {
        std::thread ended;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopping)
                return;
            auto it = Find(source);
            if (it == m_pending.end())
                m_pending.push_back({ source, 1 });
            else
                ++it->asked;
            if (m_working)
                return;
            m_working = true;
            // Moved out first because assigning to a std::thread that is still joinable ends the
            // program.
            ended = std::move(m_thread); // a former worker that has finished
            m_thread = std::thread([this] { Run(); });
        }
        if (ended.joinable())
            ended.join();
    }

    // Must not be called from a step: the worker counts as working until its list is empty, so it
    // would wait for itself.
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return !m_working; });
    }

    // Taking the entry out first keeps Run from queuing the source again after its current step;
    // the wait then covers that step. A later Wake would enter the source anew, so its owner must
    // have stopped using it. Calling this from the source's own step would never return.
    void Forget(CMemoryPreparer::CSource* source)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        auto it = Find(source);
        if (it != m_pending.end())
            m_pending.erase(it);
        m_changed.wait(hold, [this, source] { return m_current != source; });
    }

    // At exit: the step that runs is finished, no other starts.
    void Stop()
    {
        std::thread worker;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
            m_pending.clear();
            // Joined only after the lock is released, since Run needs the lock to finish.
            worker = std::move(m_thread);
        }
        if (worker.joinable())
            worker.join();
    }

private:
    struct SPending {
        CMemoryPreparer::CSource* source;
        unsigned asked;
    };

    std::vector<SPending>::iterator Find(CMemoryPreparer::CSource* source)
    {
        return std::find_if(m_pending.begin(), m_pending.end(),
            [source](const SPending& p) { return p.source == source; });
    }

    void Run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_pending.empty()) {
            // A copy, because a Wake during the step may grow the vector and move its entries.
            const SPending step = m_pending.front();
            m_current = step.source;
            hold.unlock();
            const bool more = step.source->PrepareStep();
            hold.lock();
            m_current = nullptr;
            auto it = Find(step.source);
            if (it != m_pending.end()) {
                const SPending now = *it;
                m_pending.erase(it);
                // A changed count means a wake came during the step. Asked is 1 when the step
                // starts, a Wake makes it 2, and the source stays listed even if the step answered
                // false.
                if (more || now.asked != step.asked)
                    m_pending.push_back(now); // the others' turn first
            }
            // After every step, not just the last: Forget waits for one source's step to end, not
            // for the whole list.
            m_changed.notify_all();
        }
        m_working = false;
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SPending> m_pending;
    CMemoryPreparer::CSource* m_current = nullptr;
    bool m_working = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Never destroyed: blocks may be given back while the program exits. Its thread is joined at
// exit by a static made with it (destroyed after every static source made later).
CWorker& Worker()
{
    static CWorker* worker = new CWorker;
    static struct SJoinAtExit {
        ~SJoinAtExit() { worker->Stop(); }
    } joinAtExit;
    return *worker;
}

} // namespace

void* MapPages(std::size_t bytes, bool populate)
{
#if defined(__linux__)
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
        MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    return p == MAP_FAILED ? nullptr : p;
#else
    (void)populate;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 5000 bytes
    // become 8192. Unlike the mapping above, this memory is not zeroed.
    return std::aligned_alloc(kPageBytes, (bytes + kPageBytes - 1) / kPageBytes * kPageBytes);
#endif
}

void UnmapPages(void* pages, std::size_t bytes)
{
    if (!pages)
        return;
#if defined(__linux__)
    munmap(pages, bytes);
#else
    (void)bytes;
    std::free(pages);
#endif
}

// Overwrites the first byte of each page with zero, so it is only for memory that holds nothing
// yet. The volatile access keeps the compiler from dropping the writes.
void TouchPages(void* memory, std::size_t bytes)
{
    for (std::size_t at = 0; at < bytes; at += kPageBytes)
        static_cast<volatile unsigned char*>(memory)[at] = 0;
}

CMemoryPreparer::CSource::CSource()
{
    // Creating the worker here completes its exit static before a static source is fully built, so
    // that source is destroyed first and can still call Forget.
    Worker();
}

void CMemoryPreparer::Wake(CSource* source)
{
    Worker().Wake(source);
}

void CMemoryPreparer::Wait()
{
    Worker().Wait();
}

void CMemoryPreparer::Forget(CSource* source)
{
    Worker().Forget(source);
}

// Each size builds on the one before, so the members' declaration order matters. Blocks of 100
// bytes aligned to 16 become 112; a slab of 10000 bytes becomes 12288 and holds 109 blocks, its
// last 80 bytes unused. A block larger than the slab size asked for gets a slab of its own, so a
// slab holds at least one.
CBlockPool::CBlockPool(std::size_t blockBytes, std::size_t alignment, std::size_t slabBytes)
    : m_blockBytes((std::max<std::size_t>(blockBytes, 1) + alignment - 1) / alignment * alignment)
    , m_slabBytes(std::max((slabBytes + kPageBytes - 1) / kPageBytes * kPageBytes,
          (m_blockBytes + kPageBytes - 1) / kPageBytes * kPageBytes))
    , m_blocksPerSlab(m_slabBytes / m_blockBytes)
{
}

CBlockPool::~CBlockPool()
{
    // First of all, and here rather than in the base class: a step may still be adding a slab, and
    // PrepareStep needs the members intact. Blocks not given back lose their memory with the
    // slabs.
    CMemoryPreparer::Forget(this);
    for (void* slab : m_slabs) {
        ASAN_UNPOISON_MEMORY_REGION(slab, m_slabBytes);
#if defined(QB_ADDRESS_SANITIZER)
        __lsan_unregister_root_region(slab, m_slabBytes);
#endif
        UnmapPages(slab, m_slabBytes);
    }
}

// Touches no shared state, so callers run it without m_lock. The pages are written before the slab
// is poisoned, as AddressSanitizer would report writes after it.
void* CBlockPool::MakeSlab(bool touch) const
{
    void* slab = MapPages(m_slabBytes);
    if (!slab)
        return nullptr;
    if (touch)
        TouchPages(slab, m_slabBytes);
#if defined(QB_ADDRESS_SANITIZER)
    // What live blocks point to is reachable: the leak check scans the slab like the heap.
    __lsan_register_root_region(slab, m_slabBytes);
#endif
    ASAN_POISON_MEMORY_REGION(slab, m_slabBytes);
    return slab;
}

void CBlockPool::AddSlab(void* slab)
{
    m_slabs.push_back(slab);
    m_counters.blocks += m_blocksPerSlab;
    // At least doubling keeps the list from being copied again for each slab added.
    if (m_free.capacity() < m_counters.blocks)
        m_free.reserve(std::max(m_counters.blocks, 2 * m_free.capacity()));
    // Taken from the back: the slab's blocks go out in address order.
    auto* bytes = static_cast<unsigned char*>(slab);
    for (std::size_t i = m_blocksPerSlab; i-- > 0;)
        m_free.push_back(bytes + i * m_blockBytes);
}

std::size_t CBlockPool::NeedsMore() const
{
    // Compared first because the unsigned difference would wrap once more than the reserve is
    // free.
    return m_free.size() < m_reserve ? m_reserve - m_free.size() : 0;
}

void* CBlockPool::Take()
{
    void* block = nullptr;
    bool wake = false;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_free.empty()) {
            // Nothing ready: this thread maps a slab itself (its pages fault in as used).
            hold.unlock();
            void* slab = MakeSlab(false);
            if (!slab)
                return nullptr;
            // Other threads may have added or given blocks meanwhile; the slab is added all the
            // same. The lock then stays held until the pop, so the list cannot be empty there.
            hold.lock();
            AddSlab(slab);
            ++m_counters.slabsOnDemand;
        }
        block = m_free.back();
        m_free.pop_back();
        ++m_counters.taken;
        // With a reserve of 100, the take that leaves 49 free wakes the worker; m_asked keeps the
        // following takes from waking it again. A reserve of 0 or 1 halves to 0, so takes never
        // ask.
        if (!m_asked && m_free.size() < m_reserve / 2) {
            m_asked = true;
            wake = true;
        }
    }
    if (wake)
        CMemoryPreparer::Wake(this);
    ASAN_UNPOISON_MEMORY_REGION(block, m_blockBytes);
    return block;
}

// The block must come from this pool and be given once: nothing checks it, and a block listed
// twice would go to two takers.
void CBlockPool::Give(void* block)
{
    if (!block)
        return;
#if defined(QB_ADDRESS_SANITIZER)
    // No pointer left in a free block keeps a lost object from the leak check.
    std::memset(block, 0, m_blockBytes);
#endif
    // Poisoned before another thread can take it again.
    ASAN_POISON_MEMORY_REGION(block, m_blockBytes);
    std::lock_guard<std::mutex> hold(m_lock);
    m_free.push_back(block);
}

void CBlockPool::Reserve(std::size_t blocks)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_reserve = blocks;
        // When the worker has already been asked, its next step reads the new reserve. Lowering
        // the reserve frees nothing; that is left to Trim.
        if (m_asked || NeedsMore() == 0)
            return;
        m_asked = true;
    }
    CMemoryPreparer::Wake(this);
}

// Example: slabs of 40 blocks, 150 free, keep 100 and a reserve of 50. The spare is 50, so one
// wholly free slab goes, the spare drops to 10 and the search stops with 110 blocks free.
std::size_t CBlockPool::Trim(std::size_t keep)
{
    std::vector<void*> unmapped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        keep = std::max(keep, m_reserve);
        if (m_free.size() < keep + m_blocksPerSlab)
            return 0;
        auto address = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
        // Free blocks per slab: both lists in address order, counted in one pass.
        std::vector<std::uintptr_t> slabs;
        for (void* slab : m_slabs)
            slabs.push_back(address(slab));
        std::sort(slabs.begin(), slabs.end());
        std::vector<std::uintptr_t> free;
        for (void* block : m_free)
            free.push_back(address(block));
        std::sort(free.begin(), free.end());
        std::vector<std::size_t> counts(slabs.size(), 0);
        std::size_t s = 0;
        for (std::uintptr_t block : free) {
            // Both lists ascend, so s only moves forward, to the last slab that starts at or below
            // the block.
            while (s + 1 < slabs.size() && block >= slabs[s + 1])
                ++s;
            ++counts[s];
        }
        // The slabs at the top go first; what is kept stays ready in the others.
        std::vector<std::uintptr_t> gone;
        std::size_t spare = m_free.size() - keep;
        for (std::size_t i = slabs.size(); i-- > 0 && spare >= m_blocksPerSlab;) {
            if (counts[i] != m_blocksPerSlab)
                continue;
            gone.push_back(slabs[i]);
            spare -= m_blocksPerSlab;
        }
        if (gone.empty())
            return 0;
        std::sort(gone.begin(), gone.end());
        auto inGone = [&](const void* p) {
            // The nearest slab starting at or below the address is the only one that can contain
            // it. This serves free blocks and slab starts alike.
            auto it = std::upper_bound(gone.begin(), gone.end(), address(p));
            return it != gone.begin() && address(p) < *std::prev(it) + m_slabBytes;
        };
        // Removed under the lock and before the unmapping below, so that no take can receive a
        // block of a slab that goes.
        m_free.erase(std::remove_if(m_free.begin(), m_free.end(), inGone), m_free.end());
        for (void* slab : m_slabs)
            if (inGone(slab))
                unmapped.push_back(slab);
        m_slabs.erase(std::remove_if(m_slabs.begin(), m_slabs.end(), inGone), m_slabs.end());
        m_counters.blocks -= unmapped.size() * m_blocksPerSlab;
    }
    for (void* slab : unmapped) {
        ASAN_UNPOISON_MEMORY_REGION(slab, m_slabBytes);
#if defined(QB_ADDRESS_SANITIZER)
        __lsan_unregister_root_region(slab, m_slabBytes);
#endif
        UnmapPages(slab, m_slabBytes);
    }
    return unmapped.size();
}

CBlockPool::SCounters CBlockPool::GetCounters() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    SCounters counters = m_counters;
    // Filled in on the copy only; the pool's own counters do not track the free blocks.
    counters.freeBlocks = m_free.size();
    return counters;
}

// One slab per step gives other sources their turn and keeps Forget's wait short. It answers true
// even when this slab meets the reserve; the next step finds that out and clears m_asked.
bool CBlockPool::PrepareStep()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (NeedsMore() == 0) {
            // A take may ask again before the worker has handled this answer; its Wake raises the
            // asked count, which keeps the pool listed.
            m_asked = false;
            return false;
        }
    }
    void* slab = MakeSlab(true);
    std::lock_guard<std::mutex> hold(m_lock);
    if (!slab) {
        // Without memory the worker gives up rather than retrying at once; with the flag cleared,
        // a later take or Reserve can ask again.
        m_asked = false;
        return false;
    }
    AddSlab(slab);
    ++m_counters.slabsPrepared;
    return true;
}
