// The setup launcher: runs from the folder the setup program unpacked, makes sure no viewer
// runs from the program file that is about to be replaced, records the product names and starts
// the setup engine ("setup" beside it) without waiting for it.
#pragma once

#include <string>

// The program's main. The folder is the launcher's own (where "prodname.txt" and "setup" lie).
// 0 once the setup engine was started; kLauncherStopped when the launcher ended without it
// (the user was told why), so that the setup program does not report an install that never ran.
constexpr int kLauncherStopped = 1;
int LauncherMain();
int LauncherMain(const std::string& ownFolder);

// The installed viewer's program path from the study file type's open command; false when
// there is none or the command does not end with "/dde".
bool FindInstalledViewer(std::string* path);
bool ViewerPathFromOpenCommand(const std::string& command, std::string* path);

// True when no process runs the program file (asked again once a second, up to tries times,
// after the user was told once to end the viewer); false while one still runs it. The file is
// never touched.
bool WaitProgramFileFree(const std::string& programPath, int tries);
// True when a process of this machine that we may look at runs the file.
bool IsProgramFileRunning(const std::string& programPath);

// Copies the two lines of "prodname.txt" in the folder into the setup key.
void StoreProductNames(const std::string& ownFolder);
