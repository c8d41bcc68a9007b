/*
 * Ends the user's session by a POST to the server, tried up to three times, and reports the
 * outcome when the job is destroyed. Run() only records success in m_signedOff; the destructor
 * turns it into the cleared user name and sign-on state 33, or into an error box and state 32. The
 * constructor and destructor also keep the count of running sign-on jobs balanced.
 */
#include "server/SignOffRequest.h"

#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/LoginRequest.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "server/ServerRequest.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace
{

constexpr int kAttempts = 3;
constexpr DWORD kRelaxSecure = 0x3380;

bool IsHttps(const std::string& scheme)
{
    std::string lower = scheme;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char above 127 can have.
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "https";
}

} // namespace

CSignOffRequest::CSignOffRequest()
    : CScheduledJob(kSignOnPriority)
{
    // The profile goes out while the user name is still set; a successful sign-off clears the name
    // later. With no current user there is no profile to send.
    if (!SessionHost().GetCurrentUser().empty())
        SessionHost().SendProfile(TRUE);
    JobHost().ChangeRunningJobCount(g_jobCounters.signOnJobs, +1);
}

CSignOffRequest::~CSignOffRequest()
{
    JobHost().ChangeRunningJobCount(g_jobCounters.signOnJobs, -1);
    CServerClient& client = SessionHost().ServerClient();
    if (m_signedOff) {
        SessionHost().SetUserName("");
        client.signOnState = 33;
    } else {
        CDialogService::MessageBox(nullptr, "Error", "Sign Off", MB_ICONERROR);
        client.signOnState = 32;
    }
}

DWORD CSignOffRequest::Run()
{
    CServerClient& client = SessionHost().ServerClient();
    CServerSession& sessionA = client.Session(false);
    CServerSessionInfo info = client.Info(false);
    // Reduced to exactly "https" or "http", so the plain comparison for the secure flag below
    // holds: "HTTPS" becomes "https", and an empty scheme becomes "http".
    const std::string scheme = IsHttps(info.scheme) ? "https" : "http";
    // Another attempt follows only one that failed to exchange anything; an answer, whatever
    // its status, ends the sign-off.
    bool exchanged = false;
    // The first attempt starts at once, the second after 300 ms and the third after a further 2000
    // ms. An attempt that gets no request object counts as well.
    for (int attempt = 0; attempt < kAttempts && !m_signedOff && !exchanged; ++attempt) {
        if (attempt == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        else if (attempt == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        ++sessionA.useCount;
        std::shared_ptr<CInternetSession> internet;
        {
            // The copied pointer keeps the session object alive for this attempt even if
            // sessionA.internet is replaced meanwhile.
            std::lock_guard lock(client.Mutex());
            internet = sessionA.internet;
        }
        if (!internet)
            internet = client.NewInternetSession();
        if (!info.sessionId.empty())
            SetSessionCookies(info.sessionId, scheme, info.host, info.port);
        const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE
            | (scheme == "https" ? INTERNET_FLAG_SECURE : 0);
        auto request
            = internet->OpenRequest(info.host, info.port, "POST", "/main/signoff.jsp", flags);
        if (request) {
            if (!info.sessionId.empty())
                request->AddHeaders(BuildRequestHeaders(
                    SessionIdFor(info.sessionId, scheme, info.host, info.port), NewRequestId(), 0));
            const std::string body = "rg_off=true";
            bool sent = SendRequestWithProxyAuth(*request, *internet, {}, body.data(), body.size());
            if (!sent
                && SessionHost().AskCertificateError(
                    info.host.c_str(), info.port, request->LastError())) {
                internet->RememberSecurityFlags(info.host, info.port, kRelaxSecure);
                request->SetSecurityFlags(kRelaxSecure);
                sent = SendRequestWithProxyAuth(*request, *internet, {}, body.data(), body.size());
            }
            if (sent) {
                exchanged = true;
                char buffer[2048];
                DWORD read = 0;
                // Reads the answer to its end and drops the content, since only the status
                // decides.
                while (request->Read(buffer, sizeof buffer, read) && read > 0) { }
                // A server that sends the user on to its sign-on page after ending the
                // session has signed off as well.
                const DWORD status = request->StatusCode();
                // A 302 therefore counts as signed off, while a 500 leaves m_signedOff unset and,
                // because `exchanged` is set, is not tried again; Run() then returns 1.
                if (status == 200 || (status >= 300 && status <= 399))
                    m_signedOff = TRUE;
            }
        }
        // Gives back the use taken at the start of the pass, also when no request was opened. An
        // early exit added above this line would leave the count too high.
        if (--sessionA.useCount <= 0)
            SessionHost().CloseRawSession();
        client.notSignedOn = 1;
    }
    return m_signedOff ? 0 : 1;
}
