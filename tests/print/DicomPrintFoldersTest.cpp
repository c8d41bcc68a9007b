// The DICOM print folders: where they are made, emptying spool and database, the bounded log
// folder, and the configuration text the print toolkit reads with our folders in force.
#include "print/DicomPrintFolders.h"
#include "app/AppProfile.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmpstat/dvpscf.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Gives each test a fresh set of print folders under a temporary base, and takes away both the
// base and the stored log size afterwards.
class DicomPrintFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. Removing the folder first
        // clears what an earlier process with the same id may have left.
        m_base = Folders::JoinPath(Folders::TempFolder(), "dprfolders-" + std::to_string(getpid()));
        fs::remove_all(m_base);
        fs::create_directories(m_base);
        m_folders.CreateFolders(m_base, "dicomprint", "spool", "log", "database", "lut");
    }
    void TearDown() override
    {
        // The setting lives in the profile and not under m_base, so deleting the folder would
        // leave it behind for the next test to read.
        RemoveLogSize();
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    static void RemoveLogSize()
    {
        HKEY key = AppProfile().OpenMachineSubKey("Special", FALSE);
        if (key) {
            RegDeleteValueA(key, "DicomLogSize");
            RegCloseKey(key);
        }
    }

    // A file whose time is the given number of minutes after a fixed moment.
    static void WriteFile(const std::string& path, int minutes = 0)
    {
        std::ofstream(path) << "x";
        // The base is 48 hours before now, taken anew at each call. Steps of whole minutes are far
        // larger than the time between two calls, so a higher number still means a newer file.
        const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48)
            + std::chrono::minutes(minutes);
        fs::last_write_time(path, when);
    }

    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no particular order, so they are sorted before
        // being compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The toolkit's reading of a configuration text, as the renderer and spooler make it.
    std::string WriteConfig(const std::string& text)
    {
        // Every call writes the same file, replacing the text before it. The temporary stream
        // closes at the end of its statement, so the text is on disk when the path is returned.
        const std::string path = m_base + "/config.cfg";
        std::ofstream(path) << text;
        return path;
    }

    std::string m_base;
    CDicomPrintFolders m_folders;
};

TEST_F(DicomPrintFoldersTest, FoldersAreMadePrivateUnderTheBase)
{
    const std::string top = m_base + "/dicomprint";
    EXPECT_EQ(m_folders.GetSpoolFolder(), top + "/spool");
    EXPECT_EQ(m_folders.GetLogFolder(), top + "/log");
    EXPECT_EQ(m_folders.GetDatabaseFolder(), top + "/database");
    EXPECT_EQ(m_folders.GetLutFolder(), top + "/lut");
    for (const std::string& folder : { m_folders.GetSpoolFolder(), m_folders.GetLogFolder(),
             m_folders.GetDatabaseFolder(), m_folders.GetLutFolder() }) {
        struct stat info {
        };
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
        // The mask 0077 picks the permission bits of group and others: mode 0700 gives 0, while
        // 0750 would give 050 and fail.
        EXPECT_EQ(info.st_mode & 0077, 0u) << folder;
    }
    // The program's own object lives under the user's data folder and makes its folders.
    CDicomPrintFolders own;
    EXPECT_EQ(own.GetSpoolFolder(),
        Folders::JoinPath(Folders::JoinPath(Folders::UserDataFolder(), "dicomprint"), "spool"));
    EXPECT_TRUE(fs::is_directory(own.GetLutFolder()));
}

TEST_F(DicomPrintFoldersTest, EmptyingTakesFilesAndLeavesSubfolders)
{
    for (const std::string& folder :
        { m_folders.GetSpoolFolder(), m_folders.GetDatabaseFolder(), m_folders.GetLogFolder() }) {
        WriteFile(folder + "/a.job");
        WriteFile(folder + "/b.dcm");
        fs::create_directories(folder + "/keep");
    }
    // Each folder holds two files and one subfolder at this point. Spool and database must come
    // down to the subfolder, and the log folder must still have all three entries.
    m_folders.EmptySpoolAndDatabase();
    EXPECT_EQ(Names(m_folders.GetSpoolFolder()), std::vector<std::string> { "keep" });
    EXPECT_EQ(Names(m_folders.GetDatabaseFolder()), std::vector<std::string> { "keep" });
    EXPECT_EQ(Names(m_folders.GetLogFolder()).size(), 3u) << "the log folder is never emptied";
    CDicomPrintFolders::EmptyFolder(""); // nothing to do, no harm
    CDicomPrintFolders::EmptyFolder(m_base + "/missing");
}

TEST_F(DicomPrintFoldersTest, LogSizeSettingIsHeldToItsRange)
{
    // The accepted range is 1 to 100, with 25 when nothing is stored. So 500 becomes 100, both 0
    // and -3 become 1, and 7 passes unchanged.
    struct Case {
        int stored; // -1: no value
        int expected;
    } cases[] = { { 0, 1 }, { 500, 100 }, { -1, 25 }, { 7, 7 }, { -3, 1 } };
    for (const Case& c : cases) {
        // Without this the case with no value would read the 500 stored by the case before it.
        RemoveLogSize();
        if (c.stored != -1)
            AppProfile().WriteMachineInt("Special", "DicomLogSize", c.stored);
        EXPECT_EQ(GetDicomLogSize(), c.expected) << c.stored;
    }
}

TEST_F(DicomPrintFoldersTest, TrimKeepsTheNewestLogs)
{
    const std::string log = m_folders.GetLogFolder();
    // Files newer than the current log go first, all of them: with 6 files, current 2 and limit 5,
    // files 3, 4 and 5 go although losing one would meet the limit. The oldest go next if there
    // are still too many: with current 3 and limit 2, files 4 and 5 go, then 0 and 1. Without a
    // current log on disk only age counts, so the newest stay.
    struct Case {
        const char* name;
        int files;
        int currentIndex; // -1: no current log recorded; -2: recorded but absent
        int limit;
        std::vector<int> kept; // indexes, oldest 0
    } cases[] = {
        { "under the limit nothing goes", 3, -1, 25, { 0, 1, 2 } },
        { "26 with the newest current lose only the oldest", 26, 25, 25, {} },
        { "newer than the current go first", 6, 2, 5, { 0, 1, 2 } },
        { "newer ones go, then the oldest", 6, 3, 2, { 2, 3 } },
        { "an absent current log keeps the newest", 6, -2, 2, { 4, 5 } },
        { "no current log keeps the newest", 4, -1, 1, { 3 } },
    };
    for (const Case& c : cases) {
        // Clears the files of the case before. The subfolder survives this, and create_directories
        // accepts one that already exists.
        CDicomPrintFolders::EmptyFolder(log);
        fs::create_directories(log + "/sub");
        std::vector<std::string> names;
        for (int i = 0; i < c.files; ++i) {
            char name[32];
            // Names stay distinct while the count shares no factor with 7. With 26 files, index 4
            // becomes log02 and sorts before index 1, log07, so trimming by name instead of time
            // would show.
            std::snprintf(name, sizeof name, "log%02d.log", (i * 7) % c.files);
            names.push_back(name);
            WriteFile(log + "/" + name, i);
        }
        AppProfile().WriteMachineInt("Special", "DicomLogSize", c.limit);
        // A copy for each case, so that a current log recorded in one does not carry over to the
        // next.
        CDicomPrintFolders folders = m_folders;
        if (c.currentIndex >= 0)
            folders.SetCurrentLog(log + "/" + names[std::size_t(c.currentIndex)]);
        else if (c.currentIndex == -2)
            folders.SetCurrentLog(log + "/gone.log");
        folders.TrimLogs();
        // An empty list in the table stands for everything but the oldest: for 26 files, indexes 1
        // to 25.
        std::vector<int> kept = c.kept;
        if (kept.empty())
            for (int i = 1; i < c.files; ++i)
                kept.push_back(i);
        // The subfolder is not a log, so it must outlast every trim and is expected in addition to
        // the kept files.
        std::vector<std::string> expected { "sub" };
        for (int i : kept)
            expected.push_back(names[std::size_t(i)]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(log), expected) << c.name;
    }
}

TEST_F(DicomPrintFoldersTest, SortingIsOldestFirst)
{
    // "a" and "e" share the time 10 and must keep the order they came in, so the sort has to be
    // stable. The negative time of "d" puts it first.
    std::vector<CLogFileEntry> entries { { "c", 30 }, { "a", 10 }, { "d", -5 }, { "b", 20 },
        { "e", 10 } };
    SortLogEntriesByTime(entries);
    std::string order;
    for (const CLogFileEntry& e : entries)
        order += e.path;
    EXPECT_EQ(order, "daebc");
}

TEST_F(DicomPrintFoldersTest, ConfigurationUsesOurFoldersWhateverTheTextSays)
{
    // The first text spells the key in different cases, and the last has a continuation line that
    // must vanish along with its dropped value. The others lack the sections where the folders
    // belong, so these have to be added.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        { "text names the folders",
            "[[GENERAL]]\n[PRINT]\nDirectory = /tmp/elsewhere\nLogDirectory = /\nSleep = 3\n"
            "[DATABASE]\ndirectory = ../../etc\n[LUT]\nDIRECTORY=/var\n"
            "[[COMMUNICATION]]\n[P1]\nType = PRINTER\nHostname = localhost\n" },
        { "no PRINT subsection", "[[GENERAL]]\n[NETWORK]\nAetitle = ME\n" },
        { "no GENERAL section", "[[COMMUNICATION]]\n[P1]\nType = PRINTER\n" },
        { "empty text", "" },
        { "GENERAL last, continuation of a dropped value",
            "[[COMMUNICATION]]\n[P1]\nType = PRINTER\n[[GENERAL]]\n[PRINT]\n"
            "Directory = /x\n   /more\n" },
    };
    for (const Case& c : cases) {
        const std::string path = WriteConfig(m_folders.ApplyToConfiguration(c.text));
        // The toolkit's own parser reads the result, so the test checks what printing will see and
        // not the wording of the text.
        DVConfiguration config(path.c_str());
        // Checked with ASSERT because building a std::string from a null pointer is undefined.
        ASSERT_NE(config.getSpoolFolder(), nullptr) << c.name;
        EXPECT_EQ(std::string(config.getSpoolFolder()), m_folders.GetSpoolFolder()) << c.name;
        EXPECT_EQ(std::string(config.getDatabaseFolder()), m_folders.GetDatabaseFolder()) << c.name;
        EXPECT_EQ(std::string(config.getLUTFolder()), m_folders.GetLutFolder()) << c.name;
        ASSERT_NE(config.getLogFolder(), nullptr) << c.name;
        EXPECT_EQ(std::string(config.getLogFolder()), m_folders.GetLogFolder()) << c.name;
        EXPECT_NE(config.getSpoolerName(), nullptr) << c.name;
    }
    // What else the text says stays as it was.
    const std::string path = WriteConfig(m_folders.ApplyToConfiguration(cases[0].text));
    DVConfiguration config(path.c_str());
    // The sleep time stands in the same subsection as the replaced folders, and the printer in
    // another section; both must survive.
    EXPECT_EQ(config.getSpoolerSleep(), 3u);
    EXPECT_EQ(config.getNumberOfTargets(DVPSE_printRemote), 1u);
}

TEST_F(DicomPrintFoldersTest, LutFileNamesStayInsideTheLutFolder)
{
    // Only the part after the last slash or backslash may remain. The name ".." leaves nothing
    // usable, so L4 must end up with no file name.
    const std::string text = "[[LUT]]\n[L1]\nFilename = ../../secret.dcm\nDescription = one\n"
                             "[L2]\nFilename = C:\\luts\\two.dcm\n[L3]\nFilename = plain.dcm\n"
                             "[L4]\nFilename = ..\n";
    const std::string path = WriteConfig(m_folders.ApplyToConfiguration(text));
    DVConfiguration config(path.c_str());
    struct Case {
        const char* id;
        const char* file; // null: none
    } cases[]
        = { { "L1", "secret.dcm" }, { "L2", "two.dcm" }, { "L3", "plain.dcm" }, { "L4", nullptr } };
    for (const Case& c : cases) {
        const char* file = config.getLUTFilename(c.id);
        if (c.file)
            EXPECT_STREQ(file, c.file) << c.id;
        else
            EXPECT_EQ(file, nullptr) << c.id;
    }
}

} // namespace
