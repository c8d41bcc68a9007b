// The settings and working files of a test program go to a private folder of its own; the
// program removes it when it ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline std::string UsePrivateTestHome()
{
    static const pid_t owner = getpid();
    static const std::string home
        = (std::filesystem::temp_directory_path() / ("qbtest-" + std::to_string(owner))).string();
    std::filesystem::create_directories(home);
    setenv("QUORBEX_HOME", home.c_str(), 1);
    // Also when the program leaves through exit(), as a death test's child does; a forked child
    // leaves its parent's folder alone.
    std::atexit([] {
        if (getpid() != owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    });
    return home;
}
