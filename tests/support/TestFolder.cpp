#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{

// The folders made by this process, removed when it ends: a test that stops early leaves
// nothing behind either. A forked child ends without touching its parent's folders.
class CMadeFolders
{
public:
    void Add(const std::filesystem::path& folder)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_folders.push_back(folder);
    }

    ~CMadeFolders()
    {
        if (getpid() != m_owner)
            return;
        for (const std::filesystem::path& folder : m_folders) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

private:
    const pid_t m_owner = getpid();
    std::mutex m_mutex;
    std::vector<std::filesystem::path> m_folders;
};

CMadeFolders& MadeFolders()
{
    static CMadeFolders folders;
    return folders;
}

} // namespace

std::filesystem::path MakeTestFolder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    // A parameterised test's name holds a slash ("Name/0"), and prefixes may carry one: one
    // folder, not a folder in one, or the parent would stay behind when the folder goes.
    std::string name = prefix + "-" + std::to_string(getpid()) + "-"
        + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    MadeFolders().Add(folder);
    return folder;
}
