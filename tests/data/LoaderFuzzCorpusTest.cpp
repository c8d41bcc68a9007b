// Replays the fuzz targets' seed corpus (and any crash files kept beside it) as a test.
#include "../fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

std::vector<std::filesystem::path> CorpusFiles(const char* name)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::path dir = std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / name;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CDicomImageLoaderFuzzCorpus, LoaderSeedsReplay)
{
    auto files = CorpusFiles("loader");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        auto bytes = ReadFile(path);
        const int result = fuzz::LoadDicom(bytes.data(), bytes.size());
        // Seeds are valid images in every supported form, except those named as broken.
        if (name.rfind("truncated", 0) == 0 || name.rfind("crash", 0) == 0)
            EXPECT_LE(result, 0) << name;
        else
            EXPECT_EQ(result, 0) << name;
    }
}

TEST(CRleDecoderFuzzCorpus, RleSeedsReplay)
{
    auto files = CorpusFiles("rle");
    ASSERT_FALSE(files.empty());
    int decoded = 0;
    for (const auto& path : files) {
        auto bytes = ReadFile(path);
        if (fuzz::DecodeRleFragment(bytes.data(), bytes.size()) == 0)
            ++decoded;
    }
    EXPECT_GT(decoded, 0);
}
