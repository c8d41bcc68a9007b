// New private temporary files: named as asked, never an existing file, written whole.
#include "platform/Folders.h"
#include "platform/TempFiles.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(TempFilesTest, WriteUniqueMakesANewPrivateFileOfTheTextEachTime)
{
    const fs::path folder = MakeTestFolder("tempfiles");
    // The explicit length carries the text past the NUL; built from the literal alone it would
    // stop after "line". The file must also keep the \r\n as it is.
    const std::string text("# SessionID: 1\r\nline\0with a nul", 29);
    std::set<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        ASSERT_EQ(TempFiles::WriteUnique(folder.string(), "qbc", ".qbs", text, &path),
            TempFiles::WriteResult::kWritten);
        const std::string name = fs::path(path).filename().string();
        EXPECT_EQ(fs::path(path).parent_path(), folder);
        EXPECT_EQ(name.rfind("qbc", 0), 0u) << name;
        // 3 characters of prefix, 6 that make the name unique and 4 of suffix give 13.
        EXPECT_EQ(name.size(), 3u + 6u + 4u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".qbs") << name;
        // The mask leaves just the permission bits: the owner may read and write, nobody else may
        // do anything.
        EXPECT_EQ(Folders::FileMode(path) & 0777u, 0600u);
        EXPECT_EQ(ReadAll(path), text);
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), 20u); // never the same file twice
    fs::remove_all(folder);
}

TEST(TempFilesTest, WriteUniqueWithoutAFolderMakesNothing)
{
    const fs::path folder = MakeTestFolder("tempfiles-gone");
    fs::remove_all(folder);
    // A marker value, to show that the path is left alone unless a file was written.
    std::string path = "untouched";
    // Covers both an empty folder name and a folder that no longer exists.
    for (const std::string& where : { std::string(), folder.string() })
        EXPECT_EQ(TempFiles::WriteUnique(where, "qbs", ".tmp", "text", &path),
            TempFiles::WriteResult::kNotCreated)
            << where;
    EXPECT_EQ(path, "untouched");
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(folder));
}
