// Removing a folder with everything in it.
#pragma once

#include <string>

// Deletes the folder's files and sub-folders, then the folder. A symbolic link inside is
// removed as a link; what it points to is never entered or touched. What cannot be removed
// stays (and keeps its folders). True when the folder is gone at the end (or was never there).
bool DeleteTree(const std::string& folder);
