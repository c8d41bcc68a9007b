// The cache's blocks: plain local files mapped with a header in memory, what a block's state
// does to its file, files made again for a new size, blocks held in memory only.
#include "CacheTestSupport.h"
#include "CacheManagerTestShared.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace cachetest;
using CCacheManagerTest = CacheFolderTest;

using namespace cache_manager_test;

TEST_F(CCacheManagerTest, PlainLocalFilesAreNotLookedUpButMappedWithAHeaderInMemory)
{
    Start();
    // The file lies beside the cache folder, not in it, and the process id keeps test processes
    // running at the same time from sharing it.
    std::string plain = m_folder + "../plain-" + std::to_string(getpid()) + ".bin";
    // The temporary stream is destroyed at the end of the statement, so all 11 bytes are written
    // before the file is opened below.
    std::ofstream(plain, std::ios::binary) << "plain bytes";
    std::string name = "file://" + plain;

    std::string path;
    // Without a handle to fill, the call reports no cached file and hands the name back unchanged
    // as the path. With one, it opens the plain file and succeeds if the file exists.
    EXPECT_FALSE(m_manager->OpenCachedFile(name, &path, "dcm"));
    EXPECT_EQ(path, name);
    QbFileHandle handle = kInvalidFileHandle;
    EXPECT_TRUE(m_manager->OpenCachedFile(name, &path, "dcm", &handle));
    // No block has taken over this handle, so the test has to close it itself.
    MappedFile::Close(handle);
    EXPECT_FALSE(m_manager->OpenCachedFile("file:///no/such/file", &path, "dcm", &handle));

    CCacheBlock* block = nullptr;
    EXPECT_TRUE(m_manager->MapCachedFile(name.c_str(), 0, kMapOpenExisting, &block));
    ASSERT_NE(block, nullptr);
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        // The data begins at the file's own first byte: a plain file carries no cache header, so
        // nothing is skipped.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ref.GetData()), 11), "plain bytes");
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        EXPECT_EQ(header->GetName(), "file://");
        EXPECT_EQ(header->GetTotalSize(), 11u);
        EXPECT_EQ(header->GetBytesPresent(), 11u);
    }
    // This is what protects the user's own files: a discard state would otherwise delete the file
    // on release. The state stays at keep, and the file is still there afterwards.
    block->SetState(kBlockDiscardFinal); // ignored without a header of its own
    EXPECT_EQ(block->GetState(), kBlockKeep);
    block->Release();
    EXPECT_TRUE(Exists(plain));
    fs::remove(plain);
    // Reset so that the check below shows that a failed mapping leaves the pointer null.
    block = nullptr;
    EXPECT_FALSE(m_manager->MapCachedFile("file:///no/such/file", 0, kMapOpenExisting, &block));
    EXPECT_EQ(block, nullptr);
}
TEST_F(CCacheManagerTest, BlockStatesDecideWhatHappensToTheFile)
{
    struct Case {
        const char* what;
        int state;
        bool writeData;
        bool fileKept;
        bool subtracted;
    };
    const Case cases[] = {
        { "state 0 keeps", kBlockKeep, true, true, false },
        { "state 1 keeps a file with data", kBlockKeepUnlessEmpty, true, true, false },
        { "state 2 deletes", kBlockDiscard, true, false, true },
        { "state 3 deletes", kBlockDiscardFinal, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        // Clearing in each round removes what the keeping states left behind, so the lookup below
        // finds the file written in this round.
        m_manager->ClearCache();
        std::string path = Write("http://server/state", std::string(100, 's'));
        std::uint64_t used = m_manager->GetUsedBytes().value;
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile("http://server/state", &path, "dcm", &handle));
        CCacheBlock* block = nullptr;
        // The open handle passes to the block here. The test never closes it, and after Release
        // the file no longer counts as open.
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        block->SetState(c.state);
        // The state takes effect at release: the discard states delete the file and take its whole
        // size, header included, off the used bytes, while the keeping states leave both alone.
        block->Release();
        EXPECT_EQ(Exists(path), c.fileKept);
        EXPECT_EQ(m_manager->GetUsedBytes().value, c.subtracted ? used - FileSizeFor(100) : used);
        EXPECT_FALSE(CCacheManager::IsFileOpen(path));
    }
}
TEST_F(CCacheManagerTest, StateOneDeletesAnEmptyFileAndStateThreeIsFinal)
{
    Start();
    std::string path;
    // Even a lookup that finds nothing gives a path and reserves an empty file there, which is
    // opened directly below.
    m_manager->OpenCachedFile("http://server/empty", &path, "dcm");
    QbFileHandle handle = MappedFile::Open(path, MappedFile::kReadWrite);
    // A size of 0 over the empty file gives the case in which kBlockKeepUnlessEmpty deletes. The
    // block is given up through Release, not with delete.
    CCacheBlock* block = new CCacheBlock(path, handle, 0, true);
    block->SetState(kBlockKeepUnlessEmpty);
    block->Release();
    EXPECT_FALSE(Exists(path));

    CCacheBlock* memory = new CCacheBlock(100);
    memory->SetState(kBlockDiscardFinal);
    // Once kBlockDiscardFinal is set, a later state is ignored, so no other holder can bring the
    // block back to keeping.
    memory->SetState(kBlockKeep);
    EXPECT_EQ(memory->GetState(), kBlockDiscardFinal);
    memory->Release();
}
TEST_F(CCacheManagerTest, RecreatingAFileForANewSizeKeepsTheBlockAndTheTotals)
{
    Start();
    std::string path;
    m_manager->OpenCachedFile("http://server/resized", &path, "dcm");
    CCacheBlock* block = nullptr;
    ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), 100, kMapCreate, &block));
    EXPECT_EQ(m_manager->GetUsedBytes().value, FileSizeFor(100));
    {
        CCacheBlockRef ref(block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        header->Init();
        header->SetName("http://server/resized");
        header->SetTotalSize(100);
        header->SetBytesPresent(40);
    }
    // The same block object and path go on with a file of the new size. The used bytes must end at
    // the size for 5000 alone: the old file's share is taken off before or as the new one is
    // added, not left in the sum.
    ASSERT_TRUE(m_manager->RecreateCachedFile(block, 5000, FALSE));
    EXPECT_EQ(block->GetMappedSize(), FileSizeFor(5000));
    EXPECT_EQ(fs::file_size(path), FileSizeFor(5000));
    EXPECT_EQ(m_manager->GetUsedBytes().value, FileSizeFor(5000));
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        // Nothing of the old header survives, neither name nor sizes, and without a magic it reads
        // as foreign. A caller has to call Init and set the fields again after recreating.
        EXPECT_EQ(header->CheckVersion(), INT_MAX); // a fresh, empty file
        // Writing the last of the 5000 bytes shows that the view really spans the new size and not
        // the old 100.
        ref.GetData()[4999] = 7;
    }
    block->Release();
}
TEST_F(CCacheManagerTest, MemoryOnlyBlocksAreZeroFilledAndHaveRoomForAHeader)
{
    Start();
    CCacheBlock* block = nullptr;
    EXPECT_TRUE(m_manager->MapCachedFile(nullptr, 1000, kMapMemoryOnly, &block));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsMemoryOnly());
    // A memory-only block is as large as the file for the same data would be, so header code works
    // on it unchanged.
    EXPECT_EQ(block->GetSize().value, FileSizeFor(1000));
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_EQ(std::count(ref.GetData(), ref.GetData() + 1000, 0), 1000);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        header->Init();
        header->SetTotalSize(1000);
        EXPECT_EQ(header->GetTotalSize(), 1000u);
    }
    block->Release();
    EXPECT_EQ(m_manager->GetUsedBytes().value, 0u);

    // Blocks of one size follow each other, each written all over: every new one is zeros,
    // header included, whatever the one before held.
    for (int i = 0; i < 6; ++i) {
        CCacheBlock* next = nullptr;
        ASSERT_TRUE(m_manager->MapCachedFile(nullptr, 1000, kMapMemoryOnly, &next));
        {
            CCacheBlockRef ref(next);
            // The header lies directly before the data, so stepping back by its size gives the
            // start of the block. Counting from there covers the header and whatever follows the
            // data.
            BYTE* view = ref.GetData() - kCacheHeaderSize;
            const size_t size = size_t(next->GetSize().value);
            EXPECT_EQ(std::count(view, view + size, 0), std::ptrdiff_t(size)) << i;
            // Every byte is dirtied before the release, so memory handed on to the next round
            // without being cleared would fail the count there.
            std::fill(view, view + size, BYTE(0xAB));
        }
        next->Release();
    }
}
// Recreating does not carry the contents over: the 9 written at the start reads as 0 afterwards.
// Pointers from GetData taken before the call must not be used after it, which is why each access
// here takes a fresh reference in its own scope.
TEST_F(CCacheManagerTest, RecreatingAMemoryOnlyBlockGivesItAViewOfTheNewSize)
{
    Start();
    CCacheBlock* block = nullptr;
    ASSERT_TRUE(m_manager->MapCachedFile(nullptr, 100, kMapMemoryOnly, &block));
    {
        CCacheBlockRef ref(block);
        ref.GetData()[0] = 9;
    }
    EXPECT_TRUE(m_manager->RecreateCachedFile(block, 5000, FALSE));
    EXPECT_TRUE(block->IsMemoryOnly());
    EXPECT_EQ(block->GetMappedSize(), FileSizeFor(5000));
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_EQ(ref.GetData()[0], 0);
        ref.GetData()[4999] = 1;
    }
    block->Release();
    EXPECT_EQ(m_manager->GetUsedBytes().value, 0u);
}
