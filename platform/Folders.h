// Where the program's files live on this system.
//
// The program folder (where the executable is) is read-only: resources and help only.
// Everything the program writes goes to folders of the user's own, created private (0700):
//   settings  the registry store's files
//   data      what used to sit beside the program ("profile.ini", plug-ins, "QBData", ...)
//   cache     the image cache
//   temp      working files
// With $QUORBEX_HOME set (tests, portable installs) all four lie below it; otherwise they
// follow the XDG base directories.
#pragma once

#include <string>
#include <string_view>

namespace Folders
{

// Folder of the running executable, without a trailing separator.
std::string ProgramFolder();

// These create the folder (mode 0700) when it is missing and return it without a trailing
// separator; an empty result means it could not be created.
std::string SettingsFolder();
std::string UserDataFolder();
std::string CacheFolder();
std::string TempFolder();
// Where the system keeps its spelling dictionaries (read-only; it may be missing).
std::string SystemSpellingFolder();

// A path written with Windows separators ("QBData\x.qbr", "file://C:\a\b") in our form.
std::string ToNativePath(std::string_view path);

// Joins a folder and a relative name with one '/'.
std::string JoinPath(std::string_view folder, std::string_view name);

// Creates one folder with mode 0700; an existing folder is fine. False when the path is not
// a folder at the end.
bool CreatePrivateFolder(const std::string& path);

// Creates every missing folder of the path with mode 0700. True when the whole path is a
// folder at the end.
bool CreatePrivateFolders(const std::string& path);

// File modes. MakePrivate: owner only (folders 0700, files 0600). ShareWithGroup: owner and the
// named group (folders 0770, files 0660), never other users; false when the group is unknown
// or the object is not ours to change.
bool MakePrivate(const std::string& path);
bool ShareWithGroup(const std::string& path, const std::string& groupName);

// The permission bits of a path (0 when it does not exist); for tests and checks.
unsigned FileMode(const std::string& path);

// True when the process runs as root or with one of the administrators' groups
// ("sudo", "wheel", "admin") among its effective groups.
bool UserIsAdministrator();

// The signed-on user's login name ("" when unknown).
std::string UserName();

} // namespace Folders
