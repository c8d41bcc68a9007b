/*
 * Finds the menu and autostart folders, writes desktop entries into them and removes the program's
 * own entries again. Entries are recognised by their content, not their file name: each candidate
 * is read back, and its target or arguments are compared with fixed marks. Deleting therefore
 * works on whatever the creating side wrote, as long as the marks match the installed file names.
 * The effective user decides whether the common folders are the system's or the user's.
 */
#include "setup/installer_library/Shortcuts.h"

#include "setup/DesktopEntries.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kEntrySuffix = ".desktop";
// What marks the program's own entries: the program, its help and its uninstaller.
constexpr const char* kProgramSuffix = "/quorbex";
constexpr const char* kHelpSuffix = "/quorbex.hlp";
constexpr const char* kUninstallerMark = "/qbuninst";
// Where desktop menus file the program group's entries.
constexpr const char* kMenuCategories = "Science;MedicalSoftware;";

// Creates each missing level from the top: for "/a/b" first "/a", then "/a/b".
bool MakeFolders(const std::string& path, mode_t mode)
{
    if (path.empty())
        return false;
    // Starting at 1 steps over the root's slash, so no empty first part arises from an absolute
    // path.
    std::size_t pos = 1;
    for (;;) {
        std::size_t slash = path.find('/', pos);
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    struct stat st {
    };
    // EEXIST is also reported for a plain file of that name, so the final check makes sure that a
    // folder is there.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsProgramFile(const std::string& path)
{
    struct stat st {
    };
    // Folders carry execute bits too, hence the test for a regular file.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// The folder is made as a side effect of asking for it. An unknown id, a path that is too long and
// a folder that cannot be made all give an empty text.
std::string SpecialFolderPath(int folderId)
{
    const bool system = geteuid() == 0;
    std::string folder;
    switch (folderId) {
    case kFolderUserPrograms:
        folder = DesktopEntries::UserApplicationsFolder();
        break;
    case kFolderUserStartup:
        folder = DesktopEntries::UserAutostartFolder();
        break;
    case kFolderCommonPrograms:
        folder = system ? DesktopEntries::SystemDataDir() + "/applications"
                        : DesktopEntries::UserApplicationsFolder();
        break;
    case kFolderCommonStartup:
        folder = system ? DesktopEntries::SystemConfigDir() + "/autostart"
                        : DesktopEntries::UserAutostartFolder();
        break;
    default:
        return {};
    }
    // Menu folders are read by the desktop of every user they serve.
    if (folder.size() > kMaxInstallPath || !MakeFolders(folder, 0755))
        return {};
    return WithSlash(folder);
}

// The shown name comes from the link file: "/m/Viewer Help.desktop" gives "Viewer Help". The
// folder of the link file must exist already; callers make it.
int CreateShortcut(const std::string& target, const std::string& arguments,
    const std::string& workingFolder, const std::string& linkFile, const std::string& description)
{
    if (linkFile.size() > kMaxInstallPath)
        return ENAMETOOLONG;
    DesktopEntries::CEntry entry;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    std::string name = linkFile.substr(linkFile.rfind('/') + 1);
    if (EndsWithNoCase(name, kEntrySuffix))
        name.resize(name.size() - std::strlen(kEntrySuffix));
    entry.name = name;
    entry.comment = description;
    entry.target = target;
    entry.arguments = arguments;
    entry.workingFolder = workingFolder;
    entry.categories = kMenuCategories;
    // The target is examined now, at writing time, so it should be in place before its entry is
    // made. A help file, for example, is not executable and gets an opener entry.
    bool ok = IsProgramFile(target) ? DesktopEntries::Write(linkFile, entry)
                                    : DesktopEntries::WriteOpener(linkFile, entry);
    // EIO stands for every failed write, including arguments that do not split.
    return ok ? 0 : EIO;
}

bool ResolveShortcut(const std::string& linkFile, std::string* target, std::string* arguments)
{
    // Cleared first, so a failed read never leaves a former entry's values with the caller.
    target->clear();
    arguments->clear();
    DesktopEntries::CEntry entry;
    if (!DesktopEntries::Read(linkFile, &entry))
        return false;
    *target = entry.target;
    *arguments = entry.arguments;
    return true;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size())
        return false;
    const std::size_t start = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values, which plain char
        // can give for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(text[start + i]))
            != std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

int DeleteProgramShortcuts(const std::string& folderIn)
{
    if (folderIn.empty())
        return 0;
    const std::string folder = WithSlash(folderIn);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!EndsWithNoCase(name, kEntrySuffix))
            continue;
        const std::string path = folder + name;
        struct stat st {
        };
        // lstat does not follow links, so a symbolic link is passed over even when it points to
        // one of the program's entries.
        if (path.size() > kMaxInstallPath || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::string target, arguments;
        if (!ResolveShortcut(path, &target, &arguments))
            continue;
        // The targets are compared without regard to case, the uninstaller mark with exact case
        // and anywhere in the arguments.
        if (EndsWithNoCase(target, kProgramSuffix) || EndsWithNoCase(target, kHelpSuffix)
            || arguments.find(kUninstallerMark) != std::string::npos)
            found.push_back(path);
    }
    closedir(dir);
    // Deleting waits until the folder has been read, since POSIX leaves open how readdir treats
    // entries removed meanwhile.
    for (const std::string& path : found)
        unlink(path.c_str());
    return found.empty() ? 0 : 1;
}

// Goes one level down only: entries lying directly in the folder stay, and so do those in deeper
// groups.
void DeleteProgramShortcutTree(const std::string& folderIn)
{
    if (folderIn.empty())
        return;
    const std::string folder = WithSlash(folderIn);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> folders;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The folder itself and its parent are no group of ours.
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        struct stat st {
        };
        // Links to folders are not followed, as lstat reports the link itself.
        if (path.size() <= kMaxInstallPath && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            folders.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : folders) {
        // rmdir refuses a folder that still has content, so a group with foreign entries survives.
        // A group without any entry of the program is not even tried.
        if (DeleteProgramShortcuts(path))
            rmdir(path.c_str());
    }
}
