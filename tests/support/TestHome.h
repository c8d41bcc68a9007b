// The settings and working files of a test program go to a private folder of its own; the
// program removes it when it ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string UsePrivateTestHome()
{
    const std::string home
        = (std::filesystem::temp_directory_path() / ("qbtest-" + std::to_string(getpid())))
              .string();
    std::filesystem::create_directories(home);
    setenv("QUORBEX_HOME", home.c_str(), 1);
    return home;
}
