// The setup program the build made, tried as a new user would on a fresh machine: it installs
// the viewer into a prefix with its menu group and standby start, the installed viewer opens the
// sample study from the stand-in server, a second install asks that running viewer to quit, and
// the clean-up entry removes the unpacked folder and itself.
#include "SetupTestSupport.h"

#include "platform/Registry.h"
#include "setup/DesktopEntries.h"
#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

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

    fs::path UninstallLog() const { return m_machine.Prefix() / "lib/quorbex/uninst.isu"; }

    // Runs the setup program and waits for the setup step it leaves running to finish.
    void Install()
    {
        fs::remove(UninstallLog());
        ASSERT_EQ(RunProgram(SetupPackage(), {}, m_machine.Environment(), 120), 0);
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(UninstallLog()); }, 120));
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
};

TEST_F(CInstallTest, InstallsStartsTheViewerReinstallsOverItAndCleansUp)
{
    ASSERT_TRUE(fs::exists(SetupPackage())) << "build the setup_package target";
    Install();
    const fs::path program = m_machine.Prefix() / "bin/quorbex";
    ASSERT_TRUE(fs::exists(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

    // One menu group with three entries, one standby start.
    const fs::path group = m_machine.SystemData() / "applications/Quorbex";
    EXPECT_EQ(DesktopEntriesIn(group),
        (std::vector<std::string> {
            "Quorbex Help.desktop", "Quorbex.desktop", "Uninstall.desktop" }));
    const fs::path autostart = m_machine.SystemConfig() / "autostart";
    ASSERT_EQ(DesktopEntriesIn(autostart), std::vector<std::string> { "Quorbex.desktop" });
    const std::string start = ReadFile(autostart / "Quorbex.desktop");
    EXPECT_NE(start.find("Exec=" + program.string() + " -standby\n"), std::string::npos) << start;
    DesktopEntries::CEntry viewerEntry;
    ASSERT_TRUE(DesktopEntries::Read(group / "Quorbex.desktop", &viewerEntry));
    EXPECT_EQ(viewerEntry.target, program.string());
    EXPECT_EQ(StoreString(kOpenCommandKey, ""), program.string() + " /dde");
    EXPECT_EQ(StoreString("ProductName"), "Quorbex");
    EXPECT_EQ(StoreString("ProductNameShort"), "Quorbex");

    // The installed viewer opens the sample study from the stand-in server.
    CStandinServerProcess server;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    ASSERT_TRUE(server.Start((exe.parent_path().parent_path() / "sample_study").string()));
    const fs::path study = m_machine.Root() / "sample.qbs";
    ASSERT_TRUE(server.WriteStudyFile(kSampleStudyUid, study.string()));
    m_viewer = StartProgram(program.string(), { study.string() }, m_machine.Environment());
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

    // The clean-up at the next log-in removes the unpacked folder and its own entry.
    DesktopEntries::CEntry cleanup;
    ASSERT_TRUE(DesktopEntries::Read(m_machine.CleanupEntry(), &cleanup));
    EXPECT_EQ(cleanup.arguments, "-c");
    ASSERT_TRUE(fs::exists(m_machine.ExtractionFolder() / "hvsetup"));
    EXPECT_EQ(RunProgram(cleanup.target, { "-c" }, m_machine.Environment()), 0);
    EXPECT_FALSE(fs::exists(m_machine.ExtractionFolder()));
    EXPECT_FALSE(fs::exists(m_machine.CleanupEntry()));

    // The menu's "Uninstall" takes the program, its entries and its folders away again.
    DesktopEntries::CEntry uninstall;
    ASSERT_TRUE(DesktopEntries::Read(group / "Uninstall.desktop", &uninstall));
    std::vector<std::string> arguments;
    ASSERT_TRUE(DesktopEntries::SplitArguments(uninstall.arguments, &arguments));
    EXPECT_EQ(RunProgram(uninstall.target, arguments, m_machine.Environment()), 0);
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(group));
    EXPECT_TRUE(DesktopEntriesIn(autostart).empty());
    EXPECT_TRUE(fs::is_empty(m_machine.Prefix()));
    EXPECT_EQ(StoreString(kOpenCommandKey, ""), "<none>");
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
    ASSERT_EQ(RunProgram(SetupPackage(), {}, environment, 120), 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(UninstallLog()); }, 60));
    EXPECT_TRUE(fs::exists(m_machine.Prefix() / "bin/quorbex"));
    EXPECT_EQ(StoreString("ProductName"), "Quorbex");
}

} // namespace
