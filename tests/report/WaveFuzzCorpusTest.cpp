// Replays the seed corpus of the wave-file fuzz target: sound files open and keep their promises,
// the broken ones are refused.
#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/WaveFuzzEntries.h"

#include <gtest/gtest.h>

TEST(WaveFuzzCorpus, SeedsReplay)
{
    const auto files = fuzz::CorpusFiles("wave");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        EXPECT_EQ(fuzz::ReadWaveFile(bytes.data(), bytes.size()), fuzz::IsBrokenSeed(path) ? -1 : 0)
            << path.filename();
    }
}
