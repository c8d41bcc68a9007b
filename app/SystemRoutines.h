// Registry string values and folder paths, shared with the installer library.
#pragma once

#include "platform/WinTypes.h"

#include <string>

struct RegKeyHandle;

// TRUE only when the value exists as a non-empty REG_SZ; the string is left alone otherwise.
BOOL ReadRegistryString(RegKeyHandle* root, LPCSTR subKey, LPCSTR valueName, std::string& value);
// Creates or opens the subkey and writes the string with its NUL as REG_SZ.
BOOL WriteRegistryString(
    RegKeyHandle* root, LPCSTR subKey, LPCSTR valueName, const std::string& value);

// Creates every missing folder of the path ('\' or '/' separated), each with the access rights
// of a created folder (AccessRights.h). Network and root-relative Windows paths ("\\host\x",
// "\x") and drive paths ("C:\x") name nothing here and give FALSE. TRUE when the last folder
// was created or found.
BOOL CreateDirectoryTree(LPCSTR path);

// Where a small icon (the system's small-icon size) goes to be centred on (x, y): its top-left
// corner, halves truncated toward zero, and its size. The second puts its corner at (x, y).
void GetSmallIconRect(int x, int y, POINT* topLeft, SIZE* size);
void GetSmallIconRectAt(int x, int y, POINT* topLeft, SIZE* size);
