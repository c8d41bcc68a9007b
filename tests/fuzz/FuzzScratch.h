// A path below the temporary folder for a fuzz target's files, of this process only and
// removed when it ends (a fuzzing run or the seed replay leaves nothing behind).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz
{

inline std::filesystem::path ScratchPath(const std::string& name)
{
    struct CScratch {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;
        ~CScratch()
        {
            for (const std::filesystem::path& path : paths) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    };
    static CScratch scratch;
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("qb-fuzz-" + std::to_string(getpid()) + "-" + name);
    std::lock_guard<std::mutex> guard(scratch.mutex);
    scratch.paths.push_back(path);
    return path;
}

} // namespace fuzz
