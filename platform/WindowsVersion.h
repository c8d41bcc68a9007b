// Which system the program runs on, for the few places where older systems differed (border
// widths, registry key deletion, folder access rights). There is no older system to ask here:
// the program answers as on the newest system those places know.
#pragma once

#include "platform/WinTypes.h"

// Sets the values below once; later calls keep them. Start-up calls it; a test asked before
// that detects first.
void DetectWindowsVersion();
// Major version in the high byte, minor version in the low byte.
WORD GetWindowsVersionWord();
// The older family whose key deletion also deletes the subkeys.
BOOL IsWindows9x();
BOOL IsWindows4OrLater();
BOOL IsProcessVersion4OrLater();
// Not of the older family and of version 4 or later.
BOOL IsWindowsNT4OrLater();
