// Replays the seed corpus of the stream, layout, page-set, profile and overlay fuzz targets as
// a test: valid seeds read to a good end, broken ones are refused, and none trips the targets'
// checks.
#include "../../fuzz/FuzzCorpus.h"
#include "../../fuzz/OverlayFuzzEntries.h"
#include "../../fuzz/ParserFuzzEntries.h"

#include <gtest/gtest.h>

TEST(ParserFuzzCorpus, SeedsReplay)
{
    struct Target {
        const char* corpus;
        int (*entry)(const uint8_t*, size_t);
    };
    for (const Target& target :
        { Target { "stream", fuzz::ReadStudyStream }, Target { "layout", fuzz::ReadPageLayout },
            Target { "pageset", fuzz::ReadPageSetLayout },
            Target { "profile", fuzz::WriteProfileEntry },
            Target { "overlay", fuzz::ReadOverlayTexts } }) {
        auto files = fuzz::CorpusFiles(target.corpus);
        ASSERT_FALSE(files.empty()) << target.corpus;
        for (const auto& path : files) {
            auto bytes = fuzz::ReadCorpusFile(path);
            const int result = target.entry(bytes.data(), bytes.size());
            EXPECT_EQ(result, fuzz::IsBrokenSeed(path) ? -1 : 0) << path.filename();
        }
    }
}
