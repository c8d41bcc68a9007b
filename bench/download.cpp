// Downloads a 200 MB object from a loopback server through CCacheDownload (into a mapped
// cache file) and with libcurl alone (into a file, as the curl tool does), in the same run, and
// prints the ratio of their throughputs, measured one after the other and interleaved (the
// fairer figure on a busy machine). The target: the cached download reaches at least 70 % of
// curl's.
#include "app/AppJobs.h"
#include "server/CacheDownload.h"
#include "server/CacheManager.h"
#include "server/HttpRequest.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// 209,715,200 bytes. Both download paths compare what they received with this, so a short transfer
// counts as a failure.
constexpr size_t kObjectSize = 200u << 20;

// A plain HTTP/1.1 server on loopback that serves one object, honouring byte ranges.
class LoopbackObjectServer
{
public:
    // Keeps a reference to the data, not a copy, so the string must outlive the server. It must
    // not be empty either, because Serve takes size - 1 as the last byte.
    explicit LoopbackObjectServer(const std::string& data)
        : m_data(data)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port is left at 0, so the system picks a free one; getsockname reads it back for
        // Port().
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, when the socket is listening and the port is known.
        m_thread = std::thread([this] { Loop(); });
    }
    ~LoopbackObjectServer()
    {
        // The order matters: the flag is set first, then shutdown wakes a blocked accept, and the
        // loop sees the flag and ends. The socket is closed only after the join, when the thread
        // no longer uses it.
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    WORD Port() const { return m_port; }

private:
    void Loop()
    {
        // Connections are served one at a time on this thread. A failed accept just leads back to
        // the test of the flag.
        while (!m_stop) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            Serve(fd);
            close(fd);
        }
    }
    void Serve(int fd)
    {
        std::string head;
        char buffer[4096];
        // The headers may arrive in several pieces, so reading goes on until the blank line that
        // ends them. A client that closes before that gets no answer.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<size_t>(n));
        }
        // Both ends are inclusive, as in HTTP ranges, hence the + 1 in the lengths below.
        size_t first = 0, last = m_data.size() - 1;
        bool partial = false;
        size_t at = head.find("Range: bytes=");
        if (at != std::string::npos) {
            unsigned long long a = 0, b = 0;
            int got = std::sscanf(head.c_str() + at, "Range: bytes=%llu-%llu", &a, &b);
            // One number read means an open range, which runs to the end of the object; two give
            // both ends. "bytes=0-99" leads to first = 0, last = 99 and a length of 100.
            if (got >= 1 && a < m_data.size()) {
                first = a;
                if (got == 2 && b < last)
                    last = b;
                partial = true;
            }
        }
        std::string answer = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        if (partial)
            answer += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last)
                + "/" + std::to_string(m_data.size()) + "\r\n";
        answer += "Content-Length: " + std::to_string(last - first + 1) + "\r\n";
        // Serve handles one request per connection and its caller then closes the socket, so the
        // client is told not to reuse it.
        answer += "Connection: close\r\n\r\n";
        send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        const char* p = m_data.data() + first;
        size_t left = last - first + 1;
        while (left > 0) {
            // send may take only part of the data, so the pointer and the rest move on by what it
            // took. MSG_NOSIGNAL turns a client that has gone into an error return instead of a
            // SIGPIPE that would end the program.
            ssize_t n = send(fd, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

    const std::string& m_data;
    int m_listen = -1;
    WORD m_port = 0;
    // Written by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Keeps only whether the download completed or failed; the other callbacks are empty, so the
// benchmark adds next to no work of its own to the cached path.
class BenchRequest : public CHttpRequest
{
public:
    void OnRecord(void*) override { }
    void OnComplete() override { completed = true; }
    void OnData(HttpDataRecord*) override { }
    void OnProgress() override { }
    void OnErrorRecord(HttpErrorRecord*) override { }
    void OnError(DWORD, DWORD) override { failed = true; }
    void OnDiscarded() override { }
    void Start(const char*) override { }
    BOOL Merge(CHttpRequest*) override { return FALSE; }
    bool completed = false;
    bool failed = false;
};

const std::string& Object()
{
    static const std::string data = [] {
        std::string d(kObjectSize, '\0');
        // A pattern that can be computed again from the index: i = 8 gives 1048 >> 3 = 131, cut to
        // one byte.
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<char>((i * 131) >> 3);
        return d;
    }();
    return data;
}

LoopbackObjectServer& Server()
{
    // Object() finishes its static before this one is built, and statics are destroyed in reverse
    // order, so the data outlives the thread that sends it.
    static LoopbackObjectServer server(Object());
    return server;
}

std::string CacheFolder()
{
    // The process id keeps runs at the same time apart. The path ends in a slash because callers
    // append file names directly; main removes the folder at the end.
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path()
            / ("qbbench-cache-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string() + "/";
    }();
    return folder;
}

// One download with libcurl alone into a file; false when it failed.
bool CurlOnce(const std::string& url, const std::string& file)
{
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out); // curl's own file writer
    CURLcode rc = curl_easy_perform(curl);
    // Without CURLOPT_FAILONERROR, curl also reports CURLE_OK for an HTTP error page, so the byte
    // count is checked too.
    curl_off_t got = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &got);
    curl_easy_cleanup(curl);
    // Closing flushes the buffered rest of the file, and it happens inside the function so that
    // the callers' timing includes it.
    std::fclose(out);
    return rc == CURLE_OK && static_cast<size_t>(got) == kObjectSize;
}

// One download of a new object through CCacheDownload into a mapped cache file.
BenchRequest* CacheOnce(CCacheManager& manager, int serial, bool& ok)
{
    // The number makes each address new to the cache, so an earlier copy cannot stand in for a
    // download. The server does not look at the path and sends the same object for each.
    const std::string address = "http://127.0.0.1:" + std::to_string(Server().Port())
        + "/object?n=" + std::to_string(serial);
    auto* request = new BenchRequest;
    std::string path;
    manager.OpenCachedFile(address, &path, "dcm");
    request->m_cacheFileName = path;
    request->SetAddress(address.c_str());
    request->m_scheme = "http";
    request->m_host = "127.0.0.1";
    request->m_port = Server().Port();
    request->SetDiscardOnRelease();
    {
        // The inner block destroys the job before the result is read, and while the caller's clock
        // still runs. Run is called directly on this thread.
        CCacheDownload job(request, TRUE, 0x7fffffff, 0x7fffffff, 1000);
        job.Run();
    }
    // A completion callback alone is not enough: no error may have been reported and the full size
    // must have arrived.
    ok = request->completed && !request->failed && request->m_received == kObjectSize;
    return request; // released by the caller, outside the timing: the file goes with the block
}

std::string CurlUrl()
{
    return "http://127.0.0.1:" + std::to_string(Server().Port()) + "/object";
}

void BM_CurlDownload(benchmark::State& state)
{
    const std::string url = CurlUrl();
    const std::string file = CacheFolder() + "curl-object";
    for (auto _ : state) {
        bool ok = CurlOnce(url, file);
        // Deleting 200 MB costs time that is not part of the download, so it is done with the
        // clock stopped.
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
        if (!ok)
            state.SkipWithError("curl download failed");
    }
    // This produces the bytes_per_second counter that RatioReporter collects. The cast makes the
    // product 64 bits wide.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjectSize);
}

void BM_CacheDownload(benchmark::State& state)
{
    CCacheManager manager(CacheFolder(), 1, 0); // 4 GB
    // The manager lives on the stack and is only lent to AppJobs. After Shutdown the pointer must
    // be released, not reset, or it would delete a stack object; the loop has no early return, so
    // the release is always reached.
    AppJobs().m_pCacheManager.reset(&manager);
    int serial = 0;
    for (auto _ : state) {
        bool ok = false;
        BenchRequest* request = CacheOnce(manager, serial++, ok);
        state.PauseTiming();
        // Releasing also discards the cache file, so it is kept out of the timing.
        request->Release();
        state.ResumeTiming();
        if (!ok)
            state.SkipWithError("cached download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kObjectSize);
    manager.Shutdown();
    AppJobs().m_pCacheManager.release();
}

// Both downloads in every iteration, in alternating order, so that a machine whose load
// changes during the run weighs on both alike. Counters: each one's throughput and their ratio.
void BM_CacheAgainstCurl(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    CCacheManager manager(CacheFolder(), 1, 0);
    AppJobs().m_pCacheManager.reset(&manager);
    const std::string url = CurlUrl();
    const std::string file = CacheFolder() + "curl-object";
    double curlSeconds = 0, cacheSeconds = 0;
    int serial = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // In iteration 0 curl goes first and the cache second; in iteration 1 the test turns
            // round and the cache goes first.
            const bool curlTurn = (turn == 0) == (serial % 2 == 0);
            const auto start = Clock::now();
            bool ok;
            BenchRequest* request = nullptr;
            if (curlTurn)
                ok = CurlOnce(url, file);
            else
                request = CacheOnce(manager, serial, ok);
            // Read before the clean-up below, so neither side's sum includes removing its file.
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            (curlTurn ? curlSeconds : cacheSeconds) += seconds;
            if (request)
                request->Release();
            else
                std::remove(file.c_str());
            if (!ok)
                state.SkipWithError(curlTurn ? "curl download failed" : "cached download failed");
        }
        // Drives the alternation and also numbers the addresses; one cached download per iteration
        // means that no number is used twice.
        ++serial;
    }
    const double bytes = static_cast<double>(state.iterations()) * kObjectSize;
    if (curlSeconds > 0 && cacheSeconds > 0) {
        state.counters["curl_MBps"] = bytes / curlSeconds / 1e6;
        state.counters["cache_MBps"] = bytes / cacheSeconds / 1e6;
        // Both sides moved the same bytes, so the ratio of throughputs is the inverse ratio of the
        // times: 1.0 s for curl and 1.25 s for the cache give 0.8.
        state.counters["ratio"] = curlSeconds / cacheSeconds;
    }
    manager.Shutdown();
    AppJobs().m_pCacheManager.release();
}

// Real time is needed because much of a download is waiting and work on the server thread, which
// this thread's CPU time leaves out.
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CacheDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// An even count lets each side go first equally often, four times out of 8.
BENCHMARK(BM_CacheAgainstCurl)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// Keeps the throughput of each benchmark to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.run_name.function_name] = it->second.value;
            auto ratio = run.counters.find("ratio");
            if (ratio != run.counters.end())
                interleaved = ratio->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    double interleaved = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out has no entry; the lookup then gives 0 and the ratio is not
    // printed.
    double curl = reporter.rates["BM_CurlDownload"];
    double cached = reporter.rates["BM_CacheDownload"];
    if (curl > 0 && cached > 0)
        std::printf(
            "cached download / curl throughput, one after the other: %.2f\n", cached / curl);
    if (reporter.interleaved > 0)
        std::printf("cached download / curl throughput, interleaved: %.2f (target at least 0.70)\n",
            reporter.interleaved);
    std::error_code ec;
    std::filesystem::remove_all(CacheFolder(), ec);
    return 0;
}
