// The setup step: what the installer engine does for this program. Started from the folder the
// setup program unpacked, it checks the user may install, copies the program tree there into a
// prefix, and calls the installer library's exports in the engine script's order: share the
// maker's key, share a folder of the installation, then the menu group and standby autostart
// entries. Its uninstall log is written last. A copy of it in the prefix is the uninstaller.
//   setup [PREFIX]            install (PREFIX, else $QUORBEX_PREFIX, else ~/.local)
//   qbuninst -fLOG -cSELF     uninstall what LOG lists
#include "platform/Process.h"
#include "platform/Registry.h"
#include "setup/DesktopEntries.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using InstallerExport = std::int32_t (*)(void*, std::int32_t*, const char*);

constexpr const char* kLibrary = "qbinstall.dll";
constexpr const char* kProgramTree = "program";
constexpr const char* kProductNamesFile = "prodname.txt";
constexpr const char* kOwnFolder = "lib/quorbex";
constexpr const char* kUninstaller = "qbuninst";
constexpr const char* kLog = "uninst.isu";
constexpr const char* kProgram = "bin/quorbex";
constexpr const char* kHelp = "share/doc/quorbex/quorbex.hlp";
// The study file type, in the machine store's classes.
constexpr const char* kStudyExtensionKey = "Software\\Classes\\.qbs";
constexpr const char* kStudyClass = "Quorbex.Study.1";
constexpr const char* kStudyClassKey = "Software\\Classes\\Quorbex.Study.1";
constexpr const char* kOpenCommandKey = "Software\\Classes\\Quorbex.Study.1\\shell\\open\\command";

int Fail(const std::string& text)
{
    std::fprintf(stderr, "setup: %s\n", text.c_str());
    return 1;
}

// Makes the folder and its missing parents; those it made are added to *made, parents first.
bool MakeFolders(const std::string& path, std::vector<std::string>* made)
{
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) == 0)
            made->push_back(part);
        else if (errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            return true;
    }
}

bool Exists(const std::string& path)
{
    struct stat st {
    };
    return lstat(path.c_str(), &st) == 0;
}

// The folder and those of its parents that do not exist yet, deepest first.
std::vector<std::string> MissingFolders(std::string path)
{
    std::vector<std::string> missing;
    while (path.size() > 1 && !Exists(path)) {
        missing.push_back(path);
        path = path.substr(0, path.rfind('/'));
    }
    return missing;
}

// Copies through a new file and a rename, so that a program still running from the old file
// keeps it and the new one takes the name.
bool CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    const std::string temporary = to + ".new";
    unlink(temporary.c_str());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        out.close();
        if (!out)
            return false;
    }
    return chmod(temporary.c_str(), mode) == 0 && rename(temporary.c_str(), to.c_str()) == 0;
}

// Copies every file below the folder into the prefix, keeping the tree; programs go to bin/.
bool CopyTree(const std::string& from, const std::string& to, const std::string& relative,
    std::vector<std::string>* installed, std::vector<std::string>* made)
{
    const std::string source = relative.empty() ? from : from + "/" + relative;
    DIR* dir = opendir(source.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st {
        };
        if (lstat((from + "/" + rel).c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!MakeFolders(to + "/" + rel, made) || !CopyTree(from, to, rel, installed, made))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            const mode_t mode = rel.rfind("bin/", 0) == 0 ? 0755 : 0644;
            if (!CopyFile(from + "/" + rel, to + "/" + rel, mode))
                return false;
            installed->push_back(to + "/" + rel);
        }
    }
    return true;
}

std::string ProductName(const std::string& folder)
{
    std::ifstream in(folder + "/" + kProductNamesFile, std::ios::binary);
    std::string name;
    if (in)
        std::getline(in, name);
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name.empty() ? std::string("Quorbex") : name;
}

// The prefix asked for, else the user's own; empty when there is none to be had.
std::string DefaultPrefix()
{
    if (const char* prefix = std::getenv("QUORBEX_PREFIX"); prefix && *prefix)
        return prefix;
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) + "/.local" : std::string();
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The uninstall log: a line per installed file, and a line with a trailing '/' per folder the
// installation made. A later install keeps what an earlier one listed.
std::vector<std::string> ReadLog(const std::string& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

void AddUnique(std::vector<std::string>* lines, const std::string& line)
{
    for (const std::string& have : *lines)
        if (have == line)
            return;
    lines->push_back(line);
}

// True when the list of folders names the folder.
bool ListsFolder(const char* variable, const char* fallback, const std::string& folder)
{
    const char* value = std::getenv(variable);
    std::string list = value && *value ? value : fallback;
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        if (WithoutTrailingSlashes(list.substr(begin, end - begin)) == folder)
            return true;
        begin = end + 1;
    }
    return false;
}

bool SetDefaultString(const char* key, const std::string& value)
{
    HKEY open = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key, &open) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(open, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
        static_cast<DWORD>(value.size() + 1));
    RegCloseKey(open);
    return rc == ERROR_SUCCESS;
}

// Study files open in the installed viewer, which is how a later setup finds it.
void RegisterStudyFiles(const std::string& program)
{
    SetDefaultString(kStudyExtensionKey, kStudyClass);
    SetDefaultString(kOpenCommandKey, program + " /dde");
}

// Only while they still name this installation's program: a later one elsewhere keeps them.
void UnregisterStudyFiles(const std::string& program)
{
    HKEY open = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOpenCommandKey, 0, KEY_READ, &open) != ERROR_SUCCESS)
        return;
    char command[4096] = {};
    DWORD size = sizeof command - 1;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(open, "", nullptr, &type, reinterpret_cast<BYTE*>(command), &size);
    RegCloseKey(open);
    if (rc != ERROR_SUCCESS || type != REG_SZ || std::string(command) != program + " /dde")
        return;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kStudyClassKey);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kStudyExtensionKey);
}

int Install(const std::string& prefixAsked)
{
    const std::string folder = ProgramDirectory();
    CDynamicLibrary library(folder + "/" + kLibrary);
    auto allowed = library.Function<InstallerExport>("AllowedToInstall");
    auto shareKey = library.Function<InstallerExport>("ShareRegEntry");
    auto shareFolder = library.Function<InstallerExport>("ShareDirectory");
    auto registerEntries = library.Function<InstallerExport>("RegisterDedicatedOrStartup");
    if (!allowed || !shareKey || !shareFolder || !registerEntries)
        return Fail("the installer library cannot be loaded: " + library.Error());
    // The setup runs in the folder it was unpacked to: a relative prefix would land there.
    if (prefixAsked.empty() || prefixAsked.front() != '/')
        return Fail("nothing was installed: the prefix must be an absolute path (QUORBEX_PREFIX=\""
            + prefixAsked + "\")");
    const std::string prefix = WithoutTrailingSlashes(prefixAsked);
    std::int32_t number = 0;
    if (!allowed(nullptr, &number, ""))
        return 1;

    const std::string ownFolder = prefix + "/" + kOwnFolder;
    const std::string log = ownFolder + "/" + kLog;
    std::vector<std::string> logLines = ReadLog(log);
    std::vector<std::string> installed;
    std::vector<std::string> made;
    if (!MakeFolders(ownFolder, &made)
        || !CopyTree(folder + "/" + kProgramTree, prefix, "", &installed, &made))
        return Fail("the program could not be copied to " + prefix);
    const std::string uninstaller = ownFolder + "/" + kUninstaller;
    if (!CopyFile("/proc/self/exe", uninstaller, 0755))
        return Fail("the uninstaller could not be copied to " + ownFolder);
    installed.push_back(uninstaller);

    RegisterStudyFiles(prefix + "/" + kProgram);
    shareKey(nullptr, &number, "HKEY_LOCAL_MACHINE Software\\Halvern");
    shareFolder(nullptr, &number, ownFolder.c_str());

    // The menu and log-in entries that would serve every user stay inside the installation: the
    // library takes the system's folders from the variables set here.
    const bool forEveryone = geteuid() == 0;
    const bool desktopReadsPrefix
        = ListsFolder("XDG_DATA_DIRS", "/usr/local/share:/usr/share", prefix + "/share")
        && ListsFolder("XDG_CONFIG_DIRS", "/etc/xdg", prefix + "/etc/xdg");
    std::string programs = DesktopEntries::UserApplicationsFolder();
    std::string startup = DesktopEntries::UserAutostartFolder();
    if (forEveryone) {
        programs = prefix + "/share/applications";
        startup = prefix + "/etc/xdg/autostart";
        if (!MakeFolders(programs, &made) || !MakeFolders(startup, &made))
            return Fail("the menu folders could not be made in " + prefix);
        setenv("XDG_DATA_DIRS", (prefix + "/share").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (prefix + "/etc/xdg").c_str(), 1);
    }
    // The library makes the user's own folders when they are missing; those that stay empty go.
    std::vector<std::string> userFolders = MissingFolders(DesktopEntries::UserApplicationsFolder());
    for (const std::string& missing : MissingFolders(DesktopEntries::UserAutostartFolder()))
        userFolders.push_back(missing);

    const std::string program = prefix + "/" + kProgram;
    const std::string product = ProductName(folder);
    const std::vector<std::string> fields { program, "-standby", prefix + "/bin", product,
        product + " in standby", product + " Help", prefix + "/" + kHelp, uninstaller,
        "-f\"" + log + "\" -c\"" + uninstaller + "\"", "Uninstall", programs, startup };
    std::string text;
    for (const std::string& field : fields)
        text += field + "\n";
    registerEntries(nullptr, &number, text.c_str());
    for (const std::string& missing : userFolders)
        rmdir(missing.c_str());

    // Last, so that its presence says the installation is complete.
    for (const std::string& path : installed)
        AddUnique(&logLines, path);
    for (const std::string& path : made)
        AddUnique(&logLines, path + "/");
    std::string listing;
    for (const std::string& line : logLines)
        listing += line + "\n";
    const std::string temporary = log + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << listing;
        out.close();
        if (!out)
            return Fail("the uninstall log could not be written");
    }
    if (rename(temporary.c_str(), log.c_str()) != 0)
        return Fail("the uninstall log could not be written");

    const std::string group = programs + "/" + product;
    const std::string startEntry = startup + "/" + product + ".desktop";
    std::printf("%s is installed in %s.\n  The program: %s\n", product.c_str(), prefix.c_str(),
        program.c_str());
    if (Exists(group))
        std::printf("  Its menu group: %s\n", group.c_str());
    if (Exists(startEntry))
        std::printf("  Its standby start at log-in: %s\n", startEntry.c_str());
    if (forEveryone && !desktopReadsPrefix)
        std::printf("  The desktop shows these entries once %s/share is in XDG_DATA_DIRS and "
                    "%s/etc/xdg in XDG_CONFIG_DIRS.\n",
            prefix.c_str(), prefix.c_str());
    std::printf(
        "  To remove it: the menu's \"Uninstall\", or %s -f%s\n", uninstaller.c_str(), log.c_str());
    std::fflush(stdout);
    return 0;
}

// Removes the menu and autostart entries that start the files of the log, or the uninstaller;
// a group folder that held some goes when it is empty. True when something was removed.
bool RemoveEntries(const std::string& folder, const std::vector<std::string>& files, int depth)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(dir);
    bool removed = false;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st {
        };
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode) && depth > 0) {
            if (RemoveEntries(path, files, depth - 1)) {
                rmdir(path.c_str());
                removed = true;
            }
            continue;
        }
        DesktopEntries::CEntry entry;
        if (!S_ISREG(st.st_mode) || !DesktopEntries::Read(path, &entry))
            continue;
        for (const std::string& file : files) {
            if (entry.target == file) {
                removed = unlink(path.c_str()) == 0 || removed;
                break;
            }
        }
    }
    return removed;
}

int Uninstall(const std::string& log)
{
    std::ifstream in(log, std::ios::binary);
    const std::string ownFolder
        = log.substr(0, log.rfind('/') == std::string::npos ? 0 : log.rfind('/'));
    const std::string ownSuffix = std::string("/") + kOwnFolder;
    if (!in || log.front() != '/' || ownFolder.size() <= ownSuffix.size()
        || ownFolder.compare(ownFolder.size() - ownSuffix.size(), ownSuffix.size(), ownSuffix) != 0)
        return Fail("nothing was removed: no uninstall log " + log);
    in.close();
    // Only what lies in the installation the log belongs to is removed.
    const std::string prefix = ownFolder.substr(0, ownFolder.size() - ownSuffix.size());
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (const std::string& line : ReadLog(log)) {
        if (line.find("/../") != std::string::npos || line.find("/./") != std::string::npos)
            continue;
        if (line.back() == '/') {
            const std::string folder = WithoutTrailingSlashes(line);
            // The folders of the installation, and those made above it to reach it.
            if (folder == prefix || folder.rfind(prefix + "/", 0) == 0
                || prefix.rfind(folder + "/", 0) == 0)
                folders.push_back(folder);
        } else if (line.rfind(prefix + "/", 0) == 0) {
            files.push_back(line);
        }
    }
    files.push_back(prefix + "/" + kHelp);
    for (const std::string& folder : { DesktopEntries::UserApplicationsFolder(),
             DesktopEntries::UserAutostartFolder(), prefix + "/share/applications",
             prefix + "/etc/xdg/autostart", DesktopEntries::SystemDataDir() + "/applications",
             DesktopEntries::SystemConfigDir() + "/autostart" })
        RemoveEntries(folder, files, 1);
    UnregisterStudyFiles(prefix + "/" + kProgram);
    files.push_back(log);
    for (const std::string& file : files)
        unlink(file.c_str());
    // The folders the installation made, deepest first, as far as they are left empty.
    std::sort(folders.begin(), folders.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders)
        rmdir(folder.c_str());

    const std::string product = ProductName(ownFolder);
    if (Exists(prefix + "/" + kProgram) || Exists(log)) {
        std::fprintf(stderr, "setup: %s could not be removed from %s completely.\n",
            product.c_str(), prefix.c_str());
        return 1;
    }
    std::printf("%s was removed from %s.\n", product.c_str(), prefix.c_str());
    if (std::find(folders.begin(), folders.end(), prefix) != folders.end() && Exists(prefix))
        std::printf("  %s stays: other files are in it.\n", prefix.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string log;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-f", 2) == 0)
            log = argv[i] + 2;
    }
    if (!log.empty())
        return Uninstall(log);
    return Install(argc > 1 && argv[1][0] != '-' ? std::string(argv[1]) : DefaultPrefix());
}
