#include "platform/InternetSession.h"

#include "platform/InternetConnections.h"
#include "platform/InternetRequest.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace
{

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string CookieOrigin(bool secure, const std::string& host, WORD port)
{
    std::string origin = std::string(secure ? "https" : "http") + "://" + Lower(host);
    if (port != (secure ? 443 : 80))
        origin += ":" + std::to_string(port);
    return origin + "/";
}

// Cookie origin ("scheme://host[:port]/") -> name -> value, in setting order.
std::mutex g_cookieMutex;
std::map<std::string, std::vector<std::pair<std::string, std::string>>> g_cookies;

} // namespace

bool CurlReady()
{
    // Once per process, before the first handle; libcurl's global setup is not thread-safe.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

CInternetSession::CInternetSession(std::string agent, DWORD accessType, DWORD flags)
    : m_agent(std::move(agent))
    , m_accessType(accessType)
    , m_flags(flags)
{
    CurlReady();
}

CInternetSession::~CInternetSession()
{
    RetireConnections(*this, true);
}

void CInternetSession::SetProxy(const std::string& proxy)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_proxy == proxy)
            return;
        m_proxy = proxy;
    }
    // Connections through the old proxy stay with it.
    RetireConnections(*this, false);
}

std::string CInternetSession::Proxy() const
{
    std::lock_guard lock(m_mutex);
    return m_proxy;
}

void CInternetSession::SetProxyCredentials(const std::string& user, const std::string& password)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_proxyUser == user && m_proxyPassword == password)
            return;
        m_proxyUser = user;
        m_proxyPassword = password;
    }
    // A tunnel opened with the old credentials is not handed to requests of the new ones.
    RetireConnections(*this, false);
}

BOOL CInternetSession::HasProxyCredentials() const
{
    std::lock_guard lock(m_mutex);
    return !m_proxyUser.empty();
}

BOOL CInternetSession::GetProxyCredentials(std::string& user, std::string& password) const
{
    std::lock_guard lock(m_mutex);
    if (m_proxyUser.empty())
        return FALSE;
    user = m_proxyUser;
    password = m_proxyPassword;
    return TRUE;
}

void CInternetSession::SetProxyPrompt(ProxyPrompt prompt)
{
    std::lock_guard lock(m_mutex);
    m_proxyPrompt = std::move(prompt);
}

DWORD CInternetSession::AskProxyCredentials()
{
    ProxyPrompt prompt;
    std::string user, password;
    {
        std::lock_guard lock(m_mutex);
        prompt = m_proxyPrompt;
        user = m_proxyUser;
    }
    if (!prompt || !prompt(user, password))
        return 0;
    SetProxyCredentials(user, password);
    return ERROR_INTERNET_FORCE_RETRY;
}

void CInternetSession::SetCaFile(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_caFile == path)
            return;
        m_caFile = path;
    }
    RetireConnections(*this, false);
}

std::string CInternetSession::CaFile() const
{
    std::lock_guard lock(m_mutex);
    return m_caFile;
}

BOOL CInternetSession::SetCookie(
    const std::string& url, const std::string& name, const std::string& value)
{
    std::string scheme, host, path;
    WORD port = 0;
    if (name.empty() || !CrackInternetUrl(url, scheme, host, port, path))
        return FALSE;
    scheme = Lower(scheme);
    if (scheme != "http" && scheme != "https")
        return FALSE;
    std::string origin = CookieOrigin(scheme == "https", host, port);
    std::lock_guard lock(g_cookieMutex);
    auto& jar = g_cookies[origin];
    for (auto& [n, v] : jar) {
        if (n == name) {
            v = value;
            return TRUE;
        }
    }
    jar.emplace_back(name, value);
    return TRUE;
}

std::string CInternetSession::CookiesFor(bool secure, const std::string& host, WORD port)
{
    std::lock_guard lock(g_cookieMutex);
    auto it = g_cookies.find(CookieOrigin(secure, host, port));
    if (it == g_cookies.end())
        return {};
    std::string text;
    for (const auto& [n, v] : it->second) {
        if (!text.empty())
            text += "; ";
        text += n + "=" + v;
    }
    return text;
}

std::string CInternetSession::HostKey(const std::string& host, WORD port)
{
    return Lower(host) + ":" + std::to_string(port);
}

void CInternetSession::RememberSecurityFlags(const std::string& host, WORD port, DWORD flags)
{
    std::lock_guard lock(m_mutex);
    m_securityFlags[HostKey(host, port)] |= flags;
}

DWORD CInternetSession::RememberedSecurityFlags(const std::string& host, WORD port) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_securityFlags.find(HostKey(host, port));
    return it == m_securityFlags.end() ? 0 : it->second;
}

std::unique_ptr<CInternetRequest> CInternetSession::OpenRequest(const std::string& host, WORD port,
    const std::string& verb, const std::string& path, DWORD flags)
{
    if (host.empty() || port == 0 || (verb != "GET" && verb != "POST" && verb != "HEAD"))
        return nullptr;
    // Only characters that are safe on a request line.
    for (unsigned char c : host + path) {
        if (c <= 0x20 || c == 0x7f)
            return nullptr;
    }
    bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
    auto request = std::make_unique<CInternetRequest>(
        *this, secure, host, port, verb, path.empty() ? "/" : path, flags);
    DWORD relaxed = RememberedSecurityFlags(host, port);
    if (relaxed)
        request->SetSecurityFlags(relaxed);
    return request;
}

BOOL CrackInternetUrl(
    const std::string& url, std::string& scheme, std::string& host, WORD& port, std::string& path)
{
    size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0)
        return FALSE;
    std::string s = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    size_t slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    std::string p = slash == std::string::npos ? "/" : rest.substr(slash);
    if (!p.empty() && p[0] == '?')
        p = "/" + p;
    std::string h = authority;
    std::string ls = Lower(s);
    long portValue = ls == "https" ? 443 : ls == "http" ? 80 : 0;
    size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        std::string digits = authority.substr(colon + 1);
        h = authority.substr(0, colon);
        if (digits.empty() || digits.size() > 5)
            return FALSE;
        for (char c : digits) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return FALSE;
        }
        portValue = std::strtol(digits.c_str(), nullptr, 10);
        if (portValue < 1 || portValue > 65535)
            return FALSE;
    }
    scheme = s;
    host = h;
    port = static_cast<WORD>(portValue);
    path = p;
    return TRUE;
}

BOOL FormEncode(const std::string& value, std::string& out, DWORD bufferSize, DWORD* error)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size() * 3);
    for (unsigned char c : value) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.' || c == '*';
        if (plain) {
            encoded += static_cast<char>(c);
        } else if (c == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    if (bufferSize && encoded.size() + 1 > bufferSize) {
        if (error)
            *error = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    out = std::move(encoded);
    return TRUE;
}

std::string FormEncode(const std::string& value)
{
    std::string out;
    FormEncode(value, out, 0, nullptr);
    return out;
}

DWORD GetTickCountMs()
{
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
