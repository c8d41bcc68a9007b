// The free tops of the threads' heaps, given back to the system.
#include "platform/HeapTrim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_TEST_HEAPS_OF_OTHERS 1
#endif

namespace
{

constexpr std::uintptr_t kHeapSpan = std::uintptr_t(64) << 20;
constexpr std::size_t kLoadBytes = std::size_t(8) << 20;
constexpr std::size_t kPiece = std::size_t(32) << 10;
constexpr unsigned char kKept = 0x5a;
constexpr std::size_t kKeptBytes = std::size_t(40) << 10;

std::size_t ResidentBytes(std::uintptr_t from, std::size_t size)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages(size / page);
    if (::mincore(reinterpret_cast<void*>(from), size, pages.data()) != 0)
        return 0;
    std::size_t resident = 0;
    for (unsigned char each : pages)
        resident += (each & 1) ? page : 0;
    return resident;
}

bool StillKept(const unsigned char* kept)
{
    for (std::size_t i = 0; i < kKeptBytes; ++i)
        if (kept[i] != kKept)
            return false;
    return true;
}

// What a load thread leaves: a block still in use, and many it filled and freed, which the
// heap's top keeps resident once a large block freed before raised the library's thresholds
// (as the pixel data of a study does).
struct CLoadedHeap {
    std::uintptr_t heap = 0;
    unsigned char* kept = nullptr;
    std::size_t residentBefore = 0; // of the heap's span, before any give-back
    std::size_t dropped = 0; // by the thread's own give-back, when asked for
};

CLoadedHeap LoadOnThread(bool giveBackOnThread)
{
    // Through a volatile pointer: the pair would otherwise be optimised away.
    void* volatile large = std::malloc(std::size_t(24) << 20);
    std::free(large);
    CLoadedHeap loaded;
    std::thread([&] {
        loaded.kept = static_cast<unsigned char*>(std::malloc(kKeptBytes));
        std::memset(loaded.kept, kKept, kKeptBytes);
        loaded.heap = reinterpret_cast<std::uintptr_t>(loaded.kept) & ~(kHeapSpan - 1);
        std::vector<void*> pieces;
        for (std::size_t made = 0; made < kLoadBytes; made += kPiece) {
            pieces.push_back(std::malloc(kPiece));
            std::memset(pieces.back(), 7, kPiece);
        }
        for (void* piece : pieces)
            std::free(piece);
        ::malloc_trim(0); // what the library gives back itself stays given back
        loaded.residentBefore = ResidentBytes(loaded.heap, kHeapSpan);
        if (giveBackOnThread)
            loaded.dropped = HeapTrim::GiveBackThreadHeapTop();
    }).join();
    return loaded;
}

} // namespace

#if defined(QB_TEST_HEAPS_OF_OTHERS)

TEST(HeapTrim, DoesNothingUnderAnotherAllocator)
{
    EXPECT_EQ(HeapTrim::GiveBackThreadHeapTop(), 0u);
    EXPECT_EQ(HeapTrim::GiveBackHeapTops(), 0u);
}

#else

// A thread's heap keeps the top its loads freed resident; given back on the thread itself, or
// by the give-back of all heaps once the thread ended, it is no longer, and what the thread
// still holds keeps its contents.
TEST(HeapTrim, TheFreeTopALoadThreadLeavesIsGivenBack)
{
    struct SCase {
        const char* name;
        bool onThread;
    };
    const SCase cases[] = { { "by the thread itself", true }, { "after the thread ended", false } };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Run in the program started again: the heaps the other tests' threads left, and the
        // threads still running, would change which heaps are free.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                const CLoadedHeap loaded = LoadOnThread(c.onThread);
                const std::size_t before = loaded.residentBefore;
                const std::size_t dropped
                    = c.onThread ? loaded.dropped : HeapTrim::GiveBackHeapTops();
                const std::size_t after = ResidentBytes(loaded.heap, kHeapSpan);
                std::fprintf(stderr, "resident before %zu, dropped %zu, after %zu\n", before,
                    dropped, after);
                // The library gives back some of it on its own as the heap shrinks.
                const bool ok = before >= kLoadBytes / 4 && dropped >= before / 2
                    && after < before / 8 && StillKept(loaded.kept);
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A heap with nothing freed at its top, and the main thread's heap, which the library's own trim
// gives back: nothing to drop, and nothing in use lost.
TEST(HeapTrim, ANewHeapAndTheMainHeapHaveNothingToGiveBack)
{
    std::size_t dropped = 1;
    std::thread([&dropped] { dropped = HeapTrim::GiveBackThreadHeapTop(); }).join();
    EXPECT_LT(dropped, std::size_t(256) << 10);
    auto* kept = static_cast<unsigned char*>(std::malloc(kKeptBytes));
    std::memset(kept, kKept, kKeptBytes);
    EXPECT_LT(HeapTrim::GiveBackThreadHeapTop(), std::size_t(1) << 20);
    EXPECT_TRUE(StillKept(kept));
    std::free(kept);
}

#endif
