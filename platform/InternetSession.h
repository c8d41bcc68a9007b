// An internet session on libcurl: the user agent, the proxy mode and credentials, the cookies
// set for server addresses, and the certificate relaxations the user accepted per host:port.
// Requests opened from it (CInternetRequest) run on the calling thread.
#pragma once

#include "platform/InternetErrors.h"
#include "platform/WinTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CInternetRequest;

// libcurl's process-wide setup, done on first use; false when it failed, and every request
// then fails as out of handles.
bool CurlReady();

class CInternetSession
{
public:
    // accessType: INTERNET_OPEN_TYPE_DIRECT ignores any proxy; INTERNET_OPEN_TYPE_PRECONFIG
    // uses the system's configured proxy (the usual proxy environment variables).
    CInternetSession(std::string agent, DWORD accessType, DWORD flags = 0);
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    const std::string& Agent() const { return m_agent; }
    DWORD AccessType() const { return m_accessType; }

    // Explicit proxy address ("http://host:port"); used with the preconfigured access type
    // in place of the environment.
    void SetProxy(const std::string& proxy);
    std::string Proxy() const;
    void SetProxyCredentials(const std::string& user, const std::string& password);
    BOOL HasProxyCredentials() const;
    BOOL GetProxyCredentials(std::string& user, std::string& password) const;

    // Asked on status 407 for a proxy user and password; false means the user declined.
    using ProxyPrompt = std::function<bool(std::string& user, std::string& password)>;
    void SetProxyPrompt(ProxyPrompt prompt);
    // The proxy password dialog: ERROR_INTERNET_FORCE_RETRY when new credentials were given,
    // 0 (ERROR_SUCCESS) otherwise.
    DWORD AskProxyCredentials();

    // Extra certificate authorities to trust besides the system's (a PEM file).
    void SetCaFile(const std::string& path);
    std::string CaFile() const;

    // Cookies for a server address ("scheme://host[:port]/"): name = value. Like WinInet's
    // cookie store they are the process's, shared by every session.
    static BOOL SetCookie(
        const std::string& url, const std::string& name, const std::string& value);
    // The "name=value; ..." text of the cookies for a request, empty when none.
    static std::string CookiesFor(bool secure, const std::string& host, WORD port);
    // A "Set-Cookie" value of an answer from `url`, kept as WinInet keeps a server's cookies:
    // for that scheme, host and port only (a Domain never widens it), under its path; a past
    // expiry or a Max-Age of 0 or less removes it, and a Secure one set in clear is dropped.
    static void KeepAnswerCookie(const std::string& url, const std::string& setCookie);
    // A request's cookie text: `sent` (the cookies the request carries already) followed by
    // those servers set for its address and path whose names it does not carry.
    static std::string AddAnswerCookies(
        std::string sent, bool secure, const std::string& host, WORD port, const std::string& path);

    // Certificate relaxations the user accepted, remembered for the host and port only.
    void RememberSecurityFlags(const std::string& host, WORD port, DWORD flags);
    DWORD RememberedSecurityFlags(const std::string& host, WORD port) const;

    // InternetConnect + HttpOpenRequest: a request for one exchange. Null when the address
    // is unusable (empty host, unknown verb).
    std::unique_ptr<CInternetRequest> OpenRequest(const std::string& host, WORD port,
        const std::string& verb, const std::string& path, DWORD flags);

private:
    static std::string HostKey(const std::string& host, WORD port);

    std::string m_agent;
    DWORD m_accessType;
    DWORD m_flags;
    mutable std::mutex m_mutex;
    std::string m_proxy;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    ProxyPrompt m_proxyPrompt;
    std::string m_caFile;
    std::map<std::string, DWORD> m_securityFlags;
};

// Splits "scheme://host[:port][/path]" (InternetCrackUrl). Port defaults by scheme (443 for
// https, 80 for http, 0 otherwise); path defaults to "/". False for an address without
// "://" or with a port that is not a number in 1..65535.
BOOL CrackInternetUrl(
    const std::string& url, std::string& scheme, std::string& host, WORD& port, std::string& path);

// Form-encodes a value for an application/x-www-form-urlencoded body: ASCII letters, digits
// and "-_.*" stay, a blank becomes '+', every other byte becomes %XX. With a buffer size,
// fails with ERROR_INSUFFICIENT_BUFFER when the result and its terminator do not fit.
BOOL FormEncode(const std::string& value, std::string& out, DWORD bufferSize, DWORD* error);
std::string FormEncode(const std::string& value);

// The milliseconds since the system started (timeGetTime / GetTickCount).
DWORD GetTickCountMs();
