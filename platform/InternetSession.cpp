/*
 * Keeps what HTTP requests have in common: proxy, proxy sign-in, CA file, relaxed security flags
 * and cookies, and opens requests from a URL's parts. Settings belong to one session and are
 * guarded by its m_mutex; both cookie jars are process-wide, shared by the sessions and guarded by
 * g_cookieMutex. A changed proxy, sign-in or CA file is stored first, and then the session's
 * connections are retired. Cookies set by the program and cookies set by servers are stored apart
 * under the same origin key, and AddAnswerCookies joins the second kind to a text that already
 * holds others.
 */
#include "platform/InternetSession.h"

#include "platform/InternetConnections.h"
#include "platform/InternetRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace
{

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7f would be where char is signed.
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

// Cookies servers set, by origin, in setting order.
struct AnswerCookie {
    std::string name;
    std::string value;
    std::string path;
};
// Guarded by g_cookieMutex, like g_cookies.
std::map<std::string, std::vector<AnswerCookie>> g_answerCookies;
// What one server may keep here: a hostile one cannot grow the process without bound.
constexpr size_t kMostAnswerCookies = 50;
// Measured on the whole Set-Cookie text, attributes included.
constexpr size_t kLongestAnswerCookie = 4096;

std::string TrimBlanks(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    // Empty or all-blank text ends here; below, both searches are sure to find a character.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The page part of a path, without its query.
std::string PagePath(const std::string& path)
{
    // "/a/b?x=1" gives "/a/b", and "?x=1" gives "/". The result starts with a slash in every case,
    // which KeepAnswerCookie relies on when it looks for the last one.
    std::string page = path.substr(0, path.find_first_of("?#"));
    return page.empty() || page[0] != '/' ? "/" + page : page;
}

// A prefix counts when it ends on a folder border: "/shop" matches "/shop" and "/shop/cart" but
// not "/shopping". cookiePath must not be empty because of back(); KeepAnswerCookie fills in a
// path before storing.
bool PathMatches(const std::string& cookiePath, const std::string& page)
{
    if (page.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    return page.size() == cookiePath.size() || cookiePath.back() == '/'
        || page[cookiePath.size()] == '/';
}

// The names a cookie text carries ("a=1; b=2").
bool CarriesName(const std::string& text, const std::string& name)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = TrimBlanks(text.substr(at, end - at));
        // Without a '=' the whole piece is taken as the name. The comparison is case-sensitive.
        if (pair.substr(0, pair.find('=')) == name)
            return true;
        at = end + 1;
    }
    return false;
}

} // namespace

bool CurlReady()
{
    // Once per process, before the first handle; libcurl's global setup is not thread-safe.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    // The first outcome is kept, so a failed setup is reported to later callers too and not tried
    // again.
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
        // An unchanged proxy returns early and so keeps the open connections. The inner block
        // releases m_mutex before RetireConnections is called.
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
    // The user name alone decides; an empty password still counts as credentials.
    return !m_proxyUser.empty();
}

BOOL CInternetSession::GetProxyCredentials(std::string& user, std::string& password) const
{
    std::lock_guard lock(m_mutex);
    // Without a stored user both outputs stay as the caller had them.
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

// Returns ERROR_INTERNET_FORCE_RETRY once new credentials are stored, or 0 when no prompt is set
// or it answers false. The prompt is copied and then called without the lock, since it may take
// long and SetProxyCredentials locks m_mutex itself. It receives the current user name and an
// empty password to fill in.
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

// Stores a cookie for the URL's whole origin; the path of the URL plays no part. A known name gets
// its new value in place and so keeps its position in the sending order.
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

// Takes one Set-Cookie value from the answer to `url` and adds, replaces or removes a cookie in
// that origin's jar. Text that does not qualify is dropped silently.
void CInternetSession::KeepAnswerCookie(const std::string& url, const std::string& setCookie)
{
    std::string scheme, host, path;
    WORD port = 0;
    if (setCookie.size() > kLongestAnswerCookie || !CrackInternetUrl(url, scheme, host, port, path))
        return;
    scheme = Lower(scheme);
    if (scheme != "http" && scheme != "https")
        return;
    const bool secure = scheme == "https";
    size_t end = setCookie.find(';');
    const std::string pair = TrimBlanks(setCookie.substr(0, end));
    const size_t eq = pair.find('=');
    // A pair without '=' or with an empty name is ignored.
    if (eq == std::string::npos || eq == 0)
        return;
    AnswerCookie cookie { TrimBlanks(pair.substr(0, eq)), TrimBlanks(pair.substr(eq + 1)), {} };
    // Control characters are refused because the text later goes into a request header, where a
    // line break would start another header line.
    for (char c : cookie.name + cookie.value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ';')
            return;
    }
    bool removed = false;
    bool hasMaxAge = false;
    while (end != std::string::npos) {
        const size_t next = setCookie.find(';', end + 1);
        // In "a=1; Path=/x; Secure" the first round has end 3 and next 12 and cuts out " Path=/x".
        // For the last attribute next is npos, the length becomes huge and substr stops at the end
        // of the text.
        const std::string attribute = TrimBlanks(setCookie.substr(end + 1, next - end - 1));
        end = next;
        const size_t is = attribute.find('=');
        const std::string key = Lower(TrimBlanks(attribute.substr(0, is)));
        const std::string value
            = is == std::string::npos ? "" : TrimBlanks(attribute.substr(is + 1));
        // A cookie marked Secure is not accepted from a plain http answer.
        if (key == "secure" && !secure)
            return;
        if (key == "path" && !value.empty() && value[0] == '/')
            cookie.path = value;
        if (key == "max-age") {
            hasMaxAge = true;
            removed = std::strtol(value.c_str(), nullptr, 10) <= 0;
        }
        // Max-Age wins over Expires in either order: coming first it blocks this branch, coming
        // later it overwrites `removed`. curl_getdate gives -1 for a date it cannot read, which
        // does not remove the cookie.
        if (key == "expires" && !hasMaxAge) {
            const time_t when = curl_getdate(value.c_str(), nullptr);
            removed = when != -1 && when <= std::time(nullptr);
        }
    }
    if (cookie.path.empty()) {
        // The folder of the page that set it.
        const std::string page = PagePath(path);
        const size_t slash = page.rfind('/');
        // "/a/b.html" gives "/a", and "/index.html" gives "/".
        cookie.path = slash == 0 ? "/" : page.substr(0, slash);
    }
    std::lock_guard lock(g_cookieMutex);
    auto& jar = g_answerCookies[CookieOrigin(secure, host, port)];
    // The old cookie of the same name and path goes first, so a replacement fits even in a full
    // jar and moves to its end. A removal is this erase without the push below. When the jar is
    // full, a new cookie is dropped and the older ones stay.
    for (auto it = jar.begin(); it != jar.end(); ++it) {
        if (it->name == cookie.name && it->path == cookie.path) {
            jar.erase(it);
            break;
        }
    }
    if (!removed && jar.size() < kMostAnswerCookies)
        jar.push_back(std::move(cookie));
}

std::string CInternetSession::AddAnswerCookies(
    std::string sent, bool secure, const std::string& host, WORD port, const std::string& path)
{
    std::lock_guard lock(g_cookieMutex);
    auto it = g_answerCookies.find(CookieOrigin(secure, host, port));
    if (it == g_answerCookies.end())
        return sent;
    const std::string page = PagePath(path);
    // Longer paths first, as browsers send them.
    std::vector<const AnswerCookie*> matching;
    // The pointers lead into the jar itself; they hold because the lock is kept until the return.
    for (const AnswerCookie& cookie : it->second) {
        if (PathMatches(cookie.path, page))
            matching.push_back(&cookie);
    }
    // The sort must be stable so that cookies with equally long paths stay in setting order.
    std::stable_sort(
        matching.begin(), matching.end(), [](const AnswerCookie* a, const AnswerCookie* b) {
            return a->path.size() > b->path.size();
        });
    for (const AnswerCookie* cookie : matching) {
        // `sent` grows in this loop, so a name is sent once: cookies already in the text win over
        // the jar, and a longer path wins over a shorter one. With "id=1" passed in, a stored id=2
        // is skipped.
        if (CarriesName(sent, cookie->name))
            continue;
        if (!sent.empty())
            sent += "; ";
        sent += cookie->name + "=" + cookie->value;
    }
    return sent;
}

// The scheme is not part of the key, so flags remembered for a host and port apply to http and
// https alike.
std::string CInternetSession::HostKey(const std::string& host, WORD port)
{
    return Lower(host) + ":" + std::to_string(port);
}

void CInternetSession::RememberSecurityFlags(const std::string& host, WORD port, DWORD flags)
{
    std::lock_guard lock(m_mutex);
    // Flags add up over calls; a new entry starts at 0.
    m_securityFlags[HostKey(host, port)] |= flags;
}

DWORD CInternetSession::RememberedSecurityFlags(const std::string& host, WORD port) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_securityFlags.find(HostKey(host, port));
    return it == m_securityFlags.end() ? 0 : it->second;
}

// Returns null for an empty host, port 0, another verb than these three (upper case), or a blank
// or control character in host or path. The request keeps a reference to this session, which
// therefore must outlive it.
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
    // The flag alone chooses TLS; port 443 does not imply it.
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
        // Five digits at most keep strtol within range; 99999 gets past this and fails the range
        // check below.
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

// Encodes for a form body byte by byte: "a b&c" becomes "a+b%26c". On failure `out` is left
// unchanged.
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
    // One more byte is counted for a closing null: "abc" needs a bufferSize of 4. A bufferSize of
    // 0 means no limit.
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
    // With no limit the call cannot return FALSE, so its result is not checked.
    FormEncode(value, out, 0, nullptr);
    return out;
}

// Milliseconds on a clock that is not moved by changes of the system time. The cast wraps after
// about 49.7 days, so compare two values by unsigned subtraction, which stays right across one
// wrap.
DWORD GetTickCountMs()
{
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
