// The self-extracting setup program: unpacks the package that follows its program part (or a
// package file named on its command line) into the private folder "qbsetup" of the user's
// temporary folder, runs the program the package names there and waits for it and for what it
// left running, then removes what it unpacked. While it runs, an autostart entry stands that
// runs a copy of its program part with "-c" at the next log-in, which removes that folder and
// the entry, for a run that was cut short.
#pragma once

#include <string>
#include <vector>

// Exit codes.
constexpr int kSetupDone = 0;
constexpr int kSetupBadPackage = 1; // an unknown tag, a length past the end, a bad name
constexpr int kSetupFailed = 2; // a file or folder that could not be read or written
constexpr int kSetupNotRun = 3; // the package's program failed or stopped: nothing was installed

// The program's main: arguments without the program name. Messages for the user go to
// standard error.
int ExtractPackage(const std::vector<std::string>& arguments);

// The folder the package unpacks into, the autostart entry of the clean-up.
std::string ExtractionFolder();
std::string CleanupEntryPath();

// Unpacks a checked package into the folder (which must exist). False at the first failing
// write; *commandFolder is where the command record's program lies.
struct CPackageLayout;
class CPackageSource;
bool ExtractRecords(const CPackageSource& source, const CPackageLayout& layout,
    const std::string& folder, std::string* commandFolder);
