// An in-process HTTP(S) server on loopback for tests of exchanges. Each request is recorded
// (request line, headers, body) and answered from the test's script: queued answers first,
// then the handler. Answers control the status line and headers byte for byte and can serve
// byte ranges, ignore or refuse them, break off mid-way and wait before answering. With TLS
// the server presents a certificate made at start: signed by the test authority (trusted
// through CaFile()), self-signed, expired or issued for another name.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct RecordedRequest {
    std::string requestLine; // "GET /path HTTP/1.1"
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent, as sent
    std::string rawHead; // the request head as received
    std::string body;
    bool bodyCut = false; // the server closed the connection after only part of the body
    int connection = 0; // which connection it came on: 1 for the first accepted, and so on

    // First header of that name (case-insensitive); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // The header's line exactly as sent ("Name: value"), empty when absent.
    std::string HeaderLine(const std::string& name) const;
};

struct ScriptedAnswer {
    // When not empty, sent verbatim as the whole answer head (status line, headers, empty
    // line, or any garbage); the fields below up to `body` are then ignored.
    std::string rawHead;
    int status = 200;
    std::string reason = "OK";
    std::string version = "HTTP/1.1";
    std::vector<std::pair<std::string, std::string>> headers;
    bool addContentLength = true; // "Content-Length" of the body (not with rawHead)
    std::shared_ptr<const std::string> body;
    size_t bodyOffset = 0; // window of `body` that is sent
    size_t bodyLength = std::string::npos;
    size_t cutAfter = std::string::npos; // close the connection after this many body bytes
    int delayMs = 0; // wait before sending anything
    bool held = false; // wait until the test releases the held answers (or the server stops)
    bool closeAfter = true; // close the connection after the answer (saying so in a header)
    bool hangUp = false; // close the connection without answering
    bool dropAfter = false; // close the connection after the answer without saying so

    static ScriptedAnswer HangUp();

    static ScriptedAnswer Text(int status, const std::string& reason, const std::string& body,
        std::vector<std::pair<std::string, std::string>> headers = {});
    static ScriptedAnswer Raw(const std::string& head, const std::string& body = {});

    // How an object is served for a request that may carry "Range: bytes=a-b" or "a-".
    enum class RangeMode { Honour, Ignore, Refuse };
    static ScriptedAnswer Object(
        std::shared_ptr<const std::string> data, const RecordedRequest& request, RangeMode mode);
};

class ScriptedHttpServer
{
public:
    enum class Tls { None, Trusted, SelfSigned, Expired, WrongName };
    using Handler = std::function<ScriptedAnswer(const RecordedRequest&)>;

    explicit ScriptedHttpServer(Tls tls = Tls::None);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    bool Start(); // false when the loopback socket or the certificate could not be made
    void Stop();

    uint16_t Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:port" or "https://localhost:port" (the certificate's name).
    std::string BaseUrl() const;
    std::string TlsHost() const { return "localhost"; }
    // The PEM file of the authority that signs the Trusted, Expired and WrongName certificates.
    const std::string& CaFile() const { return m_caFile; }

    void Enqueue(ScriptedAnswer answer);
    // The next `count` requests whose body is longer than `afterBytes` are cut off while the
    // client still sends: the server takes that much of the body, then closes the connection
    // without answering. Such a request is recorded with the part taken and `bodyCut` set.
    void CutOffBodies(int count, size_t afterBytes);
    void SetHandler(Handler handler);
    // Waits until `count` held answers wait at once; false after the limit.
    bool WaitForHeld(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Lets every held answer go, also those held later.
    void ReleaseHeld();

    std::vector<RecordedRequest> Requests() const;
    size_t RequestCount() const;
    void ClearRequests();
    // Connections whose TLS handshake failed (the client refused the certificate).
    int FailedHandshakes() const { return m_failedHandshakes.load(); }

private:
    struct Connection;
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> connection);
    bool MakeCertificates();

    Tls m_tls;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::deque<ScriptedAnswer> m_queue;
    int m_bodiesToCut = 0;
    size_t m_cutBodyAfter = 0;
    Handler m_handler;
    std::vector<RecordedRequest> m_requests;
    std::condition_variable m_heldChanged;
    size_t m_heldCount = 0;
    bool m_heldReleased = false;
    std::atomic<int> m_failedHandshakes { 0 };
    int m_accepted = 0;
    std::string m_dir;
    std::string m_caFile;
    void* m_sslContext = nullptr; // SSL_CTX
};
