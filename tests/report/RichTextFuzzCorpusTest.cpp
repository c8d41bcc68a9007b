// Replays the seed corpus of the rich text fuzz target: deep groups and tags, huge and negative
// binary lengths, cut-off groups and tables; none trips the target's checks.
#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/RichTextFuzzEntries.h"

#include <gtest/gtest.h>

TEST(RichTextFuzzCorpus, SeedsReplay)
{
    const auto files = fuzz::CorpusFiles("richtext");
    ASSERT_GE(files.size(), 8u);
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        EXPECT_EQ(fuzz::ReadRichText(bytes.data(), bytes.size()), 0) << path.filename();
    }
}
