// Starting the stand-in server leaves the caller's memory as it was: a benchmark that starts it
// and then opens a study must not pay a fault at its first write to every page it held.
#include "support/StandinServerProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

namespace
{

long MinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(CStandinServerProcessTest, StartingDoesNotMakeTheCallersPagesCopyOnWrite)
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    const std::string folder = (exe.parent_path().parent_path() / "sample_study").string();
    ASSERT_TRUE(std::filesystem::exists(folder)) << folder;
    constexpr size_t kPages = 8192;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<char> held(kPages * page);
    std::memset(held.data(), 1, held.size()); // every page present and writable

    CStandinServerProcess server;
    ASSERT_TRUE(server.Start(folder));
    const long before = MinorFaults();
    for (size_t at = 0; at < held.size(); at += page)
        held[at] = 2;
    const long faults = MinorFaults() - before;
    // A fork would have write-protected every page: one fault each.
    EXPECT_LT(faults, long(kPages / 8)) << faults << " faults writing " << kPages << " pages";
}

} // namespace
