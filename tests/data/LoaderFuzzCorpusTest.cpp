// Replays the fuzz targets' seed corpus (and any crash files kept beside it) as a test.
#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

using fuzz::CorpusFiles;

TEST(CDicomImageLoaderFuzzCorpus, LoaderSeedsReplay)
{
    auto files = CorpusFiles("loader");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        auto bytes = fuzz::ReadCorpusFile(path);
        const int result = fuzz::LoadDicom(bytes.data(), bytes.size());
        // Seeds are valid images in every supported form, except those named as broken.
        if (fuzz::IsBrokenSeed(path))
            EXPECT_LE(result, 0) << path.filename();
        else
            EXPECT_EQ(result, 0) << path.filename();
    }
}

TEST(CRleDecoderFuzzCorpus, RleSeedsReplay)
{
    auto files = CorpusFiles("rle");
    ASSERT_FALSE(files.empty());
    int decoded = 0;
    for (const auto& path : files) {
        auto bytes = fuzz::ReadCorpusFile(path);
        if (fuzz::DecodeRleFragment(bytes.data(), bytes.size()) == 0)
            ++decoded;
    }
    EXPECT_GT(decoded, 0);
}

TEST(CLosslessJpegDecoderFuzzCorpus, LosslessJpegSeedsReplay)
{
    auto files = CorpusFiles("ljpeg");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        auto bytes = fuzz::ReadCorpusFile(path);
        const int result = fuzz::DecodeLosslessJpeg(bytes.data(), bytes.size());
        if (fuzz::IsBrokenSeed(path))
            EXPECT_LT(result, 0) << path.filename();
        else
            EXPECT_EQ(result, 0) << path.filename();
    }
}
