// A fresh machine for the setup programs: a new home with its own XDG folders, runtime folder,
// system menu and autostart folders and temporary folder, and runs of the built programs in it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace setuptest
{

namespace fs = std::filesystem;

// Where the build put the setup deliverables.
fs::path BuildDir();
fs::path SetupProgram(); // qbsetup as linked (not padded)
fs::path PaddedSetupProgram(); // the stripped program part the package build made
fs::path InstallerLibrary();
fs::path SetupPackage(); // the setup program with its package

class CFreshMachine
{
public:
    explicit CFreshMachine(const std::string& name);
    ~CFreshMachine();

    const fs::path& Root() const { return m_root; }
    fs::path Home() const { return m_root / "home"; }
    fs::path ConfigHome() const { return m_root / "home/.config"; }
    fs::path DataHome() const { return m_root / "home/.local/share"; }
    fs::path CacheHome() const { return m_root / "home/.cache"; }
    // Short, as a local socket's path must be.
    fs::path Runtime() const { return m_runtime; }
    fs::path SystemData() const { return m_root / "sysdata"; }
    fs::path SystemConfig() const { return m_root / "sysconf"; }
    fs::path Temp() const { return m_root / "tmp"; }
    fs::path Prefix() const { return m_root / "prefix"; }
    // The folder the setup program unpacks into, and its clean-up entry.
    fs::path ExtractionFolder() const;
    fs::path CleanupEntry() const { return ConfigHome() / "autostart/qbsetup.desktop"; }
    fs::path MachineStore() const { return ConfigHome() / "quorbex/machine.reg"; }

    // The environment of a program run on this machine ("NAME=value").
    std::vector<std::string> Environment() const;
    // Puts this machine's variables into the test program's own environment (and back).
    void Enter();
    void Leave();

private:
    fs::path m_root;
    fs::path m_runtime;
    std::vector<std::pair<std::string, std::string>> m_saved;
    bool m_entered = false;
};

// Runs a program to its end (killed after the time limit); its exit code, -1 when it did not
// end normally. With an output, what it wrote to its standard output and error.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, int seconds = 60, std::string* output = nullptr);
// Starts a program without waiting, its standard output and error into the file when one is
// named; its process id.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const fs::path& output = {});
// Every file and folder below the folder, by path.
std::vector<fs::path> TreeOf(const fs::path& folder);
// True once the process has ended (reaped) within the time.
bool WaitForExit(pid_t pid, int seconds, int* status = nullptr);

bool WaitUntil(const std::function<bool()>& done, int seconds);
std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text,
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write);
// A shell script that writes its arguments, one a line, to the file.
void WriteRecorder(const fs::path& script, const fs::path& output);

} // namespace setuptest
