// Replays the seed corpus of the collaboration fuzz target: units, recorded streams and
// compressed payloads read without fault; the broken payloads are refused.
#include "../fuzz/CollabFuzzEntries.h"
#include "../fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(CollabFuzzCorpus, SeedsReplay)
{
    const auto files = fuzz::CorpusFiles("collab");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        const int result = fuzz::ReadCollabInput(bytes.data(), bytes.size());
        if (fuzz::IsBrokenSeed(path))
            EXPECT_EQ(result, -1) << path.filename();
        else
            EXPECT_GE(result, 0) << path.filename();
    }
}

TEST(CollabFuzzCorpus, TheSeedsReachTheChannels)
{
    // A seed that delivers nothing would fuzz only the refusals.
    struct Case {
        const char* seed;
        int delivered;
    };
    for (const Case& c : { Case { "units-joined", 3 }, Case { "units-initial-state", 3 },
             Case { "units-broken-message", 1 }, Case { "units-before-version", 2 },
             Case { "replay-stream", 3 }, Case { "replay-cut-tail", 1 } }) {
        const auto bytes = fuzz::ReadCorpusFile(
            std::filesystem::path(TestDataDir()) / "fuzz" / "collab" / c.seed);
        EXPECT_EQ(fuzz::ReadCollabInput(bytes.data(), bytes.size()), c.delivered) << c.seed;
    }
}
