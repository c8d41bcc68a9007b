// One HTTP exchange on libcurl, shaped like a WinInet request handle: headers are added
// before the send, the answer header block reads as WinInet returns it (status line and
// header lines ended by CR LF, then an empty line), and the body is pulled in chunks by the
// caller. The transfer runs on the calling thread; nothing is read ahead beyond a bounded
// buffer. Connections are kept open between the session's requests.
#pragma once

#include "platform/InternetErrors.h"
#include "platform/WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class CInternetSession;

class CInternetRequest
{
public:
    CInternetRequest(CInternetSession& session, bool secure, std::string host, WORD port,
        std::string verb, std::string path, DWORD flags);
    ~CInternetRequest();
    CInternetRequest(const CInternetRequest&) = delete;
    CInternetRequest& operator=(const CInternetRequest&) = delete;

    // HttpAddRequestHeaders with add-or-replace: each CR LF line replaces a line of the same
    // name (case-insensitive) or is appended.
    BOOL AddHeaders(const std::string& headers);
    // INTERNET_OPTION_SECURITY_FLAGS.
    void SetSecurityFlags(DWORD flags) { m_securityFlags = flags; }
    DWORD SecurityFlags() const { return m_securityFlags; }

    // HttpSendRequest: sends the request (with extra header lines and a body) and waits for
    // the answer headers. False with LastError() set when no answer arrived. May be called
    // again to send the request anew.
    BOOL Send(
        const std::string& extraHeaders = {}, const void* body = nullptr, size_t bodyLength = 0);
    // Sends later bodies from the caller's memory instead of a copy: they must stay unchanged
    // until the request is closed, sent again or destroyed. Saves a copy of large uploads.
    void SendBodyInPlace() { m_bodyInPlace = true; }
    DWORD LastError() const { return m_lastError; }

    // The most body bytes that arrive at once: a reader whose room is at least this large takes
    // every delivery whole, straight into its own memory.
    static constexpr DWORD kReceiveBuffer = 64 * 1024;

    DWORD StatusCode() const { return m_status; }
    // HTTP_QUERY_RAW_HEADERS_CRLF.
    const std::string& RawHeaders() const { return m_rawHeaders; }
    // The value of the first answer header of that name (case-insensitive), trimmed.
    BOOL QueryHeader(const std::string& name, std::string& value) const;
    // Content-Length as a number: false when absent or not a plain decimal number below 2^31.
    BOOL QueryContentLength(DWORD& length) const;
    // The answer came in a content coding (gzip, deflate ...) that Read takes off: its
    // Content-Length and Content-Range count the encoded bytes, not those read.
    BOOL IsEncoded() const;

    // InternetQueryDataAvailable: waits until body bytes are buffered or the answer ended;
    // 0 at the end. False with LastError() when the transfer failed.
    BOOL QueryDataAvailable(DWORD& available);
    // InternetReadFile: up to `length` bytes; 0 read at the end of the answer. False with
    // LastError() when the transfer broke off.
    BOOL Read(void* buffer, DWORD length, DWORD& read);

    // Ends the exchange. The connection stays open for the session's next request when the
    // answer arrived whole; one left mid-answer is closed.
    void Close();

    const std::string& Host() const { return m_host; }
    WORD Port() const { return m_port; }
    bool IsSecure() const { return m_secure; }

private:
    struct Transfer;
    friend struct Transfer;

    BOOL Fail(DWORD error);

    CInternetSession& m_session;
    bool m_secure;
    std::string m_host;
    WORD m_port;
    std::string m_verb;
    std::string m_path;
    DWORD m_flags;
    DWORD m_securityFlags = 0;
    bool m_bodyInPlace = false;
    std::string m_headers; // CR LF lines in order
    DWORD m_lastError = 0;
    DWORD m_status = 0;
    std::string m_rawHeaders;
    std::unique_ptr<Transfer> m_transfer;
};

// While a scope lives, every transfer of its thread ends as cancelled once `stop` answers
// true (asked at least every 100 ms), so that a job asked to stop is not held by a server
// that has gone quiet; `quiet` (when given) hears true once a transfer has waited a second
// without a byte, and false when the wait ends. Scopes do not nest.
class CInternetStopScope
{
public:
    explicit CInternetStopScope(
        std::function<bool()> stop, std::function<void(bool)> quiet = nullptr);
    ~CInternetStopScope();
    CInternetStopScope(const CInternetStopScope&) = delete;
    CInternetStopScope& operator=(const CInternetStopScope&) = delete;
};

// How long an answer may stay without a byte before it fails as timed out (60 seconds
// unless set; tests shorten it).
void SetInternetStallSeconds(long seconds);
