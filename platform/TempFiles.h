// Unique temporary files.
#pragma once

#include <string>

namespace TempFiles
{

// Creates a new empty file (mode 0600) named after the prefix in the folder and returns its
// path; empty when none could be made.
std::string CreateUnique(const std::string& folder, const std::string& prefix);

// Writes text into a new private file (mode 0600) of the folder named prefix, six random
// characters and suffix; never an existing file. kWriteFailed: the file was made but not
// written whole, and is gone again.
enum class WriteResult { kWritten, kNotCreated, kWriteFailed };
WriteResult WriteUnique(const std::string& folder, const std::string& prefix,
    const std::string& suffix, const std::string& text, std::string* path);

} // namespace TempFiles
