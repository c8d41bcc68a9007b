// Where tiles live: blocks of a pool whose memory is made ready ahead, given back when a tile
// goes and taken again by the next, one tile per block however many threads make and delete
// them.
#include "data/DibSurface.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace
{

// The tiles made by one thread; each marked with its own number.
using TileList = std::vector<CImageTile*>;

void MakeTiles(TileList& tiles, int count, int firstMark)
{
    for (int i = 0; i < count; ++i) {
        auto* tile = new CImageTile;
        tile->m_figureNumber = firstMark + i;
        tile->m_lightSettingName = std::to_string(firstMark + i);
        tiles.push_back(tile);
    }
}

void DeleteTiles(TileList& tiles)
{
    for (CImageTile* tile : tiles)
        delete tile;
    tiles.clear();
}

// Every tile alive at once: a block of its own, aligned for it, its marks as written.
void ExpectDistinctTiles(const std::vector<TileList>& lists, int perThread)
{
    std::vector<std::uintptr_t> starts;
    for (size_t t = 0; t < lists.size(); ++t)
        for (size_t i = 0; i < lists[t].size(); ++i) {
            const CImageTile* tile = lists[t][i];
            const int mark = int(t) * perThread + int(i);
            EXPECT_EQ(tile->m_figureNumber, mark);
            EXPECT_EQ(tile->m_lightSettingName, std::to_string(mark));
            starts.push_back(reinterpret_cast<std::uintptr_t>(tile));
        }
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] % alignof(std::max_align_t), 0u);
        if (i + 1 < starts.size()) {
            ASSERT_GE(starts[i + 1] - starts[i], sizeof(CImageTile)) << "tiles overlap";
        }
    }
}

} // namespace

TEST(TileMemory, ThreadsMakingAndDeletingTilesAtOnceGetABlockEachAndItsMarksStay)
{
    struct SCase {
        const char* name;
        int threads;
        int perThread; // tiles each thread makes per round
        bool deletedByNextThread; // else each thread deletes its own
    };
    const SCase cases[] = {
        { "one thread", 1, 700, false },
        { "eight threads", 8, 300, false },
        { "more than the reserve between them", 6, 600, false },
        { "each thread's tiles deleted by another thread", 4, 400, true },
    };
    constexpr int kRounds = 3;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TileList> lists(size_t(c.threads));
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> started { 0 };
            std::vector<std::thread> makers;
            for (int t = 0; t < c.threads; ++t)
                makers.emplace_back([&, t] {
                    ++started;
                    while (started.load() < c.threads) { } // all make at once
                    MakeTiles(lists[size_t(t)], c.perThread, t * c.perThread);
                });
            for (std::thread& maker : makers)
                maker.join();
            ExpectDistinctTiles(lists, c.perThread);
            std::vector<std::thread> deleters;
            for (int t = 0; t < c.threads; ++t)
                deleters.emplace_back([&, t] {
                    const int owner = c.deletedByNextThread ? (t + 1) % c.threads : t;
                    DeleteTiles(lists[size_t(owner)]);
                });
            for (std::thread& deleter : deleters)
                deleter.join();
        }
    }
}

// Making and deleting at the same moment on different threads: no block is handed out twice.
TEST(TileMemory, TilesMadeWhileOthersAreDeletedOnOtherThreadsNeverShareABlock)
{
    constexpr int kThreads = 6;
    constexpr int kTiles = 400;
    std::vector<TileList> older(kThreads), newer(kThreads);
    for (int t = 0; t < kThreads; ++t)
        MakeTiles(older[size_t(t)], kTiles, t * kTiles);
    std::atomic<int> started { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++started;
            while (started.load() < kThreads) { }
            if (t % 2 == 0)
                DeleteTiles(older[size_t(t)]);
            else
                MakeTiles(newer[size_t(t)], kTiles, t * kTiles);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Alive now: the odd threads' older and newer tiles.
    std::vector<TileList> check;
    for (int t = 1; t < kThreads; t += 2) {
        check.push_back(older[size_t(t)]);
        check.push_back(newer[size_t(t)]);
    }
    std::vector<std::uintptr_t> starts;
    for (const TileList& list : check)
        for (CImageTile* tile : list)
            starts.push_back(reinterpret_cast<std::uintptr_t>(tile));
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        ASSERT_GE(starts[i + 1] - starts[i], sizeof(CImageTile));
    for (int t = 1; t < kThreads; t += 2)
        for (int i = 0; i < kTiles; ++i) {
            EXPECT_EQ(older[size_t(t)][size_t(i)]->m_figureNumber, t * kTiles + i);
            EXPECT_EQ(newer[size_t(t)][size_t(i)]->m_figureNumber, t * kTiles + i);
        }
    for (TileList& list : check)
        DeleteTiles(list);
}

// The reserve the page's resize asks for holds an open's tiles (about 1200 for a study of 300
// images); tiles that went leave their blocks to the next ones, so the next open maps nothing.
TEST(TileMemory, AReadyReserveHoldsAnOpenAndTheNextOpenTakesTheSameBlocks)
{
    constexpr int kOpenTiles = 1200;
    CImageTile::PrepareFirstPaint(800, 600, 1);
    CDibSurface::WaitForPreparedMemory();
    const CBlockPool::SCounters ready = CImageTile::GetBlockCounters();
    EXPECT_GE(ready.freeBlocks, size_t(kOpenTiles));

    TileList first;
    MakeTiles(first, kOpenTiles, 0);
    const CBlockPool::SCounters made = CImageTile::GetBlockCounters();
    EXPECT_EQ(made.slabsOnDemand, ready.slabsOnDemand) << "a tile waited for fresh memory";
    EXPECT_EQ(made.taken - ready.taken, kOpenTiles);
    const std::set<CImageTile*> firstBlocks(first.begin(), first.end());
    // The worker tops the reserve up while the tiles are alive.
    CDibSurface::WaitForPreparedMemory();
    DeleteTiles(first);
    const CBlockPool::SCounters between = CImageTile::GetBlockCounters();
    EXPECT_EQ(between.freeBlocks, between.blocks - (ready.blocks - ready.freeBlocks));

    TileList second;
    MakeTiles(second, kOpenTiles, 0);
    const CBlockPool::SCounters again = CImageTile::GetBlockCounters();
    EXPECT_EQ(again.slabsOnDemand, between.slabsOnDemand);
    EXPECT_EQ(again.slabsPrepared, between.slabsPrepared);
    EXPECT_EQ(again.blocks, between.blocks);
    int reused = 0;
    for (CImageTile* tile : second)
        reused += firstBlocks.count(tile) ? 1 : 0;
    EXPECT_EQ(reused, kOpenTiles);
    DeleteTiles(second);
    CDibSurface::WaitForPreparedMemory();
}

// A large study's tiles took far more blocks than an open needs: when it closes, the pool gives
// the slabs beyond twice its reserve back, and the next usual open still maps nothing.
TEST(TileMemory, ALargeStudysBlocksGoBackWhenItClosesAndAUsualOpenStillFindsItsMemory)
{
    constexpr int kLargeStudyTiles = 12000;
    constexpr int kOpenTiles = 1200;
    CImageTile::PrepareFirstPaint(800, 600, 1);
    CDibSurface::WaitForPreparedMemory();
    TileList large;
    MakeTiles(large, kLargeStudyTiles, 0);
    CDibSurface::WaitForPreparedMemory();
    DeleteTiles(large);
    const CBlockPool::SCounters open = CImageTile::GetBlockCounters();
    ASSERT_GE(open.blocks, size_t(kLargeStudyTiles));

    CImageTile::TrimBlockPool();
    const CBlockPool::SCounters closed = CImageTile::GetBlockCounters();
    EXPECT_LT(closed.blocks, open.blocks / 2) << "the large study's memory stayed";
    EXPECT_GE(closed.freeBlocks, size_t(2 * kOpenTiles));
    // Trimming again gives nothing more.
    CImageTile::TrimBlockPool();
    EXPECT_EQ(CImageTile::GetBlockCounters().blocks, closed.blocks);

    TileList usual;
    MakeTiles(usual, kOpenTiles, 0);
    const CBlockPool::SCounters again = CImageTile::GetBlockCounters();
    EXPECT_EQ(again.slabsOnDemand, closed.slabsOnDemand) << "a tile waited for fresh memory";
    ExpectDistinctTiles({ usual }, kOpenTiles);
    DeleteTiles(usual);
    CDibSurface::WaitForPreparedMemory();
}
