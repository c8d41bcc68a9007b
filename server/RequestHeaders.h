// The client's identity as the server sees it: the header block of every request and the same
// values as session cookies.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// "5.1 (Build 06.3)".
const char* GetClientVersionText();
// "a.b.c.d", the first IPv4 address of the name.
std::string GetHostAddress(const std::string& hostName);
// "user@computer[address]".
std::string GetClientIdentity();
// "program[version text]".
std::string GetClientAgent();
// The user agent of the program's own internet sessions: "Quorbex Version 5.1 (Build 06.3)".
std::string GetSessionAgentText();
// "05.01.06.03" for the version text "5.1 (Build 06.3)".
std::string GetClientVersion();
std::string MakeClientVersion(const std::string& versionText);
// The milliseconds since the system started, as decimal text.
std::string NewRequestId();

// The header block: content type (form or multipart), no-cache lines, the identity lines,
// the request id and, with a session id, the session cookie.
std::string BuildRequestHeaders(
    const std::string& sessionId, const std::string& requestId, DWORD multipart);

// The session id for a request to scheme://host:port: the id itself when that server is the
// one whose session it is (CServerClient::SessionGoesTo), otherwise empty: no request ever
// carries a session to another host.
std::string SessionIdFor(
    const std::string& sessionId, const std::string& scheme, const std::string& host, WORD port);

// Sets the cookies "sessionid", "viewerclient" and "vieweragent" for the server's root address;
// the session cookie only when the session is that server's.
void SetSessionCookies(
    const std::string& sessionId, const std::string& scheme, const std::string& host, WORD port);
// The address the cookies are set for: scheme://host[:port]/ (the port only when it is not
// the scheme's default).
std::string SessionCookieAddress(const std::string& scheme, const std::string& host, WORD port);
