// The printer configuration as the application fetches it at a sign-on, from a scripted server:
// the text arrives as the configuration; "norights", "timeout" and an empty body; a second
// session's configuration replaces the first once its last reader is done.
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppPlugins.h"
#include "app/QBWnd.h"
#include "frames/TempTextFile.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "support/ScriptedHttpServer.h"
#include "support/SignOnAnswer.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

// Has the application fetch its printer configuration from a server in the test, then checks what
// it keeps and which messages it shows. A test queues the server's answer, calls
// RequestPrintConfig, and pumps messages until the configuration appears or, where none is to
// come, until the scheduler has no jobs left. UseServer decides which server and session a request
// goes to. The configuration is shared in two ways: by shared pointers to the object, and by
// AddRef and Release for users of its file.
constexpr const char* kConfig = "[[COMMUNICATION]]\n[P1]\nType = PRINTER\nHostname = h\n";

class PrintConfigRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = Folders::JoinPath(Folders::TempFolder(), "printcfg-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root);
        CPrivateMessages::SetGuiThread();
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 64u << 20);
        m_standby = std::make_unique<CQBWnd>();
        // Two smart pointers now hold the same window. TearDown must let this one go with
        // release() before m_standby deletes it, or it would be deleted twice.
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        AppPlugins().m_pPrintConfig.reset();
        ASSERT_TRUE(m_server.Start());
        // Only after Start, because the session takes its port from the server.
        UseServer(m_server, "s1");
    }
    void TearDown() override
    {
        // The jobs end first, then Pump delivers what they still had posted, while the standby
        // window is there to receive it.
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        AppPlugins().m_pPrintConfig.reset();
        SessionHost().ServerClient().ClearSession(false);
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Makes this server the current session's; a later call replaces the session, so the next
    // request goes to the new server.
    static void UseServer(const ScriptedHttpServer& server, const char* sessionId)
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = server.Host();
        info.port = server.Port();
        info.user = "doctor";
        info.sessionId = sessionId;
        CServerClient& client = SessionHost().ServerClient();
        client.SetSession(false, info, client.NewInternetSession());
    }

    // The request has run its course: every job of the cache's scheduler is done.
    bool Drained()
    {
        // No jobs left means the work is done, not that its messages were delivered; a caller
        // pumps once more before looking at the outcome.
        return PumpUntil(
            [] { return AppJobs().m_pCacheManager->GetScheduler()->GetJobCount() == 0; });
    }

    std::string m_root;
    std::unique_ptr<CQBWnd> m_standby;
    ScriptedHttpServer m_server;
    CScriptedDialogs m_dialogs;
};

TEST_F(PrintConfigRequestTest, TheServersTextBecomesTheConfiguration)
{
    m_server.Enqueue(ScriptedAnswer::Text(200, "OK", kConfig));
    AppPlugins().RequestPrintConfig();
    // The request is answered in the background, so the configuration is still missing when
    // RequestPrintConfig returns.
    ASSERT_TRUE(PumpUntil([] { return AppPlugins().m_pPrintConfig != nullptr; }));
    EXPECT_EQ(AppPlugins().m_pPrintConfig->GetText(), kConfig);
    // AddRef gives the path of the file with the text and counts as a use of it, which the Release
    // below ends.
    const std::string path = AppPlugins().m_pPrintConfig->AddRef();
    EXPECT_TRUE(std::filesystem::exists(path));
    AppPlugins().m_pPrintConfig->Release();
    // Fatal, since the next check reads the first request.
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.Requests()[0].target, "/cases/dicomprintcfg.jsp");
    EXPECT_TRUE(m_dialogs.Boxes().empty());
}

TEST_F(PrintConfigRequestTest, AnswerWordsAndAnEmptyBody)
{
    struct Case {
        const char* name;
        const char* word; // HVAuthentication
        const char* body;
        const char* box; // the one message, or ""
    } cases[] = {
        { "no rights", "norights", "", "You have no rights to communicate with this server" },
        { "empty body", nullptr, "", "" },
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that finding null afterwards says something about this answer.
        AppPlugins().m_pPrintConfig.reset();
        // A fresh object for each case keeps the boxes of one case out of the next.
        CScriptedDialogs dialogs;
        std::vector<std::pair<std::string, std::string>> headers;
        // A null word sends no such header at all, which is not the same as sending an empty one.
        if (c.word)
            headers.emplace_back("HVAuthentication", c.word);
        m_server.Enqueue(ScriptedAnswer::Text(200, "OK", c.body, headers));
        AppPlugins().RequestPrintConfig();
        ASSERT_TRUE(Drained()) << c.name;
        CPrivateMessages::Pump();
        EXPECT_EQ(AppPlugins().m_pPrintConfig, nullptr) << c.name;
        std::vector<std::string> boxes;
        for (const CMessageBoxRequest& box : dialogs.Boxes())
            boxes.push_back(box.text);
        // The whole list is compared, so a second message would fail the case too.
        EXPECT_EQ(boxes, *c.box ? std::vector<std::string> { c.box } : std::vector<std::string> {})
            << c.name;
        EXPECT_EQ(dialogs.DialogCount(), 0) << c.name;
    }
}

TEST_F(PrintConfigRequestTest, AnExpiredPasswordSignsOnAndFetchesAgain)
{
    // The stand-in answers the first configuration request as for a lapsed session.
    CStandinServerProcess standin;
    const std::string images = m_root + "/images";
    std::filesystem::create_directories(images);
    // This server turns down the first request for the configuration and serves the one made after
    // the sign-on.
    ASSERT_TRUE(standin.Start(images, { "--refuse", "dicomprintcfg" }));
    CServerSessionInfo info;
    info.scheme = "http";
    info.host = "127.0.0.1";
    info.port = WORD(standin.Port());
    info.user = "doctor";
    info.sessionId = standin.Session();
    CServerClient& client = SessionHost().ServerClient();
    // Takes the place of the session SetUp made with the scripted server.
    client.SetSession(false, info, client.NewInternetSession());
    // The open study's use of the session, which outlives the sign-on.
    ++client.Session(false).useCount;
    std::string prompt;
    // The answer signs on with "pw" and stores the text the dialog showed in prompt.
    m_dialogs.AnswerDialog(SignOnWith("pw", &prompt));
    AppPlugins().RequestPrintConfig();
    ASSERT_TRUE(PumpUntil([] { return AppPlugins().m_pPrintConfig != nullptr; }));
    EXPECT_EQ(prompt, "Password expired. Please relogin.");
    // One dialog only: the second fetch went through without asking again.
    EXPECT_EQ(m_dialogs.DialogCount(), 1);
    EXPECT_NE(AppPlugins().m_pPrintConfig->GetText().find("[STANDIN]"), std::string::npos);
    EXPECT_TRUE(m_dialogs.Boxes().empty());
    // Gives back the use counted above before the session is cleared.
    --client.Session(false).useCount;
    client.ClearSession(false);
    standin.Stop();
}

TEST_F(PrintConfigRequestTest, ASecondSessionReplacesTheFirstAfterItsLastReader)
{
    m_server.Enqueue(ScriptedAnswer::Text(200, "OK", kConfig));
    AppPlugins().RequestPrintConfig();
    ASSERT_TRUE(PumpUntil([] { return AppPlugins().m_pPrintConfig != nullptr; }));
    // A reader, as a print in progress, holds the first configuration and its file.
    std::shared_ptr<CTempTextFile> first = AppPlugins().m_pPrintConfig;
    const std::string firstPath = first->AddRef();
    ASSERT_FALSE(firstPath.empty());

    ScriptedHttpServer second;
    ASSERT_TRUE(second.Start());
    second.Enqueue(ScriptedAnswer::Text(200, "OK", "[[COMMUNICATION]]\n[P2]\n"));
    UseServer(second, "s9");
    AppPlugins().RequestPrintConfig();
    // Waiting for a configuration that is merely not null would end at once, as the first one is
    // still in place.
    ASSERT_TRUE(PumpUntil(
        [&] { return AppPlugins().m_pPrintConfig && AppPlugins().m_pPrintConfig != first; }));
    // The port tells whose configuration it is, since the two servers listen on different ones.
    EXPECT_EQ(AppPlugins().m_pPrintConfig->GetServerPort(), second.Port());
    EXPECT_TRUE(std::filesystem::exists(firstPath)) << "its reader still holds it";
    // The use of the file ends before the last pointer is dropped. The weak pointer then shows
    // that nothing else, the application included, still held the first configuration, and its
    // file goes with it.
    first->Release();
    const std::weak_ptr<CTempTextFile> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(std::filesystem::exists(firstPath));
    // The session is turned back to the fixture's server before the second one stops, so nothing
    // is left pointing at a server that is gone.
    UseServer(m_server, "s1");
    second.Stop();
}

} // namespace
