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

// The study model seen by the pass: the lists it reads and what each pass answers; everything
// else goes to the installed model.
class CListReadingModel final : public CServerStudyHost
{
public:
    explicit CListReadingModel(CServerStudyHost& inner, int firstPassResult)
        : m_inner(inner)
        , m_firstPassResult(firstPassResult)
    {
    }
    void HoldImage(CDcvImage* i) override { m_inner.HoldImage(i); }
    void ReleaseImage(CDcvImage* i) override { m_inner.ReleaseImage(i); }
    void HoldPixels(CDicomImage* p) override { m_inner.HoldPixels(p); }
    void ReleasePixels(CDicomImage* p) override { m_inner.ReleasePixels(p); }
    void SetImageRequest(CDcvImage* i, CHttpRequest* r, BOOL full) override
    {
        m_inner.SetImageRequest(i, r, full);
    }
    void ForgetImageRequest(CDcvImage* i, CHttpRequest* r) override
    {
        m_inner.ForgetImageRequest(i, r);
    }
    int LastImagePriority(CDcvImage* i, BOOL t) override { return m_inner.LastImagePriority(i, t); }
    CDcvStudy* StudyOf(CDcvImage* i) override { return m_inner.StudyOf(i); }
    CDcvGroup* GroupOf(CDcvImage* i) override { return m_inner.GroupOf(i); }
    DWORD FullSizeOf(CDcvImage* i) override { return m_inner.FullSizeOf(i); }
    CCacheBlock* PixelBuffer(CDicomImage* p) override { return m_inner.PixelBuffer(p); }
    void SetPixelBuffer(CDicomImage* p, CCacheBlock* b) override { m_inner.SetPixelBuffer(p, b); }
    void ClampLeadingSamples(CDicomImage* p) override { m_inner.ClampLeadingSamples(p); }
    void SetPixelsArrived(CDicomImage* p, int n) override { m_inner.SetPixelsArrived(p, n); }
    void SetPixelsTotal(CDicomImage* p, int n) override { m_inner.SetPixelsTotal(p, n); }
    int PixelsTotal(CDicomImage* p) override { return m_inner.PixelsTotal(p); }
    int ReadPrefetchList(std::FILE* file, BOOL fetch) override
    {
        std::string text;
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::lock_guard lock(m_mutex);
        m_passes.push_back({ fetch != FALSE, text });
        return fetch ? 0 : m_firstPassResult;
    }
    std::vector<std::pair<bool, std::string>> Passes()
    {
        std::lock_guard lock(m_mutex);
        return m_passes;
    }

private:
    CServerStudyHost& m_inner;
    int m_firstPassResult;
    std::mutex m_mutex;
    std::vector<std::pair<bool, std::string>> m_passes;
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
        std::vector<std::pair<bool, std::string>> passes;
    };
    const Case cases[] = {
        { 0, { { false, list }, { true, list } } },
        { 1, { { false, list } } },
    };
    for (const Case& c : cases) {
        CListReadingModel model(StudyModelHost(), c.firstPassResult);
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
    }
}

} // namespace
