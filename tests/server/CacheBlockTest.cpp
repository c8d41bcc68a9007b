// Cache blocks, their holders and the budget of mapped memory.
#include "CacheTestSupport.h"
#include "CacheBlockTestShared.h"
#include "support/ResidentBytes.h"
#include "support/WholeFolios.h"

#include <algorithm>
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

TEST_F(CCacheBlockTest, TheLastUserMovesABlockToTheIdleTail)
{
    CMemoryManager* memory = UseBudget(1ULL << 30);
    CCacheBlock* a = NewBlock("a", 100);
    CCacheBlock* b = NewBlock("b", 100);
    EXPECT_FALSE(a->IsMapped()); // mapped on first use
    a->Lock();
    a->Lock();
    EXPECT_TRUE(a->IsMapped());
    a->Unlock();
    EXPECT_EQ(memory->GetInUseCount(), 1u);
    EXPECT_EQ(memory->GetIdleCount(), 0u);
    b->Lock();
    b->Unlock();
    a->Unlock();
    EXPECT_EQ(memory->GetInUseCount(), 0u);
    EXPECT_EQ(memory->IdlePosition(b), 0);
    EXPECT_EQ(memory->IdlePosition(a), 1);
    EXPECT_TRUE(a->IsMapped()); // idle views stay while the budget allows
    EXPECT_EQ(memory->GetMappedTotal().value, 2 * FileSizeFor(100));
    EXPECT_EQ(memory->GetInUseTotal().value, 0u);
    a->Lock(); // back in use from the idle list
    EXPECT_EQ(memory->IdlePosition(a), -1);
    EXPECT_EQ(memory->GetInUseTotal().value, FileSizeFor(100));
    a->Unlock();
    a->Release();
    b->Release();
    EXPECT_EQ(memory->GetMappedTotal().value, 0u);
    EXPECT_EQ(memory->GetIdleCount(), 0u);
}

TEST_F(CCacheBlockTest, BudgetBelowOneBlockInUseUnmapsEveryIdleViewButNoneInUse)
{
    CMemoryManager* memory = UseBudget(100);
    CCacheBlock* used = NewBlock("used", 1000);
    CCacheBlock* idle = NewBlock("idle", 1000);
    CCacheBlockRef hold(used);
    ASSERT_NE(hold.GetData(), nullptr);
    idle->Lock();
    EXPECT_TRUE(idle->IsMapped()); // new locks still map
    idle->Unlock();
    EXPECT_FALSE(idle->IsMapped());
    EXPECT_TRUE(used->IsMapped());
    EXPECT_EQ(memory->GetIdleCount(), 0u);
    EXPECT_EQ(memory->GetMappedTotal().value, memory->GetInUseTotal().value);
    idle->Release();
    hold.Attach(nullptr);
    used->Release();
}

TEST_F(CCacheBlockTest, TrimKeepsTheMappedTotalWithinTheBudget)
{
    const std::uint64_t blockSize = FileSizeFor(4096);
    CMemoryManager* memory = UseBudget(blockSize * 5 / 2);
    std::vector<CCacheBlock*> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(NewBlock("block" + std::to_string(i), 4096));
        blocks.back()->Lock();
        std::memset(blocks.back()->GetData(), i, 4096);
        blocks.back()->Unlock();
        EXPECT_LE(memory->GetMappedTotal().value, blockSize * 5 / 2) << i;
    }
    EXPECT_EQ(memory->GetIdleCount(), 2u);
    // Data written survive unmapping: the views come back from the files.
    for (int i = 0; i < 6; ++i) {
        CCacheBlockRef ref(blocks[i]);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_EQ(ref.GetData()[4095], BYTE(i));
    }
    for (CCacheBlock* block : blocks)
        block->Release();
}

TEST_F(CCacheBlockTest, AFileCutShortWhileUnmappedIsNotMappedPastItsEnd)
{
    UseBudget(0); // idle views go at once
    CCacheBlock* block = NewBlock("cut", 100000);
    std::string path = block->GetPath();
    block->Lock();
    block->Unlock();
    EXPECT_FALSE(block->IsMapped());
    fs::resize_file(path, 1000);
    {
        CCacheBlockRef ref(block);
        EXPECT_EQ(ref.GetData(), nullptr);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        EXPECT_EQ(header->GetTotalSize(), 0u); // a view over nothing
    }
    block->Release();
}

TEST_F(CCacheBlockTest, ANewFileWhoseSpaceCannotBeWrittenIsHeldInMemoryOnly)
{
    // The disk space of a new file is claimed when the file is made: a file that cannot grow
    // (a file size limit stands in for a full disk) gives a memory-only block and no file,
    // instead of a view that faults on a later write.
    const std::string name = "http://server/no-room";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CCacheManager manager(m_folder, 0, 1u << 30);
        LendCacheManager(&manager);
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = { 64 * 1024, 64 * 1024 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        std::string path;
        manager.OpenCachedFile(name, &path, "dcm");
        CCacheBlock* block = nullptr;
        const bool onDisk = manager.MapCachedFile(path.c_str(), 1 << 20, kMapCreate, &block);
        if (onDisk || !block || !block->IsMemoryOnly())
            ::_exit(1);
        block->Lock();
        if (!block->GetData())
            ::_exit(2);
        std::memset(block->GetData(), 'x', 1 << 20);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "writer died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (const auto& entry : fs::recursive_directory_iterator(m_folder))
        EXPECT_FALSE(entry.is_regular_file() && entry.file_size() > 0) << entry.path();

    // Without the limit the same object gets its file and is written through it.
    CCacheBlock* block = NewBlock(name, 1 << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->IsMemoryOnly());
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        std::memset(ref.GetData(), 'y', 1 << 20);
    }
    block->Release();
}

TEST_F(CCacheBlockTest, OpeningWithASizeLargerThanTheFileMapsNothing)
{
    std::string path = Write("http://server/small", "tiny");
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile("http://server/small", &path, "dcm", &handle));
    CCacheBlock* block = nullptr;
    m_manager->MapCachedFile(path.c_str(), 1 << 20, kMapOpenExisting, &block, handle);
    ASSERT_NE(block, nullptr);
    block->Lock();
    EXPECT_EQ(block->GetData(), nullptr);
    block->Unlock();
    block->Release();
}

TEST_F(CCacheBlockTest, HolderKeepsAReferenceAndAUse)
{
    CMemoryManager* memory = UseBudget(1ULL << 30);
    CCacheBlock* a = NewBlock("a", 10);
    CCacheBlock* b = NewBlock("b", 10);
    {
        CCacheBlockRef ref(a);
        EXPECT_EQ(a->GetRefCount(), 2);
        EXPECT_EQ(a->GetUseCount(), 1);
        ref.Attach(a); // the same block: nothing changes
        EXPECT_EQ(a->GetRefCount(), 2);
        ref.Attach(b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(a->GetUseCount(), 0);
        EXPECT_EQ(b->GetUseCount(), 1);
        EXPECT_EQ(memory->GetInUseCount(), 1u);
    }
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(b->GetUseCount(), 0);
    CCacheBlockRef empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetHeader(), nullptr);
    a->Release();
    b->Release();
}

TEST_F(CCacheBlockTest, FlushWritesTheViewToTheFile)
{
    CCacheBlock* block = NewBlock("flushed", 16);
    std::string path = block->GetPath();
    {
        CCacheBlockRef ref(block);
        std::memcpy(ref.GetData(), "0123456789abcdef", 16);
    }
    block->Flush();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), FileSizeFor(16));
    EXPECT_EQ(bytes.substr(kCacheHeaderSize, 16), "0123456789abcdef");
    block->Release();
}

// A new object filled with file writes, its header too: the bytes and the counts show in a
// view mapped before they were written and in a view of the object opened again; writes that
// do not fit are refused, and a memory-only block takes them in its view.
TEST_F(CCacheBlockTest, WritesReachTheFileAndEveryViewOfIt)
{
    std::string path;
    m_manager->OpenCachedFile("written", &path, "dcm");
    CCacheBlock* block = nullptr;
    ASSERT_TRUE(m_manager->MapCachedFile(
        path.c_str(), 16, kMapCreate, &block, kInvalidFileHandle, FALSE, true));
    ASSERT_NE(block, nullptr);
    BYTE kept[kCacheHeaderSize];
    CCacheFileHeader header(kept);
    header.Init();
    header.SetName("written");
    header.SetTotalSize(16);
    header.SetBytesPresent(3); // stored with the header, then raised alone
    ASSERT_TRUE(block->WriteHeader(header));
    EXPECT_FALSE(block->IsMapped()); // a writer needs no view
    {
        CCacheBlockRef ref(block);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(ref.GetData()), 16), std::string(16, '\0'));
        std::unique_ptr<CCacheFileHeader> seen(ref.GetHeader());
        EXPECT_EQ(seen->GetName(), "written");
        EXPECT_EQ(seen->GetBytesPresent(), 3u);
        ASSERT_TRUE(block->Write(0, "0123456789", 10));
        ASSERT_TRUE(block->Write(10, "abcdef", 6));
        header.SetBytesPresent(16);
        header.SetSourceLength(99); // not stored: only the count goes
        ASSERT_TRUE(block->WriteHeader(header, true));
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(ref.GetData()), 16), "0123456789abcdef");
        EXPECT_TRUE(seen->IsComplete());
        EXPECT_EQ(seen->GetSourceLength(), 0u);
    }
    BYTE read[kCacheHeaderSize];
    ASSERT_TRUE(block->ReadHeader(read));
    EXPECT_EQ(CCacheFileHeader(read).GetBytesPresent(), 16u);
    // Past the end of the file, reaching past it, and an offset that wraps with the header.
    const std::uint64_t room = block->GetMappedSize() - kCacheHeaderSize;
    for (const std::uint64_t offset : { room, room - 2, ~std::uint64_t(0) - 100 })
        EXPECT_FALSE(block->Write(offset, "wxyz", 4)) << offset;
    block->Release();

    std::string found;
    QbFileHandle handle = kInvalidFileHandle;
    ASSERT_TRUE(m_manager->OpenCachedFile("written", &found, "dcm", &handle));
    CCacheBlock* again = nullptr;
    m_manager->MapCachedFile(found.c_str(), 0, kMapOpenExisting, &again, handle);
    ASSERT_NE(again, nullptr);
    {
        CCacheBlockRef ref(again);
        ASSERT_NE(ref.GetData(), nullptr);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(ref.GetData()), 16), "0123456789abcdef");
    }
    again->Release();

    auto* memory = new CCacheBlock(kCacheHeaderSize + 8);
    EXPECT_TRUE(memory->Write(4, "abcd", 4));
    EXPECT_FALSE(memory->Write(6, "abcd", 4));
    header.SetBytesPresent(8);
    ASSERT_TRUE(memory->WriteHeader(header));
    {
        CCacheBlockRef ref(memory);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), 8),
            std::string("\0\0\0\0abcd", 8));
        std::unique_ptr<CCacheFileHeader> seen(ref.GetHeader());
        EXPECT_EQ(seen->GetName(), "written");
        EXPECT_EQ(seen->GetSourceLength(), 99u);
    }
    ASSERT_TRUE(memory->ReadHeader(read));
    EXPECT_EQ(CCacheFileHeader(read).GetTotalSize(), 16u);
    memory->Release();
}

TEST(CMemoryManagerTest, BudgetLeavesTheSettingButAtMostHalfTheMemory)
{
    const std::uint64_t mb = 1048576;
    struct Case {
        std::uint64_t physical;
        DWORD leave;
        std::uint64_t budget;
    };
    const Case cases[] = { { 1024 * mb, 10, 960 * mb }, { 1024 * mb, 64, 960 * mb },
        { 1024 * mb, 200, 824 * mb }, { 96 * mb, 64, 48 * mb }, { 1024 * mb, 4000, 512 * mb } };
    for (const Case& c : cases)
        EXPECT_EQ(CMemoryManager::ComputeBudget(c.physical, c.leave).value, c.budget)
            << c.physical / mb << " MB leaving " << c.leave;
}

TEST(CMemorySizeTest, OverflowMarksAndComparisons)
{
    CMemorySize big = CMemorySize::FromBytes(~0ULL - 5);
    CMemorySize sum = big;
    sum += CMemorySize::FromBytes(10);
    EXPECT_TRUE(sum.overflow);
    EXPECT_TRUE(sum > big);
    EXPECT_TRUE(sum > CMemorySize::FromBytes(~0ULL));
    CMemorySize carried = CMemorySize::FromBytes(1);
    carried += sum;
    EXPECT_TRUE(carried.overflow);

    EXPECT_TRUE(CMemorySize(1, 0) > CMemorySize(0, 0xFFFFFFFF));
    CMemorySize d(1, 0);
    d -= CMemorySize::FromBytes(1);
    EXPECT_EQ(d.High(), 0u);
    EXPECT_EQ(d.Low(), 0xFFFFFFFFu);
}

TEST(CMemorySizeTest, ScalingFoldsASmallHighWordIntoTheLowWord)
{
    struct Case {
        CMemorySize value;
        double factor;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { CMemorySize(0, 1000), 0.5, 500 },
        { CMemorySize(0, 999), 0.2, 199 },
        { CMemorySize(10, 0), 0.5, 5ULL << 32 },
        // 1 * 0.5 < 1: folded as floor(0.5 * 4294967295) into the low word.
        { CMemorySize(1, 100), 0.5, 50 + 2147483647ULL },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.Scaled(c.factor).value, c.expected) << c.value.value;
}

TEST_F(CCacheBlockTest, AFailedRecreateLeavesTheBudgetTotalsRight)
{
    Start(2 * FileSizeFor(100) + 10); // no room for more, and both files stay open
    CMemoryManager* memory = UseBudget(1ULL << 30);
    CCacheBlock* other = NewBlock("other", 100);
    other->Lock();
    CCacheBlock* block = NewBlock("resized", 100);
    block->Lock();
    EXPECT_FALSE(m_manager->RecreateCachedFile(block, 1000000, FALSE));
    EXPECT_EQ(block->GetData(), nullptr);
    block->Unlock();
    block->Release();
    EXPECT_EQ(memory->GetMappedTotal().value, FileSizeFor(100));
    EXPECT_EQ(memory->GetInUseTotal().value, FileSizeFor(100));
    other->Unlock();
    other->Release();
    EXPECT_EQ(memory->GetMappedTotal().value, 0u);
    EXPECT_EQ(m_manager->GetUsedBytes().value, FileSizeFor(100));
}

// A new object filled with file writes: its header is held until the first data and the file
// gets its length with them, however the writer goes on. Afterwards the file is whole: its
// length, the header given and the data where they were written, zeros elsewhere.
TEST_F(CCacheBlockTest, ANewFileWrittenByWritesIsWholeHoweverItsWriterGoesOn)
{
    struct Case {
        const char* what;
        size_t size;
        bool header; // a header is given before the data
        // What the writer does after the header; data is the object's bytes.
        std::function<void(CCacheBlock*, CCacheFileHeader&, const std::string&)> write;
        bool dataWritten;
    };
    auto count = [](CCacheBlock* block, CCacheFileHeader& header, size_t present) {
        header.SetBytesPresent(DWORD(present));
        EXPECT_TRUE(block->WriteHeader(header, true));
    };
    auto whole = [&](CCacheBlock* block, CCacheFileHeader& header, const std::string& data) {
        EXPECT_TRUE(block->Write(0, data.data(), data.size()));
        count(block, header, data.size());
    };
    auto inPieces = [&](size_t piece) {
        return [&, piece](CCacheBlock* block, CCacheFileHeader& header, const std::string& data) {
            for (size_t at = 0; at < data.size(); at += piece) {
                const size_t n = std::min(piece, data.size() - at);
                EXPECT_TRUE(block->Write(at, data.data() + at, n));
                count(block, header, at + n);
            }
        };
    };
    const size_t large = (4u << 20) + 1000; // whole 2 MB spans, written whole or in pieces
    const Case cases[] = {
        { "whole at once", 5000, true, whole, true },
        { "whole at once, no header", 5000, false, whole, true },
        { "large, whole at once", large, true, whole, true },
        { "in pieces", 5000, true, inPieces(1000), true },
        { "large, in pieces", large, true, inPieces(64u << 10), true },
        { "the end first",
            5000, true,
            [&](CCacheBlock* block, CCacheFileHeader& header, const std::string& data) {
                EXPECT_TRUE(block->Write(10, data.data() + 10, data.size() - 10));
                EXPECT_TRUE(block->Write(0, data.data(), 10));
                count(block, header, data.size());
            },
            true },
        { "header again after the data",
            5000, true,
            [&](CCacheBlock* block, CCacheFileHeader& header, const std::string& data) {
                EXPECT_TRUE(block->Write(0, data.data(), data.size()));
                header.SetBytesPresent(DWORD(data.size()));
                EXPECT_TRUE(block->WriteHeader(header));
            },
            true },
        { "a count before any data", 5000, true,
            [&](CCacheBlock* block, CCacheFileHeader& header, const std::string&) {
                count(block, header, 0);
            },
            false },
        { "flushed before any data", 5000, true,
            [](CCacheBlock* block, CCacheFileHeader&, const std::string&) { block->Flush(); },
            false },
        { "released before any data", large, true,
            [](CCacheBlock*, CCacheFileHeader&, const std::string&) {}, false },
        { "viewed before the data",
            5000, true,
            [&](CCacheBlock* block, CCacheFileHeader& header, const std::string& data) {
                CCacheBlockRef ref(block);
                ASSERT_NE(ref.GetData(), nullptr);
                std::unique_ptr<CCacheFileHeader> seen(ref.GetHeader());
                EXPECT_EQ(seen->GetName(), "http://server/new");
                whole(block, header, data);
                EXPECT_EQ(std::memcmp(ref.GetData(), data.data(), data.size()), 0);
                EXPECT_TRUE(seen->IsComplete());
            },
            true },
    };
    // Whether this file system keeps whole-span folios: a file written in one piece.
    bool wholeFolios = false;
    {
        const std::string plain = m_folder + "plain";
        QbFileHandle file = MappedFile::CreateNew(plain);
        const std::vector<char> bytes(4u << 20, 'p');
        ASSERT_EQ(MappedFile::WriteAt(file, bytes.data(), bytes.size(), 0),
            std::int64_t(bytes.size()));
        void* view = MappedFile::Map(file, bytes.size(), false, true);
        ASSERT_NE(view, nullptr);
        wholeFolios = WholeFolioKilobytes(view) == 4096;
        MappedFile::Unmap(view, bytes.size());
        MappedFile::Close(file);
        fs::remove(plain);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data(c.size, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char('a' + i % 23);
        std::string path;
        m_manager->OpenCachedFile("http://server/new", &path, "dcm");
        CCacheBlock* block = nullptr;
        ASSERT_TRUE(m_manager->MapCachedFile(
            path.c_str(), DWORD(c.size), kMapCreate, &block, kInvalidFileHandle, FALSE, true));
        BYTE kept[kCacheHeaderSize] = {};
        CCacheFileHeader header(kept);
        if (c.header) {
            header.Init();
            header.SetName("http://server/new");
            header.SetTotalSize(DWORD(c.size));
            ASSERT_TRUE(block->WriteHeader(header));
        }
        BYTE seen[kCacheHeaderSize];
        ASSERT_TRUE(block->ReadHeader(seen));
        EXPECT_EQ(std::memcmp(seen, kept, kCacheHeaderSize), 0);
        // Whatever length the file has, its disk space is claimed: a write through a view
        // never meets a hole that a full disk leaves unwritable.
        auto spaceClaimed = [&] {
            struct stat st;
            return ::stat(path.c_str(), &st) == 0 && std::int64_t(st.st_blocks) * 512 >= st.st_size;
        };
        c.write(block, header, data);
        EXPECT_TRUE(spaceClaimed());
        block->Release();
        EXPECT_TRUE(spaceClaimed());

        std::ifstream in(path, std::ios::binary);
        const std::string bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), FileSizeFor(c.size));
        EXPECT_EQ(bytes.compare(0, kCacheHeaderSize, reinterpret_cast<const char*>(kept),
                      kCacheHeaderSize),
            0);
        const std::string expected = c.dataWritten ? data : std::string(c.size, '\0');
        EXPECT_TRUE(bytes.compare(kCacheHeaderSize, c.size, expected) == 0);
        EXPECT_EQ(bytes.substr(kCacheHeaderSize + c.size), std::string(kCacheSpareBytes, '\0'));
        if (c.dataWritten && c.header) {
            EXPECT_EQ(Read("http://server/new"), data);
        }
        // Read back through a view, whole 2 MB spans are mapped with one entry each, where
        // this file system keeps such folios at all.
        if (c.size >= (2u << 20) && wholeFolios) {
            QbFileHandle file = MappedFile::Open(path, MappedFile::kRead);
            void* view = MappedFile::Map(file, FileSizeFor(c.size), false, true);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(WholeFolioKilobytes(view), (c.size >> 21) * 2048);
            MappedFile::Unmap(view, FileSizeFor(c.size));
            MappedFile::Close(file);
        }
        ASSERT_TRUE(m_manager->DeleteCacheFile(path));
    }
}

// A lookup keeps the file it made open for the object made next; a file deleted in between
// is not written through that handle, where nobody would ever find it.
TEST_F(CCacheBlockTest, AFileDeletedBetweenLookupAndMakingIsNotWrittenUnseen)
{
    std::string path;
    ASSERT_FALSE(m_manager->OpenCachedFile("http://server/gone", &path, "dcm"));
    ASSERT_TRUE(m_manager->DeleteCacheFile(path));
    CCacheBlock* block = nullptr;
    EXPECT_FALSE(m_manager->MapCachedFile(
        path.c_str(), 100, kMapCreate, &block, kInvalidFileHandle, FALSE, true));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(block->IsMemoryOnly());
    block->Release();

    // Made again by the next lookup, it is written and found.
    ASSERT_FALSE(m_manager->OpenCachedFile("http://server/gone", &path, "dcm"));
    ASSERT_TRUE(m_manager->MapCachedFile(
        path.c_str(), 4, kMapCreate, &block, kInvalidFileHandle, FALSE, true));
    BYTE kept[kCacheHeaderSize] = {};
    CCacheFileHeader header(kept);
    header.Init();
    header.SetName("http://server/gone");
    header.SetTotalSize(4);
    ASSERT_TRUE(block->WriteHeader(header));
    ASSERT_TRUE(block->Write(0, "data", 4));
    header.SetBytesPresent(4);
    ASSERT_TRUE(block->WriteHeader(header, true));
    block->Release();
    EXPECT_EQ(Read("http://server/gone"), std::string("data"));
}
