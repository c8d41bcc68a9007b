// Views of cache blocks: found objects copied or mapped, objects still arriving, changes through
// copied views, pages read back, users on many threads, the lookup's copy, files let go.
#include "CacheTestSupport.h"
#include "CacheBlockTestShared.h"
#include "support/ResidentBytes.h"
#include "support/WholeFolios.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cachetest;

using namespace cache_block_test;

namespace
{

// The bytes of a cache file on disk, read with file calls (no block).
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Pattern(size_t size, char seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 % 251);
    return data;
}

} // namespace

// A complete object found again is read into the block's memory with one file read when its
// file is below the largest read copy (2 MB) and mapped otherwise (a radiograph's 4 MB among
// them); an object still arriving is always mapped, and a file cut short gives no view
// either way. Every view shows the object's bytes.
TEST_F(CCacheBlockTest, FoundObjectsAreCopiedBelowTheLargestReadCopyAndMappedAbove)
{
    const size_t limit = size_t(CCacheBlock::kLargestReadCopy);
    const size_t largestCopied = limit - kCacheHeaderSize - kCacheSpareBytes - 1;
    const size_t fourMb = size_t(4) << 20;
    struct Case {
        const char* what;
        size_t size;
        bool complete;
        bool cutShort;
        bool copied;
    };
    const Case cases[] = {
        { "small", 1000, true, false, true },
        { "just under the limit", largestCopied, true, false, true },
        { "4 MB", fourMb, true, false, false },
        { "at the limit", largestCopied + 1, true, false, false },
        { "partial small", 1000, false, false, false },
        { "partial 4 MB", fourMb, false, false, false },
        { "cut short", 1000, true, true, false },
        { "4 MB cut short", fourMb, true, true, false },
        { "large cut short", 2 * limit, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBudget(1ULL << 30);
        const std::string name = std::string("http://server/") + c.what;
        const std::string data = Pattern(c.size, char(c.size));
        const std::string path = Write(name, data, "img", c.complete);
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        if (c.cutShort) // by someone else, after the block was made
            fs::resize_file(path, FileSizeFor(c.size) / 2);
        {
            CCacheBlockRef ref(block);
            EXPECT_EQ(block->IsReadCopy(), c.copied);
            if (c.cutShort) {
                EXPECT_EQ(ref.GetData(), nullptr);
            } else {
                ASSERT_NE(ref.GetData(), nullptr);
                std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
                EXPECT_EQ(header->GetName(), name);
                EXPECT_EQ(header->GetTotalSize(), c.size);
                EXPECT_EQ(header->IsComplete(), c.complete);
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(ref.GetData()), c.size)
                    == data);
            }
        }
        block->Release();
        LendMemoryManager(nullptr);
        m_memory.reset();
    }
}
// An object still arriving is read through its view while another block writes the rest:
// the view shows what arrives.
TEST_F(CCacheBlockTest, AViewOfAnObjectStillArrivingShowsWhatArrives)
{
    const std::string data = Pattern(100000, 'p');
    const std::string path = Write("http://server/arriving", data, "img", false);
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile("http://server/arriving", nullptr, "img", &handle));
    CCacheBlock* reader = nullptr;
    m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &reader, handle);
    ASSERT_NE(reader, nullptr);
    CCacheBlock* writer = nullptr;
    m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &writer);
    ASSERT_NE(writer, nullptr);
    {
        CCacheBlockRef ref(reader);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_FALSE(reader->IsReadCopy());
        ASSERT_TRUE(writer->Write(0, "arrived", 7));
        BYTE bytes[kCacheHeaderSize];
        ASSERT_TRUE(writer->ReadHeader(bytes));
        CCacheFileHeader header(bytes);
        header.SetBytesPresent(DWORD(data.size()));
        ASSERT_TRUE(writer->WriteHeader(header, true));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), 7), "arrived");
        std::unique_ptr<CCacheFileHeader> seen(ref.GetHeader());
        EXPECT_TRUE(seen->IsComplete());
    }
    reader->Release();
    writer->Release();
}
// What is changed through the view of a copied object reaches its file as through a mapping:
// a count lowered through the view reaches the file before the data written after it (a
// writer killed between leaves no complete object of mixed bytes), the block's own header
// reads show it at once, and data and header changed together are written when the view is
// given up; a block whose file is discarded writes nothing back.
TEST_F(CCacheBlockTest, ChangesThroughACopiedViewReachTheFile)
{
    UseBudget(0); // idle views go at once
    const std::string data = Pattern(5000, 'c');
    const std::string name = "http://server/copied";
    const std::string path = Write(name, data, "img");
    auto open = [&] {
        QbFileHandle handle = kInvalidFileHandle;
        EXPECT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        return block;
    };
    auto presentOnDisk = [&] {
        const std::string bytes = FileBytes(path);
        return CCacheFileHeader(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())))
            .GetBytesPresent();
    };

    CCacheBlock* block = open();
    ASSERT_NE(block, nullptr);
    {
        CCacheBlockRef ref(block);
        ASSERT_TRUE(block->IsReadCopy());
        std::unique_ptr<CCacheFileHeader>(ref.GetHeader())->SetBytesPresent(0);
        BYTE bytes[kCacheHeaderSize];
        ASSERT_TRUE(block->ReadHeader(bytes));
        EXPECT_EQ(CCacheFileHeader(bytes).GetBytesPresent(), 0u);
        EXPECT_EQ(presentOnDisk(), data.size()); // not yet written
        ASSERT_TRUE(block->Write(0, "fresh", 5));
        EXPECT_EQ(presentOnDisk(), 0u);
        EXPECT_EQ(FileBytes(path).substr(kCacheHeaderSize, 5), "fresh");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), 5), "fresh");
        CCacheFileHeader header(bytes);
        header.SetBytesPresent(DWORD(data.size()));
        ASSERT_TRUE(block->WriteHeader(header, true));
        EXPECT_EQ(presentOnDisk(), data.size());
        EXPECT_TRUE(std::unique_ptr<CCacheFileHeader>(ref.GetHeader())->IsComplete());
    }
    EXPECT_FALSE(block->IsMapped());
    {
        CCacheBlockRef ref(block);
        ASSERT_TRUE(block->IsReadCopy());
        std::memcpy(ref.GetData() + 100, "through the view", 16);
        std::unique_ptr<CCacheFileHeader>(ref.GetHeader())->SetSourceLength(77);
    }
    block->Release();
    const std::string expected
        = "fresh" + data.substr(5, 95) + "through the view" + data.substr(116);
    EXPECT_EQ(FileBytes(path).substr(kCacheHeaderSize, data.size()), expected);
    EXPECT_EQ(Read(name, "img"), expected);

    block = open();
    ASSERT_NE(block, nullptr);
    {
        CCacheBlockRef ref(block);
        ASSERT_TRUE(block->IsReadCopy());
        std::memcpy(ref.GetData(), "flushed", 7);
        std::unique_ptr<CCacheFileHeader>(ref.GetHeader())->SetSourceLength(1);
        block->Flush(); // written as a mapped view's pages would be
        EXPECT_EQ(FileBytes(path).substr(kCacheHeaderSize, 7), "flushed");
        std::memcpy(ref.GetData(), "never", 5);
        std::unique_ptr<CCacheFileHeader>(ref.GetHeader())->SetSourceLength(2);
        block->SetState(kBlockDiscard);
        const std::string before = FileBytes(path);
        ref.Attach(nullptr); // the view is given up
        EXPECT_FALSE(block->IsMapped());
        EXPECT_EQ(FileBytes(path), before);
    }
    block->Release();
    EXPECT_FALSE(fs::exists(path));
}
// The pages of a large object's view come in as they are read, go once its reader says it has
// read them, and come back from the file when touched again, with what was written through the
// view; views that no file stands behind (a copy read from the file, a memory-only block) keep
// their pages and bytes.
TEST_F(CCacheBlockTest, ReadPagesOfAMappedViewGoAndComeBackFromTheFile)
{
    const size_t large = size_t(CCacheBlock::kLargestReadCopy) + (size_t(4) << 20);
    const size_t fourMb = size_t(4) << 20;
    struct Case {
        const char* what;
        size_t size;
        bool memoryOnly;
        bool copied;
    };
    const Case cases[] = {
        { "mapped object", large, false, false },
        { "copied object", size_t(1) << 20, false, true },
        { "memory-only block", fourMb, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseBudget(1ULL << 30);
        const std::string name = std::string("http://server/read ") + c.what;
        std::string data = Pattern(c.size, char(c.size >> 12));
        CCacheBlock* block = nullptr;
        if (c.memoryOnly) {
            block = new CCacheBlock(kCacheHeaderSize + c.size);
            ASSERT_TRUE(block->Write(0, data.data(), data.size()));
        } else {
            const std::string path = Write(name, data, "img");
            QbFileHandle handle = kInvalidFileHandle;
            ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle));
            m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        }
        ASSERT_NE(block, nullptr);
        {
            CCacheBlockRef ref(block);
            BYTE* view = ref.GetData();
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(block->IsReadCopy(), c.copied);
            // A large object's pages come in as they are read, not all at once.
            if (!c.copied && !c.memoryOnly) {
                EXPECT_LT(ResidentBytesAt(view), c.size / 8);
            }
            std::memcpy(view + 5000, "written through the view", 24);
            data.replace(5000, 24, "written through the view");
            ASSERT_TRUE(std::memcmp(view, data.data(), c.size) == 0);
            EXPECT_GE(ResidentBytesAt(view), c.size);

            block->ReleaseRead(0, c.size);
            if (c.copied || c.memoryOnly) {
                EXPECT_GE(ResidentBytesAt(view), c.size);
            } else {
                EXPECT_LT(ResidentBytesAt(view), c.size / 8);
            }
            EXPECT_TRUE(std::memcmp(view, data.data(), c.size) == 0) << "bytes were lost";
        }
        block->Release();
        // A mapping writes through to the file at once.
        if (!c.memoryOnly && !c.copied) {
            EXPECT_EQ(Read(name, "img"), data);
        }
        LendMemoryManager(nullptr);
        m_memory.reset();
    }
}
// A copied view is our own memory, which the system cannot reclaim as it reclaims a mapping's
// pages: its last user gives it up at once whatever the budget, and the next user reads the
// object again; a mapped view stays idle within the budget, unless its object was still
// arriving.
TEST_F(CCacheBlockTest, ACopiedViewGoesWithItsLastUserAndAMappedOneStaysIdle)
{
    CMemoryManager* memory = UseBudget(1ULL << 30);
    const size_t aboveCopies = size_t(CCacheBlock::kLargestReadCopy);
    struct Case {
        const char* what;
        size_t size;
        bool complete;
        bool copied;
        bool staysIdle;
    };
    const Case cases[] = {
        { "copied", 5000, true, true, false },
        { "mapped", aboveCopies, true, false, true },
        // Its idle view would hold the pages read through, zeros for what has not arrived.
        { "still arriving", 5000, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("http://server/idle-") + c.what;
        const std::string data = Pattern(c.size, 'i');
        const std::string path = Write(name, data, "img", c.complete);
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        for (int use = 0; use < 2; ++use) {
            {
                CCacheBlockRef ref(block);
                ASSERT_NE(ref.GetData(), nullptr);
                EXPECT_EQ(block->IsReadCopy(), c.copied);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), c.size), data);
            }
            EXPECT_EQ(block->IsMapped(), c.staysIdle);
            EXPECT_EQ(memory->GetIdleCount(), c.staysIdle ? 1u : 0u);
            EXPECT_EQ(memory->GetMappedTotal().value, c.staysIdle ? block->GetSize().value : 0u);
        }
        block->Release();
        EXPECT_EQ(memory->GetMappedTotal().value, 0u);
    }
}
// The manager reads a view outside its lock: users of one block on several threads, each
// the last to let it go now and then (a copy goes with its last user, and the next reads it
// again), must each find the whole object there, and the totals must come back to nothing.
TEST_F(CCacheBlockTest, UsersOfOneBlockOnManyThreadsEachFindItsBytes)
{
    CMemoryManager* memory = UseBudget(1ULL << 30);
    const std::string name = "http://server/shared";
    const std::string data = Pattern(1 << 20, 's');
    const std::string path = Write(name, data, "img");
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle));
    CCacheBlock* block = nullptr;
    m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
    ASSERT_NE(block, nullptr);
    std::atomic<int> wrong { 0 };
    std::atomic<int> waiting { 8 };
    std::vector<std::thread> users;
    for (int t = 0; t < 8; ++t) {
        users.emplace_back([&] {
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            for (int use = 0; use < 200; ++use) {
                CCacheBlockRef ref(block);
                const BYTE* bytes = ref.GetData();
                if (!bytes || std::memcmp(bytes, data.data(), data.size()) != 0)
                    ++wrong;
            }
        });
    }
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(block->IsMapped());
    EXPECT_EQ(memory->GetInUseCount(), 0u);
    EXPECT_EQ(memory->GetMappedTotal().value, 0u);
    EXPECT_EQ(memory->GetInUseTotal().value, 0u);
    block->Release();
}
// A reader that reads at once gets the copy its lookup read as its first view; a block that
// writes its file before that view gives the copy up, and the view shows what the file holds.
TEST_F(CCacheBlockTest, TheLookupsCopyIsGivenUpWhenTheFileIsWrittenBeforeTheFirstView)
{
    UseBudget(1ULL << 30);
    struct Case {
        const char* what;
        std::function<bool(CCacheBlock*)> change; // nullptr: nothing written
        const char* start; // the first bytes the view shows
        bool complete;
    };
    const Case cases[] = {
        { "nothing written", nullptr, "ppp", true },
        { "data", [](CCacheBlock* b) { return b->Write(0, "new", 3); }, "new", true },
        { "count lowered",
            [](CCacheBlock* b) {
                BYTE bytes[kCacheHeaderSize];
                if (!b->ReadHeader(bytes))
                    return false;
                CCacheFileHeader header(bytes);
                header.SetBytesPresent(10);
                return b->WriteHeader(header, true);
            },
            "ppp", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("http://server/adopted-") + c.what;
        const std::string data(5000, 'p');
        const std::string path = Write(name, data, "img");
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle, true));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        if (c.change) {
            ASSERT_TRUE(c.change(block));
        }
        {
            CCacheBlockRef ref(block);
            ASSERT_NE(ref.GetData(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), 3), c.start);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            EXPECT_EQ(header->IsComplete(), c.complete);
            EXPECT_EQ(block->IsReadCopy(), c.complete);
        }
        block->Release();
    }
}
// A block whose file is let go before its end (a study's close, which leaves the memory of the
// views to another thread) closes the file at once, as its end would: the cache clears the file
// while the block still lives, what was changed through a copied view reaches the file first,
// and the block's end then gives back only the memory.
TEST_F(CCacheBlockTest, AFileLetGoBeforeTheBlocksEndIsClosedAtOnce)
{
    struct Case {
        const char* what;
        bool managed; // a memory manager keeps the views
        bool readNow; // the lookup reads a copy that no view took yet
        bool changeCount; // the count is lowered through a copied view
        bool copied; // the view at the let-go is a copy
        bool mapped; // a view is left to the end of the block
    };
    const Case cases[] = {
        { "mapping idle in the budget", true, false, false, false, true },
        { "copy unused", true, true, false, false, false },
        { "copy still viewed", false, false, false, true, true },
        { "copy changed through its view", false, false, true, true, true },
    };
    const size_t mappedSize = size_t(CCacheBlock::kLargestReadCopy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryManager* memory = c.managed ? UseBudget(1ULL << 30) : nullptr;
        const size_t size = c.copied || c.readNow ? 5000 : mappedSize;
        const std::string name = std::string("http://server/let-go-") + c.what;
        const std::string data = Pattern(size, 'l');
        const std::string path = Write(name, data, "img");
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle, c.readNow));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        if (!c.readNow) {
            block->Lock();
            ASSERT_NE(block->GetData(), nullptr);
            EXPECT_EQ(block->IsReadCopy(), c.copied);
            if (c.changeCount) {
                std::unique_ptr<CCacheFileHeader> header(block->GetHeader());
                header->SetBytesPresent(10);
            }
            block->Unlock();
        }
        EXPECT_EQ(block->IsMapped(), c.mapped);
        block->ReleaseFile();
        EXPECT_FALSE(block->IsMapped());
        if (memory) {
            EXPECT_EQ(memory->GetMappedTotal().value, 0u);
            EXPECT_EQ(memory->GetIdleCount(), 0u);
        }
        if (c.changeCount) {
            std::ifstream file(path, std::ios::binary);
            BYTE bytes[kCacheHeaderSize];
            ASSERT_TRUE(file.read(reinterpret_cast<char*>(bytes), kCacheHeaderSize));
            EXPECT_EQ(CCacheFileHeader(bytes).GetBytesPresent(), 10u);
        }
        m_manager->ClearCache();
        EXPECT_FALSE(fs::exists(path));
        block->Release(); // the memory alone
        LendMemoryManager(nullptr);
        m_memory.reset();
    }
}
