// Closing a study while the frames of an object served frame by frame still wait for their
// downloads: the downloads end with the study, their count goes back to zero and the cache
// scheduler keeps none of them, so that the cache can be cleared and the next study loads.
#include "support/ServedStudyScreen.h"
#include "tests/data/LoaderTestImages.h"

#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppStudyDoc.h"
#include "base/JobCounters.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.76.1";
constexpr const char* kObjectUid = "1.2.826.0.1.3680043.2.93.76.1.1";
constexpr int kFrames = 200;
constexpr uint16_t kSide = 256;

class CStudyCloseFrameDownloadsTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("qb-close-frames-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        ASSERT_TRUE(WriteFramesObject((m_folder / "run.dcm").string(), kFrames, kSide, kStudyUid,
            "1.2.826.0.1.3680043.2.93.76.1.0", kObjectUid));
        m_serverOptions = { "--frames" };
        ASSERT_NO_FATAL_FAILURE(
            OpenServedFolder("qb-close-frames-study", m_folder.string(), kStudyUid));
    }

    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path m_folder;
};

} // namespace

TEST_F(CStudyCloseFrameDownloadsTest, ClosingWithFramesWaitingLeavesNoDownloadBehind)
{
    CJobScheduler* downloads = AppJobs().m_pCacheManager->GetScheduler();
    ASSERT_NE(downloads, nullptr);
    // Every frame filed, most of their downloads still to come; with the server gone the
    // study opened again from its file asks for them anew and they wait behind failing ones.
    ASSERT_TRUE(PumpUntil([] { return FiledImageCount() >= kFrames; }, 60));
    ASSERT_GT(downloads->GetWaitingCount(), 0);
    m_server.Stop();
    ASSERT_TRUE(AppLife().OpenDocumentFile((m_root + "/study.qbs").c_str()));
    ASSERT_TRUE(PumpUntil([&] { return downloads->GetWaitingCount() > 0; }, 20));
    ASSERT_GT(g_jobCounters.foregroundDownloads.load(), 0);

    ASSERT_TRUE(AppStudyDoc().CloseStudy(TRUE));
    // What an aborted download does at its end is served through the private messages.
    PumpUntil(
        [&] {
            return g_jobCounters.foregroundDownloads.load() == 0 && downloads->GetJobCount() == 0;
        },
        10);
    EXPECT_EQ(g_jobCounters.foregroundDownloads.load(), 0);
    EXPECT_EQ(downloads->GetJobCount(), 0);
    EXPECT_EQ(downloads->GetWaitingCount(), 0);
}
