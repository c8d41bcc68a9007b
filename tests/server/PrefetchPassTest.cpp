// The prefetch pass against a server that has no list for the user, and the two passes over a
// list it has.
#include "server/CacheManager.h"

#include "CacheTestSupport.h"
#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

// The study model seen by the pass: the lists it reads and what each pass answers. A pass over
// a list touches no image, so any other call is a fault of the pass (no model lies behind this
// one: the server client's tests run without the study model).
class CListReadingModel final : public CServerStudyHost
{
public:
    explicit CListReadingModel(int firstPassResult, bool firstPassThrows = false)
        : m_firstPassResult(firstPassResult)
        , m_firstPassThrows(firstPassThrows)
    {
    }
    void HoldImage(CDcvImage*) override { Unexpected("HoldImage"); }
    void ReleaseImage(CDcvImage*) override { Unexpected("ReleaseImage"); }
    void HoldPixels(CDicomImage*) override { Unexpected("HoldPixels"); }
    void ReleasePixels(CDicomImage*) override { Unexpected("ReleasePixels"); }
    void SetImageRequest(CDcvImage*, CHttpRequest*, BOOL) override
    {
        Unexpected("SetImageRequest");
    }
    void ForgetImageRequest(CDcvImage*, CHttpRequest*) override
    {
        Unexpected("ForgetImageRequest");
    }
    int LastImagePriority(CDcvImage*, BOOL) override { return Unexpected("LastImagePriority"); }
    CDcvStudy* StudyOf(CDcvImage*) override { return Unexpected("StudyOf"), nullptr; }
    CDcvGroup* GroupOf(CDcvImage*) override { return Unexpected("GroupOf"), nullptr; }
    DWORD FullSizeOf(CDcvImage*) override { return Unexpected("FullSizeOf"); }
    CCacheBlock* PixelBuffer(CDicomImage*) override { return Unexpected("PixelBuffer"), nullptr; }
    void SetPixelBuffer(CDicomImage*, CCacheBlock*) override { Unexpected("SetPixelBuffer"); }
    void ClampLeadingSamples(CDicomImage*) override { Unexpected("ClampLeadingSamples"); }
    void SetPixelsArrived(CDicomImage*, int) override { Unexpected("SetPixelsArrived"); }
    void SetPixelsTotal(CDicomImage*, int) override { Unexpected("SetPixelsTotal"); }
    int PixelsTotal(CDicomImage*) override { return Unexpected("PixelsTotal"); }
    int ReadPrefetchList(std::FILE* file, BOOL fetch) override
    {
        std::string text;
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::lock_guard lock(m_mutex);
        m_passes.push_back({ fetch != FALSE, text });
        if (!fetch && m_firstPassThrows)
            throw std::runtime_error("list reader failed");
        return fetch ? 0 : m_firstPassResult;
    }
    std::vector<std::pair<bool, std::string>> Passes()
    {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }
    std::vector<std::string> UnexpectedCalls()
    {
        std::lock_guard lock(m_mutex);
        return m_unexpected;
    }

private:
    int Unexpected(const char* call)
    {
        std::lock_guard lock(m_mutex);
        m_unexpected.push_back(call);
        return 0;
    }

    int m_firstPassResult;
    bool m_firstPassThrows;
    std::mutex m_mutex;
    std::vector<std::pair<bool, std::string>> m_passes;
    std::vector<std::string> m_unexpected;
};

// The stored list is read twice, first to look, then to fetch; a first pass that fails is not
// followed by the fetching one. Either way the list's file goes and the activity ends.
TEST_F(CPrefetchPassTest, AListIsReadTwiceUnlessTheFirstPassFails)
{
    const std::string list = "#StudyURL: http://h/cases/herpa.jsp?f=1.2.3\n#PackedNo: 2\n";
    server.SetHandler(
        [&](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", list); });
    struct Case {
        int firstPassResult;
        bool firstPassThrows;
        std::vector<std::pair<bool, std::string>> passes;
    };
    // A reader that throws ends the pass quietly too: any escape would end the program.
    const Case cases[] = {
        { 0, false, { { false, list }, { true, list } } },
        { 1, false, { { false, list } } },
        { 0, true, { { false, list } } },
    };
    for (const Case& c : cases) {
        CListReadingModel model(c.firstPassResult, c.firstPassThrows);
        // Only the study model is replaced.
        const CServerHosts before = SetServerHosts({});
        CServerHosts hosts = before;
        hosts.studies = &model;
        SetServerHosts(hosts);
        const int filesBefore = PrefetchFiles();
        const LONG activities = g_jobCounters.prefetchActivities.load();
        m_manager->StartPrefetch();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_jobCounters.prefetchActivities.load() != activities
            && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SetServerHosts(before);
        EXPECT_EQ(g_jobCounters.prefetchActivities.load(), activities) << c.firstPassResult;
        EXPECT_EQ(model.Passes(), c.passes) << c.firstPassResult;
        EXPECT_EQ(PrefetchFiles(), filesBefore) << c.firstPassResult;
        EXPECT_TRUE(model.UnexpectedCalls().empty()) << c.firstPassResult;
    }
}

} // namespace
