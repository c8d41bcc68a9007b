// The disk cache: lookup across restarts, damaged files, eviction, cleaning, purge, clear.
#include "CacheTestSupport.h"
#include "CacheManagerTestShared.h"

#include <csignal>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace cachetest;
using CCacheManagerTest = CacheFolderTest;

using namespace cache_manager_test;

namespace
{

std::string SerialOf(const std::string& path)
{
    size_t underscore = path.rfind('_');
    return path.substr(underscore + 1, 6);
}

// A file at a cache path whose header names another object.
void PutForeignObject(const std::string& path, const char* headerName)
{
    fs::create_directories(fs::path(path).parent_path());
    std::string bytes(kCacheHeaderSize + 10, '\0');
    CCacheFileHeader header(bytes.data());
    header.Init();
    header.SetName(headerName);
    header.SetTotalSize(10);
    header.SetBytesPresent(10);
    std::ofstream(path, std::ios::binary) << bytes;
}

// count names whose objects share one stem, or fewer when none are found.
std::vector<std::string> NamesOfOneStem(std::size_t count)
{
    std::map<std::string, std::vector<std::string>> byStem;
    for (int i = 0; i < 1000000; ++i) {
        std::string name = "http://server/frame?f=1.2." + std::to_string(i);
        std::vector<std::string>& same = byStem[CCacheManager::MakeCacheStem(name, 2, 1, 10)];
        same.push_back(name);
        if (same.size() == count)
            return same;
    }
    return {};
}

} // namespace

TEST_F(CCacheManagerTest, EmptyFolderMeasuresNothing)
{
    Start();
    EXPECT_EQ(m_manager->GetUsedBytes().value, 0u);
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(CCacheManagerTest, ObjectsAreFoundByNameAfterRestart)
{
    Start();
    const std::pair<std::string, std::string> objects[]
        = { { "http://server/cases/frame.jsp?f=1.2.3_0.raw", std::string(3000, 'a') },
              { "http://server/cases/frame.jsp?f=1.2.3_1.raw", "second" },
              { "decomp:1.2.3_0", std::string(1, '\0') } };
    std::uint64_t expectedUsed = 0;
    for (const auto& [name, data] : objects) {
        Write(name, data);
        expectedUsed += FileSizeFor(data.size());
    }
    EXPECT_EQ(m_manager->GetUsedBytes().value, expectedUsed);

    Start(); // a new manager over the same folder
    EXPECT_EQ(m_manager->GetUsedBytes().value, expectedUsed);
    for (const auto& [name, data] : objects)
        EXPECT_EQ(Read(name), data) << name;
    // Another kind is another object.
    std::string path;
    EXPECT_FALSE(m_manager->OpenCachedFile(objects[0].first, &path, "img"));
    EXPECT_FALSE(Read("http://server/unknown").has_value());
}

TEST_F(CCacheManagerTest, CacheFoldersAndFilesArePrivate)
{
    Start();
    // Objects until one finds its first stem folder made and its second missing.
    bool firstFolderWasThere = false;
    for (int i = 0; i < 200 && !firstFolderWasThere; ++i) {
        const std::string name = "http://server/private?" + std::to_string(i);
        const fs::path stemFolder
            = fs::path(m_folder) / CCacheManager::MakeCacheStem(name, 2, 1, 10).substr(0, 3);
        firstFolderWasThere = fs::exists(stemFolder.parent_path()) && !fs::exists(stemFolder);
        const std::string path = Write(name, "data");
        EXPECT_EQ(Read(name), std::string("data"));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (const fs::path& folder : { stemFolder, stemFolder.parent_path() }) {
            ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        }
    }
    EXPECT_TRUE(firstFolderWasThere);
}

TEST_F(CCacheManagerTest, PathFollowsTheStemFoldersSerialAndKind)
{
    Start();
    std::string path;
    EXPECT_FALSE(m_manager->OpenCachedFile("A", &path, "thn"));
    EXPECT_EQ(path, m_folder + "3/T/_JH_E291_000000.thn");
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(fs::file_size(path), 0u); // reserved, empty
}

TEST_F(CCacheManagerTest, NamesGiveTheStemsTheirFilesHaveOnDisk)
{
    // A cache made by any earlier version is found by the same stems: names longer than 255
    // characters, bytes above 127 and other stem shapes included.
    std::string longName = "http://server/cases/frame.jsp?f=";
    while (longName.size() < 300)
        longName += "1.2.840.113619.";
    const struct {
        std::string name;
        int separators, groupLength, stemLength;
        const char* stem;
    } cases[] = {
        { "A", 2, 1, 10, "3/T/_JH_E291" },
        { "", 2, 1, 10, "Q/Q/QQQQQQQQ" },
        { "http://server/cases/frame.jsp?f=1.2.840.113619.0.7_0.raw", 2, 1, 10, "D/T/QRF2O835" },
        { longName, 2, 1, 10, "W/H/3UBEXRVP" },
        { "decomp:\xC4\xD6\xDC\xE9\xFF_0", 2, 1, 10, "8/P/A_JLS4W0" },
        { "decomp:1.2.3_0", 0, 0, 4, "43NO" },
        { "decomp:1.2.3_0", 3, 2, 20, "43/NO/B7/7BOCMBD7UOT3PL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            CCacheManager::MakeCacheStem(c.name, c.separators, c.groupLength, c.stemLength), c.stem)
            << c.name.size() << " characters";
}

TEST_F(CCacheManagerTest, LookupTakesOneMoreThanTheHighestSerialOfTheStem)
{
    Start();
    std::string stemPath = m_folder + "3/T/_JH_E291";
    PutForeignObject(stemPath + "_000000.dcm", "B");
    PutForeignObject(stemPath + "_000007.dcm", "C");
    PutForeignObject(stemPath + "_000009.img", "D"); // another kind: not counted
    std::string path;
    EXPECT_FALSE(m_manager->OpenCachedFile("A", &path, "dcm"));
    EXPECT_EQ(path, stemPath + "_000008.dcm");
}

TEST_F(CCacheManagerTest, TheNextSerialIsWrittenInSixDigitsWhateverItsLength)
{
    // The serial after the highest of the stem, as the file names of any earlier cache give it:
    // padded with zeros to six digits, in the order they are read.
    const struct {
        const char* highest;
        const char* made;
    } cases[] = {
        { "000000", "000001" },
        { "000009", "000010" },
        { "000041", "000042" },
        { "012344", "012345" },
        { "099999", "100000" },
        { "999998", "999999" },
    };
    const std::string stemPath = m_folder + "3/T/_JH_E291";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highest);
        Stop();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        PutForeignObject(stemPath + "_" + c.highest + ".dcm", "B");
        Start(); // the folder's files are known from the start
        std::string path;
        EXPECT_FALSE(m_manager->OpenCachedFile("A", &path, "dcm"));
        EXPECT_EQ(path, stemPath + "_" + c.made + ".dcm");
        EXPECT_TRUE(Exists(path));
    }
}

TEST_F(CCacheManagerTest, ObjectsSharingAStemAreFoundAsOthersComeAndGoAndAfterRestart)
{
    // Three names with one stem: they share a folder and a file stem, told apart by serial.
    const std::vector<std::string> names = NamesOfOneStem(3);
    ASSERT_EQ(names.size(), 3u) << "no three names of one stem found";

    Start();
    const std::string first = Write(names[0], "first");
    const std::string second = Write(names[1], "second");
    EXPECT_EQ(SerialOf(second), "000001");
    EXPECT_EQ(Read(names[0]), std::string("first"));
    EXPECT_EQ(Read(names[1]), std::string("second"));

    // The second object goes; the third takes its path, which must not be read as the second.
    ASSERT_TRUE(m_manager->DeleteCacheFile(second));
    EXPECT_EQ(Write(names[2], "third"), second);
    EXPECT_FALSE(Read(names[1]).has_value());
    EXPECT_EQ(Read(names[2]), std::string("third"));
    EXPECT_EQ(Read(names[0]), std::string("first"));

    // A file of the stem that came behind the manager's back is found as well.
    fs::remove(first);
    PutForeignObject(first, names[1].c_str());
    EXPECT_FALSE(Read(names[0]).has_value());
    EXPECT_TRUE(Read(names[1]).has_value());

    Start();
    EXPECT_FALSE(Read(names[0]).has_value());
    EXPECT_TRUE(Read(names[1]).has_value());
    EXPECT_EQ(Read(names[2]), std::string("third"));
}

TEST_F(CCacheManagerTest, ObjectsWhoseFilesOrFoldersWentBehindTheManagersBackAreStoredAgain)
{
    // The manager knows two files of one stem; what holds them goes without it knowing. The
    // objects are then missing, and storing them again makes what is needed of their folders,
    // where they are found, now and after a restart.
    const std::vector<std::string> names = NamesOfOneStem(2);
    ASSERT_EQ(names.size(), 2u) << "no two names of one stem found";
    const std::string stem = CCacheManager::MakeCacheStem(names[0], 2, 1, 10);
    const struct {
        const char* what;
        std::string removed;
    } cases[] = {
        { "both files", "" },
        { "the stem's folder", stem.substr(0, 3) },
        { "the folder above it", stem.substr(0, 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stop();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Start();
        const std::string first = Write(names[0], "first");
        const std::string second = Write(names[1], "second");
        ASSERT_EQ(SerialOf(second), "000001");
        if (c.removed.empty()) {
            fs::remove(first);
            fs::remove(second);
        } else {
            fs::remove_all(m_folder + c.removed);
        }
        EXPECT_FALSE(Read(names[1], "dcm", true).has_value());
        EXPECT_FALSE(Read(names[0]).has_value());
        const std::string again = Write(names[1], "again");
        EXPECT_EQ(again.compare(0, m_folder.size() + stem.size() + 1, m_folder + stem + "_"), 0)
            << again;
        EXPECT_TRUE(Exists(again));
        EXPECT_EQ(Read(names[1], "dcm", true), std::string("again"));
        EXPECT_FALSE(Read(names[0]).has_value());
        Start();
        EXPECT_EQ(Read(names[1], "dcm", true), std::string("again"));
        EXPECT_TRUE(Exists(Write(names[0], "first again")));
        EXPECT_EQ(Read(names[0]), std::string("first again"));
    }
}

TEST_F(CCacheManagerTest, FilesOfTheStemThatCameBehindTheManagersBackAreNeverMadeAnew)
{
    // A miss makes its file at the serial after the files the manager knows. A file already at
    // that path is found when it holds the object and kept when it holds another, and the
    // serial then follows what the folder holds.
    const std::vector<std::string> names = NamesOfOneStem(3);
    ASSERT_EQ(names.size(), 3u) << "no three names of one stem found";
    const std::string stemPath = m_folder + CCacheManager::MakeCacheStem(names[0], 2, 1, 10);
    auto at = [&](int serial) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "_%06d.dcm", serial);
        return stemPath + tail;
    };
    struct Case {
        const char* what;
        bool knownFirst; // names[0] written through the manager at serial 0 first
        int putAt; // serial of the file put behind the manager's back
        const std::string& heldName; // the object that file holds
        const std::string& wanted; // the object looked up
        bool found;
        int madeAt; // serial of the file the miss makes
    };
    const Case cases[] = {
        { "the object itself, stem unknown", false, 0, names[1], names[1], true, -1 },
        { "another object, stem unknown", false, 0, names[1], names[2], false, 1 },
        { "the object itself, after a known one", true, 1, names[1], names[1], true, -1 },
        { "another object, after a known one", true, 1, names[1], names[2], false, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stop();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Start();
        if (c.knownFirst) {
            ASSERT_EQ(Write(names[0], "first"), at(0));
        }
        PutForeignObject(at(c.putAt), c.heldName.c_str());
        const std::string foreign = at(c.putAt);
        const auto foreignSize = fs::file_size(foreign);

        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        EXPECT_EQ(m_manager->OpenCachedFile(c.wanted, &path, "dcm", &handle), c.found);
        if (c.found) {
            EXPECT_EQ(path, foreign);
            EXPECT_NE(handle, kInvalidFileHandle);
            CCacheManager::CloseCacheHandle(handle);
            EXPECT_EQ(Read(c.wanted), std::string(10, '\0'));
        } else {
            EXPECT_EQ(path, at(c.madeAt));
            EXPECT_EQ(fs::file_size(path), 0u);
            fs::remove(path);
            EXPECT_EQ(Write(c.wanted, "new"), at(c.madeAt));
            EXPECT_EQ(Read(c.wanted), std::string("new"));
        }
        // The file that came is left as it was.
        EXPECT_EQ(fs::file_size(foreign), foreignSize);
        EXPECT_EQ(Read(c.heldName), std::string(10, '\0'));
        if (c.knownFirst) {
            EXPECT_EQ(Read(names[0]), std::string("first"));
        }
    }
}

TEST_F(CCacheManagerTest, DamagedFilesAreTreatedAsAbsentAndReplaced)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
    };
    auto patch = [](const std::string& path, size_t offset, const std::string& bytes) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(offset));
        f.write(bytes.data(), std::streamsize(bytes.size()));
    };
    auto le32 = [](DWORD v) {
        return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
    };
    const Case cases[] = {
        { "wrong magic", [&](const std::string& p) { patch(p, 0, "QBD"); } },
        { "older version", [&](const std::string& p) { patch(p, 3, "001"); } },
        { "newer version", [&](const std::string& p) { patch(p, 3, "003"); } },
        { "letter in version", [&](const std::string& p) { patch(p, 3, "0A2"); } },
        { "shorter than a header", [&](const std::string& p) { fs::resize_file(p, 100); } },
        { "total size past the end", [&](const std::string& p) { patch(p, 226, le32(1000000)); } },
        { "bytes present past the end",
            [&](const std::string& p) { patch(p, 226, le32(0)), patch(p, 230, le32(5000)); } },
        { "present above total", [&](const std::string& p) { patch(p, 230, le32(101)); } },
        { "cut inside the data",
            [&](const std::string& p) { fs::resize_file(p, kCacheHeaderSize + 50); } },
    };
    // Also as a reader that reads the object at once looks it up, which reads the whole file
    // the manager knows to hold the object without the cache lock.
    for (const bool readNow : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (readNow ? ", read at once" : ""));
            Start();
            m_manager->ClearCache();
            const std::string name = "http://server/object";
            std::string first = Write(name, std::string(100, 'x'));
            ASSERT_TRUE(Read(name).has_value());
            c.damage(first);

            std::string path;
            QbFileHandle handle = kInvalidFileHandle;
            EXPECT_FALSE(m_manager->OpenCachedFile(name, &path, "dcm", &handle, readNow));
            EXPECT_EQ(handle, kInvalidFileHandle);
            EXPECT_NE(path, first);
            EXPECT_EQ(SerialOf(path), "000001");
            EXPECT_TRUE(Exists(first)); // passed over, left on disk

            // The replacement is found from then on.
            fs::remove(path);
            std::string second = Write(name, "fresh");
            EXPECT_EQ(SerialOf(second), "000001");
            EXPECT_EQ(Read(name, "dcm", readNow), std::string("fresh"));
        }
}

TEST_F(CCacheManagerTest, AnObjectReadAtOnceIsReadWholeFromTheFileTheLookupFound)
{
    Start();
    struct Case {
        const char* what;
        std::size_t size;
        bool complete;
        bool copy; // the first view is the copy the lookup read
    };
    const std::size_t largest = std::size_t(CCacheBlock::kLargestReadCopy);
    const Case cases[] = {
        { "one byte", 1, true, true },
        { "a frame", 300000, true, true },
        { "the largest read whole", largest - kCacheHeaderSize - kCacheSpareBytes - 1, true, true },
        { "too large to be read whole", largest, true, false },
        // Mapped, so that it shows what arrives.
        { "still arriving", 5000, false, false },
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "http://server/frame?f=" + std::to_string(serial++);
        std::string data(c.size, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 7 + i / 4096);
        const std::string written = Write(name, data, "img", c.complete);

        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, &path, "img", &handle, true));
        EXPECT_EQ(path, written);
        CCacheBlock* block = nullptr;
        ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(block->IsMapped()); // a view only for a user
        EXPECT_EQ(block->GetMappedSize(), fs::file_size(written));
        {
            CCacheBlockRef ref(block);
            ASSERT_NE(ref.GetData(), nullptr);
            EXPECT_EQ(block->IsReadCopy(), c.copy);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            EXPECT_TRUE(header->NameEquals(name.c_str()));
            EXPECT_EQ(header->GetTotalSize(), c.size);
            const std::size_t present = c.complete ? c.size : c.size / 2;
            EXPECT_EQ(header->GetBytesPresent(), present);
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::ptrdiff_t(present),
                reinterpret_cast<const char*>(ref.GetData())));
        }
        block->Release();
        EXPECT_FALSE(CCacheManager::IsFileOpen(written));
        EXPECT_EQ(
            Read(name, "img", true), c.complete ? std::optional<std::string>(data) : std::nullopt);
    }
}

TEST_F(CCacheManagerTest, AFileReplacedAfterTheLookupIsNotReadForTheObject)
{
    // Between the lookup and the read the object's file goes and another object's file takes
    // its path (as when it is evicted and its serial reused): the read still shows the object
    // the lookup found, never the other one.
    for (const bool readNow : { false, true }) {
        SCOPED_TRACE(readNow ? "read at once" : "looked up first");
        Start();
        m_manager->ClearCache();
        const std::string name = "http://server/frame?f=1";
        const std::string data(70000, 'a');
        const std::string written = Write(name, data, "img");

        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, &path, "img", &handle, readNow));
        fs::remove(written);
        {
            std::string other(kCacheHeaderSize + data.size() + kCacheSpareBytes, 'b');
            CCacheFileHeader header(other.data());
            header.Init();
            header.SetName("http://server/frame?f=2");
            header.SetTotalSize(DWORD(data.size()));
            header.SetBytesPresent(DWORD(data.size()));
            std::ofstream(written, std::ios::binary) << other;
        }
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        {
            CCacheBlockRef ref(block);
            ASSERT_NE(ref.GetData(), nullptr);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            EXPECT_TRUE(header->NameEquals(name.c_str()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), data.size()), data);
        }
        block->Release();
        EXPECT_FALSE(Read(name, "img", readNow).has_value());
    }
}

TEST_F(CCacheManagerTest, WriterKilledAtAnyStageLeavesNoCompleteObject)
{
    enum Stage { kReserved, kSized, kHeaderOnly, kHalfData, kAllDataButCount };
    struct Case {
        const char* what;
        Stage stage;
    };
    const Case cases[] = { { "file reserved", kReserved }, { "file made at full length", kSized },
        { "header written", kHeaderOnly }, { "half the data", kHalfData },
        { "all data, count not yet raised", kAllDataButCount } };
    const std::string name = "http://server/killed";
    const std::string data(20000, 'k');
    // Objects decoded into their views and objects downloaded with file writes.
    for (const bool byWrites : { false, true })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (byWrites ? ", file writes" : ", through the view"));
            Stop();
            fs::remove_all(m_folder);
            fs::create_directories(m_folder);
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The writer: goes as far as its stage, tells the parent and waits to be killed.
                ::close(ready[0]);
                CCacheManager manager(m_folder, 0, 1u << 30);
                LendCacheManager(&manager);
                std::string path;
                manager.OpenCachedFile(name, &path, "dcm");
                if (c.stage >= kSized) {
                    CCacheBlock* block = nullptr;
                    manager.MapCachedFile(path.c_str(), DWORD(data.size()), kMapCreate, &block,
                        kInvalidFileHandle, FALSE, byWrites);
                    BYTE kept[kCacheHeaderSize] = {};
                    if (!byWrites)
                        block->Lock();
                    CCacheFileHeader header(byWrites ? kept : block->GetData() - kCacheHeaderSize);
                    if (c.stage >= kHeaderOnly) {
                        header.Init();
                        header.SetName(name.c_str());
                        header.SetTotalSize(DWORD(data.size()));
                        if (byWrites && !block->WriteHeader(header))
                            ::_exit(3);
                    }
                    if (c.stage >= kHalfData) {
                        size_t n = c.stage == kHalfData ? data.size() / 2 : data.size();
                        if (!byWrites)
                            std::memcpy(block->GetData(), data.data(), n);
                        else if (!block->Write(0, data.data(), n))
                            ::_exit(4);
                        if (c.stage == kHalfData) {
                            header.SetBytesPresent(DWORD(n));
                            if (byWrites && !block->WriteHeader(header, true))
                                ::_exit(5);
                        }
                    }
                }
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1)
                    ::_exit(2);
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::close(ready[0]);
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));

            Start();
            // A file writer's header reaches the file with its first data: killed before
            // them, it leaves an empty file, which the start removes, never a file of zeros
            // that no lookup takes and no eviction deletes.
            const std::string made
                = m_folder + CCacheManager::MakeCacheStem(name, 2, 1, 10) + "_000000.dcm";
            if (byWrites && c.stage <= kHeaderOnly) {
                EXPECT_FALSE(Exists(made)) << made;
            }
            EXPECT_FALSE(Read(name).has_value());
            // What is found is an incomplete object that a download resumes; what is not found
            // is written anew. Either way the object then reads as complete.
            std::string path;
            QbFileHandle handle = kInvalidFileHandle;
            if (m_manager->OpenCachedFile(name, &path, "dcm", &handle)) {
                EXPECT_GE(c.stage, byWrites ? kHalfData : kHeaderOnly);
                CCacheBlock* block = nullptr;
                m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
                ASSERT_NE(block, nullptr);
                {
                    CCacheBlockRef ref(block);
                    std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
                    EXPECT_FALSE(header->IsComplete());
                    std::memcpy(ref.GetData(), data.data(), data.size());
                    header->SetBytesPresent(DWORD(data.size()));
                }
                block->Release();
            } else {
                EXPECT_LE(c.stage, byWrites ? kHeaderOnly : kSized);
                fs::remove(path);
                Write(name, data);
            }
            EXPECT_EQ(Read(name), data);
        }
}

// Readers that read at once (their file read without the cache lock) beside a thread that
// deletes objects and writes them again: a read gives the object's own bytes or nothing.
TEST_F(CCacheManagerTest, LookupsBesideDeletionsAndNewWritesGiveTheObjectOrNothing)
{
    Start();
    constexpr int kObjects = 8;
    auto nameOf = [](int i) { return "http://server/frame?f=" + std::to_string(i); };
    auto dataOf = [&](int i) { return std::string(20000 + i * 1000, char('a' + i)); };
    for (int i = 0; i < kObjects; ++i)
        Write(nameOf(i), dataOf(i), "img");
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::atomic<int> found { 0 };
    // One reader reads at once, the other looks up first (as loads do): both open the file the
    // index knows without the cache lock.
    auto reader = [&](int first, bool readNow) {
        for (int round = 0; !stop.load(); ++round) {
            const int i = (first + round) % kObjects;
            const std::optional<std::string> read
                = ReadCached(*m_manager, nameOf(i), "img", readNow);
            if (!read)
                continue;
            ++found;
            if (*read != dataOf(i))
                ++wrong;
        }
    };
    std::thread readers[] = { std::thread(reader, 0, true), std::thread(reader, 3, false) };
    for (int round = 0; round < 60; ++round) {
        const int i = round % kObjects;
        std::string path;
        QbFileHandle handle = kInvalidFileHandle;
        if (m_manager->OpenCachedFile(nameOf(i), &path, "img", &handle)) {
            CCacheManager::CloseCacheHandle(handle);
            m_manager->DeleteCacheFile(path);
        } else {
            // A file reserved by a reader's miss: the object is written into it.
            m_manager->DeleteCacheFile(path);
        }
        Write(nameOf(i), dataOf(i), "img");
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(found.load(), 0);
}

// A writer fills a mapped header field by field: a lookup that comes between its start and its
// name misses the object, and the file is still found once the object is written.
TEST_F(CCacheManagerTest, ALookupThatCatchesAHeaderHalfWrittenStillFindsTheObjectLater)
{
    Start();
    const std::string name = "http://server/frame?f=arriving";
    const std::string data(64, 'w');
    std::string path;
    ASSERT_FALSE(m_manager->OpenCachedFile(name, &path, "img"));
    CCacheBlock* block = nullptr;
    ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), DWORD(data.size()), kMapCreate, &block));
    {
        CCacheBlockRef ref(block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        header->Init(); // a sound header, no name yet

        std::string other;
        EXPECT_FALSE(m_manager->OpenCachedFile(name, &other, "img"));
        EXPECT_NE(other, path);

        header->SetName(name.c_str());
        header->SetTotalSize(DWORD(data.size()));
        std::copy(data.begin(), data.end(), ref.GetData());
        header->SetBytesPresent(DWORD(data.size()));
    }
    block->Flush();
    block->Release();
    for (const bool readNow : { false, true })
        EXPECT_EQ(Read(name, "img", readNow), data) << "readNow " << readNow;
}

// A reader that reads at once reads the file the manager knows in one read of the length it
// saw last; a file whose length changed behind the manager's back is read with its new one.
TEST_F(CCacheManagerTest, AnObjectReadAtOnceWhoseFileChangedLengthIsReadWhole)
{
    struct Case {
        const char* what;
        std::size_t dataSize; // of the object as the file then holds it
        std::int64_t lengthChange; // of the file beyond what the object needs
    };
    const Case cases[] = {
        { "unchanged", 3000, 0 },
        { "grown by one byte", 3000, 1 },
        { "grown by a page", 3000, 4096 },
        { "without its spare bytes", 3000, -std::int64_t(kCacheSpareBytes) },
        { "made anew larger", 9000, 0 },
        { "made anew smaller", 1000, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start();
        m_manager->ClearCache();
        const std::string name = "http://server/frame?f=changing";
        const std::string path = Write(name, std::string(3000, 'o'), "img");
        ASSERT_EQ(Read(name, "img", true), std::string(3000, 'o')); // its length is seen

        const std::string data(c.dataSize, 'n');
        std::string bytes(FileSizeFor(c.dataSize) + c.lengthChange, '\0');
        CCacheFileHeader header(bytes.data());
        header.Init();
        header.SetName(name.c_str());
        header.SetTotalSize(DWORD(data.size()));
        header.SetBytesPresent(DWORD(data.size()));
        bytes.replace(kCacheHeaderSize, data.size(), data);
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << bytes;

        QbFileHandle handle = kInvalidFileHandle;
        ASSERT_TRUE(m_manager->OpenCachedFile(name, nullptr, "img", &handle, true));
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block, handle);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetMappedSize(), bytes.size());
        {
            CCacheBlockRef ref(block);
            ASSERT_NE(ref.GetData(), nullptr);
            EXPECT_TRUE(block->IsReadCopy());
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref.GetData()), data.size()), data);
        }
        block->Release();
        EXPECT_EQ(Read(name, "img", true), data);
    }
}
