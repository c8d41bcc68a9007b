// The setup program run as a user runs it, on a fresh machine: what it unpacks where, what it
// runs, that it waits for what that left running and then removes what it unpacked, the
// clean-up a cut-short run leaves for the next log-in, and hostile packages that must write,
// run and register nothing.
#include "SetupTestSupport.h"

#include "setup/DesktopEntries.h"
#include "setup/self_extractor/Package.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace setuptest;

// Raw record bytes, for packages the writer would refuse to make.
std::string Length(std::uint32_t n)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes;
}

std::string Record(char tag, const std::string& name)
{
    return std::string(1, tag) + Length(static_cast<std::uint32_t>(name.size())) + name;
}

std::string FileRecord(const std::string& name, const std::string& data)
{
    return Record('F', name) + Length(static_cast<std::uint32_t>(data.size())) + data;
}

const char* kRunMarker = "ran.txt";
const char* kSeenFolder = "seen";

class CSelfExtractorTest : public ::testing::Test
{
protected:
    CSelfExtractorTest()
        : m_machine(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    // A package whose command is a script that records that it ran, outside the folder that
    // goes once the run ends, with what it found: the folder's files and their modes, and the
    // clean-up entry with its program.
    std::string RunnerRecords(const std::string& more = "") const
    {
        const std::string seen = (m_machine.Root() / kSeenFolder).string();
        return FileRecord("runner",
            "#!/bin/sh\nmkdir -p '" + seen + "'\ncp -R . '" + seen + "/folder'\n"
                + "stat -c '%n %a' . */ > '" + seen + "/modes' 2>/dev/null\n"
                + "cp \"$XDG_CONFIG_HOME/autostart/qbsetup.desktop\" '" + seen + "/entry.desktop'\n"
                + "cp \"$(sed -n 's/^X-Quorbex-Target=//p' "
                  "\"$XDG_CONFIG_HOME/autostart/qbsetup.desktop\")\" '"
                + seen + "/cleanup'\n" + more + "echo \"$0\" > '" + seen + "/" + kRunMarker
                + "'\n");
    }
    fs::path Seen() const { return m_machine.Root() / kSeenFolder; }
    // Nothing of the run is left: no unpacked files, no clean-up program or entry.
    void ExpectNothingLeft(const std::string& what = "")
    {
        EXPECT_EQ(TreeOf(m_machine.Temp()), std::vector<fs::path> {}) << what;
        EXPECT_FALSE(fs::exists(m_machine.CleanupEntry())) << what;
        EXPECT_FALSE(fs::exists(m_machine.CleanupEntry().parent_path()))
            << what << ": the autostart folder was made for the run only";
    }

    fs::path WritePackage(const std::string& bytes) const
    {
        fs::path file = m_machine.Root() / "package.bin";
        WriteFile(file, bytes);
        return file;
    }

    int RunSetup(const std::vector<std::string>& arguments)
    {
        return RunProgram(SetupProgram(), arguments, m_machine.Environment());
    }

    CFreshMachine m_machine;
};

TEST_F(CSelfExtractorTest, UnpacksFoldersAndFilesRunsTheCommandAndRemovesThemAfterwards)
{
    CPackageWriter writer;
    writer.AddDirectory("docs");
    writer.AddFile("inner.txt", "inside");
    writer.AddDirectory("..");
    writer.AddFile("outer.txt", "beside");
    std::string bytes = writer.Bytes() + RunnerRecords() + Record('C', "runner");

    ASSERT_EQ(RunSetup({ WritePackage(bytes).string() }), 0);
    // The command ran in the folder, after everything was written.
    const fs::path folder = Seen() / "folder";
    EXPECT_NE(ReadFile(Seen() / kRunMarker), "");
    EXPECT_EQ(ReadFile(folder / "docs/inner.txt"), "inside");
    EXPECT_EQ(ReadFile(folder / "outer.txt"), "beside");
    EXPECT_FALSE(fs::exists(folder / "inner.txt"));
    // Nobody else may read or change what was unpacked.
    EXPECT_EQ(ReadFile(Seen() / "modes"), ". 700\ndocs/ 700\n");
    // While it ran, a clean-up stood for the next log-in, from a private copy of the program.
    DesktopEntries::CEntry entry;
    ASSERT_TRUE(DesktopEntries::Read(Seen() / "entry.desktop", &entry));
    EXPECT_EQ(entry.arguments, "-c");
    EXPECT_EQ(entry.target.rfind(m_machine.Temp().string() + "/", 0), 0u) << entry.target;
    EXPECT_TRUE(fs::exists(Seen() / "cleanup"));
    ExpectNothingLeft();
}

TEST_F(CSelfExtractorTest, WithoutCommandUnpacksRunsNothingAndLeavesNothing)
{
    ASSERT_EQ(RunSetup({ WritePackage(FileRecord("a.txt", "x") + RunnerRecords()).string() }), 0);
    EXPECT_FALSE(fs::exists(Seen()));
    ExpectNothingLeft();
}

TEST_F(CSelfExtractorTest, WaitsForWhatTheCommandLeftRunningBeforeItRemovesTheFiles)
{
    // As the launcher leaves the setup step running: a program of the folder that goes on
    // after the command has ended, and reads the folder when it is done.
    const std::string late = (m_machine.Root() / "late.txt").string();
    const std::string bytes = FileRecord("inner.txt", "inside")
        + RunnerRecords("(sleep 2; cat inner.txt > '" + late + ".part'; mv '" + late + ".part' '"
            + late + "') &\n")
        + Record('C', "runner");
    ASSERT_EQ(RunSetup({ WritePackage(bytes).string() }), 0);
    EXPECT_EQ(ReadFile(late), "inside") << "the setup ended before what its command started";
    ExpectNothingLeft();
}

TEST_F(CSelfExtractorTest, ACommandThatStopsOrDiesFailsTheSetupAndLeavesNothing)
{
    // The launcher refused (not an administrator, a viewer that kept running), or could not
    // run at all (no display for its message boxes), or the setup step it left running failed:
    // nothing was installed.
    for (const char* script : { "exit 1", "kill -ABRT $$", "(sleep 1; exit 1) &" }) {
        const std::string bytes = FileRecord("runner", "#!/bin/sh\n" + std::string(script) + "\n")
            + Record('C', "runner");
        EXPECT_EQ(RunSetup({ WritePackage(bytes).string() }), 3) << script;
        ExpectNothingLeft(script);
    }
}

TEST_F(CSelfExtractorTest, ALaterCommandReplacesAnEarlierOne)
{
    std::string bytes = Record('C', "missing") + RunnerRecords() + Record('C', "runner");
    ASSERT_EQ(RunSetup({ WritePackage(bytes).string() }), 0);
    EXPECT_TRUE(fs::exists(Seen() / kRunMarker));
}

TEST_F(CSelfExtractorTest, ReadsThePackageAfterItsOwnProgramPart)
{
    ASSERT_TRUE(fs::exists(PaddedSetupProgram())) << "build the setup_package target";
    std::string program = ReadFile(PaddedSetupProgram());
    ASSERT_LE(program.size(), kProgramPartSize);
    program.resize(kProgramPartSize, '\0');
    const fs::path setup = m_machine.Root() / "own-setup";
    WriteFile(setup, program + FileRecord("a.txt", "own") + RunnerRecords() + Record('C', "runner"),
        fs::perms::owner_all);

    ASSERT_EQ(RunProgram(setup, {}, m_machine.Environment()), 0);
    EXPECT_EQ(ReadFile(Seen() / "folder/a.txt"), "own");
    EXPECT_TRUE(fs::exists(Seen() / kRunMarker));
    // Its clean-up was its program part, which runs on its own.
    ASSERT_TRUE(fs::exists(Seen() / "cleanup"));
    EXPECT_EQ(fs::file_size(Seen() / "cleanup"), kProgramPartSize);
    ExpectNothingLeft();
    fs::permissions(Seen() / "cleanup", fs::perms::owner_all);
    fs::create_directories(m_machine.ExtractionFolder() / "deep");
    EXPECT_EQ(RunProgram(Seen() / "cleanup", { "-c" }, m_machine.Environment()), 0);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder()));
}

TEST_F(CSelfExtractorTest, AnUnknownTagRightAfterTheProgramPartStopsWithCodeOne)
{
    std::string program = ReadFile(PaddedSetupProgram());
    ASSERT_FALSE(program.empty()) << "build the setup_package target";
    program.resize(kProgramPartSize, '\0');
    const fs::path setup = m_machine.Root() / "own-setup";
    WriteFile(setup, program + "X" + FileRecord("a.txt", "x"), fs::perms::owner_all);
    EXPECT_EQ(RunProgram(setup, {}, m_machine.Environment()), 1);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder()));
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
}

TEST_F(CSelfExtractorTest, CleanupRemovesTheFolderTreeAndItsEntryButNothingALinkPointsTo)
{
    // What a run cut short leaves: the unpacked folder, the clean-up program and its entry.
    const fs::path cleanup = m_machine.Temp() / "cleanup-program";
    WriteFile(cleanup, ReadFile(SetupProgram()), fs::perms::owner_all);
    const fs::path folder = m_machine.ExtractionFolder();
    fs::create_directories(folder / "deep/deeper");
    WriteFile(folder / "a.txt", "x");
    WriteFile(folder / "deep/deeper/file", "x");
    const fs::path outside = m_machine.Root() / "outside";
    WriteFile(outside / "keep.txt", "keep");
    fs::create_directory_symlink(outside, folder / "deep/link");
    DesktopEntries::CEntry entry;
    entry.name = "qbsetup";
    entry.target = cleanup.string();
    entry.arguments = "-c";
    entry.hidden = true;
    fs::create_directories(m_machine.CleanupEntry().parent_path());
    ASSERT_TRUE(DesktopEntries::Write(m_machine.CleanupEntry(), entry, 0600));

    ASSERT_EQ(RunProgram(cleanup, { "-c" }, m_machine.Environment()), 0);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(cleanup));
}

TEST_F(CSelfExtractorTest, AFileThatCannotBeWrittenFailsTheRunWithoutRunningTheCommand)
{
    // A folder stands where the package puts a file.
    fs::create_directories(m_machine.ExtractionFolder() / "a.txt");
    fs::permissions(m_machine.ExtractionFolder().parent_path(), fs::perms::owner_all,
        fs::perm_options::replace);
    std::string bytes = RunnerRecords() + FileRecord("a.txt", "x") + Record('C', "runner");
    EXPECT_NE(RunSetup({ WritePackage(bytes).string() }), 0);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder() / kRunMarker));
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
    for (const auto& entry : fs::directory_iterator(m_machine.ExtractionFolder().parent_path()))
        EXPECT_TRUE(entry.is_directory()) << entry.path() << " was left behind";
}

TEST_F(CSelfExtractorTest, AMissingPackageFileFailsTheRun)
{
    EXPECT_NE(RunSetup({ (m_machine.Root() / "absent.bin").string() }), 0);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder()));
}

struct HostileCase {
    const char* name;
    std::string bytes; // after a file record and the runner
};

class CHostilePackageTest : public CSelfExtractorTest,
                            public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(CHostilePackageTest, WritesRunsAndRegistersNothing)
{
    // Sound records and a command come first: none of them may take effect.
    const std::string bytes
        = FileRecord("first.txt", "x") + RunnerRecords() + Record('C', "runner") + GetParam().bytes;
    EXPECT_NE(RunSetup({ WritePackage(bytes).string() }), 0);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder()));
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
    EXPECT_FALSE(fs::exists(m_machine.Root() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_machine.Temp() / "escaped.txt"));
    // No clean-up program was left behind either.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_machine.Temp()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}

const HostileCase kHostileCases[] = {
    { "NameWithSlash", FileRecord("../escaped.txt", "x") },
    { "FolderNameWithSlash", Record('D', "a/b") },
    { "FileNamedDotDot", FileRecord("..", "x") },
    { "FolderNamedDot", Record('D', ".") },
    { "ClimbAboveTheRoot", Record('D', "..") + FileRecord("escaped.txt", "x") },
    { "ClimbAfterLeaving", Record('D', "a") + Record('D', "..") + Record('D', "..") },
    { "EmptyName", FileRecord("", "x") },
    { "NameWithNul", FileRecord(std::string("a\0b", 3), "x") },
    { "NameOf260Bytes", FileRecord(std::string(260, 'n'), "x") },
    { "DataPastTheEnd", Record('F', "a.txt") + Length(100) + "short" },
    { "NamePastTheEnd", std::string("F") + Length(50) + "abc" },
    { "LengthCutShort", std::string("F") + Length(5).substr(0, 2) },
    { "HugeDataLength", Record('F', "a.txt") + Length(0xFFFFFFFFu) },
    { "CommandWithSlash", Record('C', "../../bin/sh") },
    { "UnknownTag", "X" + FileRecord("a.txt", "x") },
};

INSTANTIATE_TEST_SUITE_P(Packages, CHostilePackageTest, ::testing::ValuesIn(kHostileCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackageCheckTest, AcceptsTheLongestNameAndAnEmptyPackage)
{
    const std::string longest = std::string(259, 'n');
    const std::string bytes = FileRecord(longest, "") + Record('D', "a") + Record('D', "..");
    CMemoryPackageSource source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    CPackageLayout layout = CheckPackage(source, 0);
    ASSERT_EQ(layout.result, PackageCheck::Sound);
    ASSERT_EQ(layout.records.size(), 3u);
    EXPECT_EQ(layout.records[0].name, longest);
    EXPECT_EQ(layout.records[0].dataSize, 0u);

    CMemoryPackageSource empty(nullptr, 0);
    EXPECT_EQ(CheckPackage(empty, 0).result, PackageCheck::Sound);
    EXPECT_EQ(CheckPackage(empty, 1).result, PackageCheck::Truncated);
}

TEST(PackageCheckTest, TellsWhichFaultItFound)
{
    struct Case {
        std::string bytes;
        PackageCheck expected;
    };
    const Case cases[] = {
        { "X", PackageCheck::UnknownTag },
        { Record('F', "a") + Length(9), PackageCheck::Truncated },
        { FileRecord("a/b", ""), PackageCheck::BadName },
        { Record('D', ".."), PackageCheck::BadName },
    };
    for (const Case& c : cases) {
        CMemoryPackageSource source(
            reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        CPackageLayout layout = CheckPackage(source, 0);
        EXPECT_EQ(layout.result, c.expected) << c.bytes;
        EXPECT_TRUE(layout.records.empty());
    }
}

} // namespace
