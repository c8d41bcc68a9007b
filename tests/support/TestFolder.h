// A folder of the running test's own.
#pragma once

#include <filesystem>
#include <string>

// A folder below the temporary folder, named after the prefix, the process and the running
// test, made empty: neither parallel runs nor earlier ones share it. Removed when the
// process ends.
std::filesystem::path MakeTestFolder(const std::string& prefix);
