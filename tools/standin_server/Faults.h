// Faults that the stand-in serves at random from a seed, as a server and its network make them
// over hours: connections cut part way through an answer or closed before it, 500 and 404
// answers, answers slower than the client waits and stalls past it, expired sessions, refused
// locks, objects that change between two ranges of one download, compressed frames cut
// short, answers in chunks without a length, objects encoded although nobody asked and
// redirects. Every fault
// served is logged with its time and target. The object and frame pages also give a validator (an
// ETag or Last-Modified) and honour If-Range.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace httplib
{
struct Request;
struct Response;
} // namespace httplib

enum class StandinFault {
    Cut, // the connection closes part way through the answer's body
    Reset, // the connection closes before any answer
    ServerError, // 500
    NotFound, // 404
    Slow, // the body trickles: the whole takes longer than the client's wait, no gap does
    Stall, // part of the body, then silence past the client's wait, then the connection closes
    Expired, // the session is refused as expired: the client signs on again
    LockRefused, // a lock is held by another user
    Changed, // the first range is of another version of the object, cut part way
    Truncated, // a compressed frame cut short, served as if whole
    Chunked, // the answer in chunks without a length: a range gives its length by its bounds
    Encoded, // the whole object gzip-encoded, although the client asked for its own bytes
    Redirect, // a 302 that sends the client to the same address again
    Count
};

// "cut", "reset", "500", "404", "slow", "stall", "expired", "lock", "changed", "truncated",
// "chunked", "encoded", "redirect".
const char* StandinFaultName(StandinFault fault);

struct StandinFaultOptions {
    std::uint64_t seed = 0;
    // Chance per request that may take it; parsed from "name=rate,..." over the defaults.
    std::array<double, size_t(StandinFault::Count)> rates {};
    int waitSeconds = 60; // the client's wait for a quiet answer
    std::string logPath; // empty: faults are logged to standard error
    std::string validator = "etag"; // "etag", "modified" or "none"
    bool trace = false; // every object, frame and stream request is logged with its answer

    StandinFaultOptions();
    // False when a name or a rate cannot be read.
    bool ParseRates(const std::string& text);
};

class StandinFaults
{
public:
    // A session id the expired fault is told to refuse for this one request.
    using RefuseSession = std::function<void(const std::string&)>;

    explicit StandinFaults(StandinFaultOptions options);
    ~StandinFaults();

    // Before the page: a fault that answers in its place (reset, 500, 404, expired, a refused
    // lock). True when the request was answered.
    bool Before(const httplib::Request& request, httplib::Response& response);
    // After the page, before the HTTP layer cuts the answer to its range: the validator and
    // If-Range of object and frame answers, and the faults that shape an answer's body (cut, slow,
    // stall, changed, truncated).
    void After(const httplib::Request& request, httplib::Response& response);

    void Stop() { m_stopping = true; }

private:
    enum class Page { Object, Frame, Stream, Lock, Other, None };
    static Page PageOf(const httplib::Request& request);
    // Draws the fault for a request of the page among those `eligible`; Count for none.
    StandinFault Draw(Page page, const std::function<bool(StandinFault)>& eligible);
    void Log(StandinFault fault, const std::string& target);
    void Trace(const httplib::Request& request, const httplib::Response& response, const char* how);
    std::string Validator(const std::string& key, bool stale) const;
    void Shape(const httplib::Request& request, httplib::Response& response, StandinFault fault,
        const std::string& key);
    // Sleeps in short steps; false when the server stops meanwhile.
    bool Sleep(std::chrono::milliseconds time) const;

    StandinFaultOptions m_options;
    std::mutex m_mutex;
    std::mt19937_64 m_random;
    std::ofstream m_log;
    std::chrono::system_clock::time_point m_started;
    std::atomic<bool> m_stopping { false };
};
