/*
 * Works as the setup script's hands: checks rights, starts programs, writes menu and autostart
 * entries, and shares folders and registry keys. Each export parses its own text and treats a
 * missing or malformed one as nothing to do. The largest job is registration, which reads twelve
 * line-feed-ended fields, removes the program's older entries, then takes one of two ways
 * depending on a marker text inside the program file. Both ways meet in the menu group, whose base
 * folder is noted in a registry list. A copy of the Userinit value in the setup key carries state
 * from one install to the next.
 */
#include "setup/installer_library/InstallerExports.h"

#include "app/AccessRights.h"
#include "app/SystemRoutines.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WindowsVersion.h"
#include "setup/DesktopEntries.h"
#include "setup/installer_library/RegStringList.h"
#include "setup/installer_library/Shortcuts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// Holds the saved copy of Userinit. Its presence means that a dedicated install has put its own
// program into the Winlogon key.
constexpr const char* kSetupSpecialKey = "Software\\Halvern\\Quorbex Setup\\Special";
constexpr const char* kFoldersKey
    = "Software\\Halvern\\Quorbex Setup\\Special\\InstallShieldFolders";
constexpr const char* kWinlogonKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kUserinit = "Userinit";
// Searched for byte by byte in the program file, so the text here and the one in the program must
// stay identical.
constexpr const char* kDedicatedMarker
    = "this string shows that this viewer code is a dedicated workstation";
constexpr const char* kEntrySuffix = ".desktop";

// The system's version, taken once when the library is loaded.
struct OsVersionRecord {
    unsigned version = 0;
    int notNT = 0;
    int version4 = 0;
    int marked4 = 0;

    // The order matters: marked4 is derived from version4, so it is 1 only when the system test
    // passed too.
    OsVersionRecord()
    {
        version = GetWindowsVersionWord();
        notNT = IsWindows9x() ? 1 : 0;
        version4 = IsWindows4OrLater() ? 1 : 0;
        marked4 = version4 && IsProcessVersion4OrLater() ? 1 : 0;
    }
    bool IsNT4OrLater() const { return !notNT && version4; }
};

// The record is built on the first call and kept for the life of the process; later calls get the
// same values.
const OsVersionRecord& OsVersion()
{
    static const OsVersionRecord record;
    return record;
}

// What the library shares goes to the installing user's group, never to every user.
void UseInstallerGroup()
{
    // The effective group counts, not the real one. When the group has no entry in the group
    // database, the sharing group stays as it was.
    if (const group* gr = getgrgid(getegid()); gr && gr->gr_name)
        SetAccessSharingGroup(gr->gr_name);
}

// From the cursor to the next line feed; false (field missing) when none follows.
bool NextLineField(const char*& cursor, std::string* field)
{
    // An empty line is a valid, empty field: "a\n\nb\n" gives "a", "" and "b". On failure neither
    // the cursor nor the field has changed, so the last field needs its line feed as well.
    const char* end = std::strchr(cursor, '\n');
    if (!end)
        return false;
    field->assign(cursor, static_cast<std::size_t>(end - cursor));
    cursor = end + 1;
    return true;
}

// Maps the file and searches its raw bytes, so NULs in a binary don't end the search. A file that
// cannot be opened or mapped counts as not holding the text.
bool FileContainsText(const std::string& path, const char* text)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool found = false;
    // A mapping of length zero is an error, so an empty file is ruled out first, along with
    // folders and devices.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view != MAP_FAILED) {
            found = memmem(view, size, text, std::strlen(text)) != nullptr;
            munmap(view, size);
        }
    }
    close(fd);
    return found;
}

// Gives handles for three roots only. HKEY_USERS and HKEY_CURRENT_CONFIG pass IsRootName but get
// null here, and ShareRegEntry then returns 0.
HKEY RootByName(const std::string& name)
{
    if (strcasecmp(name.c_str(), "HKEY_CLASSES_ROOT") == 0)
        return HKEY_CLASSES_ROOT;
    if (strcasecmp(name.c_str(), "HKEY_CURRENT_USER") == 0)
        return HKEY_CURRENT_USER;
    if (strcasecmp(name.c_str(), "HKEY_LOCAL_MACHINE") == 0)
        return HKEY_LOCAL_MACHINE;
    return nullptr;
}

bool IsRootName(const std::string& name)
{
    for (const char* known : { "HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG", "HKEY_CURRENT_USER",
             "HKEY_LOCAL_MACHINE", "HKEY_USERS" }) {
        if (strcasecmp(name.c_str(), known) == 0)
            return true;
    }
    return false;
}

bool RegistryValueExists(const char* key, const char* name)
{
    HKEY open = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &open) != ERROR_SUCCESS)
        return false;
    // Null buffers ask only whether the value is there; its type and size play no part.
    bool exists = RegQueryValueExA(open, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(open);
    return exists;
}

void DeleteRegistryValue(const char* key, const char* name)
{
    HKEY open = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &open) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(open, name);
    RegCloseKey(open);
}

// Loads the list, adds the folder and writes the list back, so repeated installs into one folder
// leave a single item.
void AddToFolderList(const char* listName, const std::string& folder)
{
    CRegStringList list(HKEY_LOCAL_MACHINE, kFoldersKey, listName);
    list.AddUnique(folder);
    list.Save();
}

std::string FallbackFolder(std::string folder)
{
    // Both kinds of slash are cut before one '/' is added: "/opt/menu//" becomes "/opt/menu/".
    // Callers append names directly and rely on that ending.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + "/";
}

// The registration text's fields; their order in the text is set by the loop in
// RegisterDedicatedOrStartup, not by this declaration.
struct Fields {
    std::string program, startupArguments, workingFolder, productName, startupDescription, helpName,
        helpTarget, uninstallTarget, uninstallArguments, uninstallName, fallbackPrograms,
        fallbackStartup;
};

// Makes one folder named after the product, with entries for the program, its help and its
// uninstaller. The base must end with '/', since the name is appended as it is.
void MakeProgramGroup(const Fields& f, const std::string& programsBase)
{
    const std::string group = programsBase + f.productName;
    // EEXIST is accepted, because the folder may have survived the clean-up when it holds entries
    // that are not the program's.
    if (group.size() > kMaxInstallPath || (mkdir(group.c_str(), 0755) != 0 && errno != EEXIST))
        return;
    const std::string prefix = group + "/";
    CreateShortcut(f.program, "", f.workingFolder, prefix + f.productName + kEntrySuffix, "");
    CreateShortcut(f.helpTarget, "", f.workingFolder, prefix + f.helpName + kEntrySuffix, "");
    CreateShortcut(f.uninstallTarget, f.uninstallArguments, f.workingFolder,
        prefix + f.uninstallName + kEntrySuffix, "");
    // The list receives the folder that contains the group, not the group itself.
    AddToFolderList("Programs", programsBase);
}

} // namespace

extern "C" {

// Returns 1 to let the setup go on and 0 to stop it. Administrator rights are asked for only on NT
// 4 or later; on other systems the answer is 1 at once.
__attribute__((visibility("default"))) std::int32_t AllowedToInstall(
    void*, std::int32_t*, const char*)
{
    if (!OsVersion().IsNT4OrLater())
        return 1;
    if (IsAdministrator())
        return 1;
    std::fprintf(stderr, "Install error: %s\n",
        "You cannot install softwares because you have no administrator rights.\n"
        "Ask the administrator to install this software for you.");
    return 0;
}

// Takes a program, in quotes when its path has blanks, and then its arguments. The result is 0 on
// every path, so the script cannot tell from it whether something was started.
__attribute__((visibility("default"))) std::int32_t Execute(void*, std::int32_t*, const char* text)
{
    if (!text || !*text)
        return 0;
    const std::string line = text;
    std::string program, parameters;
    if (line[0] == '"') {
        // For "/opt/a b/x" -v with its quotes, the closing quote is at index 11, so the program is
        // the 10 characters from index 1 and the rest is " -v".
        std::size_t close = line.find('"', 1);
        if (close == std::string::npos)
            return 0;
        program = line.substr(1, close - 1);
        parameters = line.substr(close + 1);
    } else {
        std::size_t blank = line.find(' ');
        // Without a blank the position is npos and the whole line becomes the program, leaving the
        // parameters empty.
        program = line.substr(0, blank);
        if (blank != std::string::npos)
            parameters = line.substr(blank + 1);
    }
    std::vector<std::string> arguments;
    if (program.empty() || !DesktopEntries::SplitArguments(parameters, &arguments))
        return 0;
    // A program runs with its arguments; a document goes to the desktop's opener. No shell
    // ever sees the text.
    struct stat st {
    };
    const bool isFile = stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Only an existing regular file without execute permission is taken for a document. A bare
    // command name that is no file here goes to LaunchProcess as it stands.
    if (isFile && access(program.c_str(), X_OK) != 0)
        LaunchProcess("xdg-open", { program });
    else
        LaunchProcess(program, arguments);
    return 0;
}

// Registers the program either as the logon program or as an autostart entry, with a menu group in
// both cases. The same call serves first installs and repeated ones, since old entries go first
// and the saved Userinit is kept or put back.
__attribute__((visibility("default"))) std::int32_t RegisterDedicatedOrStartup(
    void*, std::int32_t*, const char* text)
{
    if (!text)
        return 0;
    Fields f;
    const char* cursor = text;
    // This list fixes the order of the lines in the text. Nothing has been changed yet, so a text
    // with fewer than twelve complete lines leaves the system as it was.
    for (std::string* field : { &f.program, &f.startupArguments, &f.workingFolder, &f.productName,
             &f.startupDescription, &f.helpName, &f.helpTarget, &f.uninstallTarget,
             &f.uninstallArguments, &f.uninstallName, &f.fallbackPrograms, &f.fallbackStartup }) {
        if (!NextLineField(cursor, field))
            return 0;
    }

    std::string commonStartup = SpecialFolderPath(kFolderCommonStartup);
    std::string userStartup = SpecialFolderPath(kFolderUserStartup);
    std::string commonPrograms = SpecialFolderPath(kFolderCommonPrograms);
    std::string userPrograms = SpecialFolderPath(kFolderUserPrograms);
    // The four folders are used together or not at all: one that cannot be had sends all of them
    // to the fallbacks from the text, where common and user folders are the same.
    if (commonStartup.empty() || userStartup.empty() || commonPrograms.empty()
        || userPrograms.empty()) {
        commonStartup = userStartup = FallbackFolder(f.fallbackStartup);
        commonPrograms = userPrograms = FallbackFolder(f.fallbackPrograms);
    }
    const std::string programsBase = OsVersion().IsNT4OrLater() ? commonPrograms : userPrograms;

    // The clean-up must come before the new entries are made, because those carry the same marks
    // and would be deleted too. For a user who is not root the common and user folders coincide,
    // and the second pass simply finds nothing.
    DeleteProgramShortcuts(commonStartup);
    DeleteProgramShortcuts(userStartup);
    DeleteProgramShortcutTree(commonPrograms);
    DeleteProgramShortcutTree(userPrograms);

    // Both names become file names. With an empty product name the group would be the programs
    // folder itself.
    const bool groupWanted = !f.productName.empty() && !f.helpName.empty();
    if (FileContainsText(f.program, kDedicatedMarker)) {
        // No logon program is swapped here; only the bookkeeping of the store is kept.
        std::string logon;
        // The chain keeps the first Userinit: it is copied before it is replaced, and a failed
        // read or write leaves Winlogon alone. On a second dedicated install the copy exists
        // already, so it is not overwritten with the program's own path.
        if (!RegistryValueExists(kSetupSpecialKey, kUserinit)
            && ReadRegistryString(HKEY_LOCAL_MACHINE, kWinlogonKey, kUserinit, logon)
            && WriteRegistryString(HKEY_LOCAL_MACHINE, kSetupSpecialKey, kUserinit, logon))
            WriteRegistryString(HKEY_LOCAL_MACHINE, kWinlogonKey, kUserinit, f.program);
        if (groupWanted)
            MakeProgramGroup(f, programsBase);
        return 0;
    }

    std::string saved;
    // A saved value means that a dedicated install came before. It goes back to Winlogon, and the
    // copy is removed so that a later dedicated install saves the then current value.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kSetupSpecialKey, kUserinit, saved)) {
        WriteRegistryString(HKEY_LOCAL_MACHINE, kWinlogonKey, kUserinit, saved);
        DeleteRegistryValue(kSetupSpecialKey, kUserinit);
    }
    // The folder already ends with '/', so a product named "Viewer" gives
    // ".../autostart/Viewer.desktop".
    CreateShortcut(f.program, f.startupArguments, f.workingFolder,
        commonStartup + f.productName + kEntrySuffix, f.startupDescription);
    AddToFolderList("Startup", commonStartup);
    if (groupWanted)
        MakeProgramGroup(f, programsBase);
    return 0;
}

// Returns 1 when the folder was made and shared, else 0. The sharing group is set before the call
// that shares.
__attribute__((visibility("default"))) std::int32_t ShareDirectory(
    void*, std::int32_t*, const char* text)
{
    if (!text)
        return 0;
    UseInstallerGroup();
    return CreateSharedDirectory(text) ? 1 : 0;
}

// Expects a root name, blanks and a sub-key, opens or creates that key and shares it. Returns 1
// after that, and 0 for a text or key it cannot use.
__attribute__((visibility("default"))) std::int32_t ShareRegEntry(
    void*, std::int32_t*, const char* text)
{
    if (!text)
        return 0;
    const std::string line = text;
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return 0;
    const std::string rootName = line.substr(0, blank);
    // Only the blanks after the root name are skipped; those inside the sub-key stay.
    // "HKEY_LOCAL_MACHINE  Software\My App" has its first blank at 18 and its sub-key from 20,
    // "Software\My App".
    const std::size_t subStart = line.find_first_not_of(' ', blank);
    if (subStart == std::string::npos || !IsRootName(rootName))
        return 0;
    HKEY root = RootByName(rootName);
    HKEY key = nullptr;
    if (!root
        || RegCreateKeyExA(
               root, line.c_str() + subStart, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        return 0;
    UseInstallerGroup();
    GrantEveryoneHandleAccess(key, kAccessObjectRegistryKey);
    RegCloseKey(key);
    return 1;
}

} // extern "C"
