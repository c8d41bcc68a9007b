/*
 * Checks a registry kept in text files at two levels: CRegistryStore working directly on one file,
 * and the Reg calls working on the root files below QUORBEX_HOME. Store tests often write through
 * one store and read through another on the same file, so that the answer has to come from disk.
 * The call tests point QUORBEX_HOME at their own folder and then call ResetRoots, which also
 * serves to imitate a new program start. Threads, forked children and a killed writer cover
 * several users of one file.
 */
#include "platform/Registry.h"
#include "platform/Folders.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// A folder of its own per test, removed afterwards.
class RegistryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = MakeTestFolder("qbreg");
        // Only a path is set here; the file itself comes with a store's first write or from a test
        // that writes its text.
        m_file = (m_dir / "store.reg").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::vector<BYTE> Bytes(std::string_view s) { return { s.begin(), s.end() }; }

    fs::path m_dir;
    std::string m_file;
};

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

TEST_F(RegistryStoreTest, TypedValuesSurviveAFreshStoreOnTheSameFile)
{
    struct Case {
        std::string name;
        DWORD type;
        std::string data;
    };
    // The explicit lengths keep embedded NULs and the stored terminators: "1.2" is 4 bytes with
    // its NUL, and Count is the bytes 2a 00 00 80. Blob holds line ends and a percent sign, which
    // have a meaning in the file's own text format. The "%41" in the last name must come back as
    // those three characters, not as "A".
    const std::vector<Case> cases = {
        { "Version", REG_SZ, std::string("1.2\0", 4) },
        { "Count", REG_DWORD, std::string("\x2a\x00\x00\x80", 4) },
        { "Blob", REG_BINARY, std::string("\x00\x01\n\r%\xff", 6) },
        { "Empty", REG_SZ, std::string() },
        { "", REG_SZ, std::string("default\0", 8) },
        { "name with spaces %41 and \\ and \xe9", REG_BINARY, std::string("x") },
    };
    {
        CRegistryStore store(m_file);
        ASSERT_EQ(store.CreateKey("Software\\Halvern_CD\\Quorbex Setup\\Special"), ERROR_SUCCESS);
        for (const Case& c : cases) {
            auto bytes = Bytes(c.data);
            ASSERT_EQ(store.SetValue("Software\\Halvern_CD\\Quorbex Setup\\Special", c.name, c.type,
                          bytes.data(), bytes.size()),
                ERROR_SUCCESS)
                << c.name;
        }
    }
    CRegistryStore fresh(m_file);
    EXPECT_FALSE(fresh.LastReadDamaged());
    for (const Case& c : cases) {
        CRegistryStore::Value v;
        // The path is spelled in another case than at creation, so the lookup must ignore case,
        // while the value's name must come back exactly as written.
        ASSERT_EQ(fresh.QueryValue("software\\HALVERN_CD\\quorbex setup\\special", c.name, &v),
            ERROR_SUCCESS)
            << c.name;
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, Bytes(c.data)) << c.name;
    }
}

TEST_F(RegistryStoreTest, EnumerationOrderIsStable)
{
    CRegistryStore store(m_file);
    // ALPHA in the last path meets the existing Alpha and only adds x below it, so k ends up with
    // three subkeys, not four.
    for (const char* key : { "k\\beta", "k\\Alpha", "k\\gamma", "k\\ALPHA\\x" })
        ASSERT_EQ(store.CreateKey(key), ERROR_SUCCESS);
    DWORD one = 1;
    auto* p = reinterpret_cast<const BYTE*>(&one);
    for (const char* value : { "zeta", "Eta", "alpha", "ZETA" })
        ASSERT_EQ(store.SetValue("k", value, REG_DWORD, p, 4), ERROR_SUCCESS);

    std::vector<std::string> names;
    ASSERT_EQ(store.SubKeyNames("k", &names), ERROR_SUCCESS);
    // Subkeys by name without case, keeping the spelling they were created with.
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "beta", "gamma" }));
    ASSERT_EQ(store.ValueNames("k", &names), ERROR_SUCCESS);
    // Values in first-written order; a rewrite under another case keeps the place.
    EXPECT_EQ(names, (std::vector<std::string> { "zeta", "Eta", "alpha" }));

    CRegistryStore fresh(m_file);
    ASSERT_EQ(fresh.SubKeyNames("k", &names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string> { "Alpha", "beta", "gamma" }));
    ASSERT_EQ(fresh.ValueNames("K", &names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string> { "zeta", "Eta", "alpha" }));
}

TEST_F(RegistryStoreTest, DeleteKeyRefusesSubkeysDeleteTreeTakesThem)
{
    CRegistryStore store(m_file);
    ASSERT_EQ(store.CreateKey("a\\b\\c"), ERROR_SUCCESS);
    // b still holds c, so it can't be deleted alone. Once c is gone, a second delete of c reports
    // that it isn't there instead of succeeding again.
    EXPECT_EQ(store.DeleteKey("a\\b"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.DeleteKey("a\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteKey("a\\b\\c"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(store.CreateKey("a\\b\\c\\d"), ERROR_SUCCESS);
    // DeleteTree removes the named key as well as what lies below it, but leaves the parent a.
    EXPECT_EQ(store.DeleteTree("A\\B"), ERROR_SUCCESS);
    EXPECT_TRUE(store.KeyExists("a"));
    EXPECT_FALSE(store.KeyExists("a\\b"));
    // A new store has to read the file, which shows that the deletion was saved and not just made
    // in memory.
    EXPECT_FALSE(CRegistryStore(m_file).KeyExists("a\\b\\c\\d"));
}

TEST_F(RegistryStoreTest, CopyTreeIntoItsOwnSubkeyCopiesOneLevel)
{
    CRegistryStore store(m_file);
    BYTE v = 7;
    ASSERT_EQ(store.CreateKey("src\\child"), ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue("src\\child", "v", REG_BINARY, &v, 1), ERROR_SUCCESS);
    // The target lies inside the source, so the copy must work from src as it was before the
    // target existed. Otherwise it would meet src\copy while walking the subkeys and copy it into
    // itself, giving src\copy\copy and so on.
    ASSERT_EQ(CRegistryStore::CopyTree(store, "src", store, "src\\copy"), ERROR_SUCCESS);
    EXPECT_TRUE(store.KeyExists("src\\copy\\child"));
    EXPECT_FALSE(store.KeyExists("src\\copy\\copy"));
    CRegistryStore::Value out;
    EXPECT_EQ(store.QueryValue("src\\copy\\child", "v", &out), ERROR_SUCCESS);
    EXPECT_EQ(out.data, std::vector<BYTE> { 7 });

    CRegistryStore other((m_dir / "other.reg").string());
    ASSERT_EQ(CRegistryStore::CopyTree(store, "src\\child", other, "x\\y"), ERROR_SUCCESS);
    EXPECT_EQ(other.QueryValue("x\\y", "v", &out), ERROR_SUCCESS);
    EXPECT_EQ(CRegistryStore::CopyTree(store, "missing", other, "z"), ERROR_FILE_NOT_FOUND);
    // A missing source must be noticed before the target is touched, or an empty z would be left
    // behind.
    EXPECT_FALSE(other.KeyExists("z"));
}

TEST_F(RegistryStoreTest, ASecondStoreOnTheFileSeesChangesOfTheFirst)
{
    CRegistryStore a(m_file);
    CRegistryStore b(m_file);
    ASSERT_EQ(a.CreateKey("k"), ERROR_SUCCESS);
    // b was built before a wrote, so it can't answer from what it knew at its construction; it has
    // to notice the file's change.
    EXPECT_TRUE(b.KeyExists("k"));
    BYTE one = 1;
    ASSERT_EQ(b.SetValue("k", "fromB", REG_BINARY, &one, 1), ERROR_SUCCESS);
    // a's next change starts from the file, so b's value is kept.
    ASSERT_EQ(a.SetValue("k", "fromA", REG_BINARY, &one, 1), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(CRegistryStore(m_file).ValueNames("k", &names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::string> { "fromB", "fromA" }));
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing)
{
    // Two stores on one file stand for two processes; each has threads of its own.
    CRegistryStore a(m_file);
    CRegistryStore b(m_file);
    ASSERT_EQ(a.CreateKey("k"), ERROR_SUCCESS);
    constexpr int kThreads = 8;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Odd threads share a and even threads share b, four on each. This tests both the
            // locking between threads of one store and the locking between two stores on one file.
            CRegistryStore& store = (t % 2) ? a : b;
            for (int i = 0; i < kWrites; ++i) {
                // The thread number in the name keeps the names distinct: thread 3 in its step 7
                // writes t3_7 with the value 3007. No write replaces another, so the final count
                // must be 8 * 25 = 200.
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                DWORD value = static_cast<DWORD>(t * 1000 + i);
                // The result isn't checked here; a write that failed or was overwritten by another
                // store's older state shows up later as a missing name.
                store.SetValue("k", name, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
                std::vector<std::string> names;
                store.ValueNames("k", &names);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::vector<std::string> names;
    CRegistryStore check(m_file);
    ASSERT_EQ(check.ValueNames("k", &names), ERROR_SUCCESS);
    EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kWrites));
    EXPECT_FALSE(check.LastReadDamaged());
}

TEST_F(RegistryStoreTest, DamagedFilesReadWithoutCrashKeepingWhatIsSound)
{
    // A V line belongs to the K line above it and holds type, name and data in hex; here type 4 is
    // REG_DWORD and the bytes 01 00 00 00 are the number 1. A sound file would close with "E 3",
    // the count of these K and V lines.
    const std::string good = "QBREG 1\nK \nK a\nV 4 n 01000000\n";
    struct Case {
        const char* what;
        std::string text;
        bool keepsValue; // "a" / "n" is still read
    };
    // For bad hex, odd length, bad escape and the oversized type, the E count fits the lines
    // present, for example 3 + 2 = 5 for bad hex. The damage must therefore be found in the line
    // itself. With a wrong header nothing is kept, even though the K and V lines after it are well
    // formed.
    const std::vector<Case> cases = {
        { "no end line (cut short)", good, true },
        { "end count wrong", good + "E 7\n", true },
        { "bad hex", good + "K b\nV 4 m 0g\nE 5\n", true },
        { "odd hex length", good + "V 4 m 010\nE 4\n", true },
        { "unknown record", good + "Q what\nE 3\n", true },
        { "bad escape", good + "K b%4\nE 4\n", true },
        { "type too large", good + "V 99999999999 m 00\nE 4\n", true },
        { "lines after end", good + "E 3\nK c\n", true },
        { "no line end at all", "QBREG 1", false },
        { "wrong header", "XYZ\nK a\nV 4 n 01000000\nE 3\n", false },
        { "binary noise", std::string("\x00\xff\x10QBREG\n\n\n%%%", 14), false },
        { "header only, then NULs", std::string("QBREG 1\n\0\0\0", 11), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(m_file, c.text);
        CRegistryStore store(m_file);
        EXPECT_TRUE(store.LastReadDamaged());
        CRegistryStore::Value v;
        EXPECT_EQ(store.QueryValue("a", "n", &v) == ERROR_SUCCESS, c.keepsValue);
        // The first write keeps the damaged file aside and writes a sound one.
        ASSERT_EQ(store.CreateKey("fresh"), ERROR_SUCCESS);
        // The copy must match byte for byte, NULs and noise included, so nothing of the old file
        // is lost by writing the new one.
        EXPECT_EQ(ReadWholeFile(m_file + ".damaged"), c.text);
        CRegistryStore again(m_file);
        EXPECT_FALSE(again.LastReadDamaged());
        EXPECT_TRUE(again.KeyExists("fresh"));
        // What could be read from the damaged file must be carried into the new one, not merely be
        // available in memory.
        EXPECT_EQ(again.QueryValue("a", "n", &v) == ERROR_SUCCESS, c.keepsValue);
        // The cases share one folder, so the copy is removed to make the next case produce its
        // own.
        fs::remove(m_file + ".damaged");
    }
}

TEST_F(RegistryStoreTest, AWriterKilledMidWayLeavesOldOrNewNeverTorn)
{
    // The child rewrites a large value over and over; each version is one repeated byte.
    {
        CRegistryStore store(m_file);
        ASSERT_EQ(store.CreateKey("k"), ERROR_SUCCESS);
        // A complete value is saved before any child starts, so the checks below hold even if a
        // child is killed before finishing its first write.
        std::vector<BYTE> data(200000, 0);
        ASSERT_EQ(store.SetValue("k", "v", REG_BINARY, data.data(), data.size()), ERROR_SUCCESS);
    }
    for (int round = 0; round < 3; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child opens its own store after the fork, as a separate process would. Its loop
            // has no end, so only the signal stops it.
            CRegistryStore store(m_file);
            std::vector<BYTE> data(200000);
            for (unsigned i = 1;; ++i) {
                // Every version is one byte repeated 200000 times, so a mix of two neighbouring
                // versions would show two different bytes. The cast wraps, 256 becoming 0, which
                // does no harm because neighbours still differ.
                std::fill(data.begin(), data.end(), static_cast<BYTE>(i));
                store.SetValue("k", "v", REG_BINARY, data.data(), data.size());
            }
        }
        // The three rounds wait 60, 100 and 140 ms, so that the kill falls at different points of
        // the child's writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + 40 * round));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Makes sure that the child was still running when killed; had it ended by itself, the
        // round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status));

        CRegistryStore store(m_file);
        EXPECT_FALSE(store.LastReadDamaged());
        CRegistryStore::Value v;
        ASSERT_EQ(store.QueryValue("k", "v", &v), ERROR_SUCCESS);
        ASSERT_EQ(v.data.size(), 200000u);
        // Which version survives depends on timing, so the bytes are compared with the first one
        // and not with a fixed number.
        EXPECT_TRUE(
            std::all_of(v.data.begin(), v.data.end(), [&](BYTE b) { return b == v.data.front(); }));
        // The killed writer's lock went with it: a new write goes through.
        BYTE one = 1;
        EXPECT_EQ(store.SetValue("k", "after", REG_BINARY, &one, 1), ERROR_SUCCESS);
    }
}

// ---- The registry calls over the two roots ----

class RegistryCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* home = std::getenv("QUORBEX_HOME");
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        m_savedHome = home ? home : "";
        m_home = fs::temp_directory_path() / ("qbregcalls-" + std::to_string(getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // The variable has to be set before ResetRoots, so that the roots are opened again below
        // m_home and not in the user's real settings.
        setenv("QUORBEX_HOME", m_home.c_str(), 1);
        CRegistryStore::ResetRoots();
    }
    void TearDown() override
    {
        setenv("QUORBEX_HOME", m_savedHome.c_str(), 1);
        // The roots are dropped before the folder is deleted, and after the variable is restored,
        // so the next use opens them at the old place.
        CRegistryStore::ResetRoots();
        fs::remove_all(m_home);
    }

    std::string m_savedHome;
    fs::path m_home;
};

TEST_F(RegistryCallsTest, RootsAreSeparateFilesInTheSettingsFolder)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Halvern\\Quorbex Setup", &key), ERROR_SUCCESS);
    const char dir[] = "/opt/qb";
    // sizeof counts the terminator: 7 characters and the NUL make 8 bytes. The same 8 is expected
    // back, and the stored NUL is what lets buf be compared as a string further down.
    ASSERT_EQ(RegSetValueExA(
                  key, "locprogdir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Halvern", 0, KEY_READ, &key), ERROR_SUCCESS);
    // key still held the handle closed above; a failed open must clear it, so that a caller can't
    // go on using a stale one.
    EXPECT_EQ(key, nullptr);

    std::string machineFile = (m_home / "settings" / "machine.reg").string();
    EXPECT_TRUE(fs::exists(machineFile));
    // The failed open above only read the user root, and reading must not create its file.
    EXPECT_FALSE(fs::exists(m_home / "settings" / "user.reg"));
    // Private to the user: the file and its folder.
    EXPECT_EQ(Folders::FileMode(machineFile), 0600u);
    EXPECT_EQ(Folders::FileMode((m_home / "settings").string()), 0700u);

    // A new program start (roots re-opened) reads it back.
    CRegistryStore::ResetRoots();
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\halvern\\quorbex setup", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    char buf[32];
    DWORD size = sizeof buf;
    DWORD type = 0;
    // size goes in as the room in buf, 32, and comes out as the bytes stored, 8.
    ASSERT_EQ(
        RegQueryValueExA(key, "LocProgDir", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof dir);
    EXPECT_STREQ(buf, dir);
    RegCloseKey(key);
}

TEST_F(RegistryCallsTest, QuerySizesAndShortBuffers)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "k", &key), ERROR_SUCCESS);
    const BYTE data[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, data, 6), ERROR_SUCCESS);
    DWORD size = 0;
    DWORD type = 0;
    // Without a buffer the call only reports type and size, which is how a caller learns how much
    // room to provide.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    BYTE small[4] = { 9, 9, 9, 9 };
    size = sizeof small;
    // 4 bytes can't hold 6, so the call fails but still sets size to the 6 needed.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(small[0], 9); // nothing half-copied
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Two characters are just enough for "v" and its NUL.
    char name[2];
    DWORD nameSize = sizeof name;
    EXPECT_EQ(
        RegEnumValueA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The size is both input and output, so it must be set again before each call.
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
        ERROR_NO_MORE_ITEMS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyA(key, "longname", &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    // "longname" needs 9 characters with its NUL, so the same buffer is now too small.
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
        ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST_F(RegistryCallsTest, ReadOnlyHandlesAndDeletedKeysRefuseChanges)
{
    HKEY rw = nullptr;
    HKEY ro = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &rw, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                  &again, &disposition),
        ERROR_SUCCESS);
    // The same path in another case must open the existing key, not create a second one beside it.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(again);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "a\\b", 0, KEY_READ, &ro), ERROR_SUCCESS);
    DWORD one = 1;
    // The rights are those given when the handle was opened: the key can be written through rw,
    // yet not through ro.
    EXPECT_EQ(RegSetValueExA(ro, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
        ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(ro, "c", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
        ERROR_ACCESS_DENIED);
    // A null subkey stands for the contents of the handle's own key, which needs write access just
    // as naming a subkey does.
    EXPECT_EQ(RegDeleteTreeA(ro, nullptr), ERROR_ACCESS_DENIED);

    // This removes a\b while rw and ro are still open on it.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "a"), ERROR_SUCCESS);
    // The write must fail rather than bring the deleted path back to life; the open of "a" below
    // confirms that nothing was recreated. Any error code will do here.
    EXPECT_NE(
        RegSetValueExA(rw, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    EXPECT_NE(RegCreateKeyExA(rw, "c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, "a", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(rw);
    RegCloseKey(ro);
}

TEST_F(RegistryCallsTest, StrangeHandlesAreRefusedNotFollowed)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "k", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle is unknown once it has been closed, so closing it again is reported and doesn't
    // touch released memory.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    HKEY out = nullptr;
    // Only the machine and user roots are backed by files here, so any other predefined root is
    // refused like a bad handle.
    EXPECT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "x", &out), ERROR_INVALID_HANDLE);
    // This number was never handed out as a handle. Following it as a pointer would crash, so it
    // must be rejected by its value alone.
    EXPECT_EQ(RegOpenKeyA(reinterpret_cast<HKEY>(0x1234), "x", &out), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryCallsTest, DeleteTreeOfAnOpenKeyEmptiesIt)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "k\\sub\\deeper", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "k", &key), ERROR_SUCCESS);
    BYTE b = 1;
    ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    // sub still holds deeper, so the plain delete is refused, and the tree delete after it has
    // something left to remove.
    EXPECT_EQ(RegDeleteKeyA(key, "sub"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    // Starting at 9 makes sure that the zeros expected below were really written by the call.
    DWORD subKeys = 9;
    DWORD values = 9;
    // The handle must still work: with a null subkey the tree delete empties the key but leaves
    // the key itself in place.
    ASSERT_EQ(RegQueryInfoKeyA(key, &subKeys, &values), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryCallsTest, AnotherProcessReadsWhatThisOneWrote)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Test", &key), ERROR_SUCCESS);
    DWORD value = 4711;
    ASSERT_EQ(
        RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new process: nothing cached; it reads, adds a value and exits.
        CRegistryStore::ResetRoots();
        HKEY k = nullptr;
        DWORD v = 0;
        DWORD size = 4;
        // The child reports through its exit code, because a failed check in it would not reach
        // the parent's test result: 1 means the value could not be read as 4711, 2 that the write
        // failed, 0 that both worked.
        int rc = 1;
        if (RegOpenKeyA(HKEY_CURRENT_USER, "software\\test", &k) == ERROR_SUCCESS
            && RegQueryValueExA(k, "n", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size)
                == ERROR_SUCCESS
            && v == 4711) {
            DWORD w = v + 1;
            rc = RegSetValueExA(k, "m", 0, REG_DWORD, reinterpret_cast<BYTE*>(&w), 4)
                    == ERROR_SUCCESS
                ? 0
                : 2;
        }
        // _exit leaves without running the exit handlers or flushing the output buffers copied
        // from the parent, and without going on with the tests.
        _exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // This process notices the other's change without being restarted.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Test", &key), ERROR_SUCCESS);
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "m", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    // 4712 is the child's 4711 + 1, so it can only have come from the other process.
    EXPECT_EQ(value, 4712u);
    RegCloseKey(key);
}

TEST_F(RegistryCallsTest, ABatchWritesEachRootOnceAtItsEnd)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Batch", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string userFile = (m_home / "settings" / "user.reg").string();
    // Taken after the key was created, so any difference seen during the batch would be a write
    // made by the batch.
    std::string before = ReadWholeFile(userFile);

    std::atomic<bool> otherDone { false };
    // Declared outside the block because it may only be joined after the batch has ended; a join
    // inside would wait for a thread that is itself waiting for the batch.
    std::thread other;
    {
        CRegistryBatch batch;
        CRegistryBatch nested; // nests without a second write
        ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Batch", &key), ERROR_SUCCESS);
        for (DWORD i = 0; i < 50; ++i) {
            std::string name = "v" + std::to_string(i);
            ASSERT_EQ(
                RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4),
                ERROR_SUCCESS);
        }
        DWORD value = 0;
        DWORD size = 4;
        // Reads inside the batch must already see its own values, though the file doesn't hold
        // them yet.
        EXPECT_EQ(
            RegQueryValueExA(key, "v49", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(value, 49u);
        RegCloseKey(key);
        EXPECT_EQ(ReadWholeFile(userFile), before); // nothing written yet

        // Another thread's write waits for the batch instead of slipping in between.
        other = std::thread([&] {
            HKEY k = nullptr;
            if (RegOpenKeyA(HKEY_CURRENT_USER, "Software\\Batch", &k) == ERROR_SUCCESS) {
                DWORD v = 7;
                RegSetValueExA(k, "other", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
                RegCloseKey(k);
            }
            // Set as the thread's last step, so it stays false as long as either the open or the
            // write is held up.
            otherDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherDone.load());
    }
    other.join();
    CRegistryStore fresh(userFile);
    std::vector<std::string> names;
    ASSERT_EQ(fresh.ValueNames("Software\\Batch", &names), ERROR_SUCCESS);
    // 50 values from the batch and one from the other thread. Values keep the order of their first
    // writing, so "other" in last place shows that its write came after the whole batch.
    EXPECT_EQ(names.size(), 51u);
    EXPECT_EQ(names.back(), "other");
}
