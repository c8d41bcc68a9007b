/*
 * Performs a single HTTP exchange and records its course in the CJobExchange it is given.
 * RunJobExchange uses session A's internet session or makes one and sets the cookies for it, opens
 * the request, and leaves sending and reading to SendAndRead. When that fails it may send the same
 * request a second time, after the user accepts the certificate or after a reset connection.
 */
#include "server/RequestJobExchange.h"

#include "base/TextCompare.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"
#include "server/ServerRequest.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace
{

constexpr DWORD kJobOpenFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE;
constexpr DWORD kRelaxedSecurity = 0x3380;
constexpr DWORD kReadPiece = 2048;

// Sends, queries the headers and reads the body to its end.
bool SendAndRead(CInternetRequest& request, CInternetSession& internet, CJobExchange& x)
{
    if (!SendRequestWithProxyAuth(request, internet, {}, x.BodyData(), x.BodyLength())) {
        x.internetError = request.LastError();
        return false;
    }
    x.status = request.StatusCode();
    x.rawHeaders = request.RawHeaders();
    x.answer.clear();
    char piece[kReadPiece];
    for (;;) {
        DWORD got = 0;
        if (!request.Read(piece, sizeof piece, got)) {
            x.internetError = request.LastError();
            return false;
        }
        if (got == 0)
            break;
        // Tested before the append, so the answer never grows past 16777216 bytes; exactly that
        // many still pass.
        if (x.answer.size() + got > kMaxJobAnswer) {
            x.internetError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            return false;
        }
        x.answer.append(piece, got);
    }
    request.Close();
    return true;
}

} // namespace

bool IsHttpsScheme(const std::string& scheme)
{
    return EqualsNoCase(scheme, "https");
}

void WaitBeforeNextAttempt(int done)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(done >= 2 ? 2000 : 300 * done));
}

bool RunJobExchange(CJobExchange& x)
{
    x.opened = false;
    x.finished = false;
    x.status = 0;
    x.internetError = 0;
    x.rawHeaders.clear();
    x.answer.clear();

    CServerClient& client = SessionHost().ServerClient();
    CServerSession& sessionA = client.Session(false);
    ++sessionA.useCount;
    std::shared_ptr<CInternetSession> internet;
    {
        std::lock_guard lock(client.Mutex());
        // The copied pointer keeps the internet session alive for this exchange even if session A
        // lets go of it meanwhile; the mutex covers the copy.
        internet = sessionA.internet;
    }
    const bool secure = IsHttpsScheme(x.scheme);
    if (!internet) {
        internet = client.NewInternetSession();
        SetSessionCookies(x.sessionId, secure ? "https" : "http", x.host, x.port);
    }
    const DWORD flags = kJobOpenFlags | (secure ? INTERNET_FLAG_SECURE : 0);
    if (auto request = internet->OpenRequest(x.host, x.port, x.verb, x.object, flags)) {
        x.opened = true;
        request->SendBodyInPlace(); // the exchange outlives the request
        request->AddHeaders(x.headers);
        bool done = SendAndRead(*request, *internet, x);
        // At most one repeat follows, and it reads the answer from the start. A repeat that
        // succeeds leaves the first failure in internetError, so callers must go by `finished`,
        // not by that code.
        if (!done && x.internetError) {
            const DWORD failure = x.internetError;
            if (SessionHost().AskCertificateError(x.host.c_str(), x.port, failure)) {
                // The user accepted this server's certificate: only its host and port relax.
                internet->RememberSecurityFlags(x.host, x.port, kRelaxedSecurity);
                request->SetSecurityFlags(kRelaxedSecurity);
                done = SendAndRead(*request, *internet, x);
            } else if (x.repeatOnReset && failure == ERROR_INTERNET_CONNECTION_RESET) {
                done = SendAndRead(*request, *internet, x);
            }
        }
        x.finished = done;
    }
    // No path above returns early, so the use counted at the start is given back even when no
    // request opened. A return added before this line would have to lower the count as well.
    if (--sessionA.useCount <= 0)
        SessionHost().CloseRawSession();
    return x.finished;
}
