// The raw request opener of the cache downloads and the prefetch pass: chooses the server and
// session, sends the identity headers, handles the proxy password, certificate questions and
// retries, and hands back the open request whose answer the caller reads.
#pragma once

#include "platform/WinTypes.h"

#include <memory>
#include <string>

class CHttpRequest;
class CInternetRequest;
class CInternetSession;

// Failure codes of OpenServerRequest.
constexpr DWORD kOpenNoRequest = 60001;
constexpr DWORD kOpenSecureInvalidAnswer = 60003;
constexpr DWORD kOpenSecureSendFailed = 60004;
constexpr DWORD kOpenInvalidAnswer = 60007;
constexpr DWORD kOpenSendFailed = 60008;

// Raised by OpenServerRequest when it gives up: its code, and the internet error number of
// the last failed send (0 when none).
struct CServerRequestError {
    DWORD code = 0;
    DWORD internetError = 0;
};

// Opens and sends a "GET" of `path`. `sessionB` picks the second server's session; a request
// with a host of its own goes to that server. Returns the request with its answer headers
// read; `status` holds the HTTP status. Throws CServerRequestError.
std::unique_ptr<CInternetRequest> OpenServerRequest(const std::string& path,
    const std::string& extraHeaders, CHttpRequest* request, BYTE sessionB, DWORD& error,
    DWORD& status, DWORD attempts);

// Sends the request and, while a proxy asks for credentials (407) and the user gives them,
// sends it again. False when a send failed (the request's LastError()).
BOOL SendRequestWithProxyAuth(CInternetRequest& request, CInternetSession& session,
    const std::string& headers, const void* body, size_t length);
