// The application's server-client state: the two server sessions (A the study server, B the
// second server that prefetch uses), the sign-on state, the study server's address, the
// session-name list and the memory of reported server changes. One object, owned by the
// application (CAppSessions::ServerClient).
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CInternetSession;

struct CServerSession {
    std::shared_ptr<CInternetSession> internet; // absent until opened or first used
    std::atomic<LONG> useCount { 0 };
    std::string scheme;
    std::string host;
    WORD port = 0;
    std::string user;
    std::string sessionId;
    DWORD connection = 0;
    std::atomic<LONG> state { -1 }; // -1 not checked, 0 failed, 1 open
};

// A copy of a session's address and id, taken under the client's lock.
struct CServerSessionInfo {
    std::string scheme;
    std::string host;
    WORD port = 0;
    std::string user;
    std::string sessionId;
    DWORD connection = 0;
};

class CServerClient
{
public:
    CServerClient();
    ~CServerClient();

    CServerSession& Session(bool second) { return second ? m_b : m_a; }
    CServerSessionInfo Info(bool second);
    // The session's internet session; made on first use with the client agent and the
    // proxy setting.
    std::shared_ptr<CInternetSession> Internet(bool second);
    std::shared_ptr<CInternetSession> NewInternetSession();
    void SetSession(
        bool second, const CServerSessionInfo& info, std::shared_ptr<CInternetSession> internet);
    void ClearSession(bool second);

    // Whether a session id may travel to scheme://host:port: only to the server whose session
    // it is (an open session with that id there, or the server that issued it at sign-on).
    // A session never goes to a host the user did not open it with or sign on to.
    bool SessionGoesTo(
        const std::string& id, const std::string& scheme, const std::string& host, WORD port);
    // Sign-on: the server at scheme://host:port issued the id.
    void NoteIssuedSession(
        const std::string& id, const std::string& scheme, const std::string& host, WORD port);

    std::mutex& Mutex() { return m_mutex; }

    // Sign-on state: 1 running, 2 failed or cancelled, 3 signed on; 31..33 sign-off.
    std::atomic<LONG> signOnState { 0 };
    std::atomic<LONG> notSignedOn { 1 };
    std::atomic<LONG> signOnRefused { 0 };
    std::atomic<LONG> profileState { 0 };

    // Guarded by Mutex().
    std::string userName;
    std::string sessionId; // the sign-on session id of session A
    std::string viewSessionId;
    std::string studyScheme;
    std::string studyHost;
    WORD studyPort = 0;
    std::string studyPath;
    // The second server as the prefetch settings configure it.
    std::string secondScheme;
    std::string secondHost;
    WORD secondPort = 0;
    std::vector<std::string> sessionNames;
    std::string lastChanges;
    std::vector<std::string> reportedKeys;

    std::atomic<LONG> proxySetting { 1 }; // "Special"/"UseProxy": 0 direct
    std::atomic<bool> rangeWarningShown { false };
    std::atomic<bool> rangeDisabled { false }; // "Special"/"DisableRangeHeader"
    std::string caFile; // further trusted authorities (Mutex())
    // The proxy password prompt; none means the proxy password dialog.
    std::function<bool(std::string& user, std::string& password)> proxyPrompt;

private:
    std::mutex m_mutex;
    CServerSession m_a;
    CServerSession m_b;
    CServerSessionInfo m_issued; // the server that issued the last sign-on id
};

// Runs `work` on the GUI thread and returns its result: at once on the GUI thread, otherwise
// sent through the private-message queue while the calling worker waits.
int RunOnGuiThread(std::function<int()> work);
