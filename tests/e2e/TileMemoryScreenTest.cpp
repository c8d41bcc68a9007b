// The memory of a served study's tiles: the frames' pages ask for it when they get their size,
// the open's tiles take it without mapping any on the spot, and closing and opening the study
// again takes the same blocks.
#include "support/ServedStudyScreen.h"

#include "app/AppLife.h"
#include "app/AppMainFrames.h"
#include "app/AppStudyDoc.h"
#include "app/AppViews.h"
#include "data/DibSurface.h"
#include "frames/QBMasterFrm.h"
#include "viewer/ImagePanel.h"
#include "viewer/ImageTile.h"

#include <gtest/gtest.h>

namespace
{

size_t InUse(const CBlockPool::SCounters& counters)
{
    return counters.blocks - counters.freeBlocks;
}

class CTileMemoryScreenTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenServedStudy("sample_study", kSampleStudyUid));
        WaitForStudyLoads(std::chrono::seconds(60));
        Settle();
    }

    // The frames exist and were laid out: what their pages asked for is made.
    void BeforeOpening() override
    {
        Settle();
        CDibSurface::WaitForPreparedMemory();
        m_beforeOpen = CImageTile::GetBlockCounters();
    }

    CBlockPool::SCounters m_beforeOpen;
};

} // namespace

TEST_F(CTileMemoryScreenTest, TheTilesOfAnOpenTakeMemoryMadeReadyAhead)
{
    const CBlockPool::SCounters opened = CImageTile::GetBlockCounters();
    EXPECT_GT(m_beforeOpen.freeBlocks, 0u);
    EXPECT_GT(opened.taken, m_beforeOpen.taken);
    EXPECT_GT(InUse(opened), InUse(m_beforeOpen));
    EXPECT_EQ(opened.slabsOnDemand, m_beforeOpen.slabsOnDemand)
        << "a tile of the open waited for fresh memory";
    size_t shown = 0;
    for (CImagePanel* panel : AppViews().GetGridImagePanels())
        shown += panel->GetTiles().size();
    EXPECT_GT(shown, 0u);
    EXPECT_GE(InUse(opened) - InUse(m_beforeOpen), shown);
}

TEST_F(CTileMemoryScreenTest, ClosingGivesTheBlocksBackAndOpeningAgainTakesThemWithoutNewMemory)
{
    CDibSurface::WaitForPreparedMemory();
    const CBlockPool::SCounters opened = CImageTile::GetBlockCounters();
    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    Settle();
    CDibSurface::WaitForPreparedMemory();
    const CBlockPool::SCounters closed = CImageTile::GetBlockCounters();
    EXPECT_EQ(InUse(closed), InUse(m_beforeOpen));
    EXPECT_EQ(closed.blocks, opened.blocks);

    const std::string file = m_root + "/study.qbs";
    CQBMasterFrm* master = AppMainFrames().m_pMasterFrame;
    const int loaded = master->GetStudyLoadedCount();
    ASSERT_TRUE(AppLife().OpenDocumentFile(file.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return master->GetStudyLoadedCount() > loaded; }, 60));
    WaitForStudyLoads(std::chrono::seconds(60));
    Settle();
    const CBlockPool::SCounters again = CImageTile::GetBlockCounters();
    EXPECT_EQ(again.slabsOnDemand, closed.slabsOnDemand);
    EXPECT_EQ(again.slabsPrepared, closed.slabsPrepared);
    EXPECT_EQ(again.blocks, closed.blocks);
    EXPECT_EQ(InUse(again), InUse(opened));
}
