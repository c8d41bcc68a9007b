// The setup program the build made, tried as a new user would on a fresh machine: it installs
// the viewer into the prefix asked for, with its menu group and standby start there, says what
// it did and leaves nothing of its run behind; the installed viewer opens the sample study from
// the stand-in server, a second install asks that running viewer to quit, and the menu's
// "Uninstall" takes away everything the installs made.
#include "SetupTestSupport.h"

#include "platform/Registry.h"
#include "setup/DesktopEntries.h"
#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace setuptest;

constexpr const char* kSampleStudyUid = "1.2.826.0.1.3680043.2.93.900.1";
constexpr const char* kSpecialKey = "Software\\Halvern\\Quorbex Setup\\Special";
constexpr const char* kOpenCommandKey = "Software\\Classes\\Quorbex.Study.1\\shell\\open\\command";

std::vector<std::string> DesktopEntriesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".desktop")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Image files the viewer keeps in its cache ("QBC" headers).
int CachedImages(const fs::path& cacheHome)
{
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(cacheHome, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && ReadFile(it->path()).rfind("QBC", 0) == 0)
            ++count;
    }
    return count;
}

class CInstallTest : public ::testing::Test
{
protected:
    CInstallTest()
        : m_machine("install")
    {
    }

    void TearDown() override
    {
        if (m_viewer > 0) {
            kill(m_viewer, SIGKILL);
            WaitForExit(m_viewer, 10);
        }
    }

    // A prefix that does not exist yet, below a folder that does not either.
    fs::path Prefix() const { return m_machine.Root() / "opt/quorbex"; }
    fs::path UninstallLog() const { return Prefix() / "lib/quorbex/uninst.isu"; }
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment;
        for (const std::string& entry : m_machine.Environment())
            if (entry.rfind("QUORBEX_PREFIX=", 0) != 0)
                environment.push_back(entry);
        environment.push_back("QUORBEX_PREFIX=" + Prefix().string());
        return environment;
    }
    // Where the entries for every user go: for the administrator inside the installation, for
    // anyone else in his own folders.
    fs::path MenuFolder() const
    {
        return geteuid() == 0 ? Prefix() / "share/applications"
                              : m_machine.DataHome() / "applications";
    }
    fs::path StartFolder() const
    {
        return geteuid() == 0 ? Prefix() / "etc/xdg/autostart"
                              : m_machine.ConfigHome() / "autostart";
    }

    // Runs the setup program to its end, which is the end of the whole setup: the installation
    // is complete and nothing of the run is left.
    void Install()
    {
        const auto before = fs::exists(UninstallLog()) ? fs::last_write_time(UninstallLog())
                                                       : fs::file_time_type::min();
        std::string output;
        ASSERT_EQ(RunProgram(SetupPackage(), {}, Environment(), 120, &output), 0) << output;
        ASSERT_TRUE(fs::exists(UninstallLog()) && fs::last_write_time(UninstallLog()) > before)
            << "the setup ended before the installation";
        m_output = output;
        EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
        EXPECT_EQ(TreeOf(m_machine.Temp()), std::vector<fs::path> {});
    }

    // The paths below the machine that are new since the snapshot and not the prefix, below it
    // or made on the way to it, but for the store of the machine's settings.
    std::vector<fs::path> MadeOutsideThePrefix(const std::vector<fs::path>& before) const
    {
        std::vector<fs::path> made;
        const fs::path store = m_machine.MachineStore().parent_path();
        for (const fs::path& path : TreeOf(m_machine.Root())) {
            const std::string text = path.string();
            if (std::binary_search(before.begin(), before.end(), path)
                || text.rfind(Prefix().string(), 0) == 0 || text.rfind(store.string(), 0) == 0
                || Prefix().string().rfind(text + "/", 0) == 0)
                continue;
            // The user's own menu and start folders, where a user's install puts its entries.
            if (geteuid() != 0
                && (text.rfind(MenuFolder().string(), 0) == 0
                    || text.rfind(StartFolder().string(), 0) == 0))
                continue;
            made.push_back(path);
        }
        return made;
    }

    std::string StoreString(const std::string& name) { return StoreString(kSpecialKey, name); }
    std::string StoreString(const std::string& key, const std::string& name)
    {
        CRegistryStore store(m_machine.MachineStore().string());
        CRegistryStore::Value value;
        if (store.QueryValue(key, name, &value) != ERROR_SUCCESS)
            return "<none>";
        std::string text(value.data.begin(), value.data.end());
        return text.substr(0, text.find('\0'));
    }

    CFreshMachine m_machine;
    pid_t m_viewer = -1;
    std::string m_output;
};

TEST_F(CInstallTest, InstallsStartsTheViewerReinstallsOverItAndUninstallsAll)
{
    ASSERT_TRUE(fs::exists(SetupPackage())) << "build the setup_package target";
    const std::vector<fs::path> before = TreeOf(m_machine.Root());
    Install();
    const fs::path program = Prefix() / "bin/quorbex";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(MadeOutsideThePrefix(before), std::vector<fs::path> {});

    // One menu group with three entries, one standby start.
    const fs::path group = MenuFolder() / "Quorbex";
    EXPECT_EQ(DesktopEntriesIn(group),
        (std::vector<std::string> {
            "Quorbex Help.desktop", "Quorbex.desktop", "Uninstall.desktop" }));
    const fs::path autostart = StartFolder();
    ASSERT_EQ(DesktopEntriesIn(autostart), std::vector<std::string> { "Quorbex.desktop" });
    const std::string start = ReadFile(autostart / "Quorbex.desktop");
    EXPECT_NE(start.find("Exec=" + program.string() + " -standby\n"), std::string::npos) << start;
    DesktopEntries::CEntry viewerEntry;
    ASSERT_TRUE(DesktopEntries::Read(group / "Quorbex.desktop", &viewerEntry));
    EXPECT_EQ(viewerEntry.target, program.string());
    // Menus file the entries under a category of their own, not under "Other".
    for (const char* name : { "Quorbex.desktop", "Quorbex Help.desktop", "Uninstall.desktop" })
        EXPECT_NE(ReadFile(group / name).find("\nCategories=Science;MedicalSoftware;\n"),
            std::string::npos)
            << name;
    EXPECT_EQ(StoreString(kOpenCommandKey, ""), program.string() + " /dde");
    EXPECT_EQ(StoreString("ProductName"), "Quorbex");
    EXPECT_EQ(StoreString("ProductNameShort"), "Quorbex");
    // It says where it put what.
    for (const std::string& said : { "Quorbex is installed in " + Prefix().string() + ".",
             "The program: " + program.string(), "Its menu group: " + group.string(),
             "Its standby start at log-in: " + (autostart / "Quorbex.desktop").string(),
             std::string("To remove it: the menu's \"Uninstall\"") })
        EXPECT_NE(m_output.find(said), std::string::npos) << said << " not in:\n" << m_output;

    // The installed viewer opens the sample study from the stand-in server.
    CStandinServerProcess server;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    ASSERT_TRUE(server.Start((exe.parent_path().parent_path() / "sample_study").string()));
    const fs::path study = m_machine.Root() / "sample.qbs";
    ASSERT_TRUE(server.WriteStudyFile(kSampleStudyUid, study.string()));
    // Its working files go elsewhere, so that what the setup leaves can be told from them.
    std::vector<std::string> viewerEnvironment;
    for (const std::string& entry : Environment())
        if (entry.rfind("TMPDIR=", 0) != 0)
            viewerEnvironment.push_back(entry);
    viewerEnvironment.push_back("TMPDIR=" + (m_machine.Root() / "viewer-tmp").string());
    fs::create_directories(m_machine.Root() / "viewer-tmp");
    m_viewer = StartProgram(program.string(), { study.string() }, viewerEnvironment);
    ASSERT_GT(m_viewer, 0);
    EXPECT_TRUE(WaitUntil([&] { return CachedImages(m_machine.CacheHome()) > 0; }, 90))
        << "the installed viewer fetched no image";
    const fs::path service = m_machine.Runtime() / "quorbex-quorbex-viewer";
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(service); }, 60));

    // A second install asks the running viewer to quit, and it does.
    ASSERT_FALSE(WaitForExit(m_viewer, 1)) << "the viewer ended before it was asked to";
    Install();
    int status = 0;
    ASSERT_TRUE(WaitForExit(m_viewer, 60, &status)) << "the viewer did not quit";
    m_viewer = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(DesktopEntriesIn(group).size(), 3u);
    EXPECT_EQ(DesktopEntriesIn(autostart).size(), 1u);

    // The menu's "Uninstall" takes the program, its entries and every folder the installs made
    // away again, and says so.
    DesktopEntries::CEntry uninstall;
    ASSERT_TRUE(DesktopEntries::Read(group / "Uninstall.desktop", &uninstall));
    std::vector<std::string> arguments;
    ASSERT_TRUE(DesktopEntries::SplitArguments(uninstall.arguments, &arguments));
    const std::vector<fs::path> installed = TreeOf(m_machine.Root());
    std::string output;
    EXPECT_EQ(RunProgram(uninstall.target, arguments, Environment(), 60, &output), 0);
    EXPECT_NE(output.find("Quorbex was removed from " + Prefix().string() + "."), std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(Prefix().parent_path())) << "the installs made it";
    EXPECT_FALSE(fs::exists(group));
    EXPECT_FALSE(fs::exists(autostart / "Quorbex.desktop"));
    for (const fs::path& path : TreeOf(m_machine.Root()))
        EXPECT_TRUE(std::binary_search(installed.begin(), installed.end(), path))
            << path << " was made by the uninstall";
    EXPECT_TRUE(fs::is_empty(m_machine.SystemData()));
    EXPECT_TRUE(fs::is_empty(m_machine.SystemConfig()));
    EXPECT_EQ(StoreString(kOpenCommandKey, ""), "<none>");
}

// A prefix that was there before keeps what else is in it; only the installation goes.
TEST_F(CInstallTest, UninstallKeepsWhatWasThereBefore)
{
    ASSERT_TRUE(fs::exists(SetupPackage())) << "build the setup_package target";
    WriteFile(Prefix() / "share/other.txt", "other");
    Install();
    ASSERT_TRUE(fs::exists(Prefix() / "bin/quorbex"));
    std::string output;
    EXPECT_EQ(RunProgram(Prefix() / "lib/quorbex/qbuninst", { "-f" + UninstallLog().string() },
                  Environment(), 60, &output),
        0)
        << output;
    EXPECT_EQ(TreeOf(Prefix()),
        (std::vector<fs::path> { Prefix() / "share", Prefix() / "share/other.txt" }));
}

// A prefix given as a relative path would land in the folder the setup was unpacked to.
TEST_F(CInstallTest, ARelativePrefixInstallsNothingAndSaysWhy)
{
    ASSERT_TRUE(fs::exists(SetupPackage())) << "build the setup_package target";
    std::vector<std::string> environment = Environment();
    environment.back() = "QUORBEX_PREFIX=opt/quorbex";
    std::string output;
    EXPECT_NE(RunProgram(SetupPackage(), {}, environment, 120, &output), 0);
    EXPECT_NE(output.find("the prefix must be an absolute path"), std::string::npos) << output;
    EXPECT_EQ(TreeOf(m_machine.Temp()), std::vector<fs::path> {});
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));
}

TEST_F(CInstallTest, WithoutADisplayTheSetupStillInstalls)
{
    ASSERT_TRUE(fs::exists(SetupPackage())) << "build the setup_package target";
    // As over ssh: no display and no platform chosen for Qt.
    std::vector<std::string> environment;
    for (const std::string& entry : m_machine.Environment())
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0
            && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    fs::remove(UninstallLog());
    std::string output;
    ASSERT_EQ(RunProgram(SetupPackage(), {}, environment, 120, &output), 0) << output;
    EXPECT_TRUE(fs::exists(m_machine.Prefix() / "bin/quorbex"));
    EXPECT_NE(output.find("Quorbex is installed in " + m_machine.Prefix().string() + "."),
        std::string::npos)
        << output;
    EXPECT_EQ(StoreString("ProductName"), "Quorbex");
}

} // namespace
