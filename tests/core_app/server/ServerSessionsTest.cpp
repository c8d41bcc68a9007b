/*
 * Checks the application-wide session object: how it takes server addresses apart, opens and
 * reopens the study session, asks about changes on the server, and fetches a study again. An
 * address stored by SplitStudyUrl is what ConnectToServer works from, and the session counts as
 * open once the activity page has answered well. Fetches run as scheduler jobs whose results come
 * back as private messages, so the tests set a receiver first and then pump until the message
 * arrives. Sessions, jobs, profile and documents are shared by the process, and what a test
 * attaches to them has to be detached before its locals go away.
 */
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppProfile.h"
#include "app/AppSessions.h"
#include "app/AppStudyDoc.h"
#include "app/AppTransfers.h"
#include "base/ProfileText.h"
#include "data/DcvGroup.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadJob.h"
#include "data/StudyDescriptor.h"
#include "platform/DialogService.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "server/LoginDlg.h"
#include "server/ServerClient.h"
#include "server/ServerGetRequest.h"
#include "server/ServerWarningDlg.h"
#include "support/ScriptedHttpServer.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{

class CQBAppSessionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPrivateMessages::SetGuiThread();
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        CServerClient& c = AppSessions().ServerClient();
        // The client's mutex guards the study server and the history of reported changes. Both
        // must start empty: the first address parsed becomes the study server, and keys already
        // reported bring up no question.
        std::lock_guard lock(c.Mutex());
        c.studyHost.clear();
        c.lastChanges.clear();
        c.reportedKeys.clear();
    }
    CScriptedDialogs dialogs;
};

TEST_F(CQBAppSessionsTest, ParseServerUrlCutsTheServerPath)
{
    struct Case {
        const char* url;
        bool parsed;
        std::string scheme, host;
        WORD port;
        std::string path;
    };
    // The first path is cut behind its last slash, "/app/bin/viewer.cgi?x=1" giving "/app/bin/",
    // while an address under "/data/cache/" gives "/data/cases". A path that fits no known form
    // leaves the path argument alone but still yields scheme, host and port. A file address is
    // kept whole as the path, with port 0. Schemes are matched by case, so "HTTP" is turned down
    // just as "ftp" is.
    const Case cases[] = {
        { "http://srv/app/bin/viewer.cgi?x=1", true, "http", "srv", 80, "/app/bin/" },
        { "https://srv:8443/data/cache/a.qbs", true, "https", "srv", 8443, "/data/cases" },
        { "http://srv/other/page", true, "http", "srv", 80, "(kept)" },
        { "file:///tmp/study.qbs", true, "file", "", 0, "file:///tmp/study.qbs" },
        { "ftp://srv/x", false, "(kept)", "(kept)", 7, "(kept)" },
        { "HTTP://srv/x.cgi", false, "(kept)", "(kept)", 7, "(kept)" },
    };
    for (const auto& c : cases) {
        // Marker values that no address here produces, so that an argument left untouched can be
        // told from one that was written.
        std::string scheme = "(kept)", host = "(kept)", path = "(kept)";
        WORD port = 7;
        AppSessions().ParseServerUrl(c.url, scheme, host, port, path);
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
    // The first parsed server became the study server.
    CServerClient& client = AppSessions().ServerClient();
    std::lock_guard lock(client.Mutex());
    // The second address gave "/data/cases" on the same host, yet the path is still that of the
    // first: later addresses do not replace the study server.
    EXPECT_EQ(client.studyHost, "srv");
    EXPECT_EQ(client.studyPath, "/app/bin/");
}

TEST_F(CQBAppSessionsTest, ServerChangesAskOnlyAboutNewItems)
{
    struct Step {
        const char* text;
        bool asks;
    };
    // Each item starts with "<" and its key ends at "|", so the first text holds the keys 1.2.3
    // and 1.2.4. Only keys count: "<1.2.4|x" has a new text but an old key and stays quiet, while
    // 1.2.5 is new and asks.
    const Step steps[] = {
        { "<1.2.3|a<1.2.4|b", true },
        { "<1.2.3|a<1.2.4|b", false }, // the same text
        { "<1.2.4|x", false }, // all items seen before
        { "<1.2.5|y", true },
        { "", false },
    };
    size_t boxes = 0;
    for (const auto& s : steps) {
        AppSessions().OnServerChanges(s.text);
        if (s.asks)
            ++boxes;
        // The count runs on over all steps, so a wrong one would make each later comparison
        // meaningless; the assertion stops there.
        ASSERT_EQ(dialogs.Boxes().size(), boxes) << s.text;
    }
    EXPECT_EQ(dialogs.Boxes()[0].caption, "Warning");
    // Searched for rather than compared whole, because titles of open studies can stand before
    // this text.
    EXPECT_NE(dialogs.Boxes()[0].text.find("The loaded study has been changed on the server\nDo "
                                           "you want to refresh?"),
        std::string::npos);
}

TEST_F(CQBAppSessionsTest, RangeWarningShowsOnceAndKeepsTheChoice)
{
    AppProfile().WriteMachineBool("Special", "DisableRangeWarning", FALSE);
    // Two switches hold the warning back: this flag for the current run and the profile setting
    // for good. Both have to be off for the first call to show it.
    AppSessions().ServerClient().rangeWarningShown = false;
    dialogs.AnswerDialog([](QDialog& dialog) {
        auto* warning = dynamic_cast<CServerWarningDlg*>(&dialog);
        if (!warning)
            return static_cast<int>(IDCANCEL);
        warning->CheckBox()->setChecked(true);
        warning->Exchange();
        return static_cast<int>(IDOK);
    });
    AppSessions().ShowRangeWarning();
    AppSessions().ShowRangeWarning();
    EXPECT_EQ(dialogs.DialogCount(), 1);
    // The check box ticked in the dialog has reached the profile.
    EXPECT_TRUE(AppProfile().GetMachineBool("Special", "DisableRangeWarning", FALSE));
    AppSessions().ServerClient().rangeWarningShown = false; // a new run
    AppSessions().ShowRangeWarning();
    // With the flag cleared, only the saved setting can have kept the third call quiet.
    EXPECT_EQ(dialogs.DialogCount(), 1);
    AppProfile().WriteMachineBool("Special", "DisableRangeWarning", FALSE);
}

TEST_F(CQBAppSessionsTest, SessionNames)
{
    // The list of names belongs to the process, so it is emptied before use and again at the end.
    AppSessions().ClearSessionNames();
    AppSessions().AddSessionName("a");
    EXPECT_TRUE(AppSessions().FindSessionName("a"));
    EXPECT_FALSE(AppSessions().FindSessionName("b"));
    AppSessions().ClearSessionNames();
    EXPECT_FALSE(AppSessions().FindSessionName("a"));
}

TEST_F(CQBAppSessionsTest, StudySessionOpensThroughTheActivityPage)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Enqueue(ScriptedAnswer::Text(200, "OK", ""));
    // Both answers have status 200. This header alone marks the second session as refused.
    server.Enqueue(ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } }));
    // The descriptor's "ViewSessionID" reaches the session test.
    AppStudyDoc().SetViewSessionId("v 1&2");
    EXPECT_TRUE(AppSessions().OpenStudySession(
        "http", server.Host().c_str(), server.Port(), "doc", "sid", 0));
    EXPECT_EQ(AppSessions().GetServerHost(), server.Host());
    EXPECT_EQ(AppSessions().GetServerPort(), server.Port());
    EXPECT_FALSE(AppSessions().OpenSecondSession(
        "http", server.Host().c_str(), server.Port(), "doc", "sid", 0));
    // True selects the second session, whose refused open leaves it without a host.
    EXPECT_EQ(AppSessions().ServerClient().Info(true).host, "");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].requestLine, "POST /cases/activitysign.jsp HTTP/1.1");
    // The space and the ampersand test the form encoding: "v 1&2" becomes "v+1%262". A bare
    // ampersand would have started a new field.
    EXPECT_EQ(seen[0].body, "ViewSessionID=v+1%262");
    EXPECT_EQ(seen[0].HeaderLine("Cookie"), "Cookie: sessionid=sid");
    AppSessions().CloseRawSession();
    EXPECT_EQ(AppSessions().GetServerHost(), "");
}

// A session test whose connection the server drops before answering is sent once more: one
// dropped connection does not end the open (it showed as "Invalid study file"). Twice dropped,
// or answered with a failure, the session does not open and nothing is sent again.
TEST_F(CQBAppSessionsTest, StudySessionTestIsSentAgainAfterADroppedConnection)
{
    struct Case {
        const char* name;
        std::vector<ScriptedAnswer> answers;
        bool opens;
        size_t requests;
    };
    // The rows that fail end with a good answer that has to stay unused: one request too many
    // would take it and open the session. A 500 is an answer, not a dropped connection, so it is
    // not tried again.
    const Case cases[] = {
        { "dropped once", { ScriptedAnswer::HangUp(), ScriptedAnswer::Text(200, "OK", "") }, true,
            2 },
        { "dropped twice",
            { ScriptedAnswer::HangUp(), ScriptedAnswer::HangUp(),
                ScriptedAnswer::Text(200, "OK", "") },
            false, 2 },
        { "answered 500",
            { ScriptedAnswer::Text(500, "Server Error", ""), ScriptedAnswer::Text(200, "OK", "") },
            false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so that neither unused answers nor the request count carry
        // over.
        ScriptedHttpServer server;
        ASSERT_TRUE(server.Start());
        for (const ScriptedAnswer& answer : c.answers)
            server.Enqueue(answer);
        EXPECT_EQ(AppSessions().OpenStudySession(
                      "http", server.Host().c_str(), server.Port(), "doc", "sid", 0)
                != FALSE,
            c.opens);
        EXPECT_EQ(server.RequestCount(), c.requests);
        for (const RecordedRequest& seen : server.Requests())
            EXPECT_EQ(seen.requestLine, "POST /cases/activitysign.jsp HTTP/1.1");
        // Closed even after a failed open, so that the next case does not start from the state of
        // this one.
        AppSessions().CloseRawSession();
    }
}

TEST_F(CQBAppSessionsTest, ConnectToServerOpensTheStudySessionOnce)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", ""); });
    AppSessions().CloseRawSession();
    AppSessions().SetSessionId("sid");
    AppSessions().SetUserName("doc");
    // Stores the address from which ConnectToServer takes the server; the calls below pass only
    // the connection value.
    AppSessions().SplitStudyUrl(
        ("http://" + server.Host() + ":" + std::to_string(server.Port()) + "/cases/study.qbs")
            .c_str());
    EXPECT_TRUE(AppSessions().ConnectToServer(0));
    EXPECT_EQ(server.RequestCount(), 1u);
    // The state reads 1 while the study session is open and 0 after the failed connect further
    // down.
    EXPECT_EQ(AppSessions().ServerClient().Session(false).state.load(), 1);
    // Nothing changed: no new session test.
    EXPECT_TRUE(AppSessions().ConnectToServer(0));
    EXPECT_EQ(server.RequestCount(), 1u);
    // Another connection value opens the session again and starts new transfer statistics.
    AppTransfers().m_connectionCounters[2] = 5;
    EXPECT_TRUE(AppSessions().ConnectToServer(1));
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(AppTransfers().m_connectionCounters[2], 0);

    // A study of local files leaves the open session (and the saved settings) alone.
    AppSessions().SplitStudyUrl("file:///tmp/study.qbs");
    // The file address has no server to test, so the call succeeds without a request and the count
    // stays at 2.
    EXPECT_TRUE(AppSessions().ConnectToServer(1));
    EXPECT_EQ(AppSessions().GetServerHost(), server.Host());
    EXPECT_EQ(server.RequestCount(), 2u);
    AppSessions().SplitStudyUrl("http://");
    EXPECT_FALSE(AppSessions().ConnectToServer(2)); // no study host
    // A failed connect does more than return false: the session that was open until then is no
    // longer open.
    EXPECT_EQ(AppSessions().ServerClient().Session(false).state.load(), 0);
    AppSessions().CloseRawSession();
    AppSessions().SetSessionId("");
    AppSessions().SetUserName("");
}

// Every address line of a study file checks the server connection, but the profile file is
// read once per open: one that appears while a study file is read is taken in by the next.
TEST_F(CQBAppSessionsTest, StudyFileReadsTheProfileOncePerOpen)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler([](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", ""); });
    AppSessions().CloseRawSession();
    const std::string profile = Folders::JoinPath(Folders::UserDataFolder(), "profile.ini");
    std::filesystem::remove(profile);
    // The test shows the moment at which the profile is taken in, so it proves nothing if an
    // earlier test left one loaded.
    ASSERT_FALSE(AppProfile().IsProfileStoreInUse());
    const std::string base = "http://" + server.Host() + ":" + std::to_string(server.Port());
    // The process id keeps test runs that share the temporary folder from overwriting each other's
    // file.
    const std::string file = Folders::JoinPath(
        Folders::TempFolder(), "profile-once-" + std::to_string(getpid()) + ".qbs");
    {
        std::ofstream out(file, std::ios::binary);
        // The lines with "#" set server, session and user for the addresses that follow; each of
        // the three addresses then becomes one image job.
        out << "#Host: " << base << "\n#SessionID: sid\n#UserName: doc\n#Compression: j2k\n"
            << "#FrameRequest: /cases/frame.jsp?f=\n";
        for (int i = 1; i <= 3; ++i)
            out << base << "/cases/dcm.jsp?1.2.3." << i << "\n";
    }
    int jobs = 0;
    SetStudyJobSink([&](CImageLoadJob* job) {
        // The profile comes while the file is read, after its first line.
        if (jobs++ == 0)
            std::ofstream(profile, std::ios::binary) << "[Once]\r\nValue=7\r\n";
        // The sink is handed a bare pointer and owns the job from then on, so it has to delete it.
        delete job;
    });
    CDicomDoc document;
    EXPECT_TRUE(document.OnOpenDocument(file));
    EXPECT_EQ(jobs, 3);
    // The profile exists by now, but it appeared after this open had made its one read, so it is
    // not in use yet.
    EXPECT_FALSE(AppProfile().IsProfileStoreInUse());
    AppSessions().ClearSessionNames();

    EXPECT_TRUE(document.OnOpenDocument(file));
    // Three jobs from each open. The second one found the profile at its start, hence the value
    // below.
    EXPECT_EQ(jobs, 6);
    EXPECT_TRUE(AppProfile().IsProfileStoreInUse());
    EXPECT_EQ(AppProfile().GetProfileInt("Once", "Value", 0), 7);

    // The sink refers to the local counter and path and must not stay registered when they go out
    // of scope.
    SetStudyJobSink(nullptr);
    document.OnCloseDocument();
    AppSessions().ClearSessionNames();
    // Gives up the text read from the temporary profile; nulling the pointer keeps later tests
    // from using the released object.
    if (AppProfile().m_pProfileText) {
        AppProfile().m_pProfileText->Release();
        AppProfile().m_pProfileText = nullptr;
    }
    std::filesystem::remove(profile);
    std::filesystem::remove(file);
    AppSessions().CloseRawSession();
    AppSessions().SetSessionId("");
    AppSessions().SetUserName("");
}

// The question names the open studies that hold the changed images, each once; "Yes" fetches
// the open study's descriptor again.
TEST_F(CQBAppSessionsTest, ServerChangesNameTheStudiesAndRefreshOnYes)
{
    AppLocks().CreateLocks();
    CDicomDoc document;
    CImageRecord record;
    record.studyInstanceUid = "1.2.9";
    record.seriesInstanceUid = "1.2.9.1";
    record.sopInstanceUid = "1.2.9.1.1";
    record.patientName = "Roe^Rick";
    record.studyDate = "20240301";
    record.modality = "MR";
    CDcvStudy* study = document.CreateStudy(&record);
    ASSERT_NE(study, nullptr);
    study->SetStudyTexts(&record);
    CDcvGroup* group = study->FindOrAddGroup(&record);
    ASSERT_NE(group, nullptr);
    CDcvImage* first = group->AddImage("img-a", 1, 1, 0, 0, &record, FALSE);
    // Both images belong to the same study, so a question that listed changed images instead of
    // studies would show the title twice.
    CDcvImage* second = group->AddImage("img-b", 2, 1, 0, 0, &record, FALSE);
    ASSERT_TRUE(first && second);
    // A plain pointer to a local document: it has to be set back to null before the test returns.
    AppDocument().m_pStudyDoc = &document;

    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    server.SetHandler(
        [](const RecordedRequest&) { return ScriptedAnswer::Text(200, "OK", "#again: 1\n"); });
    ASSERT_TRUE(AppSessions().OpenStudySession(
        "http", server.Host().c_str(), server.Port(), "doc", "sid", 0));
    // Drops the session test sent by the open above, so that the counts below cover the refresh
    // alone.
    server.ClearRequests();
    const std::string base = "http://" + server.Host() + ":" + std::to_string(server.Port());
    AppStudyDoc().SetThisUrl((base + "/cases/study.jsp?f=9").c_str());
    // The fetch that follows "Yes" runs as a job, so its scheduler must exist before the question
    // is answered.
    AppJobs().m_pProcScheduler.reset(new CJobScheduler("ProcScheduler", 1, 1, 410));
    int texts = 0;
    // Counts descriptor texts only; any other message is taken without effect.
    CMessageReceiver sink([&](CPrivateMessage& m) -> LRESULT {
        texts += m.message == kDescriptorTextMessage ? 1 : 0;
        return 0;
    });
    CServerGetRequest::SetReceiver(sink.Target());

    dialogs.AnswerBox(IDYES);
    // The third key belongs to no loaded image. It must neither add a title nor prevent the
    // question.
    const std::string changes
        = "<" + first->GetImageID() + "|x<" + second->GetImageID() + "|y<unknown|z";
    AppSessions().OnServerChanges(changes.c_str());
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].text,
        study->GetTitle()
            + "\n\nThe loaded study has been changed on the server\nDo you want to refresh?");
    // The job's message is delivered only when this thread pumps. The wait ends with the first
    // text or after about ten seconds, so a lost message fails the test instead of hanging it.
    for (int waited = 0; texts == 0 && waited < 10000; waited += 10) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(texts, 1);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The study address already has a query, so the extra parameter is joined with "&" and "f=9"
    // is kept.
    EXPECT_EQ(seen[0].target, "/cases/study.jsp?f=9&cDontCheckLock=true");

    // "No" fetches nothing.
    dialogs.AnswerBox(IDNO);
    // The key has to be a new one, as "unknown" was reported above and would not be asked about
    // again. No open study holds it, so the text has no title in front.
    AppSessions().OnServerChanges("<unknown2|z");
    ASSERT_EQ(dialogs.Boxes().size(), 2u);
    EXPECT_EQ(dialogs.Boxes()[1].text,
        "The loaded study has been changed on the server\nDo you want to refresh?");

    // The scheduler goes first, so that no job is left to run while the receiver and the document
    // are taken away.
    AppJobs().m_pProcScheduler.reset();
    CServerGetRequest::SetReceiver(0);
    AppStudyDoc().SetThisUrl("");
    AppSessions().CloseRawSession();
    document.DeleteContents();
    AppDocument().m_pStudyDoc = nullptr;
    document.DeleteContents();
    // Still the single request made by "Yes": neither "No" nor the clean-up has sent another.
    EXPECT_EQ(server.RequestCount(), 1u);
}

} // namespace

namespace
{

// The session that a request carried in its cookie; empty without one.
std::string CookieSession(const RecordedRequest& request)
{
    const std::string cookie = request.Header("Cookie");
    const size_t at = cookie.find("sessionid=");
    if (at == std::string::npos)
        return {};
    const size_t end = cookie.find(';', at);
    // Skips the 10 characters of "sessionid=". In "a=1; sessionid=sid; b=2" the name starts at 5
    // and the semicolon is at 18, so 18 - 5 - 10 = 3 characters from 15 on give "sid". Without a
    // semicolon the length is npos, which takes the rest of the string.
    return cookie.substr(at + 10, end == std::string::npos ? end : end - at - 10);
}

} // namespace

// Follows one fetch through a refusal: the job goes out with "stale", the server reports a
// timeout, the sign-on dialog opens, the login page hands out "fresh", and the fetch is made again
// with it.
TEST_F(CQBAppSessionsTest, RefusedStudyFetchRunsAgainWithTheSessionTheSignOnOpened)
{
    const std::string cache
        = Folders::JoinPath(Folders::TempFolder(), "sessions-refetch-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache);
    // Also creates the scheduler that takes the job below, so this test does not set one up
    // itself.
    AppJobs().CreateJobsAndCache(cache, 0, 256u << 20);
    ScriptedHttpServer server;
    ASSERT_TRUE(server.Start());
    // The old session has expired; only the one the sign-on hands out is served.
    server.SetHandler([](const RecordedRequest& r) {
        // Tested before the cookie, since the sign-on has to succeed while the old session is
        // still the current one.
        if (r.target == "/main/login.jsp")
            return ScriptedAnswer::Text(200, "OK", "", { { "HVSet-Cookie", "sessionid=fresh" } });
        if (CookieSession(r) == "fresh")
            return ScriptedAnswer::Text(200, "OK", "#again: 1\n");
        return ScriptedAnswer::Text(200, "OK", "", { { "HVAuthentication", "timeout" } });
    });
    AppSessions().SetSessionId("stale");
    AppSessions().SetUserName("doc");
    const std::string base = "http://" + server.Host() + ":" + std::to_string(server.Port());
    AppStudyDoc().SetThisUrl((base + "/cases/study.jsp?f=9").c_str());
    int texts = 0;
    CMessageReceiver sink([&](CPrivateMessage& m) -> LRESULT {
        texts += m.message == kDescriptorTextMessage ? 1 : 0;
        return 0;
    });
    CServerGetRequest::SetReceiver(sink.Target());
    int signOns = 0;
    dialogs.AnswerDialog([&](QDialog& dialog) {
        ++signOns;
        auto* login = dynamic_cast<CLoginDlg*>(&dialog);
        if (!login)
            return static_cast<int>(IDCANCEL);
        login->PasswordEdit()->setText("secret");
        return static_cast<int>(IDOK);
    });

    // The scheduler takes over the job, so it is not deleted here. It is given the stale id
    // explicitly, and only the sign-on can replace that.
    AppJobs().m_pProcScheduler->AddJob(
        new CServerGetRequest("http", server.Host().c_str(), server.Port(), "stale", "doc", 0));
    // Allows twice the time of the simple refresh, because a refused fetch, a sign-on and a second
    // fetch have to fit in.
    for (int waited = 0; texts == 0 && waited < 20000; waited += 10) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(texts, 1);
    // Exactly one dialog: the repeated fetch must use the new session and not ask again.
    EXPECT_EQ(signOns, 1);
    EXPECT_EQ(AppSessions().GetSessionId(), "fresh");
    const auto seen = server.Requests();
    ASSERT_FALSE(seen.empty());
    // Only the last request is checked, which leaves open how many were refused before the
    // sign-on.
    EXPECT_EQ(seen.back().target, "/cases/study.jsp?f=9&cDontCheckLock=true");
    EXPECT_EQ(CookieSession(seen.back()), "fresh");

    CServerGetRequest::SetReceiver(0);
    AppStudyDoc().SetThisUrl("");
    AppSessions().SetSessionId("");
    AppSessions().SetUserName("");
    // Jobs and cache are shut down before their folder is removed, so that nothing is still using
    // the files in it.
    AppJobs().DestroyJobsAndCache();
    // With an error code, remove_all reports trouble through it instead of throwing, so a leftover
    // file cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
}
