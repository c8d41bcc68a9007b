// File views and folder listing of the disk cache's platform layer.
#include "platform/MappedFile.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr std::size_t kPageTableSpan = std::size_t(2) << 20;

class MappedFileTest : public ::testing::Test
{
protected:
    void SetUp() override { m_folder = MakeTestFolder("qb-mapped"); }
    void TearDown() override { fs::remove_all(m_folder); }

    QbFileHandle MakeFile(const std::string& name, std::size_t size)
    {
        QbFileHandle file = MappedFile::CreateNew((m_folder / name).string());
        EXPECT_NE(file, kInvalidFileHandle);
        EXPECT_TRUE(MappedFile::FillWithZeros(file, size));
        return file;
    }

    fs::path m_folder;
};

// Bytes of inaccessible private address room backed by nothing: what a view's placement
// reserves for a moment.
std::uint64_t ReservedAddressRoom()
{
    std::uint64_t total = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, rights, offset, device, inode, path;
        fields >> range >> rights >> offset >> device >> inode >> path;
        if (rights != "---p" || !path.empty())
            continue;
        const std::size_t dash = range.find('-');
        total += std::stoull(range.substr(dash + 1), nullptr, 16)
            - std::stoull(range.substr(0, dash), nullptr, 16);
    }
    return total;
}

// Large page-cache folios are aligned in the file to their size (at most 2 MB). A view must
// start on a boundary of the largest folio its file can hold, or lie within one 2 MB span,
// so that no folio straddles a page-table boundary (filling such a view faults page by page
// and is many times slower).
TEST_F(MappedFileTest, ViewsKeepEveryFolioWithinOnePageTable)
{
    const std::size_t sizes[]
        = { (64u << 10) + 474, (256u << 10) + 474, (1u << 20) + 474, (3u << 20) + 474 };
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::size_t largestFolio = 1;
        while (largestFolio < size && largestFolio < kPageTableSpan)
            largestFolio <<= 1;
        QbFileHandle file = MakeFile("object" + std::to_string(size), size);
        // Many views at once, so that they land at many addresses.
        std::vector<void*> views;
        for (int i = 0; i < 24; ++i) {
            void* view = MappedFile::Map(file, size, true);
            ASSERT_NE(view, nullptr);
            const auto start = reinterpret_cast<std::uintptr_t>(view);
            EXPECT_TRUE(start % largestFolio == 0
                || start / kPageTableSpan == (start + size - 1) / kPageTableSpan)
                << std::hex << start;
            views.push_back(view);
        }
        // Every view shows the file itself.
        std::memset(views.front(), 'q', size);
        std::vector<char> back(size);
        ASSERT_EQ(MappedFile::ReadAt(file, back.data(), size, 0), std::int64_t(size));
        EXPECT_EQ(std::count(back.begin(), back.end(), 'q'), std::ptrdiff_t(size));
        EXPECT_EQ(static_cast<char*>(views.back())[size - 1], 'q');
        for (void* view : views)
            MappedFile::Unmap(view, size);
        MappedFile::Close(file);
    }
}

// Views placed again give back all the address room they reserved. Views of 1 MB held
// side by side land across page-table boundaries every other time, and each placed again
// reserves 2 MB of room more than it keeps.
TEST_F(MappedFileTest, PlacingViewsLeavesNoAddressRoomBehind)
{
    const std::size_t size = (1u << 20) + 474;
    QbFileHandle file = MakeFile("object", size);
    const std::uint64_t before = ReservedAddressRoom();
    for (int round = 0; round < 10; ++round) {
        std::vector<void*> views;
        for (int i = 0; i < 16; ++i) {
            views.push_back(MappedFile::Map(file, size, true));
            ASSERT_NE(views.back(), nullptr);
        }
        for (void* view : views)
            MappedFile::Unmap(view, size);
    }
    EXPECT_LT(ReservedAddressRoom(), before + (std::uint64_t(16) << 20));
    MappedFile::Close(file);
}

// Views to be read through (their pages entered at once) and views to be filled alike, small
// and of whole 2 MB spans; the view shows the file.
TEST_F(MappedFileTest, AViewLongerThanTheFileIsRefused)
{
    for (const std::size_t size : { std::size_t(100) << 10, (std::size_t(4) << 20) + 474 })
        for (const bool populate : { false, true }) {
            SCOPED_TRACE(std::to_string(size) + (populate ? " read through" : " filled"));
            QbFileHandle file = MakeFile("short", size);
            ASSERT_EQ(MappedFile::WriteAt(file, "end", 3, size - 3), 3);
            EXPECT_EQ(MappedFile::Map(file, size + 1, false, populate), nullptr);
            EXPECT_EQ(MappedFile::Map(file, size + 4096, true, populate), nullptr);
            void* view = MappedFile::Map(file, size, false, populate);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(std::string(static_cast<const char*>(view) + size - 3, 3), "end");
            MappedFile::Unmap(view, size);
            MappedFile::Close(file);
            fs::remove(m_folder / "short");
        }
}

// Claiming a file's disk space changes neither its length nor what it holds, for sizes
// below, inside and beyond its length.
TEST_F(MappedFileTest, ClaimingSpaceKeepsTheFilesLengthAndBytes)
{
    for (const std::size_t size :
        { std::size_t(100), std::size_t(1) << 20, (std::size_t(5) << 20) + 474, std::size_t(0) }) {
        SCOPED_TRACE(size);
        const std::string path = (m_folder / "claimed").string();
        std::ofstream(path, std::ios::binary) << std::string(300000, 'x');
        QbFileHandle file = MappedFile::Open(path, MappedFile::kReadWrite);
        ASSERT_NE(file, kInvalidFileHandle);
        ASSERT_TRUE(MappedFile::ReserveSpace(file, size));
        EXPECT_EQ(MappedFile::Size(file), 300000);
        std::vector<char> bytes(300001, 'y');
        EXPECT_EQ(MappedFile::ReadAt(file, bytes.data(), bytes.size(), 0), 300000);
        EXPECT_TRUE(
            std::all_of(bytes.begin(), bytes.begin() + 300000, [](char c) { return c == 'x'; }));
        MappedFile::Close(file);
    }
}

TEST_F(MappedFileTest, ListFolderGivesTheEntriesWithThePrefix)
{
    for (const char* name : { "AB12_000000.img", "AB12_000001.dcm", "AB1", "XAB12_000000.img" })
        std::ofstream(m_folder / name) << "x";
    fs::create_directory(m_folder / "AB12_folder");
    struct Case {
        const char* prefix;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "AB12_", { "AB12_000000.img", "AB12_000001.dcm", "AB12_folder" } },
        { "AB1", { "AB1", "AB12_000000.img", "AB12_000001.dcm", "AB12_folder" } },
        { "ZZ", {} },
        { "", { "AB1", "AB12_000000.img", "AB12_000001.dcm", "AB12_folder", "XAB12_000000.img" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::vector<std::string> names;
        EXPECT_TRUE(MappedFile::ListFolder(m_folder.string(), c.prefix, &names));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected);
    }
    std::vector<std::string> names;
    EXPECT_FALSE(MappedFile::ListFolder((m_folder / "missing").string(), "", &names));
    EXPECT_TRUE(names.empty());
    // A file is not a folder.
    EXPECT_FALSE(MappedFile::ListFolder((m_folder / "AB1").string(), "", &names));

    // More entries than one read of the folder gives.
    const fs::path many = m_folder / "many";
    fs::create_directory(many);
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "M%04d_with_a_name_long_enough_to_fill.img", i);
        std::ofstream(many / name) << "x";
        expected.push_back(name);
    }
    std::ofstream(many / "other") << "x";
    ASSERT_TRUE(MappedFile::ListFolder(many.string(), "M", &names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
}

TEST_F(MappedFileTest, FilesAreOpenedBelowAFolderHeldOpen)
{
    fs::create_directories(m_folder / "A" / "B");
    std::ofstream(m_folder / "A" / "B" / "file", std::ios::binary) << "12345";
    fs::create_directory(m_folder / "A" / "B" / "folder");
    const QbFileHandle folder = MappedFile::OpenFolder(m_folder.string());
    ASSERT_NE(folder, kInvalidFileHandle);
    EXPECT_EQ(MappedFile::OpenFolder((m_folder / "A" / "B" / "file").string()), kInvalidFileHandle);
    struct Case {
        QbFileHandle folder;
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        { folder, "A/B/file", true },
        { folder, "A/B/missing", false },
        { folder, "A/B/folder", false }, // not a file
        { folder, (m_folder / "A" / "B" / "file").string(), false }, // not below the folder
        { folder, "", false },
        { kInvalidFileHandle, "A/B/file", false },
    };
    // Measured or not (a file opened for writing needs no check to be no folder).
    for (const bool measured : { true, false })
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + (measured ? ", measured" : ""));
            std::int64_t size = -1;
            const QbFileHandle file = MappedFile::OpenAt(
                c.folder, c.path, MappedFile::kReadWrite, measured ? &size : nullptr);
            EXPECT_EQ(file != kInvalidFileHandle, c.opens);
            if (file == kInvalidFileHandle)
                continue;
            EXPECT_EQ(size, measured ? 5 : -1);
            EXPECT_EQ(MappedFile::WriteAt(file, "ab", 2, 5), 2);
            MappedFile::Close(file);
            fs::resize_file(m_folder / "A" / "B" / "file", 5);
        }
    EXPECT_EQ(MappedFile::OpenAt(folder, "A/B/folder", MappedFile::kRead), kInvalidFileHandle);
    MappedFile::Close(folder);
}

// Whether any page of the address range is still part of the process.
bool Mapped(void* at, std::size_t size)
{
    std::vector<unsigned char> pages((size + 4095) / 4096);
    return ::mincore(at, size, pages.data()) == 0 || errno != ENOMEM;
}

// Blocks of one size given back as a closed study gives them back, each marked: how many of them
// have gone back to the system since. A block gone may have its addresses taken by a new one:
// only a kept block still holds its mark.
struct CLeftBlocks {
    std::size_t size;
    unsigned char mark;
    std::vector<void*> blocks;

    CLeftBlocks(std::size_t blockSize, unsigned char blockMark, int count)
        : size(blockSize)
        , mark(blockMark)
    {
        for (int i = 0; i < count; ++i) {
            void* block = MappedFile::MapAnonymous(size);
            if (!block)
                continue;
            std::memset(block, mark, size);
            blocks.push_back(block);
        }
        for (void* block : blocks)
            MappedFile::UnmapAnonymous(block, size);
    }
    long Gone() const
    {
        return std::count_if(blocks.begin(), blocks.end(), [&](void* block) {
            return !Mapped(block, 1) || *static_cast<unsigned char*>(block) != mark;
        });
    }
};

// The pixel buffers of a closed study serve the next study's images of the same size, cleared.
// A size no other test uses keeps this one apart.
TEST(MappedFileAnonymous, BlocksGivenBackServeTheNextOfTheSameSizeCleared)
{
    constexpr std::size_t kSize = (std::size_t(512) << 10) + 4567;
    constexpr int kCount = 40; // a study's worth, more than a handful
    std::vector<void*> given;
    for (int i = 0; i < kCount; ++i) {
        auto* block = static_cast<unsigned char*>(MappedFile::MapAnonymous(kSize));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, kSize);
        given.push_back(block);
    }
    for (void* block : given)
        MappedFile::UnmapAnonymous(block, kSize);
    std::sort(given.begin(), given.end());

    std::vector<void*> again;
    for (int i = 0; i < kCount; ++i) {
        auto* block = static_cast<unsigned char*>(MappedFile::MapAnonymous(kSize));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(std::all_of(block, block + kSize, [](unsigned char b) { return b == 0; }));
        again.push_back(block);
    }
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, given);

    for (void* block : again)
        MappedFile::UnmapAnonymous(block, kSize);
}

// Whole pages of the range that are resident.
std::size_t ResidentWholePages(const void* at, std::size_t size)
{
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(at) + size) & ~(page - 1);
    if (last <= first)
        return 0;
    std::vector<unsigned char> pages((last - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0)
        return 0;
    return std::size_t(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// Blocks of some pages (the frames of a long multi-frame object) that go back to the system
// while others are still taken give their whole pages back at once, whatever was made on the heap
// between them; the memory they came from goes with the last of them. Taken again, they read as
// zeros to the cleared kind and to the uncleared kind as new.
TEST(MappedFileAnonymous, SmallBlocksGivenBackToTheSystemLeaveNothingResident)
{
    constexpr std::size_t kSize = (std::size_t(64) << 10) + 474; // a frame of 256 x 256 and more
    constexpr int kCount = 48;
    std::vector<unsigned char*> blocks;
    std::vector<std::unique_ptr<char[]>> between; // small objects made meanwhile, that stay
    for (int i = 0; i < kCount; ++i) {
        auto* block = static_cast<unsigned char*>(MappedFile::MapAnonymousUncleared(kSize));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x3C, kSize);
        blocks.push_back(block);
        between.push_back(std::make_unique<char[]>(900));
        std::memset(between.back().get(), 1, 900);
    }
    // Every other block goes back, out of what is kept for the next study too.
    for (int i = 0; i < kCount; i += 2)
        MappedFile::UnmapAnonymous(blocks[size_t(i)], kSize);
    MappedFile::TrimKeptBlocks(0);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0)
            EXPECT_EQ(ResidentWholePages(blocks[size_t(i)], kSize), 0u);
        else
            EXPECT_TRUE(std::all_of(blocks[size_t(i)], blocks[size_t(i)] + kSize,
                [](unsigned char b) { return b == 0x3C; }))
                << "a block still taken keeps its bytes";
    }

    const struct {
        const char* kind;
        void* (*take)(std::size_t);
    } takers[] = {
        { "cleared", MappedFile::MapAnonymous },
        { "uncleared", MappedFile::MapAnonymousUncleared },
    };
    for (const auto& taker : takers) {
        SCOPED_TRACE(taker.kind);
        for (int i = 0; i < kCount; i += 2) {
            auto* block = static_cast<unsigned char*>(taker.take(kSize));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(std::all_of(block, block + kSize, [](unsigned char b) { return b == 0; }));
            std::memset(block, 0x7E, kSize);
            blocks[size_t(i)] = block;
        }
        for (int i = 0; i < kCount; i += 2)
            MappedFile::UnmapAnonymous(blocks[size_t(i)], kSize);
        MappedFile::TrimKeptBlocks(0);
    }

    for (int i = 1; i < kCount; i += 2)
        MappedFile::UnmapAnonymous(blocks[size_t(i)], kSize);
    MappedFile::TrimKeptBlocks(0);
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < kCount; ++i) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(blocks[size_t(i)]);
        EXPECT_FALSE(Mapped(reinterpret_cast<void*>((at + page - 1) & ~(page - 1)), page)) << i;
    }
}

// Blocks given back to their slabs, full ones among them, serve the next blocks of their size:
// no new memory is mapped while slabs have room.
TEST(MappedFileAnonymous, SmallBlocksGivenBackServeTheNextFromTheirSlabs)
{
    constexpr std::size_t kSize = (std::size_t(48) << 10) + 123; // a size of this test alone
    constexpr int kCount = 70; // some full slabs and one that is not
    std::vector<void*> blocks;
    for (int i = 0; i < kCount; ++i) {
        blocks.push_back(MappedFile::MapAnonymousUncleared(kSize));
        ASSERT_NE(blocks.back(), nullptr);
    }
    // From the first slabs, full until now, and from the last.
    std::vector<void*> given;
    for (int i : { 0, 5, 20, 30, kCount - 1 })
        given.push_back(blocks[size_t(i)]);
    for (void* block : given)
        MappedFile::UnmapAnonymous(block, kSize);
    MappedFile::TrimKeptBlocks(0); // to the slabs, not kept for a next study
    std::sort(given.begin(), given.end());

    std::vector<void*> again;
    for (size_t i = 0; i < given.size(); ++i) {
        again.push_back(MappedFile::MapAnonymousUncleared(kSize));
        ASSERT_NE(again.back(), nullptr);
    }
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, given);

    for (void* block : blocks) {
        if (!std::binary_search(given.begin(), given.end(), block))
            MappedFile::UnmapAnonymous(block, kSize);
    }
    for (void* block : again)
        MappedFile::UnmapAnonymous(block, kSize);
    MappedFile::TrimKeptBlocks(0);
}

// A block that its taker writes whole is served from the given-back ones without clearing; the
// cleared kind stays cleared whatever the uncleared one left in a block.
TEST(MappedFileAnonymous, UnclearedBlocksReuseGivenBackOnesAndClearedOnesStayCleared)
{
    constexpr std::size_t kSize = (std::size_t(256) << 10) + 777;
    auto allZero = [](const unsigned char* block) {
        return std::all_of(block, block + kSize, [](unsigned char b) { return b == 0; });
    };
    auto* fresh = static_cast<unsigned char*>(MappedFile::MapAnonymousUncleared(kSize));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(allZero(fresh)) << "new memory holds nothing of anyone";
    std::memset(fresh, 0x5A, kSize);
    MappedFile::UnmapAnonymous(fresh, kSize);

    auto* reused = static_cast<unsigned char*>(MappedFile::MapAnonymousUncleared(kSize));
    EXPECT_EQ(reused, fresh) << "the block given back serves the next of its size";
    ASSERT_NE(reused, nullptr);
    std::memset(reused, 0x6B, kSize);
    MappedFile::UnmapAnonymous(reused, kSize);

    auto* cleared = static_cast<unsigned char*>(MappedFile::MapAnonymous(kSize));
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared, fresh);
    EXPECT_TRUE(allZero(cleared));
    MappedFile::UnmapAnonymous(cleared, kSize);
    EXPECT_EQ(MappedFile::MapAnonymousUncleared(0), nullptr);
}


// The blocks of a closed study are kept for the next one up to a share of the machine's memory:
// the last study of thousands of slices fits on a workstation, a small or unknown machine keeps
// the least.
TEST(MappedFileAnonymous, KeptBlocksTakeAnEighthOfTheMachineAndNeverLessThanTheLeast)
{
    constexpr std::uint64_t kMB = std::uint64_t(1) << 20;
    const struct {
        std::uint64_t physical;
        std::uint64_t kept;
    } cases[] = {
        { 0, 256 * kMB }, // memory unknown
        { 1024 * kMB, 256 * kMB },
        { 2048 * kMB, 256 * kMB },
        { 4096 * kMB, 512 * kMB },
        { 24576 * kMB, 3072 * kMB },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MappedFile::KeptBlockBudget(c.physical), c.kept) << c.physical / kMB << " MB";
}

// Kept blocks go back on request down to what may stay kept; release leaves them within the
// least budget (a study's small leftovers serve the next).
TEST(MappedFileAnonymous, KeptBlocksGoBackDownToWhatMayStay)
{
    constexpr std::size_t kSize = (std::size_t(224) << 10) + 11; // a size no other test keeps
    const CLeftBlocks left(kSize, 0x4E, 6);
    ASSERT_EQ(left.blocks.size(), 6u);
    MappedFile::ReleaseIdleMemory();
    EXPECT_EQ(left.Gone(), 0) << "within the least budget";
    MappedFile::TrimKeptBlocks(SIZE_MAX);
    EXPECT_EQ(left.Gone(), 0);
    MappedFile::TrimKeptBlocks(0);
    EXPECT_EQ(left.Gone(), 6);
}

// The read buffers kept for the next reads go back to the system once no study is open (at the
// close and when idle alike), and reads after that still get buffers of their own.
TEST(MappedFileReadBuffers, KeptBuffersAreGivenBackWhenReleased)
{
    constexpr std::size_t kSize = (std::size_t(1) << 20) + 1234;
    constexpr int kCount = 4; // well within what is kept
    const struct {
        const char* name;
        void (*release)();
    } releases[] = {
        { "unused memory", MappedFile::ReleaseUnusedMemory },
        { "idle memory", MappedFile::ReleaseIdleMemory },
    };
    for (const auto& release : releases) {
        SCOPED_TRACE(release.name);
        std::vector<void*> given;
        for (int i = 0; i < kCount; ++i) {
            void* buffer = MappedFile::TakeReadBuffer(kSize);
            ASSERT_NE(buffer, nullptr);
            std::memset(buffer, 0x33, kSize);
            given.push_back(buffer);
        }
        for (void* buffer : given)
            MappedFile::FreeReadBuffer(buffer, kSize);
        for (void* buffer : given)
            EXPECT_TRUE(Mapped(buffer, kSize)) << "a buffer given back is kept for the next read";

        release.release();
        for (void* buffer : given)
            EXPECT_FALSE(Mapped(buffer, kSize)) << "a kept buffer outlived the release";

        auto* again = static_cast<unsigned char*>(MappedFile::TakeReadBuffer(kSize));
        ASSERT_NE(again, nullptr);
        std::memset(again, 0x44, kSize);
        EXPECT_EQ(again[kSize - 1], 0x44);
        MappedFile::FreeReadBuffer(again, kSize);
        MappedFile::ReleaseUnusedMemory();
    }
}

// Only buffers of up to 2 MB are kept: larger ones, such as those a growing transfer outgrew,
// go back to the system when given back.
TEST(MappedFileReadBuffers, OnlyBuffersUpToTwoMegabytesAreKept)
{
    MappedFile::ReleaseUnusedMemory();
    const struct {
        std::size_t size;
        bool kept;
    } cases[] = {
        { std::size_t(512) << 10, true },
        { (std::size_t(2) << 20) - 1, true },
        { std::size_t(2) << 20, true },
        { (std::size_t(2) << 20) + 1, false },
        { std::size_t(8) << 20, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        void* buffer = MappedFile::TakeReadBuffer(c.size);
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, 0x5a, c.size);
        MappedFile::FreeReadBuffer(buffer, c.size);
        EXPECT_EQ(Mapped(buffer, c.size), c.kept);
        if (c.kept) {
            // The next read of about its size takes it as it was left.
            auto* again = static_cast<unsigned char*>(MappedFile::TakeReadBuffer(c.size));
            EXPECT_EQ(again, buffer);
            EXPECT_EQ(again[c.size - 1], 0x5a);
            MappedFile::FreeReadBuffer(again, c.size);
        }
        MappedFile::ReleaseUnusedMemory();
    }
}

// Blocks a closed study left that the next study's images cannot use do not stay resident beside
// them: each block no kept one serves sends at least twice as many kept bytes back, the latest
// kept first, and no more blocks than that takes.
TEST(MappedFileAnonymous, BlocksOfOtherSizesGoBackAsNewOnesAreTaken)
{
    constexpr std::size_t kLeft = (std::size_t(160) << 10) + 5; // sizes no other test uses
    constexpr std::size_t kNew = (std::size_t(640) << 10) + 99; // a little over four left ones
    const CLeftBlocks left(kLeft, 0x5C, 12);
    ASSERT_EQ(left.blocks.size(), 12u);
    ASSERT_EQ(left.Gone(), 0) << "blocks given back are kept";

    std::vector<void*> taken;
    const struct {
        int taken; // new blocks taken so far
        long gone; // left blocks given back by then
    } steps[] = { { 1, 9 }, { 2, 12 } };
    for (const auto& step : steps) {
        while (int(taken.size()) < step.taken) {
            auto* block = static_cast<unsigned char*>(MappedFile::MapAnonymousUncleared(kNew));
            ASSERT_NE(block, nullptr);
            std::memset(block, 0x21, kNew);
            taken.push_back(block);
        }
        EXPECT_EQ(left.Gone(), step.gone) << "after " << step.taken << " new blocks";
    }
    // The new size is kept in its turn.
    MappedFile::UnmapAnonymous(taken.back(), kNew);
    void* again = MappedFile::MapAnonymous(kNew);
    EXPECT_EQ(again, taken.back());
    taken.back() = again;
    for (void* block : taken)
        MappedFile::UnmapAnonymous(block, kNew);
}

// A study whose images all find kept blocks of their size does not hold what an earlier study
// of another size left either: each block a kept one serves sends twice its bytes of kept blocks
// of other sizes back, and none of its own size.
TEST(MappedFileAnonymous, BlocksOfOtherSizesGoBackAsKeptOnesServeANewStudy)
{
    constexpr std::size_t kLeft = (std::size_t(176) << 10) + 3; // sizes no other test uses
    constexpr std::size_t kOwn = 2 * kLeft - 3; // twice its bytes are four left blocks
    // The new study's blocks, kept after the left ones (made while those were still taken:
    // new blocks send kept ones back).
    std::vector<void*> own;
    for (int i = 0; i < 4; ++i) {
        own.push_back(MappedFile::MapAnonymous(kOwn));
        ASSERT_NE(own.back(), nullptr);
    }
    const CLeftBlocks left(kLeft, 0x2D, 12);
    ASSERT_EQ(left.blocks.size(), 12u);
    for (void* block : own)
        MappedFile::UnmapAnonymous(block, kOwn);
    ASSERT_EQ(left.Gone(), 0);

    std::vector<void*> taken;
    const struct {
        int taken; // blocks of its own size taken so far
        long gone; // left blocks given back by then
    } steps[] = { { 1, 4 }, { 2, 8 }, { 3, 12 }, { 4, 12 } };
    for (const auto& step : steps) {
        while (int(taken.size()) < step.taken) {
            void* block = MappedFile::MapAnonymousUncleared(kOwn);
            ASSERT_NE(block, nullptr);
            taken.push_back(block);
        }
        EXPECT_EQ(left.Gone(), step.gone) << "after " << step.taken << " blocks";
    }
    std::vector<void*> kept = own;
    std::sort(kept.begin(), kept.end());
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, kept) << "every block of its own size was served from those kept";
    for (void* block : taken)
        MappedFile::UnmapAnonymous(block, kOwn);
}

// Views of files that the next study's images hold (frames served one by one) send kept blocks
// back too; the view of a long object, read through and let go, does not.
TEST_F(MappedFileTest, ViewsOfSmallObjectsSendKeptBlocksBack)
{
    constexpr std::size_t kLeft = (std::size_t(192) << 10) + 7; // a size no other test keeps
    const CLeftBlocks left(kLeft, 0x6D, 12);
    ASSERT_EQ(left.blocks.size(), 12u);
    ASSERT_EQ(left.Gone(), 0);

    const struct {
        std::size_t view;
        long gone; // left blocks given back by then
    } steps[] = {
        { std::size_t(1) << 20, 11 }, // 1 MB: eleven left blocks make twice its room
        { std::size_t(17) << 20, 11 }, // a long object's
    };
    int serial = 0;
    for (const auto& step : steps) {
        const QbFileHandle file = MakeFile("viewed" + std::to_string(++serial), step.view);
        void* view = MappedFile::Map(file, step.view, false);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(left.Gone(), step.gone) << "after a view of " << step.view << " bytes";
        MappedFile::Unmap(view, step.view);
        MappedFile::Close(file);
    }
}

} // namespace
