// Menu and autostart entries of the desktop (freedesktop.org ".desktop" files) and the folders
// they live in, for the setup programs. Plain C++, no toolkit.
#pragma once

#include <string>
#include <vector>

namespace DesktopEntries
{

// $XDG_CONFIG_HOME and $XDG_DATA_HOME (absolute values only), else their defaults below $HOME.
std::string UserConfigHome();
std::string UserDataHome();
// The first absolute folder of $XDG_CONFIG_DIRS / $XDG_DATA_DIRS, else the defaults
// ("/etc/xdg", "/usr/local/share").
std::string SystemConfigDir();
std::string SystemDataDir();

// The user's autostart folder and menu entries folder.
std::string UserAutostartFolder();
std::string UserApplicationsFolder();

// Splits a command-line text into arguments: blanks separate, double quotes group (the quotes
// themselves are dropped). False for a quote that is never closed.
bool SplitArguments(const std::string& text, std::vector<std::string>* arguments);

// One argument as an "Exec" key holds it: in double quotes (with '"', '`', '$' and '\' escaped)
// when it is empty or holds a reserved character; '%' doubled.
std::string QuoteExecArgument(const std::string& argument);

struct CEntry {
    std::string name;
    std::string comment;
    std::string target; // the program
    std::string arguments; // a command-line text, split with SplitArguments
    std::string workingFolder;
    bool hidden = false; // NoDisplay, for entries that are no menu item
    std::string categories; // the menu's categories, each ended by ';'
};

// Writes the entry to the file in one step (temporary file and rename), with the mode given.
// False when the arguments do not split or the file cannot be written.
bool Write(const std::string& path, const CEntry& entry, unsigned mode = 0644);
// The same for a target that is a document: the entry hands it to the desktop's opener.
bool WriteOpener(const std::string& path, const CEntry& entry, unsigned mode = 0644);
// Reads an entry this module wrote: its target, arguments, name and working folder.
bool Read(const std::string& path, CEntry* entry);

} // namespace DesktopEntries
