#include "app/QBAppStudyCloseTrim.h"
#include "data/DibSurface.h"
#include "data/DicomImage.h"
#include "data/ReleaseWorker.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Waits up to a second for the count to reach at least n.
bool Reaches(const std::atomic<int>& count, int n)
{
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (count.load() < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct CTrimFixture {
    std::atomic<bool> busy { false };
    std::atomic<int> trims { 0 };
    std::atomic<int> asked { 0 };
    CIdleMemoryTrim trim { [this] {
                              ++asked;
                              return busy.load();
                          },
        [this] { ++trims; }, 2ms };
};

TEST(CIdleMemoryTrim, RunsOnceNothingLoads)
{
    CTrimFixture f;
    f.trim.Request();
    EXPECT_TRUE(Reaches(f.trims, 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 1) << "one request trims once";
}

// A close asks for the trim a while ahead: the study opened next reuses what it left.
TEST(CIdleMemoryTrim, RunsNoEarlierThanAskedAndTheLatestRequestSetsTheTime)
{
    CTrimFixture f;
    const auto asked = std::chrono::steady_clock::now();
    f.trim.Request(300ms);
    EXPECT_FALSE(f.trim.WaitUntilDone(100ms)) << "ran before its time";
    EXPECT_EQ(f.trims.load(), 0);
    ASSERT_TRUE(f.trim.WaitUntilDone(10s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_EQ(f.trims.load(), 1);

    f.trim.Request(1h);
    f.trim.Request(); // asked again, at once
    EXPECT_TRUE(f.trim.WaitUntilDone(10s)) << "the earlier time of the latest request was not kept";
    EXPECT_EQ(f.trims.load(), 2);
}

TEST(CIdleMemoryTrim, WaitsWhileLoadsRunAndRequestsMeanwhileTrimOnce)
{
    CTrimFixture f;
    f.busy = true;
    f.trim.Request();
    ASSERT_TRUE(Reaches(f.asked, 3)) << "loads are asked for again while they run";
    f.trim.Request();
    f.trim.Request();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 0) << "no trim while loads run";
    f.busy = false;
    EXPECT_TRUE(Reaches(f.trims, 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 1);
}

TEST(CIdleMemoryTrim, AnOpenHoldsItOffUntilItsLoadsHaveStarted)
{
    CTrimFixture f;
    // The close inside an open asks for the trim before the open's loads are queued.
    f.trim.HoldOff();
    f.trim.Request();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 0) << "held off by the open";
    f.busy = true; // the open queued its loads
    f.trim.Resume();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 0) << "the open's loads run";
    f.busy = false;
    EXPECT_TRUE(Reaches(f.trims, 1));
}

TEST(CIdleMemoryTrim, HoldsNestAndAResumeWithoutAHoldChangesNothing)
{
    CTrimFixture f;
    f.trim.Resume();
    f.trim.HoldOff();
    f.trim.HoldOff();
    f.trim.Request();
    f.trim.Resume();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(f.trims.load(), 0) << "one hold is left";
    f.trim.Resume();
    EXPECT_TRUE(Reaches(f.trims, 1));
}

TEST(CIdleMemoryTrim, AWaitEndsOnceTheDueTrimHasRun)
{
    CTrimFixture f;
    EXPECT_TRUE(f.trim.WaitUntilDone(0ms)) << "nothing due";
    f.busy = true;
    f.trim.Request();
    EXPECT_FALSE(f.trim.WaitUntilDone(10ms)) << "due while loads run";
    f.busy = false;
    EXPECT_TRUE(f.trim.WaitUntilDone(1000ms));
    EXPECT_EQ(f.trims.load(), 1);
}

TEST(CIdleMemoryTrim, EndsWithoutTrimmingWhileLoadsStillRun)
{
    std::atomic<int> trims { 0 };
    {
        CIdleMemoryTrim trim([] { return true; }, [&trims] { ++trims; }, 1ms);
        trim.Request();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(trims.load(), 0);
}

// A closed study's tiles leave their blocks in the pool; the application's trim gives back what
// lies beyond the pool's reserve, off the thread that closed the study.
TEST(CIdleMemoryTrim, TheApplicationsTrimGivesBackTheTileBlocksOfALargeClosedStudy)
{
    constexpr int kLargeStudyTiles = 12000;
    std::vector<CImageTile*> tiles;
    for (int i = 0; i < kLargeStudyTiles; ++i)
        tiles.push_back(new CImageTile);
    for (CImageTile* tile : tiles)
        delete tile;
    CDibSurface::WaitForPreparedMemory();
    const CBlockPool::SCounters closed = CImageTile::GetBlockCounters();
    ASSERT_GE(closed.blocks, size_t(kLargeStudyTiles));

    CIdleMemoryTrim::Application().Request();
    ASSERT_TRUE(CIdleMemoryTrim::Application().WaitUntilDone(10s));
    EXPECT_LT(CImageTile::GetBlockCounters().blocks, closed.blocks / 2)
        << "the closed study's tile memory stayed";
}

// Memory made ready for a page's surfaces that none of them took (the page changed its size while
// its surfaces had room for the new one) goes back at the application's trim, instead of staying
// beside the next study's page; a page that asks again has it made again.
TEST(CIdleMemoryTrim, TheApplicationsTrimGivesBackSurfaceMemoryNoSurfaceTook)
{
    const RECT view { 0, 0, 1500, 900 };
    const size_t bytes = CDibSurface::BitsSize(FALSE, view);
    auto surfaceTakesPrepared = [&view] {
        const long long taken = CDibSurface::GetPreparedTaken();
        CDibSurface surface;
        EXPECT_EQ(surface.Prepare(FALSE, 0, view), CDibSurface::kDibSection);
        return CDibSurface::GetPreparedTaken() > taken;
    };
    CDibSurface::PrepareMemory(bytes, 2);
    CDibSurface::WaitForPreparedMemory();

    CIdleMemoryTrim::Application().Request();
    ASSERT_TRUE(CIdleMemoryTrim::Application().WaitUntilDone(10s));
    EXPECT_FALSE(surfaceTakesPrepared()) << "the memory made ready stayed";

    CDibSurface::PrepareMemory(bytes, 2);
    CDibSurface::WaitForPreparedMemory();
    EXPECT_TRUE(surfaceTakesPrepared());
}

// The images of a closed study are let go on a worker of their own: a trim that ran before the
// worker is done would leave all their blocks kept for good.
TEST(CIdleMemoryTrim, TheApplicationsTrimWaitsUntilTheClosedStudysImagesAreLetGo)
{
    CReleaseWorker::Instance().Hand(CDicomImage::CreateObject()); // the worker runs and waits
    CReleaseWorker::Instance().WaitIdle();
    std::optional<CReleaseWorker::CDeferScope> closing(std::in_place);
    CReleaseWorker::Instance().Hand(CDicomImage::CreateObject());
    ASSERT_GT(CReleaseWorker::Instance().Pending(), 0u);
    CIdleMemoryTrim::Application().Request();
    EXPECT_FALSE(CIdleMemoryTrim::Application().WaitUntilDone(100ms))
        << "trimmed while the closed study's images were still held";
    closing.reset();
    EXPECT_TRUE(CIdleMemoryTrim::Application().WaitUntilDone(10s));
    EXPECT_EQ(CReleaseWorker::Instance().Pending(), 0u);
}

} // namespace
