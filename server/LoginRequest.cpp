/*
 * Asks for a name and password, posts them to the server and turns the answer into the program's
 * sign-on state. Run loops over connection attempts and, inside each, over dialog rounds: AskUser
 * builds the form body, the request is sent, and JudgeAnswer stores the session id and decides
 * whether the server refused. A follow-up job belongs to this job until Run queues or drops it, or
 * Discard or the destructor drops it. The entered user name and the signed-on state are published
 * by the destructor.
 */
#include "server/LoginRequest.h"

#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/AnswerHeaders.h"
#include "server/JobScheduler.h"
#include "server/LoginDlg.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "server/ServerRequest.h"

#include <chrono>
#include <thread>

namespace
{

constexpr int kAttempts = 3;
constexpr DWORD kCanonicalBuffer = 31;
constexpr DWORD kSignOnFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kRelaxSecure = 0x3380;

// Run passes the number of the coming attempt, counted from 0: 300 ms pass before attempt 1 and 2
// seconds before attempt 2.
void WaitBeforeAttempt(int attempt)
{
    if (attempt == 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    else if (attempt >= 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
}

void DrainBody(CInternetRequest& request)
{
    char buffer[2048];
    DWORD read = 0;
    while (request.Read(buffer, sizeof buffer, read) && read > 0) { }
}

} // namespace

CLoginRequest::CLoginRequest(const char* message, CScheduledJob* followUp,
    CJobScheduler* followUpScheduler, const char* scheme, const char* host, WORD port,
    const char* userName, BOOL nameEditable)
    : CScheduledJob(kSignOnPriority)
    , m_scheme(scheme ? scheme : "")
    , m_host(host ? host : "")
    , m_port(port)
    , m_givenUserName(userName ? userName : "")
    , m_message(message ? message : "")
    , m_followUp(followUp)
    , m_hadFollowUp(followUp != nullptr)
    , m_followUpScheduler(followUpScheduler)
{
    // Without a given name the user must be able to type one, whatever the caller asked for.
    m_nameEditable = (nameEditable || m_givenUserName.empty()) ? TRUE : FALSE;
    JobHost().ChangeRunningJobCount(g_jobCounters.signOnJobs, +1);
}

CLoginRequest::~CLoginRequest()
{
    // Dropped without running (the program ends): the follow-up goes with it, so that what
    // it holds is let go.
    if (m_followUp) {
        m_followUp->Discard();
        delete m_followUp;
        m_followUp = nullptr;
    }
    // Balances the +1 of the constructor; it stands before the early return below so that both
    // ways out count down.
    JobHost().ChangeRunningJobCount(g_jobCounters.signOnJobs, -1);
    CServerClient& client = SessionHost().ServerClient();
    if (m_hadFollowUp && !m_givenUserName.empty())
        return; // a re-sign-on for a refused download leaves the application's state alone
    if (m_discarded) {
        client.signOnState = 2;
        client.notSignedOn = 1;
    } else if (m_signedOn) {
        SessionHost().SetUserName(m_enteredUserName.c_str());
        client.signOnState = 3;
    } else {
        client.signOnState = 2;
    }
}

// Sets the shared state at once only when there is no follow-up. Otherwise the follow-up is
// discarded and deleted here, and the cleared pointer keeps the destructor from deleting it again.
void CLoginRequest::Discard()
{
    m_discarded = TRUE;
    if (!m_followUp) {
        SessionHost().ServerClient().signOnState = 2;
        SessionHost().ServerClient().notSignedOn = 1;
    } else {
        m_followUp->Discard();
        delete m_followUp;
        m_followUp = nullptr;
    }
    CScheduledJob::Discard();
}

CLoginRequest::DialogStep CLoginRequest::AskUser(std::string& body)
{
    std::string entered, password;
    int result = RunOnGuiThread([&] {
        CLoginDlg dialog(m_host, m_message, m_port,
            m_enteredUserName.empty() ? m_givenUserName : m_enteredUserName, m_nameEditable);
        int r = CDialogService::RunModal(&dialog);
        if (r == IDOK) {
            dialog.Exchange();
            entered = dialog.m_userName;
            password = dialog.m_password;
        }
        return r;
    });
    if (result != IDOK)
        return DialogStep::Cancelled;
    // Stored before the encoding checks, so that after an encoding error or a refusal the next
    // dialog opens with the name just typed instead of the given one.
    m_enteredUserName = entered;
    std::string name, secret;
    DWORD error = 0;
    if (!FormEncode(entered, name, kCanonicalBuffer, &error)) {
        CDialogService::MessageBox(nullptr,
            "Name error\n[Error code is: " + std::to_string(error) + "]", "Sign On", MB_ICONERROR);
        return DialogStep::Again;
    }
    if (!FormEncode(password, secret, kCanonicalBuffer, &error)) {
        CDialogService::MessageBox(nullptr,
            "Password error\n[Error code is: " + std::to_string(error) + "]", "Sign On",
            MB_ICONERROR);
        return DialogStep::Again;
    }
    body = "reg_user=" + name + "&reg_passwd=" + secret;
    return DialogStep::SignOn;
}

void CLoginRequest::JudgeAnswer(const std::string& rawHeaders, DWORD status, bool& refused)
{
    std::string word;
    refused = false;
    // A bare status line is reported, then judged like any answer by its headers.
    const bool bare = IsBareOkAnswer(rawHeaders, TRUE);
    std::string cookie;
    const bool session = FindAnswerHeaderValue(rawHeaders, "HVSet-Cookie:", cookie)
        && cookie.compare(0, 10, "sessionid=") == 0;
    if (session) {
        // Skips the 10 characters of "sessionid=" and any white space after them: "sessionid= abc"
        // gives "abc", and white space alone gives an empty id.
        std::string id = cookie.substr(10);
        size_t start = id.find_first_not_of(" \t\r\n\v\f");
        id = start == std::string::npos ? "" : id.substr(start);
        SessionHost().SetSessionId(id.c_str());
        // The id is this server's: it may go back to it (and to nobody else).
        SessionHost().ServerClient().NoteIssuedSession(id, m_scheme, m_host, m_port);
    }
    // A refusal carries "HVAuthentication:"; an error status is no sign-on either, nor is a
    // redirect, unless it hands over a session (a server that sends the signed-on user on to
    // its first page).
    const bool redirectWithSession = status >= 300 && status <= 399 && session;
    // The refusal header refuses whatever the status is. Without it, and if the answer is not
    // bare, 200 is accepted, 302 is accepted only with a session id, and 500 is refused.
    if (GetAuthenticationWord(rawHeaders, word) || (!bare && status != 200 && !redirectWithSession))
        refused = true;
}

DWORD CLoginRequest::Run()
{
    CServerClient& client = SessionHost().ServerClient();
    CServerSession& sessionA = client.Session(false);
    const std::string requestId = NewRequestId();
    bool cancelled = false;
    // Attempts count failures to open or send a request. A refused password stays within the same
    // attempt and may be retried without limit.
    for (int attempt = 0; attempt < kAttempts && !cancelled; ++attempt) {
        m_signedOn = FALSE;
        // Matched by the decrement after the dialog loop; that loop is left only by break, so the
        // two stay balanced.
        ++sessionA.useCount;
        std::shared_ptr<CInternetSession> internet;
        {
            // The shared pointer is copied under the mutex, so this attempt keeps the session
            // object alive even if the client replaces its own pointer meanwhile.
            std::lock_guard lock(client.Mutex());
            internet = sessionA.internet;
        }
        const bool ownSession = !internet;
        if (ownSession)
            internet = client.NewInternetSession();
        std::string sessionId = SessionHost().GetSessionId();
        if (!sessionId.empty())
            SetSessionCookies(sessionId, m_scheme, m_host, m_port);

        bool failedAttempt = false;
        for (;;) {
            std::string body;
            DialogStep step = AskUser(body);
            // Ends both loops: the break leaves the dialog loop and the flag stops further
            // attempts. The client's state is set here only when no follow-up waits.
            if (step == DialogStep::Cancelled) {
                m_discarded = TRUE;
                if (!m_followUp) {
                    client.signOnState = 2;
                    client.notSignedOn = 1;
                }
                cancelled = true;
                break;
            }
            if (step == DialogStep::Again)
                continue;
            const DWORD flags = kSignOnFlags | (m_scheme == "https" ? INTERNET_FLAG_SECURE : 0);
            auto request = internet->OpenRequest(m_host, m_port, "POST", "/main/login.jsp", flags);
            if (!request) {
                failedAttempt = true;
                break;
            }
            request->AddHeaders(BuildRequestHeaders(
                SessionIdFor(SessionHost().GetSessionId(), m_scheme, m_host, m_port), requestId,
                0));
            bool sent = SendRequestWithProxyAuth(*request, *internet, {}, body.data(), body.size());
            if (!sent) {
                DWORD error = request->LastError();
                // Reported only on the last attempt, and only when there was no shared session to
                // use. failedAttempt stays false, so the outer loop ends without another wait.
                if (error == ERROR_INTERNET_CANNOT_CONNECT && ownSession
                    && attempt == kAttempts - 1) {
                    CDialogService::MessageBox(nullptr,
                        "Could not connect to server \"" + m_host + "\".", "", MB_ICONERROR);
                    break;
                }
                // For a send error not handled above, AskCertificateError decides: false fails the
                // attempt, true puts the flags on the session and on this request, which is sent
                // once more with the same body.
                if (!SessionHost().AskCertificateError(m_host.c_str(), m_port, error)) {
                    failedAttempt = true;
                    break;
                }
                internet->RememberSecurityFlags(m_host, m_port, kRelaxSecure);
                request->SetSecurityFlags(kRelaxSecure);
                if (!SendRequestWithProxyAuth(*request, *internet, {}, body.data(), body.size())) {
                    failedAttempt = true;
                    break;
                }
            }
            std::string raw = request->RawHeaders();
            DWORD status = request->StatusCode();
            DrainBody(*request);
            request->Close();
            m_signedOn = TRUE;
            bool refused = false;
            JudgeAnswer(raw, status, refused);
            if (!refused)
                break;
            m_message = "Login failed! Please try again.";
            m_signedOn = FALSE;
        }
        if (--sessionA.useCount <= 0)
            SessionHost().CloseRawSession();
        client.notSignedOn = m_signedOn ? 0 : 1;
        // Only a failed attempt is repeated: an accepted sign-on, a cancelled dialog and the
        // reported connection error all end here.
        if (!failedAttempt || cancelled)
            break;
        if (attempt + 1 < kAttempts)
            WaitBeforeAttempt(attempt + 1);
    }
    // Ownership ends here either way: after a successful sign-on the job goes to its scheduler,
    // otherwise it is discarded and deleted. The cleared pointer keeps the destructor away from
    // it.
    if (m_followUp) {
        if (m_signedOn && m_followUpScheduler) {
            m_followUpScheduler->AddJob(m_followUp);
        } else {
            m_followUp->Discard();
            delete m_followUp;
        }
        m_followUp = nullptr;
    }
    return m_signedOn ? 0 : 1;
}
