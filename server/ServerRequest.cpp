/*
 * Sends a GET to the server and repeats it until an answer's headers are in or the attempts are
 * used up. Each pass reads the session data afresh, builds a new request and lets ProxyLoop deal
 * with 407 answers; a failed send goes first to the certificate question, then to the retry count.
 * Failure leaves by exception, with the code also in `error`, while `status` is written on success
 * only and may be an HTTP error such as 404.
 */
#include "server/ServerRequest.h"

#include "base/TextCompare.h"
#include "platform/InternetRequest.h"
#include "platform/InternetSession.h"
#include "server/HttpRequest.h"
#include "server/RequestHeaders.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"

#include <cctype>

namespace
{

constexpr DWORD kRawOpenFlags
    = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kRelaxSecure = 0x3380;
constexpr DWORD kRelaxPlain = 0x7380;

// Handles 407 answers after a successful send; false when a repeated send failed.
bool ProxyLoop(CInternetRequest& request, CInternetSession& session, const std::string& headers,
    const void* body, size_t length)
{
    // Bounded: a proxy that refuses every password must not keep the worker forever.
    for (int round = 0; round < 10 && request.StatusCode() == 407; ++round) {
        // Without new credentials the 407 stands as the answer: the result is true and the caller
        // finds 407 in the status. Ten fruitless repeats end the same way.
        if (session.AskProxyCredentials() != ERROR_INTERNET_FORCE_RETRY)
            return true;
        if (!request.Send(headers, body, length))
            return false;
    }
    return true;
}

} // namespace

// TRUE means that an answer came, not that the server accepted the request; the caller still has
// to look at the status.
BOOL SendRequestWithProxyAuth(CInternetRequest& request, CInternetSession& session,
    const std::string& headers, const void* body, size_t length)
{
    if (!request.Send(headers, body, length))
        return FALSE;
    return ProxyLoop(request, session, {}, body, length) ? TRUE : FALSE;
}

std::unique_ptr<CInternetRequest> OpenServerRequest(const std::string& path,
    const std::string& extraHeaders, CHttpRequest* request, BYTE sessionB, DWORD& error,
    DWORD& status, DWORD attempts)
{
    CServerClient& client = SessionHost().ServerClient();
    // Counts retries, not passes: with `attempts` 2 the loop can run with 2, 1 and 0 left, so
    // three requests are opened at most.
    LONG left = static_cast<LONG>(attempts);
    for (;;) {
        const bool second = sessionB != 0;
        CServerSessionInfo info = client.Info(second);
        std::shared_ptr<CInternetSession> internet = client.Internet(second);
        std::string scheme = info.scheme, host = info.host;
        WORD port = info.port;
        // The request's own server replaces scheme, host and port together, while the session and
        // its id still come from `sessionB`. SessionIdFor below therefore gets the final address,
        // and an empty id from it means no Cookie header.
        if (request && !request->m_host.empty()) {
            scheme = request->m_scheme;
            host = request->m_host;
            port = request->m_port;
        }
        const bool secure = EqualsNoCase(scheme, "https");
        const DWORD flags = kRawOpenFlags | (secure ? INTERNET_FLAG_SECURE : 0);
        auto r = internet->OpenRequest(host, port, "GET", path, flags);
        if (!r) {
            error = kOpenNoRequest;
            throw CServerRequestError { kOpenNoRequest, 0 };
        }
        // An odd count asks the server to close the connection: starting from 3, the passes with 3
        // and 1 left send the header, those with 2 and 0 left do not.
        if (left & 1)
            r->AddHeaders("Connection: Close\r\n");
        if (!extraHeaders.empty())
            r->AddHeaders(extraHeaders);
        std::string cookieLine;
        const std::string sessionId = SessionIdFor(info.sessionId, scheme, host, port);
        if (!sessionId.empty()) {
            cookieLine = "Cookie: sessionid=" + sessionId + "\r\n";
            r->AddHeaders(cookieLine);
        }
        bool sent = r->Send(cookieLine);
        if (sent && ProxyLoop(*r, *internet, cookieLine, nullptr, 0)) {
            status = r->StatusCode();
            return r;
        }
        DWORD failure = r->LastError();
        // The question and the relaxation are about the server actually contacted.
        if (SessionHost().AskCertificateError(host.c_str(), port, failure)) {
            const DWORD relax = secure ? kRelaxSecure : kRelaxPlain;
            // The flags go to the session for this host and port and to the request at hand, which
            // is then sent once more without using up an attempt.
            internet->RememberSecurityFlags(host, port, relax);
            r->SetSecurityFlags(relax);
            if (r->Send(cookieLine) && ProxyLoop(*r, *internet, cookieLine, nullptr, 0)) {
                status = r->StatusCode();
                return r;
            }
            failure = r->LastError();
            r.reset();
            if (left > 0) {
                --left;
                continue;
            }
            // Attempts are counted here as well, so that a server that keeps failing after
            // the user accepted its certificate ends the loop.
            error = secure ? kOpenSecureSendFailed : kOpenSendFailed;
            throw CServerRequestError { error, failure };
        }
        r.reset();
        // An invalid answer has codes of its own: over https 60003 instead of 60004, over http
        // 60007 instead of 60008.
        DWORD code;
        if (failure == ERROR_HTTP_INVALID_SERVER_RESPONSE)
            code = secure ? kOpenSecureInvalidAnswer : kOpenInvalidAnswer;
        else
            code = secure ? kOpenSecureSendFailed : kOpenSendFailed;
        if (left > 0) {
            --left;
            continue;
        }
        error = code;
        throw CServerRequestError { code, failure };
    }
}
