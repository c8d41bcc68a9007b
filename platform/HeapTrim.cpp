#include "platform/HeapTrim.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_HEAP_TRIM_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QB_HEAP_TRIM_OFF 1
#endif
#endif
#if !defined(__linux__) || !defined(__GLIBC__)
#define QB_HEAP_TRIM_OFF 1
#endif

namespace HeapTrim
{

#if defined(QB_HEAP_TRIM_OFF)

// Another allocator (a sanitizer's, another system's) keeps heaps of its own making.
std::size_t GiveBackThreadHeapTop()
{
    return 0;
}

std::size_t GiveBackHeapTops()
{
    return 0;
}

#else

namespace
{

// The span that the C library reserves for each heap of the threads, and aligns it to.
constexpr std::uintptr_t kHeapSpan = std::uintptr_t(64) << 20;
// The blocks the top is taken in: below the smallest size the library maps on its own (128 KB),
// so that they come from the heap and handing them back leaves its thresholds as they were.
constexpr std::size_t kBlock = (std::size_t(124) << 10) - 24;
constexpr std::size_t kMostBlocks = kHeapSpan / kBlock + 1;

std::size_t PageBytes()
{
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

// The heaps other than the main one.
int ThreadHeaps()
{
    char* text = nullptr;
    std::size_t length = 0;
    FILE* out = ::open_memstream(&text, &length);
    if (!out)
        return 0;
    ::malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")); ++at)
        ++heaps;
    std::free(text);
    return heaps > 0 ? heaps - 1 : 0;
}

int RunningThreads()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 8, "Threads:") == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

} // namespace

std::size_t GiveBackThreadHeapTop()
{
    const std::size_t page = PageBytes();
    std::vector<unsigned char> resident(kHeapSpan / page);
    std::vector<void*> blocks;
    blocks.reserve(kMostBlocks);
    // A block beyond the sizes the thread's cache holds comes from the thread's own heap, and
    // tells which span it lies in.
    void* mark = std::malloc(4096);
    if (!mark)
        return 0;
    const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(mark) & ~(kHeapSpan - 1);
    std::size_t dropped = 0;
    // The main heap is no span of its own: there the check fails, and the library's trim
    // gives its top back anyway.
    if (::mincore(reinterpret_cast<void*>(heap), kHeapSpan, resident.data()) == 0) {
        // Nothing is in use above the free top: the pages backed up to the last resident one
        // are what the top keeps.
        std::uintptr_t backedEnd = heap;
        for (std::size_t i = resident.size(); i-- > 0;) {
            if (resident[i] & 1) {
                backedEnd = heap + (i + 1) * page;
                break;
            }
        }
        // Free blocks inside the heap (unbacked since the library's trim) come first, then the
        // top, from its start; once a block lies beyond the backed pages, or in another span of
        // the same heap, nothing after it is resident.
        while (blocks.size() < kMostBlocks) {
            void* block = std::malloc(kBlock);
            if (!block)
                break;
            blocks.push_back(block);
            const auto at = reinterpret_cast<std::uintptr_t>(block);
            if (at < heap || at >= backedEnd)
                break;
            const std::uintptr_t first = (at + page - 1) & ~(page - 1);
            const std::uintptr_t end = (at + kBlock) & ~(page - 1);
            if (first >= end
                || ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) != 0)
                continue;
            for (std::uintptr_t p = first; p < end && p < backedEnd; p += page)
                if (resident[(p - heap) / page] & 1)
                    dropped += page;
        }
    }
    for (void* block : blocks)
        std::free(block);
    std::free(mark);
    return dropped;
}

std::size_t GiveBackHeapTops()
{
    std::size_t dropped = GiveBackThreadHeapTop();
    // Each running thread but the main one may hold a heap; the others' heaps are free, and a
    // new thread takes one of them at its first block. A thread more than there are free heaps
    // would make a new heap, which stays.
    const int helpers = ThreadHeaps() - (RunningThreads() - 1);
    if (helpers <= 0)
        return dropped;
    std::mutex mutex;
    std::condition_variable taken;
    int holding = 0; // under mutex
    int started = -1; // under mutex: known once every helper started
    std::vector<std::size_t> dropBy(std::size_t(helpers), 0);
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(helpers));
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back([&, i] {
                // Its heap stays held until every helper has one: one let go early would be
                // taken by the next helper again.
                void* hold = std::malloc(4096);
                std::unique_lock<std::mutex> lock(mutex);
                ++holding;
                taken.notify_all();
                taken.wait(lock, [&] { return started >= 0 && holding >= started; });
                lock.unlock();
                dropBy[std::size_t(i)] = GiveBackThreadHeapTop();
                std::free(hold);
            });
        } catch (...) {
            break; // no more threads: the heaps taken so far are done
        }
    }
    {
        std::lock_guard<std::mutex> guard(mutex);
        started = int(threads.size());
    }
    taken.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t each : dropBy)
        dropped += each;
    return dropped;
}

#endif

} // namespace HeapTrim
