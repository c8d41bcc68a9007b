// Replays the seed corpus of the annotation state-text fuzz target: texts with view lines read,
// those without are refused, and none trips the target's checks.
#include "../fuzz/AnnotationFuzzEntries.h"
#include "../fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(AnnotationFuzzCorpus, SeedsReplay)
{
    const auto files = fuzz::CorpusFiles("annotations");
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        EXPECT_EQ(fuzz::ReadAnnotationStateText(bytes.data(), bytes.size()),
            fuzz::IsBrokenSeed(path) ? -1 : 0)
            << path.filename();
    }
}
