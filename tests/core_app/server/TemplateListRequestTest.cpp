// The report template list as the application asks for it after a session opens: names arrive
// in the application's list through the standby window.
#include "server/TemplateListRequest.h"

#include "SignedOnServerTest.h"
#include "app/AppLife.h"
#include "app/AppReports.h"
#include "app/AppTransfers.h"
#include "app/QBWnd.h"
#include "platform/DialogService.h"
#include "platform/PrivateMessages.h"
#include "server/PumpList.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace
{

// The template names in AppReports() are shared by the whole test program, so they are emptied
// before and after each test. A request is followed through the pump list: it counts as live until
// the list is empty, whether its answer was used, shown as an error or dropped.
class CTemplateListRequestTest : public cachetest::SignedOnServerTest
{
protected:
    void SetUp() override
    {
        SignedOnServerTest::SetUp();
        AppReports().m_templateNames.clear();
    }
    void TearDown() override
    {
        SignedOnServerTest::TearDown();
        // Emptied only after the base teardown, because that one pumps the message queue once more
        // and names could still arrive there.
        AppReports().m_templateNames.clear();
    }

    // Serves the GUI thread until no request is live any more.
    bool WaitForRequests()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            CPrivateMessages::Pump();
            // The pump list is also empty before the request has got going, so the request count
            // must rise first. Without that half the loop could end at once and the test would
            // look at an untouched list.
            if (server.RequestCount() > 0 && (m_manager->GetPumpList()->GetCount() == 0))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A request may post its result and leave the list between the pump above and the count
        // check; this last pump delivers such a message.
        CPrivateMessages::Pump();
        return (m_manager->GetPumpList()->GetCount() == 0);
    }
};

TEST_F(CTemplateListRequestTest, ListLinesBecomeTrimmedNames)
{
    // Two lines must vanish here, the empty one and the one with only a blank and a tab, and the
    // last name counts although no line end follows it.
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "Chest\r\n  Abdomen CT \r\n\r\n \t\r\nKnee"));
    AppReports().RequestTemplateList();
    ASSERT_TRUE(WaitForRequests());
    EXPECT_EQ(AppReports().GetTemplateNames(),
        (std::vector<std::string> { "Chest", "Abdomen CT", "Knee" }));
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /cases/reportTemplateManager.jsp?cOper=list HTTP/1.1");
    EXPECT_FALSE(seen[0].HasHeader("Range"));
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CTemplateListRequestTest, NotFoundIsSilent)
{
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(404, "Not Found", "none"); });
    AppReports().RequestTemplateList();
    ASSERT_TRUE(WaitForRequests());
    EXPECT_TRUE(AppReports().GetTemplateNames().empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
    EXPECT_TRUE(AppLife().m_requestResults.empty());
}

TEST_F(CTemplateListRequestTest, OtherFailuresAreShown)
{
    // Unlike the 404 above, a 500 brings up one message box, yet it leaves no entry in the request
    // results either.
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(500, "Error", ""); });
    AppReports().RequestTemplateList();
    ASSERT_TRUE(WaitForRequests());
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_TRUE(AppLife().m_requestResults.empty());
}

// The list belongs to the study it was asked for: one closed meanwhile gets nothing.
TEST_F(CTemplateListRequestTest, AnswerAfterTheStudyClosedIsDropped)
{
    ScriptedAnswer late = ScriptedAnswer::Text(200, "OK", "Chest\r\n");
    // The delay keeps the answer away until the study generation has been raised below.
    late.delayMs = 300;
    server.Enqueue(late);
    AppReports().RequestTemplateList();
    ++AppTransfers().m_studyGeneration; // the study closes while the answer is on its way
    ASSERT_TRUE(WaitForRequests());
    EXPECT_TRUE(AppReports().GetTemplateNames().empty());
    EXPECT_TRUE(AppLife().m_requestResults.empty());
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CTemplateListRequestTest, OneTemplateIsAskedForByItsEncodedName)
{
    // A plain ampersand would end the cTemplate parameter after "Chest ", so it travels as %26 and
    // each blank as a plus sign.
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "Lungs clear."));
    AppReports().RequestTemplate("Chest & lungs");
    ASSERT_TRUE(WaitForRequests());
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(
        seen[0].target, "/cases/reportTemplateManager.jsp?cOper=read&cTemplate=Chest+%26+lungs");
    ASSERT_FALSE(AppLife().m_requestResults.empty());
    EXPECT_EQ(AppLife().m_requestResults[0], WM_APP_TEMPLATE_ANSWER);
}

} // namespace
