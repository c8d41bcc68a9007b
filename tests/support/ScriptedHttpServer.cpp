/*
 * Answers HTTP requests on a loopback port, with TLS if asked, from a script of answers, and
 * records what the clients sent. Start() opens the port and an accepting thread, which gives each
 * connection a thread running Serve(): read a request, record it, take the next queued answer or
 * ask the handler, send it. The mutex guards what these threads share with the test: records,
 * queue, handler, connections and held answers. Stop() wakes all waits and joins the threads
 * before it frees the connections; nothing here clears the stopping flag again.
 */
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{

std::string Lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 may give.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    // Blank input ends here; substr would throw if it were given npos as its start.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// ---- certificates made at test time ----

struct Issued {
    // Both pointers are owned, but copying the struct copies only the pointers: exactly one holder
    // may pass them to FreeIssued().
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void FreeIssued(Issued& i)
{
    // The OpenSSL free functions accept null, so a half-made pair can be passed; the reset below
    // makes a second call harmless.
    X509_free(i.cert);
    EVP_PKEY_free(i.key);
    i = {};
}

// The issuer goes into the context for values that are derived from certificates. A value OpenSSL
// cannot parse adds nothing and reports nothing.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        // X509_add_ext stores a copy (-1 puts it last), so the extension made here is still ours
        // to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// Issues a certificate for `name`; self-signed when `issuer` is null. Validity in days
// relative to now.
Issued Issue(
    const std::string& name, const Issued* issuer, bool ca, long fromDays, long toDays, long serial)
{
    Issued out;
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert) {
        FreeIssued(out);
        return out;
    }
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    // Days may be negative: -30 to -1 gives a certificate that ran out yesterday, -1 to 30 one
    // that is already valid.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), toDays * 86400L);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* subject = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed below with its own
    // key.
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    if (ca) {
        AddExtension(out.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(out.cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        std::string san = "DNS:" + name;
        // Lets a client that connects by address, not by name, match the certificate too.
        if (name == "localhost")
            san += ",IP:127.0.0.1";
        AddExtension(out.cert, issuerCert, NID_subject_alt_name, san.c_str());
    }
    // "hash" is computed from the public key, so the key must have been set before.
    AddExtension(out.cert, issuerCert, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers every field above. On failure both pointers
    // come back null, which the caller sees by the missing cert.
    if (!X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()))
        FreeIssued(out);
    return out;
}

} // namespace

// ---- requests and answers ----

std::string RecordedRequest::Header(const std::string& name) const
{
    // Names compare without regard to case and the first match wins. A missing header and an empty
    // one both give an empty string; HasHeader() tells them apart.
    std::string wanted = Lower(name);
    for (const auto& [n, v] : headers) {
        if (Lower(n) == wanted)
            return v;
    }
    return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const
{
    std::string wanted = Lower(name);
    return std::any_of(
        headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == wanted; });
}

std::string RecordedRequest::HeaderLine(const std::string& name) const
{
    // Searches the raw head, not the parsed headers, so the line comes back with the client's own
    // case and spacing.
    std::string wanted = Lower(name);
    size_t pos = rawHead.find("\r\n");
    // pos stands on the line break before the next line, which skips the request line at the
    // start. At the final break pos + 2 equals the size and the walk ends.
    while (pos != std::string::npos && pos + 2 < rawHead.size()) {
        size_t start = pos + 2;
        size_t end = rawHead.find("\r\n", start);
        if (end == std::string::npos)
            break;
        std::string line = rawHead.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(line.substr(0, colon)) == wanted)
            return line;
        pos = end;
    }
    return {};
}

ScriptedAnswer ScriptedAnswer::Text(int status, const std::string& reason, const std::string& body,
    std::vector<std::pair<std::string, std::string>> headers)
{
    ScriptedAnswer a;
    a.status = status;
    a.reason = reason;
    a.headers = std::move(headers);
    // The body is shared, so copying an answer does not copy its bytes.
    a.body = std::make_shared<const std::string>(body);
    return a;
}

ScriptedAnswer ScriptedAnswer::HangUp()
{
    ScriptedAnswer a;
    a.hangUp = true;
    return a;
}

ScriptedAnswer ScriptedAnswer::Raw(const std::string& head, const std::string& body)
{
    ScriptedAnswer a;
    // Serve() sends this head as it stands, adds no headers and ends the connection afterwards. An
    // empty head counts as none, and one is composed instead.
    a.rawHead = head;
    a.body = std::make_shared<const std::string>(body);
    return a;
}

ScriptedAnswer ScriptedAnswer::Object(
    std::shared_ptr<const std::string> data, const RecordedRequest& request, RangeMode mode)
{
    ScriptedAnswer a;
    a.body = std::move(data);
    std::string range = request.Header("Range");
    // Without a Range header, or when told to ignore it, the answer carries the whole object.
    if (range.empty() || mode == RangeMode::Ignore)
        return a;
    if (mode == RangeMode::Refuse) {
        ScriptedAnswer refused = Text(416, "Requested Range Not Satisfiable", "");
        return refused;
    }
    const size_t size = a.body->size();
    // Defaults for an open range: "bytes=100-" sets only first, so of 1000 bytes last stays 999.
    size_t first = 0, last = size ? size - 1 : 0;
    // An empty object always ends here, since first >= 0 holds; size - 1 below therefore cannot
    // wrap.
    if (std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last) < 1 || first >= size) {
        ScriptedAnswer refused = Text(416, "Requested Range Not Satisfiable", "");
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    // An end beyond the object is cut back: "bytes=900-2000" of 1000 bytes becomes 900-999, length
    // 100.
    last = std::min(last, size - 1);
    a.status = 206;
    a.reason = "Partial Content";
    // The body stays whole and shared; Serve() sends only the slice given by offset and length.
    a.bodyOffset = first;
    a.bodyLength = last - first + 1;
    a.headers.emplace_back("Content-Range",
        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    return a;
}

// ---- the server ----

struct ScriptedHttpServer::Connection {
    // -1 means there is nothing left to close, as after Serve() has reset the connection itself.
    int fd = -1;
    int serial = 0;
    SSL* ssl = nullptr;
    // Bytes read but not yet used; they may already hold the start of the next request.
    std::string pending;

    ~Connection()
    {
        // Freed before the socket is closed; SSL_set_fd leaves closing the descriptor to us.
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            close(fd);
    }
    long Receive(char* buffer, size_t n)
    {
        // An orderly end and an error both come back as -1; the callers stop in either case.
        if (ssl) {
            int r = SSL_read(ssl, buffer, static_cast<int>(n));
            return r > 0 ? r : -1;
        }
        ssize_t r = recv(fd, buffer, n, 0);
        return r > 0 ? r : -1;
    }
    bool SendAll(const char* data, size_t n)
    {
        // One write may take only part of the data, so the loop goes on from where it stopped.
        while (n > 0) {
            long w;
            if (ssl) {
                // SSL_write takes an int length, so a large body goes out in pieces of at most 1
                // MiB.
                int r = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(n, 1 << 20)));
                w = r > 0 ? r : -1;
            } else {
                w = send(fd, data, n, MSG_NOSIGNAL);
            }
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
};

ScriptedHttpServer::ScriptedHttpServer(Tls tls)
    : m_tls(tls)
{
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Must come first: the workers use this object and its TLS context until they are joined.
    Stop();
    if (m_sslContext)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
    if (!m_dir.empty()) {
        // The error_code overload does not throw, which a destructor must not do.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string ScriptedHttpServer::BaseUrl() const
{
    if (m_tls == Tls::None)
        return "http://127.0.0.1:" + std::to_string(m_port);
    // By name, not by address, because the certificates are issued for a host name and clients
    // check it.
    return "https://localhost:" + std::to_string(m_port);
}

bool ScriptedHttpServer::MakeCertificates()
{
    // A writable array, since mkdtemp replaces the X's in place.
    char templ[] = "/tmp/qbtls-XXXXXX";
    if (!mkdtemp(templ))
        return false;
    m_dir = templ;
    m_caFile = m_dir + "/ca.pem";

    // Written to m_caFile for the client to trust in every mode, also where the leaf is not signed
    // by it.
    Issued ca = Issue("Quorbex Test Authority", nullptr, true, -1, 30, 1);
    Issued leaf;
    switch (m_tls) {
    case Tls::Trusted:
        leaf = Issue("localhost", &ca, false, -1, 30, 2);
        break;
    case Tls::SelfSigned:
        leaf = Issue("localhost", nullptr, false, -1, 30, 3);
        break;
    case Tls::Expired:
        // Rightly signed and named, so only the dates can make a client refuse it.
        leaf = Issue("localhost", &ca, false, -30, -1, 4);
        break;
    case Tls::WrongName:
        leaf = Issue("wrong-name.invalid", &ca, false, -1, 30, 5);
        break;
    case Tls::None:
        break;
    }
    bool ok = ca.cert && leaf.cert;
    if (ok) {
        FILE* f = std::fopen(m_caFile.c_str(), "w");
        ok = f && PEM_write_X509(f, ca.cert);
        if (f)
            std::fclose(f);
    }
    SSL_CTX* ctx = ok ? SSL_CTX_new(TLS_server_method()) : nullptr;
    // The context takes its own references to certificate and key, so both pairs can be freed
    // below.
    if (ctx && SSL_CTX_use_certificate(ctx, leaf.cert) == 1
        && SSL_CTX_use_PrivateKey(ctx, leaf.key) == 1) {
        m_sslContext = ctx;
    } else {
        if (ctx)
            SSL_CTX_free(ctx);
        ok = false;
    }
    FreeIssued(leaf);
    FreeIssued(ca);
    return ok;
}

bool ScriptedHttpServer::Start()
{
    // Writes through OpenSSL do not carry MSG_NOSIGNAL, so a client that has gone would end the
    // process with SIGPIPE. This holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    if (m_tls != Tls::None && !MakeCertificates())
        return false;
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listen < 0)
        return false;
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname reads it back for BaseUrl().
    addr.sin_port = 0;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || listen(m_listen, 64) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, when socket and port are set. Clients may connect as soon as Start() returns,
    // because listen already queues them.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void ScriptedHttpServer::Stop()
{
    // Makes a second call do nothing, such as the destructor's after an explicit Stop().
    if (m_stopping.exchange(true))
        return;
    {
        std::lock_guard lock(m_mutex); // a held answer waits under it: no wake-up is lost
        m_heldChanged.notify_all();
    }
    // Wakes the blocked accept. The socket is closed only after the join, so its number cannot be
    // reused while the thread still works with it.
    if (m_listen >= 0)
        shutdown(m_listen, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        // Wakes workers that are blocked reading or writing.
        for (auto& c : m_connections)
            shutdown(c->fd, SHUT_RDWR);
        // Taken out so that they are joined without the lock: a worker may need it to finish, and
        // joining under it would deadlock.
        workers.swap(m_workers);
    }
    for (auto& w : workers)
        w.join();
    std::lock_guard lock(m_mutex);
    m_connections.clear();
}

void ScriptedHttpServer::CutOffBodies(int count, size_t afterBytes)
{
    // Only bodies longer than afterBytes count. With (1, 1000) a body of 500 passes and leaves the
    // count alone; one of 5000 is cut at 1000.
    std::lock_guard lock(m_mutex);
    m_bodiesToCut = count;
    m_cutBodyAfter = afterBytes;
}

void ScriptedHttpServer::AcceptLoop()
{
    while (!m_stopping) {
        int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0) {
            if (m_stopping)
                break;
            continue;
        }
        int one = 1;
        // Head and body go out in separate writes; without this the kernel may hold back a small
        // one.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        std::lock_guard lock(m_mutex);
        // A client that arrives during the stop gets no worker; its Connection goes out of scope
        // and closes the socket.
        if (m_stopping) {
            break;
        }
        // Copied into every request of this connection, so a test can see which requests shared
        // one.
        c->serial = ++m_accepted;
        m_connections.push_back(c);
        // The lambda's own shared pointer keeps the Connection alive as long as the worker runs.
        m_workers.emplace_back([this, c] { Serve(c); });
    }
}

void ScriptedHttpServer::Serve(std::shared_ptr<Connection> c)
{
    // The client sees the end of the answer (or its breaking off) when we leave.
    struct Hangup {
        Connection* c;
        // Shutdown and not close: m_connections still holds the Connection, so its descriptor
        // stays open until Stop().
        ~Hangup() { shutdown(c->fd, SHUT_RDWR); }
    } hangup { c.get() };
    if (m_sslContext) {
        c->ssl = SSL_new(static_cast<SSL_CTX*>(m_sslContext));
        SSL_set_fd(c->ssl, c->fd);
        // The handshake runs in the worker, so a slow client does not hold up accepting others.
        if (SSL_accept(c->ssl) != 1) {
            ++m_failedHandshakes;
            return;
        }
    }
    char buffer[65536];
    for (;;) {
        // Read one request head and its body.
        size_t headEnd;
        // Looks in pending before reading, since an earlier read may have brought this head along.
        while ((headEnd = c->pending.find("\r\n\r\n")) == std::string::npos) {
            if (c->pending.size() > (1u << 20))
                return;
            long n = c->Receive(buffer, sizeof buffer);
            if (n <= 0)
                return;
            c->pending.append(buffer, static_cast<size_t>(n));
        }
        RecordedRequest request;
        request.connection = c->serial;
        request.rawHead = c->pending.substr(0, headEnd + 4);
        c->pending.erase(0, headEnd + 4);
        size_t lineEnd = request.rawHead.find("\r\n");
        request.requestLine = request.rawHead.substr(0, lineEnd);
        size_t sp1 = request.requestLine.find(' ');
        size_t sp2 = request.requestLine.rfind(' ');
        // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3
        // and 6, giving "/a". With fewer than two spaces method and target stay empty.
        if (sp1 != std::string::npos && sp2 > sp1) {
            request.method = request.requestLine.substr(0, sp1);
            request.target = request.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
        }
        size_t pos = lineEnd + 2;
        while (pos < request.rawHead.size()) {
            size_t e = request.rawHead.find("\r\n", pos);
            std::string line = request.rawHead.substr(pos, e - pos);
            pos = e + 2;
            if (line.empty())
                break;
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        }
        // Only Content-Length announces a body here; without it the body is empty.
        size_t contentLength = 0;
        std::string cl = request.Header("Content-Length");
        if (!cl.empty())
            contentLength = std::strtoull(cl.c_str(), nullptr, 10);
        bool cut = false;
        {
            // Test and count-down share one lock, so parallel uploads cannot cut more bodies than
            // asked for.
            std::lock_guard lock(m_mutex);
            if (m_bodiesToCut > 0 && contentLength > m_cutBodyAfter) {
                --m_bodiesToCut;
                contentLength = m_cutBodyAfter;
                cut = true;
            }
        }
        while (c->pending.size() < contentLength) {
            long n = c->Receive(buffer, sizeof buffer);
            if (n <= 0)
                return;
            c->pending.append(buffer, static_cast<size_t>(n));
        }
        request.body = c->pending.substr(0, contentLength);
        // Anything beyond this body stays in pending for the next round.
        c->pending.erase(0, contentLength);
        if (cut) {
            // The rest of the body is still on its way. A reset, not an orderly close: a
            // client facing a full window would otherwise wait for it to open again.
            request.bodyCut = true;
            // Held until fd is -1, so that Stop() never shuts down a number the kernel has already
            // given to another socket.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // Lingering on with a time of zero makes close send the reset.
            linger abort { 1, 0 };
            setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            close(c->fd);
            c->fd = -1;
            return;
        }

        ScriptedAnswer answer;
        bool haveAnswer = false;
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer is sent, so a test can look at a request while its answer
            // is held or delayed.
            m_requests.push_back(request);
            // Queued answers go before the handler, in order of arrival over all connections.
            if (!m_queue.empty()) {
                answer = std::move(m_queue.front());
                m_queue.pop_front();
                haveAnswer = true;
            } else {
                handler = m_handler;
            }
        }
        // The handler runs without the lock, so it may call Enqueue(), but several workers may be
        // in it at once.
        if (!haveAnswer)
            answer = handler ? handler(request) : ScriptedAnswer::Text(404, "Not Found", "");

        if (answer.held) {
            std::unique_lock lock(m_mutex);
            ++m_heldCount;
            // Wakes WaitForHeld(), which waits on the same condition for the count to rise.
            m_heldChanged.notify_all();
            m_heldChanged.wait(lock, [this] { return m_stopping || m_heldReleased; });
            --m_heldCount;
        }
        // Sleeps in steps of 10 ms so that Stop() need not wait out a long delay; 25 ms becomes
        // three steps.
        for (int waited = 0; waited < answer.delayMs && !m_stopping; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        if (answer.hangUp)
            return;
        static const std::string empty;
        const std::string& all = answer.body ? *answer.body : empty;
        // Offset and length are held within the body: offset 900 and length 500 of 1000 bytes send
        // 100.
        size_t offset = std::min(answer.bodyOffset, all.size());
        size_t length = std::min(answer.bodyLength, all.size() - offset);
        std::string head = answer.rawHead;
        if (head.empty()) {
            head = answer.version + " " + std::to_string(answer.status) + " " + answer.reason
                + "\r\n";
            for (const auto& [n, v] : answer.headers)
                head += n + ": " + v + "\r\n";
            // States the full length even when cutAfter will send less, so the client can tell
            // that the body broke off.
            if (answer.addContentLength)
                head += "Content-Length: " + std::to_string(length) + "\r\n";
            if (answer.closeAfter)
                head += "Connection: close\r\n";
            head += "\r\n";
        }
        if (!c->SendAll(head.data(), head.size()))
            return;
        size_t toSend = std::min(length, answer.cutAfter);
        if (request.method != "HEAD" && !c->SendAll(all.data() + offset, toSend))
            return;
        if (toSend < length)
            return; // broken off: no orderly TLS close either
        // closeAfter has told the client in a header, dropAfter closes unannounced. Otherwise the
        // loop goes on and the connection serves the next request.
        if (answer.closeAfter || answer.dropAfter || !answer.rawHead.empty()) {
            if (c->ssl)
                SSL_shutdown(c->ssl);
            return;
        }
    }
}

void ScriptedHttpServer::Enqueue(ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

void ScriptedHttpServer::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

bool ScriptedHttpServer::WaitForHeld(size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Counts the answers held at this moment; false means the limit passed first.
    return m_heldChanged.wait_for(lock, limit, [&] { return m_heldCount >= count; });
}

void ScriptedHttpServer::ReleaseHeld()
{
    std::lock_guard lock(m_mutex);
    // Stays set: answers marked held that come later pass without waiting.
    m_heldReleased = true;
    m_heldChanged.notify_all();
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, as workers may go on adding.
    return m_requests;
}

size_t ScriptedHttpServer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void ScriptedHttpServer::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}
