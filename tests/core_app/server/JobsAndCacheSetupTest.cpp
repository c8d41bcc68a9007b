// The application's schedulers, cache and memory budget, with the priority bounds of the
// "Special" machine key.
#include "app/AppJobs.h"
#include "app/AppProfile.h"
#include "platform/MemoryStatus.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Builds the application's objects from machine settings stored beforehand, checks what the
// settings turned into, then destroys the objects and removes the settings and the folder, so
// later tests find neither.
TEST(CQBAppJobsAndCacheTest, CreatesThePoolsAndAppliesTheMachineBounds)
{
    // The process id in the path keeps test processes running side by side apart. The test makes
    // neither that directory nor "sub" itself, so the stat below shows that CreateJobsAndCache
    // made both.
    const char* home = std::getenv("QUORBEX_HOME");
    std::string folder
        = (fs::path(home ? home : "/tmp") / ("appcache-" + std::to_string(getpid())) / "sub")
              .string();
    // These must be stored before CreateJobsAndCache builds the objects from them. The 450 comes
    // back as bound 3 of the cache scheduler, and the 100 as megabytes held back from the budget.
    AppProfile().WriteMachineInt("Special", "PriorityBoundNormal", 450);
    AppProfile().WriteMachineInt("Special", "PriorityBoundIdleCpu", 900);
    AppProfile().WriteMachineInt("Special", "MemoryToLeave", 100);

    AppJobs().CreateJobsAndCache(folder, 0, 1u << 30);
    ASSERT_NE(AppJobs().m_pCacheManager.get(), nullptr);
    ASSERT_NE(AppJobs().m_pProcScheduler.get(), nullptr);
    ASSERT_NE(AppJobs().m_pStartScheduler.get(), nullptr);
    ASSERT_NE(AppJobs().m_pMemoryManager.get(), nullptr);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds; what remains must give access to
    // the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    CJobScheduler* cache = AppJobs().m_pCacheManager->GetScheduler();
    EXPECT_EQ(cache->GetName(), "CacheScheduler");
    const LONG load[6] = { 10, 200, 300, 450, 600, 700 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cache->GetBound(i), load[i]) << i;
    for (CJobScheduler* cpu :
        { AppJobs().m_pProcScheduler.get(), AppJobs().m_pStartScheduler.get() }) {
        SCOPED_TRACE(cpu->GetName());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(cpu->GetBound(i), 800) << i;
    }
    for (CJobScheduler* s :
        { cache, AppJobs().m_pProcScheduler.get(), AppJobs().m_pStartScheduler.get() }) {
        EXPECT_EQ(s->GetLowPriorityBound(), 410);
        EXPECT_EQ(s->GetPriorityGap(), 60);
    }
    EXPECT_EQ(AppJobs().m_pProcScheduler->GetName(), "ProcScheduler");
    EXPECT_EQ(AppJobs().m_pStartScheduler->GetName(), "StartScheduler");
    std::uint64_t physical = MemoryStatus::PhysicalMemory();
    ASSERT_GT(physical, 200u << 20);
    // 100 << 20 is 104857600 bytes. The check above for more than 200 MB keeps this unsigned
    // subtraction from wrapping.
    EXPECT_EQ(AppJobs().m_pMemoryManager->GetBudget().value, physical - (100u << 20));

    AppJobs().DestroyJobsAndCache();
    EXPECT_EQ(AppJobs().m_pCacheManager.get(), nullptr);
    EXPECT_EQ(AppJobs().m_pProcScheduler.get(), nullptr);
    EXPECT_EQ(AppJobs().m_pStartScheduler.get(), nullptr);
    EXPECT_EQ(AppJobs().m_pMemoryManager.get(), nullptr);
    for (const char* name : { "PriorityBoundNormal", "PriorityBoundIdleCpu", "MemoryToLeave" })
        AppProfile().DeleteMachineValue("Special", name);
    fs::remove_all(fs::path(folder).parent_path());
}
