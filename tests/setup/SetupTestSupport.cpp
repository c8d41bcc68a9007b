/*
 * Gives setup tests a throwaway set of user and system folders, and runs programs in them as child
 * processes. A CFreshMachine makes the folders, and its Environment() list points a child there
 * through RunProgram, which starts the child, waits with a time limit and turns the result into
 * one number. Enter() applies the same list to the test process itself, and Leave() or the
 * destructor puts the old values back. The remaining helpers read, write and list files, or poll
 * for a result that arrives later.
 */
#include "SetupTestSupport.h"

#include "support/TestFolder.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace setuptest
{

namespace
{

// Environment() drops these from the inherited variables, and Enter() and Leave() save and restore
// them. A variable newly set in Environment() must be listed here too, or a child gets it twice
// and Leave() cannot restore it.
const char* const kMachineVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
    "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "TMPDIR",
    "QUORBEX_HOME", "QUORBEX_PREFIX", "QT_QPA_PLATFORM" };

// The pointers lead into the given strings, so the vector must outlive them and stay unchanged
// until execve has used them.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

fs::path BuildDir()
{
    return QB_SETUP_BUILD_DIR;
}

fs::path SetupProgram()
{
    return BuildDir() / "setup/qbsetup";
}

fs::path PaddedSetupProgram()
{
    return BuildDir() / "setup/package/qbsetup";
}

fs::path InstallerLibrary()
{
    return BuildDir() / "setup/libqbinstall.so";
}

fs::path SetupPackage()
{
    return BuildDir() / "quorbex-setup";
}

CFreshMachine::CFreshMachine(const std::string& name)
    : m_root(MakeTestFolder("setup-" + name))
{
    // mkdtemp replaces the X characters in place, so the string holds the real path afterwards. If
    // it fails, m_runtime stays empty and the destructor skips it.
    std::string runtime = "/tmp/qbrun-XXXXXX";
    if (mkdtemp(runtime.data()))
        m_runtime = runtime;
    for (const fs::path& folder : { Home(), ConfigHome(), DataHome(), CacheHome(), Runtime(),
             SystemData(), SystemConfig(), Temp(), Prefix() })
        fs::create_directories(folder);
    // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
    fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
}

CFreshMachine::~CFreshMachine()
{
    // Restored first, so the process's variables no longer name folders that are about to go.
    Leave();
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
    if (!m_runtime.empty())
        fs::remove_all(m_runtime, ignored);
}

fs::path CFreshMachine::ExtractionFolder() const
{
    return Temp() / ("quorbex-" + std::to_string(geteuid())) / "qbsetup";
}

std::vector<std::string> CFreshMachine::Environment() const
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool ours = false;
        // The equals sign makes the whole name match: "HOME=" drops HOME=/x but keeps HOMEPAGE=/x.
        for (const char* name : kMachineVariables)
            ours = ours || entry.rfind(std::string(name) + "=", 0) == 0;
        if (!ours)
            environment.push_back(entry);
    }
    environment.push_back("HOME=" + Home().string());
    environment.push_back("XDG_CONFIG_HOME=" + ConfigHome().string());
    environment.push_back("XDG_DATA_HOME=" + DataHome().string());
    environment.push_back("XDG_CACHE_HOME=" + CacheHome().string());
    environment.push_back("XDG_RUNTIME_DIR=" + Runtime().string());
    environment.push_back("XDG_DATA_DIRS=" + SystemData().string());
    environment.push_back("XDG_CONFIG_DIRS=" + SystemConfig().string());
    environment.push_back("TMPDIR=" + Temp().string());
    environment.push_back("QUORBEX_PREFIX=" + Prefix().string());
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    return environment;
}

void CFreshMachine::Enter()
{
    // A second Enter() would otherwise save the machine's own values over the real ones.
    if (m_entered)
        return;
    m_saved.clear();
    for (const char* name : kMachineVariables) {
        const char* value = std::getenv(name);
        // The leading equals sign tells a variable set to nothing, saved as "=", from one that was
        // not set, saved as "". Leave() skips that sign when it restores.
        m_saved.emplace_back(name, value ? std::string("=") + value : std::string());
        unsetenv(name);
    }
    for (const std::string& entry : Environment()) {
        std::size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    m_entered = true;
}

void CFreshMachine::Leave()
{
    if (!m_entered)
        return;
    for (const auto& [name, value] : m_saved) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str() + 1, 1);
    }
    m_entered = false;
}

// Returns the child's pid, or -1 if fork fails. The program needs a path, since execve does not
// search PATH. With an empty output path the child keeps the caller's streams.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const fs::path& output)
{
    std::vector<std::string> argv { program };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = environment;
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);
    const std::string outputPath = output.string();
    pid_t pid = fork();
    if (pid == 0) {
        if (!outputPath.empty()) {
            int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(program.c_str(), argvPointers.data(), envPointers.data());
        // Reached only when execve fails. _exit keeps the child from running the test process's
        // exit handlers.
        _exit(127);
    }
    return pid;
}

// Returns true once the child is reaped. After a timeout the child still runs, and the caller must
// end and reap it.
bool WaitForExit(pid_t pid, int seconds, int* status)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int s = 0;
        pid_t r = waitpid(pid, &s, WNOHANG);
        if (r == pid) {
            if (status)
                *status = s;
            return true;
        }
        if (r < 0 || std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Gives the exit code, or -1 for a failed start, a timeout or death by a signal. A program that
// cannot be executed gives 127.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, int seconds, std::string* output)
{
    fs::path outputFile;
    if (output) {
        char name[] = "/tmp/qbsetup-output-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return -1;
        close(fd);
        outputFile = name;
    }
    pid_t pid = StartProgram(program, arguments, environment, outputFile);
    int status = 0;
    bool ended = pid > 0 && WaitForExit(pid, seconds, &status);
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        // Reaps the killed child so that no zombie stays; the result is still -1.
        WaitForExit(pid, 10, &status);
    }
    if (output) {
        *output = ReadFile(outputFile);
        fs::remove(outputFile);
    }
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sorted, because directory order is unspecified. A missing folder gives an empty list, just as an
// empty one does.
std::vector<fs::path> TreeOf(const fs::path& folder)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0
// seconds.
bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text, fs::perms mode)
{
    fs::create_directories(path.parent_path());
    {
        // The inner block closes the file before the mode is set and before a caller may run it;
        // Linux refuses to execute a file still open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::permissions(path, mode, fs::perm_options::replace);
}

// The script writes its arguments one per line, so "a b" and "c" give two lines. The final mv
// makes the output appear whole to a test polling for it.
void WriteRecorder(const fs::path& script, const fs::path& output)
{
    WriteFile(script,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + output.string()
            + ".part'\nmv '" + output.string() + ".part' '" + output.string() + "'\n",
        fs::perms::owner_all);
}

} // namespace setuptest
