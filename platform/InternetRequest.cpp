#include "platform/InternetRequest.h"

#include "platform/InternetConnections.h"
#include "platform/InternetSession.h"
#include "platform/MappedFile.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

namespace
{

// Body bytes buffered beyond what the caller asked for before the transfer pauses.
constexpr size_t kMaxBuffered = 4u << 20;
constexpr long kConnectTimeoutSeconds = 30;
// A stalled answer (no byte for this long) fails like WinInet's receive timeout.
std::atomic<long> g_stallSeconds { 60 };
// The stop test of the thread's running job, if any.
thread_local std::function<bool()> t_stop;
// Told when the thread's transfer has waited a while without a byte, and when bytes come again.
thread_local std::function<void(bool)> t_quiet;
// How long a transfer waits without a byte before it counts as waiting on a quiet server.
constexpr auto kQuietAfter = std::chrono::milliseconds(1000);

std::string Lower(std::string s)
{
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string HeaderName(const std::string& line)
{
    size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : Lower(Trim(line.substr(0, colon)));
}

// OpenSSL's verification results that curl reports (X509_V_ERR_*), as WinInet's numbers.
DWORD CertificateError(long verifyResult)
{
    switch (verifyResult) {
    case 0: // the chain was fine: the name did not match
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case 9: // not yet valid
    case 10: // expired
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case 2: // unable to get issuer certificate
    case 18: // self-signed leaf
    case 19: // self-signed in chain
    case 20: // unable to get local issuer
    case 21: // unable to verify leaf
    case 27: // untrusted
        return ERROR_INTERNET_INVALID_CA;
    case 23: // revoked
        return ERROR_INTERNET_SEC_CERT_REVOKED;
    default:
        return ERROR_INTERNET_SEC_INVALID_CERT;
    }
}

// A status line "HTTP/d.d nnn ..." and header lines that each carry a name and a colon (or
// continue the previous line).
bool IsWellFormedHead(const std::string& head)
{
    size_t end = head.find("\r\n");
    if (end == std::string::npos)
        return false;
    std::string status = head.substr(0, end);
    if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0 || status[8] != ' '
        || !std::isdigit(static_cast<unsigned char>(status[9]))
        || !std::isdigit(static_cast<unsigned char>(status[10]))
        || !std::isdigit(static_cast<unsigned char>(status[11])))
        return false;
    size_t pos = end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos)
            return false;
        std::string line = head.substr(pos, e - pos);
        pos = e + 2;
        if (line.empty())
            break;
        if (line[0] == ' ' || line[0] == '\t')
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        // A length must be a plain number (a hint, never trusted beyond that).
        if (Lower(Trim(line.substr(0, colon))) == "content-length") {
            std::string value = Trim(line.substr(colon + 1));
            if (value.empty() || value.size() > 18
                || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
        }
    }
    return true;
}

// An answer that sends the client elsewhere: a 3xx status with a Location header.
bool IsRedirect(long code, const std::vector<std::string>& headerLines)
{
    if (code < 300 || code > 399)
        return false;
    for (const auto& line : headerLines) {
        if (HeaderName(line) == "location")
            return true;
    }
    return false;
}

// Received bytes the caller has not taken yet, in memory of their own mapping once large (the
// heap would keep the freed pieces of every transfer resident).
class CPendingBytes
{
public:
    CPendingBytes() = default;
    CPendingBytes(const CPendingBytes&) = delete;
    CPendingBytes& operator=(const CPendingBytes&) = delete;
    ~CPendingBytes() { MappedFile::FreeReadBuffer(m_bytes, m_capacity); }

    size_t Size() const { return m_end - m_start; }
    const char* Data() const { return m_bytes + m_start; }
    void Consume(size_t count)
    {
        m_start += std::min(count, Size());
        if (m_start == m_end)
            m_start = m_end = 0;
    }
    // False when no memory could be had; nothing is then added.
    bool Append(const char* bytes, size_t count)
    {
        if (count == 0)
            return true;
        if (m_end + count > m_capacity) {
            const size_t need = Size() + count;
            if (need > m_capacity) {
                const size_t capacity = std::max({ need, m_capacity * 2, kSmallest });
                char* grown = static_cast<char*>(MappedFile::TakeReadBuffer(capacity));
                if (!grown)
                    return false;
                // The first growth has no bytes yet, and no buffer to copy from.
                if (Size() > 0)
                    std::memcpy(grown, Data(), Size());
                MappedFile::FreeReadBuffer(m_bytes, m_capacity);
                m_bytes = grown;
                m_capacity = capacity;
            } else {
                std::memmove(m_bytes, Data(), Size());
            }
            m_end = Size();
            m_start = 0;
        }
        std::memcpy(m_bytes + m_end, bytes, count);
        m_end += count;
        return true;
    }

private:
    static constexpr size_t kSmallest = size_t(64) << 10;
    char* m_bytes = nullptr;
    size_t m_capacity = 0;
    size_t m_start = 0;
    size_t m_end = 0;
};

} // namespace

struct CInternetRequest::Transfer {
    CInternetRequest* owner = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr; // of `kept`
    CKeptConnections kept;
    curl_slist* headerList = nullptr;
    std::string body;
    std::string proxyAuth;

    std::string headerBlock;
    std::vector<std::string> headerLines; // of the final answer
    bool headersDone = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool paused = false;
    char errorText[CURL_ERROR_SIZE] = { 0 };

    // When the server last sent anything; whether the thread was told the transfer is quiet.
    std::chrono::steady_clock::time_point heard = std::chrono::steady_clock::now();
    bool quietTold = false;

    // Redirects are followed (only a GET's: another verb sees the redirect as its answer).
    bool follows = false;

    CPendingBytes pending;
    // While the request waits for its answer's head: a long body is left in the connection
    // until the caller reads it, so that it goes straight into the caller's memory instead of
    // through the pending bytes (a loopback server's whole answer arrives with its head).
    bool holdBody = false;
    char* direct = nullptr;
    size_t directCapacity = 0;
    size_t directGot = 0;

    ~Transfer()
    {
        // A transfer left before its end closes its connection (curl does not keep a
        // half-read one); a finished one leaves it to the next transfer.
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        ReturnConnections(std::move(kept));
        curl_slist_free_all(headerList);
    }

    size_t Buffered() const { return pending.Size(); }

    // Hands up to length pending bytes to out.
    size_t TakePending(char* out, size_t length)
    {
        const size_t n = std::min(pending.Size(), length);
        std::memcpy(out, pending.Data(), n);
        pending.Consume(n);
        return n;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        t->heard = std::chrono::steady_clock::now();
        size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            // A new answer (after 100 Continue, a redirect or a proxy's CONNECT).
            t->headerBlock.clear();
            t->headerLines.clear();
            t->headersDone = false;
        }
        if (line.empty()) {
            long code = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
            t->headerBlock += "\r\n";
            // A redirect that is followed is not the answer: the caller gets the one it
            // leads to, head and body together.
            if ((code >= 200 || code == 0) && !(t->follows && IsRedirect(code, t->headerLines)))
                t->headersDone = true;
            return n;
        }
        t->headerBlock += line + "\r\n";
        t->headerLines.push_back(line);
        // A server's cookies are kept for the address that set them, also on the way of a
        // redirect, as WinInet keeps them.
        if (HeaderName(line) == "set-cookie") {
            const char* url = nullptr;
            curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
            if (url)
                CInternetSession::KeepAnswerCookie(url, Trim(line.substr(line.find(':') + 1)));
        }
        return n;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        t->heard = std::chrono::steady_clock::now();
        size_t n = size * count;
        t->headersDone = true;
        if (t->holdBody && !t->direct && t->IsLongBody()) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE; // delivered again once the caller reads
        }
        size_t used = 0;
        if (t->direct && t->directGot < t->directCapacity) {
            used = std::min(n, t->directCapacity - t->directGot);
            std::memcpy(t->direct + t->directGot, data, used);
            t->directGot += used;
        }
        if (used < n) {
            if (t->Buffered() > kMaxBuffered && used == 0) {
                t->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            if (!t->pending.Append(data + used, n - used))
                return 0; // the transfer fails as cut off
        }
        return n;
    }

    // The answer announced a body longer than one delivery.
    bool IsLongBody() const
    {
        curl_off_t length = -1;
        return curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
            && length > curl_off_t(kReceiveBuffer);
    }

    // Runs the transfer until `done()` holds or the transfer ends.
    template <typename Pred> void Pump(Pred done)
    {
        heard = std::chrono::steady_clock::now();
        if (paused && Buffered() == 0) {
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        while (!finished && !done()) {
            if (t_stop && t_stop()) {
                finished = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                finished = true;
                result = CURLE_OUT_OF_MEMORY;
                break;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            }
            if (finished || done())
                break;
            if (paused)
                break; // the caller must drain the buffer first
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            TellQuiet(std::chrono::steady_clock::now() - heard > kQuietAfter);
        }
        TellQuiet(false);
    }

    void TellQuiet(bool quiet)
    {
        if (quiet == quietTold || !t_quiet)
            return;
        quietTold = quiet;
        t_quiet(quiet);
    }
};

CInternetRequest::CInternetRequest(CInternetSession& session, bool secure, std::string host,
    WORD port, std::string verb, std::string path, DWORD flags)
    : m_session(session)
    , m_secure(secure)
    , m_host(std::move(host))
    , m_port(port)
    , m_verb(std::move(verb))
    , m_path(std::move(path))
    , m_flags(flags)
{
}

CInternetRequest::~CInternetRequest()
{
    Close();
}

BOOL CInternetRequest::AddHeaders(const std::string& headers)
{
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find('\n', pos);
        std::string line
            = headers.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? headers.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        std::string name = HeaderName(line);
        if (name.empty())
            return FALSE;
        // add-or-replace
        std::string rebuilt;
        bool replaced = false;
        size_t p = 0;
        while (p < m_headers.size()) {
            size_t e = m_headers.find("\r\n", p);
            std::string existing = m_headers.substr(p, e - p);
            p = e + 2;
            if (!replaced && HeaderName(existing) == name) {
                rebuilt += line + "\r\n";
                replaced = true;
            } else {
                rebuilt += existing + "\r\n";
            }
        }
        if (!replaced)
            rebuilt += line + "\r\n";
        m_headers = std::move(rebuilt);
    }
    return TRUE;
}

BOOL CInternetRequest::Fail(DWORD error)
{
    m_lastError = error;
    return FALSE;
}

BOOL CInternetRequest::Send(const std::string& extraHeaders, const void* body, size_t bodyLength)
{
    m_transfer.reset();
    m_status = 0;
    m_rawHeaders.clear();
    m_lastError = 0;

    if (!extraHeaders.empty() && !AddHeaders(extraHeaders))
        return Fail(ERROR_INTERNET_INTERNAL_ERROR);

    if (!CurlReady())
        return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
    auto t = std::make_unique<Transfer>();
    t->owner = this;
    std::string origin = std::string(m_secure ? "https" : "http") + "://";
    origin += m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    origin += ":" + std::to_string(m_port);
    t->easy = curl_easy_init();
    t->kept = LendConnections(m_session, origin);
    t->multi = static_cast<CURLM*>(t->kept.multi);
    if (!t->easy || !t->multi)
        return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
    CURL* e = t->easy;

    const std::string url = origin + m_path;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The server matches header names case-sensitively: stay on HTTP/1.1.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_session.Agent().c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, g_stallSeconds.load());
    // A GET follows redirects as WinInet does. A written body is not carried to another
    // address (curl would turn it into a GET of the new one, whose 200 would read as the
    // write's success), and a secure request never continues in clear.
    t->follows = m_verb == "GET" || m_verb == "HEAD";
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t->follows ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, m_secure ? "https" : "http,https");
    // The object's own bytes are asked for; a server that encodes them all the same has them
    // decoded (an encoded answer's length is then not that of what the caller reads).
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "identity");
    // Large reads: fewer calls per megabyte on fast links.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBuffer));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);

    if (m_session.AccessType() == INTERNET_OPEN_TYPE_DIRECT) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else {
        std::string proxy = m_session.Proxy();
        if (!proxy.empty())
            curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        // credentials from the proxy password dialog
        std::string user, password;
        if (m_session.GetProxyCredentials(user, password)) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, password.c_str());
            // Basic at once: a negotiating probe would hand its own 407 back to the caller.
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }

    std::string caFile = m_session.CaFile();
    if (!caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    const DWORD chainFlags = SECURITY_FLAG_IGNORE_UNKNOWN_CA
        | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_WRONG_USAGE
        | SECURITY_FLAG_IGNORE_REVOCATION;
    // libcurl relaxes the chain checks as a whole; the flags that callers set (0x3380) relax
    // them all anyway, and only for this request's host and port.
    if ((m_securityFlags & chainFlags) == chainFlags)
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    if (m_securityFlags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID)
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);

    std::string headers = m_headers;
    bool hasCookie = false;
    for (size_t p = 0; p < headers.size();) {
        size_t end = headers.find("\r\n", p);
        std::string line = headers.substr(p, end - p);
        p = end + 2;
        if (HeaderName(line) == "cookie") {
            // The cookies the caller gives come first; those the server set follow.
            hasCookie = true;
            line = "Cookie: "
                + CInternetSession::AddAnswerCookies(
                    Trim(line.substr(line.find(':') + 1)), m_secure, m_host, m_port, m_path);
        }
        t->headerList = curl_slist_append(t->headerList, line.c_str());
    }
    if (!hasCookie) {
        std::string cookies = CInternetSession::AddAnswerCookies(
            m_session.CookiesFor(m_secure, m_host, m_port), m_secure, m_host, m_port, m_path);
        if (!cookies.empty())
            t->headerList = curl_slist_append(t->headerList, ("Cookie: " + cookies).c_str());
    }
    // No "Expect: 100-continue" round trip for bodies.
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

    if (m_verb == "POST") {
        const char* data = static_cast<const char*>(body ? body : "");
        const size_t length = body ? bodyLength : 0;
        if (!m_bodyInPlace) {
            t->body.assign(data, length);
            data = t->body.data();
        }
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    } else if (m_verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }
    curl_multi_add_handle(t->multi, e);
    m_transfer = std::move(t);
    Transfer& tr = *m_transfer;
    tr.holdBody = true;
    tr.Pump([&] { return tr.headersDone; });
    tr.holdBody = false;

    // A redirect curl did not follow after all is the answer.
    if (!tr.headersDone && tr.finished && tr.result == CURLE_OK && !tr.headerBlock.empty())
        tr.headersDone = true;
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    if (!tr.headersDone || code == 0) {
        long connectCode = 0;
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407) {
            // A proxy refused the tunnel: the caller sees status 407 as for plain requests.
            m_status = 407;
            m_rawHeaders = tr.headerBlock;
            return TRUE;
        }
        DWORD error = ERROR_INTERNET_CONNECTION_ABORTED;
        switch (tr.result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            error = ERROR_INTERNET_NAME_NOT_RESOLVED;
            break;
        case CURLE_COULDNT_CONNECT:
            error = ERROR_INTERNET_CANNOT_CONNECT;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            error = ERROR_INTERNET_TIMEOUT;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            error = ERROR_INTERNET_OPERATION_CANCELLED;
            break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_TOO_MANY_REDIRECTS:
            error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            error = ERROR_INTERNET_CONNECTION_RESET;
            break;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            curl_easy_getinfo(e, CURLINFO_SSL_VERIFYRESULT, &verify);
            // curl checks the name itself after the chain; its result then says nothing.
            std::string text = tr.errorText;
            if (text.find("host name") != std::string::npos
                || text.find("subject name") != std::string::npos)
                error = ERROR_INTERNET_SEC_CERT_CN_INVALID;
            else
                error = CertificateError(verify);
            break;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            error = ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
            break;
        case CURLE_OUT_OF_MEMORY:
            error = ERROR_INTERNET_OUT_OF_HANDLES;
            break;
        default:
            if (tr.result == CURLE_OK)
                error = ERROR_HTTP_INVALID_SERVER_RESPONSE; // ended without an answer
            break;
        }
        m_transfer.reset();
        return Fail(error);
    }
    m_status = static_cast<DWORD>(code);
    m_rawHeaders = tr.headerBlock;
    if (m_rawHeaders.size() < 4
        || m_rawHeaders.compare(m_rawHeaders.size() - 4, 4, "\r\n\r\n") != 0)
        m_rawHeaders += "\r\n";
    if (!IsWellFormedHead(m_rawHeaders)) {
        m_transfer.reset();
        m_status = 0;
        m_rawHeaders.clear();
        return Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
    return TRUE;
}

BOOL CInternetRequest::QueryHeader(const std::string& name, std::string& value) const
{
    if (!m_transfer)
        return FALSE;
    std::string wanted = Lower(name);
    for (const auto& line : m_transfer->headerLines) {
        if (HeaderName(line) == wanted) {
            value = Trim(line.substr(line.find(':') + 1));
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CInternetRequest::QueryContentLength(DWORD& length) const
{
    std::string text;
    if (!QueryHeader("Content-Length", text) || text.empty() || text.size() > 10)
        return FALSE;
    unsigned long long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return FALSE;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0x7fffffffULL)
        return FALSE;
    length = static_cast<DWORD>(v);
    return TRUE;
}

BOOL CInternetRequest::IsEncoded() const
{
    std::string coding;
    return QueryHeader("Content-Encoding", coding) && !coding.empty()
        && Lower(coding) != "identity";
}

BOOL CInternetRequest::QueryDataAvailable(DWORD& available)
{
    available = 0;
    if (!m_transfer)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    Transfer& t = *m_transfer;
    t.Pump([&] { return t.Buffered() > 0; });
    if (t.Buffered() > 0) {
        available = static_cast<DWORD>(std::min<size_t>(t.Buffered(), 0x7fffffff));
        return TRUE;
    }
    if (t.result != CURLE_OK) {
        DWORD error = t.result == CURLE_OPERATION_TIMEDOUT ? ERROR_INTERNET_TIMEOUT
                                                           : ERROR_INTERNET_CONNECTION_RESET;
        return Fail(error);
    }
    return TRUE;
}

BOOL CInternetRequest::Read(void* buffer, DWORD length, DWORD& read)
{
    read = 0;
    if (!m_transfer)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (length == 0)
        return TRUE;
    Transfer& t = *m_transfer;
    char* out = static_cast<char*>(buffer);
    size_t got = 0;
    if (t.Buffered() > 0)
        got = t.TakePending(out, length);
    if (got == 0) {
        // Let curl write straight into the caller's buffer.
        t.direct = out;
        t.directCapacity = length;
        t.directGot = 0;
        t.Pump([&] { return t.directGot > 0 || t.Buffered() > 0; });
        got = t.directGot;
        t.direct = nullptr;
        t.directCapacity = 0;
        t.directGot = 0;
        if (got == 0 && t.Buffered() > 0)
            got = t.TakePending(out, length);
    }
    read = static_cast<DWORD>(got);
    if (got == 0 && t.finished && t.result != CURLE_OK) {
        DWORD error = t.result == CURLE_OPERATION_TIMEDOUT ? ERROR_INTERNET_TIMEOUT
                                                           : ERROR_INTERNET_CONNECTION_RESET;
        return Fail(error);
    }
    return TRUE;
}

void CInternetRequest::Close()
{
    m_transfer.reset();
}

CInternetStopScope::CInternetStopScope(std::function<bool()> stop, std::function<void(bool)> quiet)
{
    t_stop = std::move(stop);
    t_quiet = std::move(quiet);
}

CInternetStopScope::~CInternetStopScope()
{
    t_stop = nullptr;
    t_quiet = nullptr;
}

void SetInternetStallSeconds(long seconds)
{
    g_stallSeconds = seconds > 0 ? seconds : 60;
}
