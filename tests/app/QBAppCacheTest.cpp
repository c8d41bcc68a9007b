// The cache folder check and its fall-backs, emptying the cache, and the byte budgets.
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppReports.h"
#include "app/AppTransfers.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "server/CacheManager.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Gives each test a folder of its own and scripted answers, so a question about a folder is
// answered and recorded without a user.
class CCacheFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { m_root = MakeTestFolder("qbcache").string(); }
    void TearDown() override
    {
        std::error_code ignored;
        // Entries inside a folder without write permission cannot be deleted, so the owner's
        // rights come back before remove_all. In tests that made no such folder the call fails
        // into the ignored error code.
        fs::permissions(m_root + "/locked", fs::perms::owner_all, ignored);
        fs::remove_all(m_root, ignored);
    }
    std::string m_root;
    CScriptedDialogs m_dialogs;
};

TEST_F(CCacheFolderTest, FolderCheckTellsUsableFromUnusable)
{
    fs::create_directories(m_root + "/usable");
    fs::create_directories(m_root + "/locked");
    // Read and execute without write: the folder exists and can be entered, but no file can be
    // made in it.
    fs::permissions(m_root + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(m_root + "/file") << "x";
    const bool root = geteuid() == 0; // root may write into any folder
    struct Case {
        std::string folder;
        BOOL quiet;
        int answer; // 0: no question expected
        int result;
    };
    // 0 is a usable folder, -1 a declined question, 1 a name that is empty, a file or not
    // writable, and 2 a folder that could not be made. A missing folder is asked about only when
    // quiet is FALSE; quiet makes it at once, parents included.
    const Case cases[] = {
        { "", TRUE, 0, 1 }, { m_root + "/usable", FALSE, 0, 0 },
        { m_root + "/locked", FALSE, 0, root ? 0 : 1 }, { m_root + "/file", FALSE, 0, 1 },
        { m_root + "/new/deeper", TRUE, 0, 0 }, { m_root + "/declined", FALSE, IDNO, -1 },
        { m_root + "/asked", FALSE, IDYES, 0 },
        { m_root + "/file/below", TRUE, 0, 2 }, // a file in the way: it cannot be made
    };
    for (const Case& c : cases) {
        // The recorded boxes pile up over the cases, so each case is judged by the growth: one box
        // if it has an answer, none otherwise.
        const size_t boxes = m_dialogs.Boxes().size();
        if (c.answer)
            m_dialogs.AnswerBox(c.answer);
        EXPECT_EQ(CheckCacheFolder(c.folder, c.quiet), c.result) << c.folder;
        EXPECT_EQ(m_dialogs.Boxes().size(), boxes + (c.answer ? 1 : 0)) << c.folder;
    }
    // The last case is quiet, so the last box recorded is still the one for "/asked".
    EXPECT_EQ(m_dialogs.Boxes().back().text,
        "The specified cache directory\n" + m_root + "/asked\ndoesn't exist.\nCreate it?");
    EXPECT_EQ(m_dialogs.Boxes().back().caption, "Cache directory");
    EXPECT_FALSE(fs::exists(m_root + "/declined"));
    // Made folders are the user's alone.
    EXPECT_EQ(Folders::FileMode(m_root + "/new/deeper") & 0777, 0700u);
}

TEST_F(CCacheFolderTest, AnUnusableFolderFallsBackToTheUsersCacheFolder)
{
    std::ofstream(m_root + "/file") << "x";
    std::string folder = m_root + "/file";
    // The folder is passed as a variable because the call writes the fall-back path into it, with
    // a slash at the end.
    ASSERT_TRUE(AppLife().CreateCacheFolder(folder));
    EXPECT_EQ(folder, Folders::JoinPath(Folders::CacheFolder(), "QBCache") + "/");
    EXPECT_EQ(CheckCacheFolder(folder, TRUE), 0);
    // An existing but unusable path is replaced without a question; only a missing folder leads to
    // one.
    EXPECT_TRUE(m_dialogs.Boxes().empty());

    // Declined, the folder is not replaced.
    m_dialogs.AnswerBox(IDNO);
    std::string declined = m_root + "/missing";
    EXPECT_FALSE(AppLife().CreateCacheFolder(declined));
    EXPECT_EQ(declined, m_root + "/missing");
}

class CCacheBudgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The limit is 64 << 20 = 67108864 bytes, the starting budget of both counters tested
        // below.
        m_root = MakeTestFolder("qbbudget").string();
        AppJobs().CreateJobsAndCache(m_root, 0, 64u << 20);
    }
    void TearDown() override
    {
        // The cache goes before its folder is removed. The counters belong to application-wide
        // objects, so they are set back to 0 or the next test would start with this one's budget.
        AppJobs().DestroyJobsAndCache();
        AppReports().ResetCacheCounter(0);
        AppReports().ResetCacheCounter(1);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string m_root;
    CScriptedDialogs m_dialogs;
};

TEST_F(CCacheBudgetTest, ABudgetNeverWrapsBelowZero)
{
    for (int which : { 0, 1 }) {
        AppReports().MeasureCacheCounter(which);
        const unsigned long long measured = AppTransfers().GetCacheCounter(which);
        ASSERT_EQ(measured, 64ull << 20) << which; // an empty cache: the whole limit
        // Adding to the counter spends the budget: 67108864 - 1000 leaves 67107864.
        AppJobs().AddToCacheCounter(which, 1000);
        EXPECT_EQ(AppTransfers().GetCacheCounter(which), measured - 1000);
        // This asks for 1000 bytes more than the 67107864 left. A plain unsigned subtraction would
        // wrap to a huge budget; the counter must stop at 0.
        AppJobs().AddToCacheCounter(which, measured); // more than is left
        EXPECT_EQ(AppTransfers().GetCacheCounter(which), 0u);
        AppJobs().AddToCacheCounter(which, 1);
        EXPECT_EQ(AppTransfers().GetCacheCounter(which), 0u);
        // Nothing was written to the folder, so measuring it again gives back the whole limit,
        // whatever was spent on the counter.
        AppReports().MeasureCacheCounter(which);
        EXPECT_EQ(AppTransfers().GetCacheCounter(which), measured);
        AppReports().ResetCacheCounter(which);
        EXPECT_EQ(AppTransfers().GetCacheCounter(which), 0u);
    }
}

TEST_F(CCacheBudgetTest, EmptyingAsksFirstAndWithoutACacheSaysSo)
{
    // The file was not made through the cache, so its removal shows that emptying clears the
    // folder itself and not just known entries.
    std::ofstream(m_root + "/stray") << "data";
    m_dialogs.AnswerBox(IDNO);
    AppLife().EmptyCache(nullptr, FALSE);
    ASSERT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_EQ(m_dialogs.Boxes()[0].text, "Delete all files in the cache directory?");
    EXPECT_EQ(m_dialogs.Boxes()[0].caption, "Empty cache");
    EXPECT_TRUE(fs::exists(m_root + "/stray"));
    AppLife().EmptyCache(nullptr, TRUE); // "finalclear": no question
    EXPECT_EQ(m_dialogs.Boxes().size(), 1u);
    EXPECT_FALSE(fs::exists(m_root + "/stray"));

    // With the cache gone, only the call that is not quiet reports it. TearDown destroys the cache
    // once more, so the test also relies on a second call being accepted.
    AppJobs().DestroyJobsAndCache();
    AppLife().EmptyCache(nullptr, FALSE);
    ASSERT_EQ(m_dialogs.Boxes().size(), 2u);
    EXPECT_EQ(m_dialogs.Boxes()[1].text, "Cache manager not found");
    AppLife().EmptyCache(nullptr, TRUE);
    EXPECT_EQ(m_dialogs.Boxes().size(), 2u);
}

} // namespace
