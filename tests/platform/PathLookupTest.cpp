/*
 * Checks a path lookup that ignores case, run against a real directory tree. The fixture builds
 * the tree anew before a test and deletes it afterwards. A table then pairs ids, some with
 * backslashes or odd case, with the path expected below the root.
 */
#include "platform/PathLookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

class PathLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's tree.
        m_root = fs::temp_directory_path() / ("qbpath" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "Images" / "sub");
        fs::create_directories(m_root / "other");
        std::ofstream(m_root / "Images" / "im0001") << "x";
        // These two names differ in case alone, so the tree needs a file system that tells them
        // apart.
        std::ofstream(m_root / "Images" / "sub" / "IM0002") << "x";
        std::ofstream(m_root / "Images" / "sub" / "im0002") << "x";
        std::ofstream(m_root / "secret") << "x";
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string Root() const { return m_root.string(); }
    std::string Under(const std::string& rel) const { return (m_root / rel).string(); }

    fs::path m_root;
};

TEST_F(PathLookupTest, Cases)
{
    struct Case {
        std::string id;
        std::string expected; // relative to the root, "" for no match
    };
    const Case cases[] = {
        { "IMAGES\\IM0001", "Images/im0001" },
        { "images/im0001", "Images/im0001" },
        { "Images\\\\.\\im0001", "Images/im0001" },
        { "IMAGES\\SUB\\IM0002", "Images/sub/IM0002" }, // the exact spelling wins
        { "images\\sub\\Im0002", "Images/sub/IM0002" }, // else the first in byte order
        { "IMAGES\\IM0003", "" },
        { "IMAGES\\..\\SECRET", "" },
        { "..\\secret", "" },
        { "\\etc\\passwd", "" },
        { "C:\\IMAGES\\IM0001", "" },
        { "", "" },
    };
    for (const Case& c : cases) {
        const std::string found = FindPathIgnoringCase(Root(), c.id);
        // Under("") would give the root itself, not the empty result.
        EXPECT_EQ(found, c.expected.empty() ? std::string() : Under(c.expected)) << c.id;
    }
    EXPECT_EQ(FindPathIgnoringCase("", "x"), "");
    EXPECT_EQ(FindPathIgnoringCase(Under("missing"), "x"), "");
}

} // namespace
