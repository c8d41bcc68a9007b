// Whether a shared library may be loaded into the program: only when no other user could have
// changed it, that is when the file and its folder belong to the user (or root) and neither is
// writable by group or others. Links are followed to the file they name.
#pragma once

#include <string>

bool IsTrustedLibraryFile(const std::string& path, std::string* reason = nullptr);
