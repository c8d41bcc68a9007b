// The cache's room: cleaning at start-up, eviction when the limit shrinks or a download needs
// room, purging, clearing, the prefetch room and the protected names.
#include "CacheTestSupport.h"

#include "CacheManagerTestShared.h"
#include "base/JobCounters.h"
#include "platform/DialogService.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace cachetest;
using CCacheManagerTest = CacheFolderTest;

using namespace cache_manager_test;

// The folders are laid out before Start because the cleaning runs as part of it. Removal works
// upwards: the empty file in A/B goes, then B, then A. A file lying directly in the cache folder
// goes even if it has content, while a file two levels down stays if it is not empty, whether or
// not it holds a valid header.
TEST_F(CCacheManagerTest, StartUpCleaningRemovesEmptyFilesLooseFilesAndEmptyFolders)
{
    fs::create_directories(m_folder + "A/B");
    fs::create_directories(m_folder + "C/D");
    fs::create_directories(m_folder + "Info/x");
    fs::create_directories(m_folder + "E/F");
    std::ofstream(m_folder + "A/B/EMPTYAAA_000000.dcm");
    std::ofstream(m_folder + "C/D/DATAAAAA_000000.dcm") << "0123456789";
    std::ofstream(m_folder + "loose.txt") << "not a cache file";
    std::ofstream(m_folder + "Info/x/empty");
    std::ofstream(m_folder + "Info/x/info.txt") << "kept";

    Start();
    EXPECT_FALSE(Exists(m_folder + "A")); // emptied and removed
    EXPECT_FALSE(Exists(m_folder + "E"));
    EXPECT_FALSE(Exists(m_folder + "loose.txt"));
    EXPECT_TRUE(Exists(m_folder + "C/D/DATAAAAA_000000.dcm"));
    EXPECT_TRUE(Exists(m_folder + "Info/x/empty")); // "Info" is left alone
    // The 10 bytes are those of the file in C/D alone; the 4 bytes of Info/x/info.txt are not in
    // the sum.
    EXPECT_EQ(m_manager->GetUsedBytes().value, 10u); // "Info" is not measured
}
TEST_F(CCacheManagerTest, ShrinkingTheLimitEvictsTheOldestUnprotectedFilesButNeverOpenOnesOrInfo)
{
    Start();
    const size_t dataSize = 1000;
    const std::uint64_t fileSize = FileSizeFor(dataSize);
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(
            Write("http://server/obj" + std::to_string(i), std::string(dataSize, char('0' + i))));
        // The ages run from 1000 minutes for obj0 down to 100 for obj9, so the order of eviction
        // is fixed and does not depend on how fast the files were written.
        Age(paths.back(), std::chrono::minutes(100 * (10 - i))); // obj0 the oldest
    }
    fs::create_directories(m_folder + "Info");
    std::ofstream(m_folder + "Info/old") << std::string(50000, 'i');
    // The oldest file of all and, with 50000 bytes, larger than the whole limit set below. If
    // "Info" were measured or open to eviction, both the used bytes and the list of files left
    // would differ.
    Age(m_folder + "Info/old", std::chrono::minutes(10000));

    // obj0, the oldest, stays open through a block of the old manager.
    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile("http://server/obj0", &path, "dcm", &handle));
    CCacheBlock* open = nullptr;
    m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &open, handle);
    ASSERT_NE(open, nullptr);

    // 10 files; a limit of 10000 leaves an excess of 10 * 1474 - 10000 = 4740 bytes,
    // more than a twentieth of the limit: four files go, the oldest first.
    Start(10000);
    std::uint64_t used = m_manager->GetUsedBytes().value;
    EXPECT_EQ(used, 6 * fileSize);
    EXPECT_TRUE(Exists(paths[0]));
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(Exists(paths[i])) << i;
    for (int i = 5; i < 10; ++i)
        EXPECT_TRUE(Exists(paths[i])) << i;
    EXPECT_TRUE(Exists(m_folder + "Info/old"));
    open->Release();
}
TEST_F(CCacheManagerTest, ADownloadMakesRoomByEvictingOldUnprotectedFiles)
{
    const size_t dataSize = 1000;
    const std::uint64_t fileSize = FileSizeFor(dataSize);
    // The limit is exactly ten files, so the ten written below fill the cache and an eleventh
    // cannot be stored without an eviction.
    Start(10 * fileSize);
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i) {
        paths.push_back(Write("http://server/obj" + std::to_string(i), std::string(dataSize, 'd')));
        Age(paths.back(), std::chrono::minutes(100 * (10 - i)));
    }
    m_manager->AddName("http://server/obj0", FALSE); // an open study's object
    m_manager->AddName("http://server/obj1", TRUE); // the prefetch pass's: protected when asked

    // A twentieth of the limit (737 bytes) is less than the file: room for one file is made.
    std::string path;
    EXPECT_FALSE(m_manager->OpenCachedFile("http://server/new", &path, "dcm"));
    CCacheBlock* block = nullptr;
    // The last argument, TRUE, makes the names of the prefetch list count as protected too. With
    // obj0 and obj1 both spared, obj2 is the oldest file that may go, and giving up that one is
    // enough.
    EXPECT_TRUE(m_manager->MapCachedFile(
        path.c_str(), DWORD(dataSize), kMapCreate, &block, kInvalidFileHandle, TRUE));
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->IsMemoryOnly());
    block->Release();
    EXPECT_TRUE(Exists(paths[0]));
    EXPECT_TRUE(Exists(paths[1]));
    EXPECT_FALSE(Exists(paths[2]));
    for (int i = 3; i < 10; ++i)
        EXPECT_TRUE(Exists(paths[i])) << i;
    // One file out and one in: nine old files and the new one fill the limit exactly again.
    EXPECT_EQ(m_manager->GetUsedBytes().value, 10 * fileSize);
}
TEST_F(CCacheManagerTest, WithoutRoomABackgroundObjectIsHeldInMemoryOnly)
{
    const size_t dataSize = 1000;
    // The limit holds one file and 10 bytes more, so a second file of the same size has no room
    // unless the first is evicted.
    Start(FileSizeFor(dataSize) + 10);
    std::string kept = Write("http://server/kept", std::string(dataSize, 'k'));

    std::string path;
    EXPECT_FALSE(m_manager->OpenCachedFile("http://server/bg", &path, "dcm"));
    CCacheBlock* block = nullptr;
    // The call returns false and still hands out a usable block. A caller must not take false to
    // mean that there is no block, or it would lose the data and never release it.
    EXPECT_FALSE(
        m_manager->MapCachedFile(path.c_str(), DWORD(dataSize), kMapCreateNoEvict, &block));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsMemoryOnly());
    EXPECT_FALSE(Exists(path)); // the reserved file is given up
    EXPECT_TRUE(Exists(kept)); // mode 0 never evicts
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        ref.GetData()[dataSize - 1] = 1;
    }
    block->Release();
    // Only the kept file is counted: neither the block's memory nor the reserved file leaves
    // anything in the total.
    EXPECT_EQ(m_manager->GetUsedBytes().value, FileSizeFor(dataSize));
}
TEST_F(CCacheManagerTest, PurgeDeletesFilesOlderThanTheDaysGivenButNotOpenOnes)
{
    struct Case {
        DWORD days;
        std::vector<bool> kept; // old, recent, info-old, open-old
    };
    // The old files are 10 days old and the recent one a minute. With 5 days only the old ones go,
    // while 0 days takes the recent one too. "Info" gets no exception here, unlike in start-up
    // cleaning and eviction; an open file is kept in both cases.
    const Case cases[]
        = { { 5, { false, true, false, true } }, { 0, { false, false, false, true } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        Start();
        m_manager->ClearCache();
        std::string old = Write("http://server/old", "o");
        std::string recent = Write("http://server/recent", "r");
        std::string openOld = Write("http://server/open", "p");
        fs::create_directories(m_folder + "Info");
        std::string info = m_folder + "Info/old";
        std::ofstream(info) << "i";
        // The ages are set before the file is opened for the check, so the open one is as old as
        // those deleted, and only its handle saves it.
        for (const std::string& p : { old, info, openOld })
            Age(p, std::chrono::minutes(60 * 24 * 10));
        Age(recent, std::chrono::minutes(1));
        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile("http://server/open", &path, "dcm", &handle));

        m_manager->PurgeOlderThan(c.days);
        // The order must match the flags in Case::kept, which are compared by index.
        const std::string files[] = { old, recent, info, openOld };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Exists(files[i]), c.kept[i]) << files[i];
        // This handle was never given to a block, so no Release will close it.
        CCacheManager::CloseCacheHandle(handle);
    }
}
TEST_F(CCacheManagerTest, ClearDeletesEveryFileIncludingInfoButNotOpenOnes)
{
    Start();
    std::string a = Write("http://server/a", std::string(100, 'a'));
    std::string b = Write("http://server/b", std::string(100, 'b'));
    fs::create_directories(m_folder + "Info");
    std::ofstream(m_folder + "Info/i") << "i";
    std::string path;
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile("http://server/b", &path, "dcm", &handle));

    m_manager->ClearCache();
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(b));
    EXPECT_FALSE(Exists(m_folder + "Info/i"));
    // The open file stays in the total, so the used bytes after clearing are not simply set to
    // zero.
    EXPECT_EQ(m_manager->GetUsedBytes().value, FileSizeFor(100));
    CCacheManager::CloseCacheHandle(handle);
}
TEST_F(CCacheManagerTest, ClearWhileLoadingAsksAndDeletesNothing)
{
    struct Case {
        int answer;
        BOOL pending;
    };
    for (Case c : { Case { IDYES, TRUE }, Case { IDNO, FALSE } }) {
        SCOPED_TRACE(c.answer);
        Start();
        // No download is counted at this point, so this call clears at once; the scripted answer
        // is set up only afterwards, for the second call.
        m_manager->ClearCache();
        std::string a = Write("http://server/a", "a");
        CScriptedDialogs dialogs;
        dialogs.AnswerBox(c.answer);
        // Raising the counter stands in for a running download. It must go down again right after
        // the call, since the counters are global and would make later tests believe that
        // something is loading.
        ++g_jobCounters.foregroundDownloads;
        m_manager->ClearCache();
        --g_jobCounters.foregroundDownloads;
        EXPECT_TRUE(Exists(a));
        // Yes only notes the wish to clear in pendingClear, and the file is still there when the
        // call returns. No leaves the flag unset.
        EXPECT_EQ(g_jobCounters.pendingClear.load(), c.pending);
        EXPECT_EQ(g_jobCounters.foregroundDecodeJobs.load(), 0);
        // Global as well: left set, it would carry a clear request into the next round or another
        // test.
        g_jobCounters.pendingClear = FALSE;
    }
}
TEST_F(CCacheManagerTest, PrefetchRoomCountsOnlyWhatCannotBeEvicted)
{
    const size_t dataSize = 1000;
    const std::uint64_t fileSize = FileSizeFor(dataSize);
    const std::uint64_t limit = 100 * fileSize;
    Start(limit);
    Write("http://server/open", std::string(dataSize, 'o'));
    Write("http://server/prefetched", std::string(dataSize, 'p'));
    Write("http://server/free", std::string(dataSize, 'f'));
    std::string foreign = Write("http://server/foreign", std::string(dataSize, 'x'));
    {
        // Opening for both reading and writing does not truncate, so only the first six bytes
        // change and the file keeps its size.
        std::fstream f(foreign, std::ios::in | std::ios::out | std::ios::binary);
        f.write("QBC009", 6); // newer than ours: never evictable
    }
    m_manager->AddName("http://server/open", FALSE);
    m_manager->AddName("http://server/prefetched", TRUE);

    CLargeCount room;
    m_manager->ComputePrefetchRoom(&room, FALSE);
    // With FALSE, the open study's file and the foreign one are held back, leaving 98 of 100
    // files' room. With TRUE, the prefetched file joins them and 97 remain. The unprotected file
    // is never subtracted, because it could be evicted to make room.
    EXPECT_EQ(room.value, limit - 2 * fileSize);
    m_manager->ComputePrefetchRoom(&room, TRUE);
    EXPECT_EQ(room.value, limit - 3 * fileSize);

    // Less than a hundredth of the limit left counts as none.
    Start(3 * fileSize + fileSize / 2);
    m_manager->AddName("http://server/open", FALSE);
    m_manager->AddName("http://server/prefetched", TRUE);
    m_manager->ComputePrefetchRoom(&room, TRUE);
    EXPECT_EQ(room.value, fileSize / 2);
    Start(3 * fileSize + 10);
    m_manager->AddName("http://server/open", FALSE);
    m_manager->AddName("http://server/prefetched", TRUE);
    m_manager->ComputePrefetchRoom(&room, TRUE);
    EXPECT_EQ(room.value, 0u);
}
TEST_F(CCacheManagerTest, ProtectedNamesFollowTheirLists)
{
    Start();
    m_manager->AddName("open", FALSE);
    m_manager->AddName("prefetch", TRUE);
    struct Case {
        const char* name;
        BOOL includePrefetch;
        BOOL expected;
    };
    // The prefetch list is consulted only on request and the other list in both cases. Names must
    // match exactly, including case, so "Open" is not protected.
    const Case cases[]
        = { { "open", FALSE, TRUE }, { "open", TRUE, TRUE }, { "prefetch", FALSE, FALSE },
              { "prefetch", TRUE, TRUE }, { "Open", TRUE, FALSE }, { "other", TRUE, FALSE } };
    for (const Case& c : cases)
        EXPECT_EQ(m_manager->IsProtected(c.name, c.includePrefetch), c.expected) << c.name;
    // List 1 holds the names added with TRUE and list 0 those added with FALSE. Clearing one
    // leaves the other as it was.
    m_manager->ClearNameList(1);
    EXPECT_FALSE(m_manager->IsProtected("prefetch", TRUE));
    EXPECT_TRUE(m_manager->IsProtected("open", TRUE));
    m_manager->ClearNameList(0);
    EXPECT_FALSE(m_manager->IsProtected("open", TRUE));
}
