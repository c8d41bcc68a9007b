// The user list as the collaboration dialog asks the signed-on server for it: the stand-in's
// list fills the dialog, and a refused, expired, missing or lonely answer ends in its message
// with no request left running.
#include "app/AppJobs.h"
#include "app/AppLife.h"
#include "app/AppSessions.h"
#include "app/QBWnd.h"
#include "collab/CollabDialog.h"
#include "collab/CollabManager.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/LoginDlg.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "support/ScriptedHttpServer.h"
#include "support/StandinServerProcess.h"
#include "support/StudyLoads.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The tests compare box texts whole, so these strings must match the dialog's wording down to the
// line break. This one is expected both for a missing page and for a declined sign-on.
const char* const kNotDownloaded = "Error: was not able to download user list from server.";
const char* const kNoRights = "You have no rights to communicate with this server";
const char* const kOnlyUser = "You are the only user logged into the server.\nCollaboration "
                              "requires the peer user to log in before establishing the session.";

class CollabUserListRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's images and cache.
        m_root = Folders::JoinPath(Folders::TempFolder(), "userlist-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root + "/images");
        CPrivateMessages::SetGuiThread();
        AppJobs().CreateJobsAndCache(m_root + "/cache", 0, 64u << 20);
        // The answer reaches the dialog through the standby window.
        m_standby = std::make_unique<CQBWnd>();
        // The program's holder and m_standby now both point at the same window. TearDown lets the
        // holder go with release() before it resets m_standby, otherwise the window would be
        // deleted twice.
        AppLife().m_pStandbyWnd.reset(m_standby.get());
        m_manager.SetDialog(&m_dialog);
        SetCollabManager(&m_manager);
    }
    void TearDown() override
    {
        // The order matters: the manager is taken away first, then the jobs end, and whatever they
        // had posted is pumped while the standby window that receives it still exists. The window
        // goes after that.
        SetCollabManager(nullptr);
        AppJobs().DestroyJobsAndCache();
        CPrivateMessages::Pump();
        AppLife().m_pStandbyWnd.release();
        m_standby.reset();
        CServerClient& client = SessionHost().ServerClient();
        // Takes back the one use that UseServer added, before the session is cleared. Without the
        // flag, a test that never signed on would push the count below zero.
        if (m_useCounted)
            --client.Session(false).useCount;
        client.ClearSession(false);
        AppSessions().SetSessionId("");
        m_standin.Stop();
        m_scripted.Stop();
        // With an error code the removal reports a failure there instead of throwing, so a file
        // left behind cannot fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Signs on without a login dialog: the session goes into the server client and its id into the
    // application's sessions. m_useCounted remembers a single use, so a test that calls this more
    // than once has to take back each earlier use itself.
    void UseServer(const std::string& host, int port, const std::string& session)
    {
        CServerSessionInfo info;
        info.scheme = "http";
        info.host = host;
        info.port = WORD(port);
        info.user = "doctor";
        info.sessionId = session;
        CServerClient& client = SessionHost().ServerClient();
        client.SetSession(false, info, client.NewInternetSession());
        AppSessions().SetSessionId(session.c_str());
        // The open study's use of the session, which outlives a new sign-on.
        ++client.Session(false).useCount;
        m_useCounted = true;
    }

    bool StartStandin(const std::vector<std::string>& options = {})
    {
        if (!m_standin.Start(m_root + "/images", options))
            return false;
        UseServer("127.0.0.1", m_standin.Port(), m_standin.Session());
        return true;
    }

    std::vector<std::string> ListBox() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < m_dialog.GetListBox()->count(); ++i)
            names.push_back(m_dialog.GetListBox()->item(i)->text().toStdString());
        return names;
    }

    // Reads the boxes of the fixture's own m_dialogs. Tests that put a local CScriptedDialogs in
    // place read that one instead.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : m_dialogs.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    std::string m_root;
    std::unique_ptr<CQBWnd> m_standby;
    CStandinServerProcess m_standin;
    ScriptedHttpServer m_scripted;
    CScriptedDialogs m_dialogs;
    CCollabDialog m_dialog;
    CCollabManager m_manager;
    bool m_useCounted = false;
};

TEST_F(CollabUserListRequestTest, TheServersListFillsTheDialog)
{
    ASSERT_TRUE(StartStandin());
    m_dialog.RequestUserList();
    // The request returns before its answer is there: it counts as running until the pumped
    // messages deliver the list.
    EXPECT_TRUE(m_dialog.IsRequestRunning());
    ASSERT_TRUE(PumpUntil([&] { return m_dialog.IsShown(); }))
        << (BoxTexts().empty() ? std::string("no message") : BoxTexts().front());
    EXPECT_FALSE(m_dialog.IsRequestRunning());
    // Sorted by the first word of each line; the asking user's own line is kept apart.
    EXPECT_EQ(ListBox(), (std::vector<std::string> { "Ann Reader", "Bob Carl Surgeon" }));
    const CCollabUserList& users = m_dialog.GetUsers();
    ASSERT_TRUE(users.hasOwn);
    EXPECT_EQ(users.own.DisplayName(), "viewer");
    EXPECT_EQ(users.own.address.Format(), "127.0.0.1");
    EXPECT_TRUE(users.serverPortKnown);
    EXPECT_EQ(users.serverPort, 1459u);
    // Nothing in session: a session can be made or joined.
    EXPECT_TRUE(m_dialog.GetCreateButton()->isEnabled());
    EXPECT_TRUE(m_dialog.GetInviteButton()->isEnabled());
    EXPECT_FALSE(m_dialog.GetDisconnectButton()->isEnabled());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(CollabUserListRequestTest, AnExpiredSessionSignsOnAndAsksAgain)
{
    struct Case {
        const char* name;
        bool signOn; // the user gives the password
        std::vector<std::string> listed;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        { "signed on", true, { "Ann Reader", "Bob Carl Surgeon" }, {} },
        { "sign-on declined", false, {}, { kNotDownloaded } },
    };
    for (const Case& c : cases) {
        // A new script for each case, so that boxes and dialog counts start from zero.
        CScriptedDialogs dialogs;
        ASSERT_TRUE(StartStandin({ "--refuse", "collablist" })) << c.name;
        std::string prompt;
        // Any dialog other than the login, and the login itself in the declined case, is
        // cancelled. The prompt is therefore captured in the signed-on case alone, which is why it
        // is compared there alone.
        dialogs.AnswerDialog([&](QDialog& dialog) {
            auto* login = dynamic_cast<CLoginDlg*>(&dialog);
            if (!login || !c.signOn)
                return int(IDCANCEL);
            prompt = login->m_message;
            login->PasswordEdit()->setText("pw");
            return int(IDOK);
        });
        // The names from the signed-on case would otherwise still stand in the list box when the
        // declined case expects it empty.
        m_dialog.GetListBox()->clear();
        m_dialog.RequestUserList();
        ASSERT_TRUE(PumpUntil([&] { return !m_dialog.IsRequestRunning(); })) << c.name;
        EXPECT_EQ(ListBox(), c.listed) << c.name;
        EXPECT_EQ(m_dialog.IsShown(), c.signOn) << c.name;
        if (c.signOn) {
            EXPECT_EQ(prompt, "Password expired. Please relogin.") << c.name;
        }
        std::vector<std::string> boxes;
        for (const CMessageBoxRequest& box : dialogs.Boxes())
            boxes.push_back(box.text);
        EXPECT_EQ(boxes, c.boxes) << c.name;
        // One dialog in either case: neither a declined nor an accepted sign-on leads to a second
        // prompt.
        EXPECT_EQ(dialogs.DialogCount(), 1) << c.name;
        m_dialog.HideDialog();
        CServerClient& client = SessionHost().ServerClient();
        // The same steps as in TearDown, done here because the next case signs on anew. Clearing
        // the flag keeps TearDown from taking the use back a second time; if an assertion leaves
        // the loop early, the flag is still set and TearDown does it.
        --client.Session(false).useCount;
        m_useCounted = false;
        client.ClearSession(false);
        m_standin.Stop();
    }
}

TEST_F(CollabUserListRequestTest, AnswersThatGiveNoListEndInTheirMessage)
{
    struct Case {
        const char* name;
        int status;
        const char* word; // HVAuthentication
        const char* body;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        { "no rights", 200, "norights", "", { kNoRights } },
        { "no such page", 404, nullptr, "", { kNotDownloaded } },
        { "only this machine", 200, nullptr, "serverport 2001\n127.0.0.1 Lead^Kim\n",
            { kOnlyUser } },
    };
    // One scripted server and one sign-on serve all three cases; what changes is the answer put in
    // its queue.
    ASSERT_TRUE(m_scripted.Start());
    UseServer(m_scripted.Host(), m_scripted.Port(), "s1");
    for (const Case& c : cases) {
        CScriptedDialogs dialogs;
        std::vector<std::pair<std::string, std::string>> headers;
        // A null word leaves the header out altogether, which is not the same as sending it empty.
        if (c.word)
            headers.emplace_back("HVAuthentication", c.word);
        m_scripted.ClearRequests();
        m_scripted.Enqueue(ScriptedAnswer::Text(c.status, "X", c.body, headers));
        m_dialog.RequestUserList();
        // A second ask while the first runs asks nothing.
        m_dialog.RequestUserList();
        ASSERT_TRUE(PumpUntil([&] { return !m_dialog.IsRequestRunning(); })) << c.name;
        // The end of the request and the end of its job are separate events. Waiting for the
        // scheduler to be empty shows that nothing is left running, and the pump after it delivers
        // late messages before the boxes are counted.
        ASSERT_TRUE(PumpUntil([] {
            return AppJobs().m_pCacheManager->GetScheduler()->GetJobCount() == 0;
        })) << c.name;
        CPrivateMessages::Pump();
        EXPECT_FALSE(m_dialog.IsShown()) << c.name;
        std::vector<std::string> boxes;
        for (const CMessageBoxRequest& box : dialogs.Boxes())
            boxes.push_back(box.text);
        EXPECT_EQ(boxes, c.boxes) << c.name;
        // Answered at once, the one ask is one request (a failing page the download tries
        // again on its own).
        if (c.status == 200) {
            EXPECT_EQ(m_scripted.RequestCount(), 1u) << c.name;
        }
        for (const auto& request : m_scripted.Requests())
            EXPECT_EQ(request.target, "/collab/collablist.jsp") << c.name;
    }
    // The lonely answer still told the dialog its port and this machine's own name.
    EXPECT_EQ(m_dialog.GetUsers().serverPort, 2001u);
    // The caret parts words as a space does, and the first word goes last: "Lead^Kim" is shown as
    // "Kim Lead".
    EXPECT_EQ(m_dialog.GetUsers().own.DisplayName(), "Kim Lead");
}

TEST_F(CollabUserListRequestTest, WithoutASignedOnServerNothingIsAsked)
{
    // The server client outlives the single test, so the session is cleared here rather than taken
    // to be absent. The request must then end at once, with its message and without starting a
    // job.
    SessionHost().ServerClient().ClearSession(false);
    m_dialog.RequestUserList();
    EXPECT_FALSE(m_dialog.IsRequestRunning());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string> { "You should log in to a server first." }));
}

} // namespace
