// Cache blocks, their holders and the budget of mapped memory.
#include "CacheTestSupport.h"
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

namespace
{

class CCacheBlockTest : public CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        LendMemoryManager(nullptr);
        m_memory.reset();
        CacheFolderTest::TearDown();
    }
    CMemoryManager* UseBudget(std::uint64_t bytes)
    {
        m_memory = std::make_unique<CMemoryManager>(CMemorySize::FromBytes(bytes));
        LendMemoryManager(m_memory.get());
        return m_memory.get();
    }
    // A new cache file of the data size, as a block that nobody uses yet.
    CCacheBlock* NewBlock(const std::string& name, size_t dataSize)
    {
        std::string path;
        m_manager->OpenCachedFile(name, &path, "dcm");
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), DWORD(dataSize), kMapCreate, &block);
        return block;
    }
    std::unique_ptr<CMemoryManager> m_memory;
};

} // namespace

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
