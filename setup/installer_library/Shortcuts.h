// The installer library's shortcuts: desktop entries in menu and autostart folders.
#pragma once

#include <string>

// The longest path the library builds; a longer one is not made and its step is skipped.
constexpr std::size_t kMaxInstallPath = 4095;

// Folder ids as the setup script's shell numbers them.
constexpr int kFolderUserPrograms = 2;
constexpr int kFolderUserStartup = 7;
constexpr int kFolderCommonPrograms = 23;
constexpr int kFolderCommonStartup = 24;

// The folder for an id, created when missing, with a trailing '/'; empty when it cannot be had.
// The common folders are the system's only for the administrator (root); for anyone else they
// are the user's own, which are the only ones a user install may change.
std::string SpecialFolderPath(int folderId);

// Writes a desktop entry for the target; a target that is no program is handed to the desktop's
// opener. 0 on success, else an error number.
int CreateShortcut(const std::string& target, const std::string& arguments,
    const std::string& workingFolder, const std::string& linkFile, const std::string& description);
// The target and arguments of an entry this library wrote; both empty and false otherwise.
bool ResolveShortcut(const std::string& linkFile, std::string* target, std::string* arguments);

bool EndsWithNoCase(const std::string& text, const std::string& suffix);

// Deletes the folder's entries of the program (target ending in "/quorbex" or "/quorbex.hlp",
// or arguments naming the uninstaller). 1 when some were found, else 0.
int DeleteProgramShortcuts(const std::string& folder);
// DeleteProgramShortcuts on every sub-folder; a sub-folder that had some is removed when empty.
void DeleteProgramShortcutTree(const std::string& folder);
