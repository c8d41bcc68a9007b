// Versions of the libraries that stand in for the system libraries the start-up checks.
#pragma once

#include <array>
#include <string>

using LibraryVersion = std::array<unsigned, 4>;

// "riched20.dll" and "shlwapi.dll" are served by Qt, "wininet.dll" by libcurl. Unknown names
// and libraries without a version give false.
bool GetLibraryVersion(const std::string& libraryName, LibraryVersion* version);
// "major.minor.patch" with missing parts 0 and anything after the third dropped.
LibraryVersion ParseVersionText(const std::string& text);
