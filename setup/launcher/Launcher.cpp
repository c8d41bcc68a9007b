/*
 * Prepares an update and hands over to the setup engine. It first checks the user's rights, then
 * asks a running viewer to stop; if that request does not get through, it finds the installed
 * viewer through the registry and watches the process table until the file is free. Then it stores
 * the product names and starts the engine. Refused rights, a file still in use or a failed start
 * end the run early.
 */
#include "setup/launcher/Launcher.h"

#include "app/AccessRights.h"
#include "app/SystemRoutines.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "setup/launcher/ViewerStopClient.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

constexpr const char* kSetupKey = "Software\\Halvern\\Quorbex Setup";
// The installer library keeps its saved Userinit under this same key.
constexpr const char* kSpecialKey = "Software\\Halvern\\Quorbex Setup\\Special";
constexpr const char* kStudyExtension = ".qbs";
constexpr const char* kMachineClasses = "Software\\Classes\\";
constexpr const char* kOpenCommandSuffix = "\\shell\\open\\command";
constexpr const char* kDdeSuffix = "/dde";
constexpr const char* kProductNamesFile = "prodname.txt";
constexpr const char* kSetupEngine = "setup";
// A limit in bytes for the whole file, not a number of names.
constexpr std::size_t kMaxProductNames = 999;
// With a pause of one second after each try, this gives the user about a minute.
constexpr int kFileFreeTries = 60;

std::string TrimmedRight(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

} // namespace

// Takes the program from a command such as "/opt/q/quorbex /dde": blanks at the end go, then the
// suffix in any case, then the blanks before it, leaving "/opt/q/quorbex". The path is written
// only on success.
bool ViewerPathFromOpenCommand(const std::string& commandIn, std::string* path)
{
    const std::string command = TrimmedRight(commandIn);
    const std::size_t suffix = std::char_traits<char>::length(kDdeSuffix);
    // A command that is just "/dde" is no longer than the suffix and names no program.
    if (command.size() <= suffix
        || strcasecmp(command.c_str() + command.size() - suffix, kDdeSuffix) != 0)
        return false;
    std::string rest = TrimmedRight(command.substr(0, command.size() - suffix));
    if (rest.empty())
        return false;
    *path = rest;
    return true;
}

namespace
{

// A value of the classes root. Its keys are kept in the machine store under "Software\Classes",
// where the classes root of the machine lives.
bool ReadClassesString(const std::string& subKey, std::string& value)
{
    // A null name reads the key's default value. The machine store is asked only when the classes
    // root has no answer.
    return ReadRegistryString(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, value)
        || ReadRegistryString(
            HKEY_LOCAL_MACHINE, (std::string(kMachineClasses) + subKey).c_str(), nullptr, value);
}

} // namespace

// Follows the file association in two steps: the extension's default value names a class, and that
// class's open command names the program.
bool FindInstalledViewer(std::string* path)
{
    std::string studyClass;
    if (!ReadClassesString(kStudyExtension, studyClass))
        return false;
    std::string command;
    if (!ReadClassesString(studyClass + kOpenCommandSuffix, command))
        return false;
    return ViewerPathFromOpenCommand(command, path);
}

// Compares device and inode numbers rather than paths, so a process started through a link or
// another spelling of the path is found too. A missing file or an unreadable /proc counts as not
// running.
bool IsProgramFileRunning(const std::string& programPath)
{
    struct stat program {
    };
    if (stat(programPath.c_str(), &program) != 0)
        return false;
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool running = false;
    while (dirent* entry = readdir(proc)) {
        // Process folders have numeric names; the other entries of /proc are skipped.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        // The link names the file the process runs, even when that was unlinked or replaced.
        const std::string exe = std::string("/proc/") + entry->d_name + "/exe";
        struct stat image {
        };
        // stat follows the exe link to the running image. Where it fails, as for kernel threads or
        // processes of other users, the entry is passed over.
        if (stat(exe.c_str(), &image) == 0 && image.st_dev == program.st_dev
            && image.st_ino == program.st_ino) {
            running = true;
            break;
        }
    }
    closedir(proc);
    return running;
}

// The message appears only when the file is in use, and the counting starts after it is closed.
bool WaitProgramFileFree(const std::string& programPath, int tries)
{
    if (!IsProgramFileRunning(programPath))
        return true;
    CDialogService::MessageBox(nullptr,
        "You should stop your running Quorbex application\nand/or remove it from standby mode.",
        "Quorbex", MB_OK);
    for (int i = 0; i < tries; ++i) {
        if (!IsProgramFileRunning(programPath))
            return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // One more look after the last pause, so a viewer that ended during that second still counts
    // as gone.
    return !IsProgramFileRunning(programPath);
}

// Splits at the first line feed: "Viewer Pro\nViewer" stores "Viewer Pro" and "Viewer". A file
// without one gives the same text for both values; a missing file leaves the stored values
// untouched.
void StoreProductNames(const std::string& ownFolder)
{
    const std::string path = Folders::JoinPath(ownFolder, kProductNamesFile);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string text(kMaxProductNames, '\0');
    std::size_t have = 0;
    // read may deliver less than asked for or be interrupted by a signal, so it is repeated until
    // the limit, the end of the file or a real error.
    while (have < kMaxProductNames) {
        ssize_t n = read(fd, text.data() + have, kMaxProductNames - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    close(fd);
    text.resize(have);
    // The text ends at its first NUL, as a C string would.
    text.resize(std::char_traits<char>::length(text.c_str()));
    std::string name = text;
    std::string shortName = text;
    if (std::size_t lf = text.find('\n'); lf != std::string::npos) {
        name = text.substr(0, lf);
        shortName = text.substr(lf + 1);
    }
    WriteRegistryString(HKEY_LOCAL_MACHINE, kSpecialKey, "ProductName", name);
    WriteRegistryString(HKEY_LOCAL_MACHINE, kSpecialKey, "ProductNameShort", shortName);
}

int LauncherMain()
{
    return LauncherMain(ProgramDirectory());
}

int LauncherMain(const std::string& ownFolder)
{
    // A user outside the administrators is refused as the installer library refuses him: the
    // machine store is a file of the installing user here, so opening the setup key for full
    // access would let anyone through.
    if (IsWindowsNT4OrLater() && !IsAdministrator()) {
        CDialogService::MessageBox(nullptr,
            "Program installation error\nPlease contact the system administrator", "Error",
            MB_OK | MB_ICONERROR);
        return kLauncherStopped;
    }

    CViewerStopClient client;
    // The request is sent only after Initialize has returned 1. Any other result from either call
    // leads to the check of the program file below.
    const bool stopSent = client.Initialize() == 1 && client.SendStopRequest() == 1;
    if (!stopSent) {
        std::string viewer;
        // When no viewer is registered there is nothing to wait for and the setup goes on. On a
        // timeout no second message is needed, as the wait has already shown one.
        if (FindInstalledViewer(&viewer) && !WaitProgramFileFree(viewer, kFileFreeTries))
            return kLauncherStopped;
    }

    // Done before the start, because the engine is not waited for and may need the names at once.
    StoreProductNames(ownFolder);
    const std::string engine = Folders::JoinPath(ownFolder, kSetupEngine);
    if (!LaunchProcess(engine, {}, {})) {
        CDialogService::MessageBox(nullptr, "The setup program " + engine + " could not be started.",
            "Error", MB_OK | MB_ICONERROR);
        return kLauncherStopped;
    }
    return 0;
}
