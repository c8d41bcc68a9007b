// The prefetch pass against a server that has no list for the user.
#include "server/CacheManager.h"

#include "CacheTestSupport.h"
#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace
{

int PrefetchFiles()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folders::TempFolder()))
        if (entry.path().filename().string().rfind("prefetch_", 0) == 0)
            ++count;
    return count;
}

class CPrefetchPassTest : public cachetest::ScriptedServerTest
{
protected:
    void SetUp() override
    {
        ScriptedServerTest::SetUp();
        if (!HasFatalFailure())
            SetSession(true, "", "sidB");
    }
};

TEST_F(CPrefetchPassTest, MissingListLeavesNothingBehind)
{
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(404, "Not Found", "none"); });
    const int filesBefore = PrefetchFiles();
    const LONG before = g_jobCounters.prefetchActivities.load();
    m_manager->StartPrefetch();
    EXPECT_EQ(g_jobCounters.prefetchActivities.load(), before + 1); // counted at once
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (
        g_jobCounters.prefetchActivities.load() != before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_jobCounters.prefetchActivities.load(), before);
    EXPECT_EQ(PrefetchFiles(), filesBefore);
    const auto seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].requestLine, "GET /cases/index.jsp?cPreFetch=true HTTP/1.1");
    EXPECT_EQ(seen[0].HeaderLine("Cookie"), "Cookie: sessionid=sidB");
    EXPECT_TRUE(dialogs.Boxes().empty());
}

} // namespace
