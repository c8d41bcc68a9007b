// The installer library as the setup engine meets it: loaded with dlopen and called by export
// name, on a fresh machine whose store, menu and autostart folders are its own.
#include "SetupTestSupport.h"

#include "platform/Registry.h"
#include "setup/DesktopEntries.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

namespace
{

using namespace setuptest;
using InstallerExport = std::int32_t (*)(void*, std::int32_t*, const char*);

constexpr const char* kFoldersKey
    = "Software\\Halvern\\Quorbex Setup\\Special\\InstallShieldFolders";
constexpr const char* kSpecialKey = "Software\\Halvern\\Quorbex Setup\\Special";
// The Userinit value under this key is what a dedicated build replaces with its own program; the
// former value is kept under kSpecialKey until a plain build puts it back.
constexpr const char* kWinlogonKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

class CInstallerLibraryTest : public ::testing::Test
{
protected:
    CInstallerLibraryTest()
        : m_machine(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }

    // The machine is entered first, then the store's roots are reset, and only then is the library
    // loaded. TearDown goes the opposite way and unloads the library before it leaves the machine.
    void SetUp() override
    {
        m_machine.Enter();
        CRegistryStore::ResetRoots();
        // RTLD_NOW resolves the library's function references at load, so a missing one fails here
        // and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the lookup for
        // libraries loaded later.
        m_library = dlopen(InstallerLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
    }

    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no handle
        // to close.
        if (m_library)
            dlclose(m_library);
        CRegistryStore::ResetRoots();
        m_machine.Leave();
    }

    InstallerExport Export(const char* name)
    {
        return reinterpret_cast<InstallerExport>(dlsym(m_library, name));
    }

    // Calls an export with a null first argument and a number set to 7, which the function must
    // leave alone. A missing export gives -1, which no test expects as a result, so it cannot pass
    // for a 0 or a 1.
    std::int32_t Call(const char* name, const char* text)
    {
        InstallerExport function = Export(name);
        EXPECT_NE(function, nullptr) << name;
        std::int32_t number = 7;
        std::int32_t result = function ? function(nullptr, &number, text) : -1;
        EXPECT_EQ(number, 7) << name << " changed the number";
        return result;
    }

    std::string StoreString(const std::string& key, const std::string& name)
    {
        CRegistryStore store(m_machine.MachineStore().string());
        CRegistryStore::Value value;
        if (store.QueryValue(key, name, &value) != ERROR_SUCCESS)
            return "<none>";
        // The value's bytes may include the terminating null, so the text is cut at the first one;
        // without one, find gives npos and the whole text stays. A line feed at the end is kept,
        // which the folder values rely on.
        std::string text(value.data.begin(), value.data.end());
        return text.substr(0, text.find('\0'));
    }

    // The twelve fields the setup script hands over, with the program given.
    std::string Fields(const fs::path& program, int count = 12)
    {
        const fs::path prefix = m_machine.Prefix();
        // The order is the one the library reads by position. The last two fields name folders
        // under /nowhere, yet the tests expect the entries in the machine's own menu and autostart
        // folders, so these two do not decide where entries go.
        const std::vector<std::string> fields { program.string(), "-standby",
            (prefix / "bin").string(), "Quorbex", "Quorbex in standby", "Quorbex Help",
            (prefix / "share/quorbex.hlp").string(), (prefix / "lib/qbuninst").string(),
            "-f\"" + (prefix / "lib/uninst.isu").string() + "\" -c\""
                + (prefix / "lib/qbuninst").string() + "\"",
            "Uninstall", "/nowhere/programs", "/nowhere/startup" };
        // Each field gets its own line feed, the last one too. A count of 11 therefore gives a
        // well-formed text that lacks only the uninstall start folder's line; a count above 12
        // would read past the vector.
        std::string text;
        for (int i = 0; i < count; ++i)
            text += fields[static_cast<std::size_t>(i)] + "\n";
        return text;
    }

    // The path is the same on each call, so a second call replaces the program's contents. The
    // dedicated-build test uses this to turn one build into another at the same place.
    fs::path MakeProgram(const std::string& contents = "#!/bin/sh\n")
    {
        fs::path program = m_machine.Prefix() / "bin/quorbex";
        WriteFile(program, contents, fs::perms::owner_all);
        return program;
    }

    fs::path Autostart() const { return m_machine.SystemConfig() / "autostart"; }
    fs::path Programs() const { return m_machine.SystemData() / "applications"; }

    static std::vector<std::string> EntriesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code, a folder that does not exist gives an empty list instead of an
        // exception. The names are sorted afterwards because a directory is read in no particular
        // order.
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.path().extension() == ".desktop")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    CFreshMachine m_machine;
    void* m_library = nullptr;
};

// dlsym looks names up as the linker spells them, so the internals are tried both as plain names
// and as a mangled C++ name. It also searches the libraries this one depends on, so those must not
// offer the names either.
TEST_F(CInstallerLibraryTest, ExportsTheFiveFunctionsByNameAndNothingOfItsInsides)
{
    for (const char* name : { "AllowedToInstall", "Execute", "RegisterDedicatedOrStartup",
             "ShareDirectory", "ShareRegEntry" })
        EXPECT_NE(Export(name), nullptr) << name;
    for (const char* name : { "CreateShortcut", "NextLineField", "RegOpenKeyExA",
             "_Z18ReadRegistryStringP12RegKeyHandlePKcS2_RNSt7__cxx1112basic_stringIcSt11char_"
             "traitsIcESaIcEEE" })
        EXPECT_EQ(Export(name), nullptr) << name;
}

TEST_F(CInstallerLibraryTest, ANullTextDoesNothing)
{
    for (const char* name :
        { "Execute", "RegisterDedicatedOrStartup", "ShareDirectory", "ShareRegEntry" })
        EXPECT_EQ(Call(name, nullptr), 0) << name;
    // A successful ShareRegEntry leaves a store file behind, so its absence shows that the null
    // text was turned away before anything was written.
    EXPECT_FALSE(fs::exists(m_machine.MachineStore()));
}

TEST_F(CInstallerLibraryTest, AnAdministratorMayInstall)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs an administrator";
    EXPECT_EQ(Call("AllowedToInstall", ""), 1);
}

// The text is a root name, one or more blanks and a key path. The name must match as a whole,
// whatever its case: a letter added to it or a short form such as HKLM gives 0. So does a name
// with no key after it, even when blanks follow.
TEST_F(CInstallerLibraryTest, ShareRegEntryTakesTheFiveRootNamesInAnyCase)
{
    struct Case {
        const char* text;
        std::int32_t expected;
        const char* createdKey; // in the machine store, or null
    };
    const Case cases[] = {
        { "hkey_local_machine Software\\Halvern\\Lower", 1, "Software\\Halvern\\Lower" },
        { "HKEY_LOCAL_MACHINE    Software\\Halvern\\Blanks", 1, "Software\\Halvern\\Blanks" },
        { "HKLM x", 0, nullptr },
        { "HKEY_LOCAL_MACHINE", 0, nullptr },
        { "HKEY_LOCAL_MACHINE   ", 0, nullptr },
        { "HKEY_LOCAL_MACHINEX Software\\X", 0, nullptr },
        // Known names whose roots this store does not keep.
        { "HKEY_USERS Software\\X", 0, nullptr },
        { "HKEY_CURRENT_CONFIG Software\\X", 0, nullptr },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("ShareRegEntry", c.text), c.expected) << c.text;
        if (c.createdKey) {
            // The key is looked up through a store opened here by its path, so a result of 1
            // counts only if the key really reached the machine's store.
            CRegistryStore store(m_machine.MachineStore().string());
            EXPECT_TRUE(store.KeyExists(c.createdKey)) << c.text;
        }
    }
    // Shared with the installer's group, never with every user.
    struct stat st {
    };
    ASSERT_EQ(stat(m_machine.MachineStore().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);
    EXPECT_EQ(st.st_gid, getegid());
}

TEST_F(CInstallerLibraryTest, ShareDirectoryCreatesTheFolderForTheInstallersGroupOnly)
{
    const fs::path folder = m_machine.Prefix() / "shared";
    EXPECT_EQ(Call("ShareDirectory", folder.c_str()), 1);
    struct stat st {
    };
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mode must be exact whatever the umask is. With a umask of 022, a mkdir asking for 0770
    // would yield 0750 and shut the group out of writing.
    EXPECT_EQ(st.st_mode & 0777, 0770u);
    EXPECT_EQ(st.st_gid, getegid());
    // An existing folder is fine.
    EXPECT_EQ(Call("ShareDirectory", folder.c_str()), 1);
}

// Execute returns 0 whether it started something or refused, so only the recorder's file tells the
// cases apart. Quotes around the program let its path hold blanks; an open quote or an empty text
// starts nothing.
TEST_F(CInstallerLibraryTest, ExecuteRunsTheProgramWithItsArgumentsAndNoShell)
{
    const fs::path spaced = m_machine.Root() / "with blank" / "recorder";
    const fs::path plain = m_machine.Root() / "recorder";
    const fs::path output = m_machine.Root() / "arguments.txt";
    WriteRecorder(spaced, output);
    WriteRecorder(plain, output);
    struct Case {
        std::string text;
        const char* expected; // the arguments recorded, or null when nothing may run
    };
    // A shell's separator is one more argument; nothing else runs.
    const std::string shellText = ";\ntouch\n" + (m_machine.Root() / "shell.txt").string() + "\n";
    // The fourth case keeps a pointer into shellText, so that string must live, unchanged, as long
    // as this table.
    const Case cases[] = {
        { "\"" + spaced.string() + "\" -x", "-x\n" },
        { "\"" + spaced.string() + "\"", "" },
        { plain.string() + " a \"b c\"", "a\nb c\n" },
        { plain.string() + " ; touch " + (m_machine.Root() / "shell.txt").string(),
            shellText.c_str() },
        { plain.string(), "" },
        { "\"" + spaced.string() + " -x", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        // Without this, the file of the case before would satisfy the wait at once, and a case
        // where nothing may run would fail.
        fs::remove(output);
        EXPECT_EQ(Call("Execute", c.text.c_str()), 0) << c.text;
        if (c.expected) {
            EXPECT_TRUE(WaitUntil([&] { return fs::exists(output); }, 10)) << c.text;
            EXPECT_EQ(ReadFile(output), c.expected) << c.text;
        } else {
            EXPECT_FALSE(WaitUntil([&] { return fs::exists(output); }, 1)) << c.text;
        }
    }
    EXPECT_FALSE(fs::exists(m_machine.Root() / "shell.txt"));
}

TEST_F(CInstallerLibraryTest, RegisterWithAFieldMissingDoesNothing)
{
    const fs::path program = MakeProgram();
    EXPECT_EQ(Call("RegisterDedicatedOrStartup", Fields(program, 11).c_str()), 0);
    // The twelfth field lacks its line feed.
    std::string unended = Fields(program);
    // Dropping the last character leaves all twelve texts present but the twelfth unended. A field
    // counts only with its line feed, so this must be refused just like a text of eleven fields.
    unended.pop_back();
    EXPECT_EQ(Call("RegisterDedicatedOrStartup", unended.c_str()), 0);
    // The call returns 0 on success as well, so the refusal shows only in what was not made: no
    // start entry, no program group and no folder value in the store.
    EXPECT_TRUE(EntriesIn(Autostart()).empty());
    EXPECT_FALSE(fs::exists(Programs() / "Quorbex"));
    EXPECT_EQ(StoreString(kFoldersKey, "Startup"), "<none>");
}

TEST_F(CInstallerLibraryTest, RegisterMakesTheStandbyStartAndTheProgramGroupOnceOnly)
{
    const fs::path program = MakeProgram();
    // The second run finds the entries of the first. It has to replace them, so the counts below
    // stay at one start entry and three in the group.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Call("RegisterDedicatedOrStartup", Fields(program).c_str()), 0);

    ASSERT_EQ(EntriesIn(Autostart()), std::vector<std::string> { "Quorbex.desktop" });
    DesktopEntries::CEntry start;
    ASSERT_TRUE(DesktopEntries::Read(Autostart() / "Quorbex.desktop", &start));
    EXPECT_EQ(start.target, program.string());
    EXPECT_EQ(start.arguments, "-standby");
    EXPECT_EQ(start.comment, "Quorbex in standby");
    EXPECT_EQ(start.workingFolder, (m_machine.Prefix() / "bin").string());
    const std::string text = ReadFile(Autostart() / "Quorbex.desktop");
    EXPECT_NE(text.find("Exec=" + program.string() + " -standby\n"), std::string::npos) << text;

    EXPECT_EQ(EntriesIn(Programs() / "Quorbex"),
        (std::vector<std::string> {
            "Quorbex Help.desktop", "Quorbex.desktop", "Uninstall.desktop" }));
    DesktopEntries::CEntry uninstall;
    ASSERT_TRUE(DesktopEntries::Read(Programs() / "Quorbex/Uninstall.desktop", &uninstall));
    EXPECT_EQ(uninstall.target, (m_machine.Prefix() / "lib/qbuninst").string());
    // The help is a document: the desktop's opener gets it.
    const std::string help = ReadFile(Programs() / "Quorbex/Quorbex Help.desktop");
    EXPECT_NE(help.find("Exec=xdg-open "), std::string::npos) << help;

    // The stored folder ends in a slash and a line feed, and both are part of the value that
    // readers of this key get.
    EXPECT_EQ(StoreString(kFoldersKey, "Startup"), Autostart().string() + "/\n");
    EXPECT_EQ(StoreString(kFoldersKey, "Programs"), Programs().string() + "/\n");
}

TEST_F(CInstallerLibraryTest, OldEntriesGoByTargetOrUninstallArgumentsOthersStay)
{
    const fs::path program = MakeProgram();
    auto entry = [](const fs::path& file, const std::string& target, const std::string& args) {
        fs::create_directories(file.parent_path());
        DesktopEntries::CEntry e;
        e.name = file.stem().string();
        e.target = target;
        e.arguments = args;
        ASSERT_TRUE(DesktopEntries::Write(file, e));
    };
    // The folder differs from the new program's and the file name is in capitals, yet the entry
    // must go: the match is on the file name of the target, without regard to case.
    entry(Programs() / "Old Group/Viewer.desktop", "/opt/old/bin/QUORBEX", "");
    // The target is some other program here. What gives the entry away is qbuninst in its
    // arguments, the file name of the uninstall program handed over in the fields.
    entry(Programs() / "Old Group/Remove.desktop", "/opt/old/engine",
        "-f/opt/old/x -c/opt/old/qbuninst");
    entry(Programs() / "Other/Editor.desktop", "/usr/bin/editor", "");
    entry(Autostart() / "Old.desktop", "/opt/old/bin/quorbex", "-standby");
    entry(Autostart() / "Mail.desktop", "/usr/bin/mail", "");
    // Entries beside the menu folders are no group of ours.
    entry(m_machine.SystemData() / "Stray.desktop", "/opt/old/bin/quorbex", "");

    EXPECT_EQ(Call("RegisterDedicatedOrStartup", Fields(program).c_str()), 0);
    // Both entries of the group were old ones, so the emptied folder goes with them. The group
    // "Other" keeps its entry and therefore stays.
    EXPECT_FALSE(fs::exists(Programs() / "Old Group"));
    EXPECT_TRUE(fs::exists(Programs() / "Other/Editor.desktop"));
    EXPECT_EQ(
        EntriesIn(Autostart()), (std::vector<std::string> { "Mail.desktop", "Quorbex.desktop" }));
    EXPECT_TRUE(fs::exists(m_machine.SystemData() / "Stray.desktop"));
}

TEST_F(CInstallerLibraryTest, ADedicatedBuildKeepsOnlyItsBookkeepingAndTheFirstSavedLogon)
{
    // The build is told apart by this sentence inside the program file, not by its name or path.
    // Changing the text here without the library, or the other way round, makes the program count
    // as a plain one.
    const fs::path program = MakeProgram(
        "#!/bin/sh\n# this string shows that this viewer code is a dedicated workstation\n");
    CRegistryStore store(m_machine.MachineStore().string());
    const std::string first = "first-logon";
    ASSERT_EQ(store.CreateKey(kWinlogonKey), ERROR_SUCCESS);
    // The size is one more than the text's length so that the terminating null is stored with it,
    // as usual for a REG_SZ value.
    ASSERT_EQ(store.SetValue(kWinlogonKey, "Userinit", REG_SZ,
                  reinterpret_cast<const BYTE*>(first.c_str()), first.size() + 1),
        ERROR_SUCCESS);

    // On the second run Userinit already holds the program's own path. Saving that again would
    // overwrite "first-logon", and the real logon could no longer be given back.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Call("RegisterDedicatedOrStartup", Fields(program).c_str()), 0);
    EXPECT_EQ(StoreString(kSpecialKey, "Userinit"), first);
    EXPECT_EQ(StoreString(kWinlogonKey, "Userinit"), program.string());
    EXPECT_TRUE(EntriesIn(Autostart()).empty());
    EXPECT_EQ(EntriesIn(Programs() / "Quorbex").size(), 3u);

    // A later build without the marker gives the logon back.
    const fs::path plain = MakeProgram();
    EXPECT_EQ(Call("RegisterDedicatedOrStartup", Fields(plain).c_str()), 0);
    EXPECT_EQ(StoreString(kWinlogonKey, "Userinit"), first);
    // Giving the logon back also removes the saved copy, so no old value remains that a later run
    // could take for the current one.
    EXPECT_EQ(StoreString(kSpecialKey, "Userinit"), "<none>");
    EXPECT_EQ(EntriesIn(Autostart()), std::vector<std::string> { "Quorbex.desktop" });
}

} // namespace
