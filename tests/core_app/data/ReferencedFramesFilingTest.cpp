// An object whose frames the server keeps apart, opened from the stand-in server: all its
// frames are filed before any of their requests waits for the master frame. A thumbnail
// request's start hands its pixels to the master frame and waits for it; were each frame's
// filing followed by that round trip, the frames of a large object would be filed at its pace.
#include "support/ServedStudyScreen.h"
#include "support/StudyLoads.h"
#include "tests/data/LoaderTestImages.h"

#include "app/AppDocument.h"
#include "app/AppLife.h"
#include "app/AppLocks.h"
#include "data/DcvGroup.h"
#include "data/DcvStudy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr const char* kStudyUid = "1.2.826.0.1.3680043.2.93.77.1";
constexpr const char* kObjectUid = "1.2.826.0.1.3680043.2.93.77.1.1";
constexpr int kFrames = 24;
constexpr uint16_t kSide = 64;

class CReferencedFramesFilingTest : public CServedStudyScreenTest
{
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("qb-filing-frames-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        ASSERT_TRUE(WriteFramesObject((m_folder / "run.dcm").string(), kFrames, kSide, kStudyUid,
            "1.2.826.0.1.3680043.2.93.77.1.0", kObjectUid));
        m_serverOptions = { "--frames" };
        ASSERT_NO_FATAL_FAILURE(ShowMainFrames("qb-filing-frames-study"));
        ASSERT_TRUE(m_server.Start(m_folder.string(), m_serverOptions));
        m_studyFile = m_root + "/study.qbs";
        ASSERT_TRUE(m_server.WriteStudyFile(kStudyUid, m_studyFile));
    }

    void TearDown() override
    {
        CServedStudyScreenTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path m_folder;
    std::string m_studyFile;
};

} // namespace

TEST_F(CReferencedFramesFilingTest, EveryFrameIsFiledWhileTheMasterFrameTakesNoPixels)
{
    ASSERT_TRUE(AppLife().OpenDocumentFile(m_studyFile.c_str()));
    // The interface thread answers nothing meanwhile: a request that waits for it stops the
    // filing of the frames after its own.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FiledImageCount() < kFrames && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(FiledImageCount(), kFrames);

    // Answered, the requests bring every frame's pixels.
    ASSERT_TRUE(PumpUntil(
        [] {
            CDicomDoc* document = AppDocument().m_pDocTemplate->GetDocument();
            int complete = 0;
            CAppLockHolder lock(AppLocks().m_pImageListMutex);
            for (CDcvStudy* study : document->GetStudies())
                for (CDcvGroup* group : study->GetGroups())
                    for (CDcvImage* image : group->GetImages())
                        complete += image->HasCompletePixels() ? 1 : 0;
            return complete == kFrames;
        },
        60));
}
