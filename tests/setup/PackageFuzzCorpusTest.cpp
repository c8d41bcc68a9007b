// Replays the seed corpus of the package fuzz target: sound packages unpack inside the folder
// they are given, broken ones are refused whole.
#include "../fuzz/FuzzCorpus.h"
#include "../fuzz/PackageFuzzEntries.h"
#include "SetupTestSupport.h"

#include "setup/self_extractor/SelfExtractor.h"

#include <gtest/gtest.h>

TEST(PackageFuzzCorpus, SeedsReplay)
{
    using namespace setuptest;
    const auto files = fuzz::CorpusFiles("package");
    ASSERT_FALSE(files.empty());
    CFreshMachine machine("fuzz-seeds");
    for (const auto& path : files) {
        const auto bytes = fuzz::ReadCorpusFile(path);
        const bool broken = fuzz::IsBrokenSeed(path);
        ASSERT_EQ(fuzz::CheckSetupPackage(bytes.data(), bytes.size()), broken ? -1 : 0)
            << path.filename();
        if (broken)
            continue;
        const fs::path folder = machine.Root() / path.filename() / "inside";
        fs::create_directories(folder);
        CMemoryPackageSource source(bytes.data(), bytes.size());
        std::string commandFolder;
        EXPECT_TRUE(
            ExtractRecords(source, CheckPackage(source, 0), folder.string(), &commandFolder))
            << path.filename();
        // Nothing lands beside the folder.
        std::size_t beside = 0;
        for (const auto& entry : fs::directory_iterator(folder.parent_path()))
            beside += entry.path() != folder;
        EXPECT_EQ(beside, 0u) << path.filename();
    }
}
