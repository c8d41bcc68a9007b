// Unique temporary files.
#pragma once

#include <string>

namespace TempFiles
{

// Creates a new empty file (mode 0600) named after the prefix in the folder and returns its
// path; empty when none could be made.
std::string CreateUnique(const std::string& folder, const std::string& prefix);

} // namespace TempFiles
