#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

std::filesystem::path MakeTestFolder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path()
        / (prefix + "-" + std::to_string(getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}
