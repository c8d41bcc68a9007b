#include "frames/TempTextFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(CTempTextFile, WritesTheTextAndNoFileForNull)
{
    std::string first;
    {
        CTempTextFile file("printhost", 104);
        file.Write(nullptr);
        EXPECT_EQ(file.GetFileName(), "");
        file.Write("a\0b");
        first = file.GetFileName();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(ReadFile(first), "a");
        EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("dpr", 0), 0u);
        // A new text goes to a new file and the old one is not left behind.
        file.Write("second");
        EXPECT_NE(file.GetFileName(), first);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_EQ(ReadFile(file.GetFileName()), "second");
        first = file.GetFileName();
        file.Write(nullptr);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_EQ(file.GetFileName(), "");
    }
}

TEST(CTempTextFile, ReaderKeepsTheFileUntilItReleases)
{
    auto* file = new CTempTextFile("printhost", 104);
    file->Write("config");
    std::string name = file->AddRef();
    ASSERT_FALSE(name.empty());
    // Rewriting while the reader holds the old file keeps that file.
    file->Write("newer");
    std::string newer = file->GetFileName();
    EXPECT_TRUE(std::filesystem::exists(name));

    std::atomic<bool> deleted { false };
    std::thread owner([&] {
        delete file; // the creator's own end waits for the reader
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(ReadFile(name), "config");
    // The reader's Release after the rewrite still ends its use.
    EXPECT_EQ(file->Release(), 1); // the creator's use is the one left
    owner.join();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(newer));
}
