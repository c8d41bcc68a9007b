// The seed corpus of a fuzz target (and any crash files kept beside it), for the tests that
// replay it.
#pragma once

#include "support/TestPaths.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fuzz
{

inline std::vector<std::filesystem::path> CorpusFiles(const char* name)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path dir = std::filesystem::path(TestDataDir()) / "fuzz" / name;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<uint8_t> ReadCorpusFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Seeds named "truncated..." or "crash..." are broken on purpose.
inline bool IsBrokenSeed(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    return name.rfind("truncated", 0) == 0 || name.rfind("crash", 0) == 0;
}

} // namespace fuzz
