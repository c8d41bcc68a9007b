/*
 * Composes the values by which the client names itself and packs them as the header block of a
 * request and as cookies for a server's root address. Both forms draw on GetClientIdentity and
 * GetClientAgent; the padded version goes only into the header block. SetSessionCookies asks
 * SessionIdFor itself whether the session may go to the host, but BuildRequestHeaders writes
 * whatever id it is given, so its caller must ask first.
 */
#include "server/RequestHeaders.h"

#include "base/TextCompare.h"
#include "platform/InternetHost.h"
#include "platform/InternetSession.h"
#include "server/MultipartForm.h"
#include "server/ServerClient.h"
#include "server/ServerHost.h"

#include <cctype>
#include <chrono>
#include <mutex>

namespace
{

const char kVersionText[] = "5.1 (Build 06.3)";
const char kProductName[] = "Quorbex"; // string table entry 1002

} // namespace

const char* GetClientVersionText()
{
    return kVersionText;
}

std::string GetHostAddress(const std::string& hostName)
{
    return ResolveHostAddress(hostName);
}

std::string GetClientIdentity()
{
    // Every request carries it: the user and the computer's name stay for the process, the
    // address (a name lookup) is asked again only after a while, as a network may change.
    struct Identity {
        std::mutex lock;
        std::string user = GetLoginUserName();
        std::string computer = GetLocalComputerName();
        std::string address; // empty when the name does not resolve
        bool known = false;
        std::chrono::steady_clock::time_point asked;
    };
    static Identity identity;
    constexpr auto kAddressKept = std::chrono::seconds(30);
    // The lock stays held through the name lookup, so threads that arrive meanwhile wait and then
    // share the fresh address instead of each starting a lookup.
    std::lock_guard hold(identity.lock);
    const auto now = std::chrono::steady_clock::now();
    // The clock's epoch can lie less than 30 seconds back, so `known` is what forces the first
    // lookup. An empty address is kept just as long, and the identity then ends in "[]".
    if (!identity.known || now - identity.asked >= kAddressKept) {
        identity.address = GetHostAddress(identity.computer);
        identity.known = true;
        identity.asked = now;
    }
    return identity.user + "@" + identity.computer + "[" + identity.address + "]";
}

std::string GetClientAgent()
{
    static const std::string agent = GetRunningProgramName() + "[" + kVersionText + "]";
    return agent;
}

std::string GetSessionAgentText()
{
    std::string text = kProductName;
    text.append(" Version ").append(kVersionText);
    return text;
}

std::string MakeClientVersion(const std::string& versionText)
{
    std::string version = "00.00.00.00";
    const int to[] = { 1, 4, 6, 7, 10 };
    const int from[] = { 0, 2, 11, 12, 14 };
    for (int i = 0; i < 5; ++i) {
        if (static_cast<size_t>(from[i]) < versionText.size())
            version[to[i]] = versionText[from[i]];
    }
    return version;
}

std::string GetClientVersion()
{
    return MakeClientVersion(kVersionText);
}

std::string NewRequestId()
{
    return std::to_string(static_cast<int>(GetTickCountMs()));
}

std::string BuildRequestHeaders(
    const std::string& sessionId, const std::string& requestId, DWORD multipart)
{
    std::string headers;
    // Any nonzero value selects multipart. The body must be divided by the same kFormBoundary, or
    // the server cannot find its parts.
    if (multipart) {
        headers
            = "Content-Transfer-Encoding: binary\r\nContent-Type: multipart/form-data; boundary=";
        headers += kFormBoundary;
        headers += "\r\n";
    } else {
        headers = "Content-type: application/x-www-form-urlencoded\r\n";
    }
    headers += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    headers += "ViewerClient: " + GetClientIdentity() + "\r\n";
    headers += "ViewerAgent: " + GetClientAgent() + "\r\n";
    headers += "ViewerVersion: " + GetClientVersion() + "\r\n";
    headers += "RequestID: " + requestId + "\r\n";
    if (!sessionId.empty())
        headers += "Cookie: sessionid=" + sessionId + "\r\n";
    return headers;
}

std::string SessionCookieAddress(const std::string& scheme, const std::string& host, WORD port)
{
    const WORD standard = EqualsNoCase(scheme, "https") ? 443 : 80;
    std::string address = scheme + "://" + host;
    if (port != standard)
        address += ":" + std::to_string(port);
    return address + "/";
}

std::string SessionIdFor(
    const std::string& sessionId, const std::string& scheme, const std::string& host, WORD port)
{
    if (sessionId.empty()
        || !SessionHost().ServerClient().SessionGoesTo(sessionId, scheme, host, port))
        return {};
    return sessionId;
}

void SetSessionCookies(
    const std::string& sessionId, const std::string& scheme, const std::string& host, WORD port)
{
    std::string address = SessionCookieAddress(scheme, host, port);
    const std::string own = SessionIdFor(sessionId, scheme, host, port);
    if (!own.empty())
        CInternetSession::SetCookie(address, "sessionid", own);
    CInternetSession::SetCookie(address, "viewerclient", GetClientIdentity());
    CInternetSession::SetCookie(address, "vieweragent", GetClientAgent());
}
