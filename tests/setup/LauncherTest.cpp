// The setup launcher: the stop request to a running viewer, the busy test of an installed
// viewer's program file, the product names and the start of the setup engine.
#include "SetupTestSupport.h"

#include "platform/DialogService.h"
#include "platform/LocalService.h"
#include "platform/Registry.h"
#include "setup/launcher/Launcher.h"
#include "setup/launcher/ViewerStopClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <thread>

namespace
{

using namespace setuptest;

constexpr const char* kSpecialKey = "Software\\Halvern\\Quorbex Setup\\Special";

// The tests call the launcher's functions inside their own process, so SetUp enters the fresh
// machine before the store's roots are reset, and TearDown resets them again before leaving it.
// StoreString opens the machine's store by its path to see what the launcher left there.
class CLauncherTest : public ::testing::Test
{
protected:
    CLauncherTest()
        : m_machine(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
    }
    void SetUp() override
    {
        m_machine.Enter();
        CRegistryStore::ResetRoots();
    }
    void TearDown() override
    {
        CRegistryStore::ResetRoots();
        m_machine.Leave();
    }

    std::string StoreString(const std::string& name)
    {
        CRegistryStore store(m_machine.MachineStore().string());
        CRegistryStore::Value value;
        if (store.QueryValue(kSpecialKey, name, &value) != ERROR_SUCCESS)
            return "<none>";
        std::string text(value.data.begin(), value.data.end());
        return text.substr(0, text.find('\0'));
    }

    // Runs the work on a thread of its own while this thread serves the local service.
    static void WhileServing(const std::function<void()>& work)
    {
        // The flag is shared by two threads, hence atomic. The work needs a thread of its own
        // because the service can answer only while this thread handles events; a client waiting
        // here for the answer would keep it from ever coming.
        std::atomic<bool> done { false };
        std::thread worker([&] {
            work();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // After the join, results that the work wrote into the caller's variables can be read
        // without a lock.
        worker.join();
        // The end of the conversation arrives after the client's last word.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    CFreshMachine m_machine;
};

TEST(LauncherOpenCommandTest, TakesTheProgramBeforeTheDdeSwitch)
{
    // The command must end in /dde, in any case and with blanks allowed after it, and have a
    // program before it. The path is handed back as it stands, quotes included, and a refused
    // command leaves the caller's string as it was.
    struct Case {
        const char* command;
        const char* expected; // null: no installed viewer
    };
    const Case cases[] = {
        { "/opt/q/bin/quorbex /dde", "/opt/q/bin/quorbex" },
        { "/opt/q/bin/quorbex   /DDE  \t", "/opt/q/bin/quorbex" },
        { "\"/opt/q/bin/quorbex\" /dde", "\"/opt/q/bin/quorbex\"" },
        { "/opt/q/bin/quorbex \"%1\"", nullptr },
        { "/dde", nullptr },
        { "   /dde", nullptr },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        std::string path = "untouched";
        EXPECT_EQ(ViewerPathFromOpenCommand(c.command, &path), c.expected != nullptr) << c.command;
        EXPECT_EQ(path, c.expected ? c.expected : "untouched") << c.command;
    }
}

TEST_F(CLauncherTest, StoresTheProductNamesAsTheFileGivesThem)
{
    struct Case {
        std::string file;
        const char* name;
        const char* shortName;
    };
    // Past 999 bytes the file is not read: a long first line is all there is.
    std::string tooLong(1205, 'n');
    tooLong[1200] = '\n';
    const std::vector<Case> cases {
        { "Quorbex Viewer\nQuorbex", "Quorbex Viewer", "Quorbex" },
        { "Quorbex", "Quorbex", "Quorbex" },
        { "Long Name\r\nShort", "Long Name\r", "Short" },
        { tooLong, nullptr, nullptr },
    };
    const fs::path folder = m_machine.Root() / "launcher";
    for (const Case& c : cases) {
        WriteFile(folder / "prodname.txt", c.file);
        StoreProductNames(folder.string());
        const std::string first = c.name ? c.name : std::string(999, 'n');
        EXPECT_EQ(StoreString("ProductName"), first);
        // A file with a single line gives that line as both names. Lines are split at the line
        // feed alone, which is why "Long Name" keeps its carriage return.
        EXPECT_EQ(StoreString("ProductNameShort"), c.shortName ? c.shortName : first);
    }
}

TEST_F(CLauncherTest, WithoutTheNamesFileNothingIsStored)
{
    StoreProductNames((m_machine.Root() / "empty").string());
    EXPECT_EQ(StoreString("ProductName"), "<none>");
}

TEST_F(CLauncherTest, AStopRequestReachesARunningViewerAndNoneWhenNothingRuns)
{
    CViewerStopClient client;
    ASSERT_EQ(client.Initialize(), 1);
    // Nobody listens on the service yet, which is a normal outcome: 0 means there was no viewer to
    // ask, 1 that the request arrived, and -1 that Initialize was not called first.
    EXPECT_EQ(client.SendStopRequest(), 0);

    CLocalService viewer;
    int stops = 0;
    viewer.AddTopic(CViewerStopClient::kTopic, {}, [&] { ++stops; });
    ASSERT_TRUE(viewer.Listen(CViewerStopClient::kService));
    // The start value is none of the client's results checked here, so a request that never ran
    // cannot pass for one.
    int result = -2;
    WhileServing([&] { result = client.SendStopRequest(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stops, 1);

    CViewerStopClient unset;
    EXPECT_EQ(unset.SendStopRequest(), -1);
}

TEST_F(CLauncherTest, StoresTheNamesAndStartsTheSetupAtOnceWithOrWithoutAViewer)
{
    const fs::path folder = m_machine.Root() / "launcher";
    const fs::path started = m_machine.Root() / "setup-started.txt";
    WriteFile(folder / "prodname.txt", "Quorbex Viewer\nQuorbex");
    WriteRecorder(folder / "setup", started);

    EXPECT_EQ(LauncherMain(folder.string()), 0);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }, 10));
    EXPECT_EQ(StoreString("ProductName"), "Quorbex Viewer");
    EXPECT_EQ(StoreString("ProductNameShort"), "Quorbex");

    // A viewer that serves the stop topic is asked to quit; the setup does not wait for it.
    fs::remove(started);
    CLocalService viewer;
    int stops = 0;
    viewer.AddTopic(CViewerStopClient::kTopic, {}, [&] { ++stops; });
    ASSERT_TRUE(viewer.Listen(CViewerStopClient::kService));
    // This call sends a stop request to the service above, so it has to run while this thread
    // handles events. The first call, with nobody listening, could be made directly.
    WhileServing([&] { LauncherMain(folder.string()); });
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }, 10));
}

TEST_F(CLauncherTest, AUserOutsideTheAdministratorsIsToldAndNothingIsInstalled)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    const fs::path folder = m_machine.Root() / "launcher";
    const fs::path started = m_machine.Root() / "setup-started.txt";
    WriteFile(folder / "prodname.txt", "Quorbex Viewer\nQuorbex");
    WriteRecorder(folder / "setup", started);
    // A user's own install: the machine store and the unpacked files are that user's.
    constexpr uid_t kNobody = 65534;
    // The child will run as this user, so both trees are handed over before the fork. Then a
    // refusal comes from the launcher's own test and not from files it could not reach. lchown
    // changes a link itself, not what it points to.
    for (const fs::path& top : { m_machine.Root(), m_machine.Runtime() }) {
        ASSERT_EQ(chown(top.c_str(), kNobody, kNobody), 0) << top;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    // Giving up root cannot be undone, so it happens in a child, and the parent keeps the rights
    // it needs to clean up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: groups and group id can be changed only while the process is still
        // root, so setuid comes last.
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        CScriptedDialogs dialogs;
        const int result = LauncherMain(folder.string());
        const bool told = dialogs.Boxes().size() == 1
            && dialogs.Boxes()[0].text
                == "Program installation error\nPlease contact the system administrator"
            && dialogs.Boxes()[0].caption == "Error";
        // The exit code carries the verdict, since a failed expectation in the child would not
        // reach the parent's test results. _exit also skips destructors and exit handlers, so the
        // child does not clean up the machine that the parent still uses.
        _exit(!told ? 1 : result != 0 ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told; 2: told, but reported success";
    EXPECT_FALSE(WaitUntil([&] { return fs::exists(started); }, 2));
    // The store belongs to this user and could have been written, so the missing name shows that
    // the launcher refused before storing anything.
    EXPECT_EQ(StoreString("ProductName"), "<none>");
}

TEST_F(CLauncherTest, ABusyProgramFileIsToldOnceAndNeverTouched)
{
    const fs::path program = m_machine.Root() / "bin/quorbex";
    fs::create_directories(program.parent_path());
    // A copy of sleep serves as the program: it keeps its own file busy for as many seconds as its
    // argument says.
    fs::copy_file("/bin/sleep", program);
    const auto size = fs::file_size(program);
    EXPECT_FALSE(IsProgramFileRunning(program.string()));

    CScriptedDialogs dialogs;
    EXPECT_TRUE(WaitProgramFileFree(program.string(), 60));
    EXPECT_TRUE(dialogs.Boxes().empty());

    pid_t running = StartProgram(program.string(), { "60" }, m_machine.Environment());
    // Right after the start the child may not yet be executing the copy, so the test waits until
    // the file is seen as running.
    ASSERT_TRUE(WaitUntil([&] { return IsProgramFileRunning(program.string()); }, 10));
    EXPECT_FALSE(WaitProgramFileFree(program.string(), 2));
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Quorbex");
    EXPECT_EQ(dialogs.Boxes()[0].text,
        "You should stop your running Quorbex application\nand/or remove it from standby mode.");
    // The busy test must not open the file in a way that cuts it short; an unchanged size shows
    // that the contents were left alone.
    EXPECT_EQ(fs::file_size(program), size);
    kill(running, SIGKILL);
    WaitForExit(running, 10);

    // Released while the launcher waits: the setup may go on.
    running = StartProgram(program.string(), { "2" }, m_machine.Environment());
    ASSERT_TRUE(WaitUntil([&] { return IsProgramFileRunning(program.string()); }, 10));
    // An ended child stays a zombie until its parent waits for it. This thread collects it while
    // the main one is held in WaitProgramFileFree.
    std::thread reaper([&] { WaitForExit(running, 30); });
    EXPECT_TRUE(WaitProgramFileFree(program.string(), 60));
    reaper.join();
    EXPECT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(fs::file_size(program), size);
}

TEST_F(CLauncherTest, AnInstalledViewerThatRunsWithoutTheStopTopicHoldsTheSetupUntilItEnds)
{
    const fs::path folder = m_machine.Root() / "launcher";
    const fs::path started = m_machine.Root() / "setup-started.txt";
    WriteRecorder(folder / "setup", started);
    const fs::path program = m_machine.Root() / "bin/quorbex";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/sleep", program);
    // Registers a viewer in two steps, as the lookup follows them: the .qbs extension names the
    // study class, and the class's open command names the program. Both are default values, hence
    // the empty name. A second call replaces the command.
    auto registerViewer = [&](const std::string& command) {
        CRegistryStore store(m_machine.MachineStore().string());
        const std::string study = "Quorbex.Study.1";
        for (const auto& [key, value] :
            { std::pair { std::string("Software\\Classes\\.qbs"), study },
                std::pair { "Software\\Classes\\" + study + "\\shell\\open\\command", command } }) {
            ASSERT_EQ(store.CreateKey(key), ERROR_SUCCESS);
            ASSERT_EQ(store.SetValue(key, "", REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          value.size() + 1),
                ERROR_SUCCESS);
        }
    };
    std::string found;
    EXPECT_FALSE(FindInstalledViewer(&found));

    // An open command without "/dde" names no viewer: the setup starts at once.
    registerViewer(program.string() + " \"%1\"");
    EXPECT_FALSE(FindInstalledViewer(&found));
    pid_t running = StartProgram(program.string(), { "60" }, m_machine.Environment());
    ASSERT_TRUE(WaitUntil([&] { return IsProgramFileRunning(program.string()); }, 10));
    CScriptedDialogs dialogs;
    // The program is running, but its open command lacks /dde, so the launcher has no file to
    // watch and starts the setup without a box.
    EXPECT_EQ(LauncherMain(folder.string()), 0);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }, 10));
    EXPECT_TRUE(dialogs.Boxes().empty());
    kill(running, SIGKILL);
    WaitForExit(running, 10);

    // The installed viewer runs: the user is told once, and the setup starts when it has ended.
    fs::remove(started);
    registerViewer(program.string() + " /dde");
    ASSERT_TRUE(FindInstalledViewer(&found));
    EXPECT_EQ(found, program.string());
    running = StartProgram(program.string(), { "2" }, m_machine.Environment());
    ASSERT_TRUE(WaitUntil([&] { return IsProgramFileRunning(program.string()); }, 10));
    std::thread reaper([&] { WaitForExit(running, 30); });
    // No service listens here, so only the busy file can hold the launcher. The copy sleeps for 2
    // seconds; the call returns after it has ended, with one box shown in the whole test.
    EXPECT_EQ(LauncherMain(folder.string()), 0);
    reaper.join();
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(started); }, 10));
    EXPECT_TRUE(fs::exists(program));
}

} // namespace
