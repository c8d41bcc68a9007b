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

bool MakeFolders(const std::string& path)
{
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (pos == std::string::npos)
            return true;
    }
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
    std::vector<std::string>* installed)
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
            if (!MakeFolders(to + "/" + rel) || !CopyTree(from, to, rel, installed))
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

std::string DefaultPrefix()
{
    if (const char* prefix = std::getenv("QUORBEX_PREFIX"); prefix && *prefix == '/')
        return prefix;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local";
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

int Install(const std::string& prefix)
{
    const std::string folder = ProgramDirectory();
    CDynamicLibrary library(folder + "/" + kLibrary);
    auto allowed = library.Function<InstallerExport>("AllowedToInstall");
    auto shareKey = library.Function<InstallerExport>("ShareRegEntry");
    auto shareFolder = library.Function<InstallerExport>("ShareDirectory");
    auto registerEntries = library.Function<InstallerExport>("RegisterDedicatedOrStartup");
    if (!allowed || !shareKey || !shareFolder || !registerEntries)
        return Fail("the installer library cannot be loaded: " + library.Error());
    std::int32_t number = 0;
    if (!allowed(nullptr, &number, ""))
        return 1;

    const std::string ownFolder = prefix + "/" + kOwnFolder;
    std::vector<std::string> installed;
    if (!MakeFolders(ownFolder) || !CopyTree(folder + "/" + kProgramTree, prefix, "", &installed))
        return Fail("the program could not be copied to " + prefix);
    const std::string uninstaller = ownFolder + "/" + kUninstaller;
    if (!CopyFile("/proc/self/exe", uninstaller, 0755))
        return Fail("the uninstaller could not be copied to " + ownFolder);
    installed.push_back(uninstaller);

    RegisterStudyFiles(prefix + "/" + kProgram);
    shareKey(nullptr, &number, "HKEY_LOCAL_MACHINE Software\\Halvern");
    shareFolder(nullptr, &number, ownFolder.c_str());

    const std::string program = prefix + "/" + kProgram;
    const std::string product = ProductName(folder);
    const std::string log = ownFolder + "/" + kLog;
    const std::vector<std::string> fields { program, "-standby", prefix + "/bin", product,
        product + " in standby", product + " Help", prefix + "/" + kHelp, uninstaller,
        "-f\"" + log + "\" -c\"" + uninstaller + "\"", "Uninstall",
        DesktopEntries::UserApplicationsFolder(), DesktopEntries::UserAutostartFolder() };
    std::string text;
    for (const std::string& field : fields)
        text += field + "\n";
    registerEntries(nullptr, &number, text.c_str());

    // Last, so that its presence says the installation is complete.
    std::string listing;
    for (const std::string& path : installed)
        listing += path + "\n";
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
    if (!in)
        return Fail("no uninstall log " + log);
    // Only what lies in the installation the log belongs to is removed.
    const std::string ownFolder = log.substr(0, log.rfind('/'));
    const std::string prefix = ownFolder.substr(0, ownFolder.size() - std::strlen(kOwnFolder) - 1);
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix + "/", 0) == 0 && line.find("/../") == std::string::npos)
            files.push_back(line);
    }
    files.push_back(prefix + "/" + kHelp);
    for (const std::string& folder :
        { DesktopEntries::UserApplicationsFolder(), DesktopEntries::UserAutostartFolder(),
            DesktopEntries::SystemDataDir() + "/applications",
            DesktopEntries::SystemConfigDir() + "/autostart" })
        RemoveEntries(folder, files, 1);
    UnregisterStudyFiles(prefix + "/" + kProgram);
    files.push_back(log);
    for (const std::string& file : files) {
        unlink(file.c_str());
        // Folders the installation made go when they are left empty.
        for (std::string folder = file.substr(0, file.rfind('/')); folder.size() > prefix.size();
             folder = folder.substr(0, folder.rfind('/')))
            rmdir(folder.c_str());
    }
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
