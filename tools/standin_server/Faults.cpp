/*
 * Draws faults from a seeded generator and works them into HTTP answers in two stages. Before runs
 * ahead of the page and may answer in its place; After takes the page's finished answer and either
 * adds a validator or hands it to Shape, which rebuilds body, range and headers itself. Both
 * stages draw through the same generator, so the faults depend on the seed and on the order in
 * which requests arrive. One mutex guards the generator and the log. Body faults play out later,
 * in content providers that the HTTP layer calls after After has returned, so this object must
 * outlive those answers.
 */
#include "tools/standin_server/Faults.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace
{

// Indexed by the enum's value, so the order must follow StandinFault. The assertion below catches
// a missing name but not two swapped ones. ParseRates accepts these same names.
constexpr const char* kNames[] = { "cut", "reset", "500", "404", "slow", "stall", "expired", "lock",
    "changed", "truncated", "chunked", "encoded", "redirect" };
static_assert(sizeof kNames / sizeof kNames[0] == size_t(StandinFault::Count));

// Objects smaller than this are not changed between ranges: their first answer is all of them.
constexpr size_t kSmallestChanged = 1024;

// The server's side of the request's connection, found by the client's address: closed for
// reading and writing, so the client sees the connection end before any answer. The HTTP layer
// keeps the descriptor and closes it once its own writes fail.
void CloseConnectionOf(const httplib::Request& request)
{
    // The scan starts past the three standard streams. getpeername fails for files, unused numbers
    // and listening sockets, which are skipped; the port alone is not enough for a match, as two
    // clients on different hosts may share one.
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0
            || peer.sin_family != AF_INET || ntohs(peer.sin_port) != request.remote_port)
            continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        if (request.remote_addr != address)
            continue;
        // Shutting down ends the connection but keeps the descriptor's number taken, so it cannot
        // be given to a new connection while the HTTP layer still uses it.
        shutdown(fd, SHUT_RDWR);
        return;
    }
}

// The whole body of a page's answer, from its content or its provider.
bool TakeWhole(httplib::Response& response, std::string& whole)
{
    if (!response.content_provider_) {
        whole = std::move(response.body);
        return true;
    }
    whole.clear();
    whole.reserve(response.content_length_);
    // A sink that collects into memory stands in for the connection. The provider is called just
    // once, for the full length, so one that returns after a first piece fails the size check
    // below.
    httplib::DataSink sink;
    sink.write = [&whole](const char* bytes, size_t count) {
        whole.append(bytes, count);
        return true;
    };
    sink.is_writable = [] { return true; };
    sink.done = [] {};
    const bool ok = response.content_provider_(0, response.content_length_, sink)
        && whole.size() == response.content_length_;
    // The provider is dropped whether or not it succeeded, so the answer no longer depends on it
    // and the caller can set a new body.
    response.content_provider_ = nullptr;
    response.content_length_ = 0;
    return ok;
}

// "bytes=a-" or "bytes=a-b" within the object; false for no range or any other.
bool OneRange(const std::string& range, size_t size, size_t& first, size_t& last)
{
    unsigned long long a = 0, b = 0;
    char tail = 0;
    if (range.rfind("bytes=", 0) != 0 || size == 0)
        return false;
    // The third conversion is there to catch anything after the second number. With a size of 100,
    // "bytes=10-" reads one value and gives 10 to 99, "bytes=10-500" reads two and is clamped to
    // 10 to 99, and "bytes=0-9,20-29" reads the comma as a third and is refused.
    const int got = std::sscanf(range.c_str() + 6, "%llu-%llu%c", &a, &b, &tail);
    if (got < 1 || got > 2 || a >= size)
        return false;
    // One value is also what "bytes=10" and "bytes=10-x" give; the open form is told from them by
    // its closing dash.
    if (got == 1 && range.back() != '-')
        return false;
    first = size_t(a);
    last = got == 2 ? std::min<size_t>(size_t(b), size - 1) : size - 1;
    return first <= last;
}

std::string HttpDate(std::time_t when)
{
    std::tm utc {};
    gmtime_r(&when, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// A short hash of an object's key for its tag.
std::string KeyHash(const std::string& key)
{
    // Bytes are mixed in one at a time and the product wraps at 64 bits, so the same key gives the
    // same text in every run. The 16 hex digits and their terminator fit the buffer.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key)
        h = (h ^ c) * 1099511628211ULL;
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Replaces the bytes by their gzip encoding; false when zlib refuses.
bool Gzip(std::string& bytes)
{
    z_stream z {};
    // In zlib, adding 16 to the window bits asks for a gzip header and trailer in place of the
    // zlib ones.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives room for the worst case, so a single Z_FINISH call can end the stream.
    // The input is replaced only after success.
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    if (ok)
        bytes = std::move(out);
    return ok;
}

} // namespace

const char* StandinFaultName(StandinFault fault)
{
    // Count, which stands for no fault, has no entry in the table and gives "none".
    return size_t(fault) < size_t(StandinFault::Count) ? kNames[size_t(fault)] : "none";
}

// Draw adds up the rates that can apply to a request. Before an object page these are reset, 500,
// 404, expired and redirect: 0.01 + 0.01 + 0.005 + 0.004 + 0.01, or about 4 in 100. A lock request
// has reset and lock: 0.11.
StandinFaultOptions::StandinFaultOptions()
{
    // Per request: a download meets a fault every few dozen requests, and a study of some
    // dozen objects a handful of them.
    rates[size_t(StandinFault::Cut)] = 0.02;
    rates[size_t(StandinFault::Reset)] = 0.01;
    rates[size_t(StandinFault::ServerError)] = 0.01;
    rates[size_t(StandinFault::NotFound)] = 0.005;
    rates[size_t(StandinFault::Slow)] = 0.004;
    rates[size_t(StandinFault::Stall)] = 0.003;
    rates[size_t(StandinFault::Expired)] = 0.004;
    rates[size_t(StandinFault::LockRefused)] = 0.1;
    rates[size_t(StandinFault::Changed)] = 0.02;
    rates[size_t(StandinFault::Truncated)] = 0.005;
    rates[size_t(StandinFault::Chunked)] = 0.01;
    rates[size_t(StandinFault::Encoded)] = 0.01;
    rates[size_t(StandinFault::Redirect)] = 0.01;
}

// Reads the list item by item: "cut=0.1,slow=0" changes two rates and leaves the others as they
// were. An empty text changes nothing and succeeds. Items ahead of a bad one have already been
// stored when it returns false.
bool StandinFaultOptions::ParseRates(const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = item.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string name = item.substr(0, equals);
        char* stop = nullptr;
        const double rate = std::strtod(item.c_str() + equals + 1, &stop);
        // strtod stops at the first character it cannot use, so anything left over, as in "0.1x",
        // refuses the item.
        if (!stop || *stop || rate < 0 || rate > 1)
            return false;
        size_t index = 0;
        while (index < size_t(StandinFault::Count) && name != kNames[index])
            ++index;
        if (index == size_t(StandinFault::Count))
            return false;
        rates[index] = rate;
    }
    return true;
}

// The generator is seeded from m_options and not from the parameter, which has been moved from by
// then. This relies on m_options being declared ahead of m_random.
StandinFaults::StandinFaults(StandinFaultOptions options)
    : m_options(std::move(options))
    , m_random(m_options.seed)
    , m_started(std::chrono::system_clock::now())
{
    if (!m_options.logPath.empty())
        m_log.open(m_options.logPath, std::ios::app);
}

StandinFaults::~StandinFaults() = default;

// Exact paths are tested before the "/cases/" prefix, which would otherwise claim them as Other.
// Paths outside the prefix become None and meet no fault.
StandinFaults::Page StandinFaults::PageOf(const httplib::Request& request)
{
    const std::string& path = request.path;
    if (path == "/cases/dcm.jsp")
        return Page::Object;
    if (path == "/cases/frame.jsp")
        return Page::Frame;
    if (path == "/cases/herpa.jsp")
        return Page::Stream;
    if (path == "/cases/lockstudy.jsp")
        return Page::Lock;
    if (path.rfind("/cases/", 0) == 0)
        return Page::Other;
    return Page::None;
}

// Lays the eligible rates end to end in enum order and returns the one the drawn number falls in.
// For cut 0.02, slow 0.004 and stall 0.003, a draw of 0.01 is a cut, 0.022 is slow and 0.5 is
// none. If the rates add up to more than 1, the later ones lose their share.
StandinFault StandinFaults::Draw(Page page, const std::function<bool(StandinFault)>& eligible)
{
    if (page == Page::None)
        return StandinFault::Count;
    std::lock_guard lock(m_mutex);
    // One number is used per call whatever is eligible, so changing a rate does not shift the
    // numbers later calls get.
    const double draw = std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
    double sum = 0;
    for (size_t i = 0; i < size_t(StandinFault::Count); ++i) {
        const auto fault = StandinFault(i);
        if (!eligible(fault))
            continue;
        sum += m_options.rates[i];
        if (draw < sum)
            return fault;
    }
    return StandinFault::Count;
}

void StandinFaults::Log(StandinFault fault, const std::string& target)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long millis
        = long(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()
            % 1000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    // The longest name fits here with the stamp. The target can be of any length, so it is
    // streamed separately.
    char line[64];
    std::snprintf(line, sizeof line, "%s.%03ldZ %s ", stamp, millis, StandinFaultName(fault));
    std::lock_guard lock(m_mutex);
    if (m_log.is_open())
        m_log << line << target << '\n' << std::flush;
    else
        std::cerr << line << target << '\n';
}

// Writes to the same place as Log and under the same mutex, so lines do not mix. The length is
// that of the answer as it stands here, before the HTTP layer applies a range.
void StandinFaults::Trace(
    const httplib::Request& request, const httplib::Response& response, const char* how)
{
    if (!m_options.trace)
        return;
    const size_t length
        = response.content_provider_ ? response.content_length_ : response.body.size();
    std::lock_guard lock(m_mutex);
    std::ostream& out = m_log.is_open() ? static_cast<std::ostream&>(m_log) : std::cerr;
    out << "trace " << how << " " << request.target << " range["
        << request.get_header_value("Range") << "] if-range["
        << request.get_header_value("If-Range") << "] status " << response.status << " length "
        << length << " content-range[" << response.get_header_value("Content-Range") << "]\n"
        << std::flush;
}

// With "modified" the objects share one date, the server's start, and a stale version is dated a
// day (86400 s) earlier. Otherwise the tag is the quoted hash of the key, with "-old" inside the
// quotes when stale. Current and stale must differ, or If-Range could not tell the versions apart.
std::string StandinFaults::Validator(const std::string& key, bool stale) const
{
    if (m_options.validator == "modified") {
        const std::time_t started = std::chrono::system_clock::to_time_t(m_started);
        return HttpDate(stale ? started - 86400 : started);
    }
    return "\"" + KeyHash(key) + (stale ? "-old\"" : "\"");
}

bool StandinFaults::Sleep(std::chrono::milliseconds time) const
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        // Checked at each 20 ms step, so a stop ends even a long wait quickly.
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Makes a single draw among the faults that need no body from the page. When it returns false,
// neither the answer nor the request has been touched and the page runs as usual.
bool StandinFaults::Before(const httplib::Request& request, httplib::Response& response)
{
    const Page page = PageOf(request);
    const bool objects = page == Page::Object || page == Page::Frame || page == Page::Stream;
    // Unlock requests are left out, so a refusal meets only attempts to take a lock.
    const bool locking = page == Page::Lock && request.body.find("cOp=Unlock") == std::string::npos;
    const StandinFault fault = Draw(page, [&](StandinFault f) {
        switch (f) {
        case StandinFault::Reset:
            return page != Page::None;
        case StandinFault::ServerError:
        case StandinFault::NotFound:
        case StandinFault::Expired:
        case StandinFault::Redirect:
            return objects;
        case StandinFault::LockRefused:
            return locking;
        default:
            return false;
        }
    });
    switch (fault) {
    case StandinFault::Reset:
        CloseConnectionOf(request);
        // The connection is already shut, so this status does not reach the client; it just gives
        // the HTTP layer a finished answer.
        response.status = 500;
        break;
    case StandinFault::ServerError:
        response.status = 500;
        response.set_content("Internal Server Error", "text/plain");
        break;
    case StandinFault::NotFound:
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        break;
    case StandinFault::Expired:
        // Expiry and lock refusal are told in headers under a 200, so a client that looks at the
        // status alone takes them for success.
        response.status = 200;
        response.set_header("HVAuthentication", "timeout");
        response.set_content("", "text/plain");
        break;
    case StandinFault::Redirect:
        // Moved, as a server says of an address it now serves elsewhere: here, the same one.
        response.set_redirect(request.target, 302);
        break;
    case StandinFault::LockRefused:
        response.status = 200;
        response.set_header("HVLock", "FAILED");
        response.set_header("HVLockOwner", "another_reader");
        response.set_header("HVLockAge", "60000");
        response.set_content("", "text/plain");
        break;
    default:
        return false;
    }
    // The HTTP layer must not answer a range of this answer (a 416 in place of a 404).
    const_cast<httplib::Request&>(request).ranges.clear();
    Log(fault, request.target);
    return true;
}

// Leaves alone pages that carry no object data, empty answers and answers with another status; -1
// is a status the page has not set. Stream answers can be cut, slowed or stalled but get no
// validator.
void StandinFaults::After(const httplib::Request& request, httplib::Response& response)
{
    const Page page = PageOf(request);
    const bool object = page == Page::Object || page == Page::Frame;
    if (!(object || page == Page::Stream) || (response.status != -1 && response.status != 200))
        return;
    if (!response.content_provider_ && response.body.empty())
        return;
    const std::string range = request.get_header_value("Range");
    // A request without a range, or with one from byte 0, begins a download. Changed and Truncated
    // are limited to these, so a later range is not altered by them.
    const bool fromStart = range.empty() || range.rfind("bytes=0-", 0) == 0;
    const size_t size
        = response.content_provider_ ? response.content_length_ : response.body.size();
    // The compressed transfers of frames: what a cut-short frame can be.
    const std::string name = request.get_param_value("f");
    const bool compressedFrame
        = page == Page::Frame && name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") != 0;
    // This is a second draw, separate from the one in Before, so a request that passed there can
    // still meet a fault here.
    const StandinFault fault = Draw(page, [&](StandinFault f) {
        switch (f) {
        case StandinFault::Cut:
        case StandinFault::Slow:
        case StandinFault::Stall:
            return true;
        case StandinFault::Changed:
            return object && fromStart && size >= kSmallestChanged;
        case StandinFault::Truncated:
            return compressedFrame && fromStart && size >= 16;
        case StandinFault::Chunked:
        case StandinFault::Encoded:
            return object;
        default:
            return false;
        }
    });
    const bool validators = object && m_options.validator != "none";
    const std::string key = request.target;
    const std::string current = validators ? Validator(key, false) : std::string();
    const std::string ifRange = request.get_header_value("If-Range");
    // The client holds a part of another version, for example one tagged "-old" by an earlier
    // Changed answer. Shape is then needed even without a fault, to send the whole current object
    // instead of the range.
    const bool otherVersionAsked = validators && !ifRange.empty() && ifRange != current;
    // On the ordinary path the page's body and the request's ranges stay as they are, and the HTTP
    // layer does the cutting.
    if (fault == StandinFault::Count && !otherVersionAsked) {
        if (validators)
            response.set_header(
                m_options.validator == "modified" ? "Last-Modified" : "ETag", current);
        Trace(request, response, "page");
        return;
    }
    Shape(request, response, fault, key);
    Trace(request, response, StandinFaultName(fault));
}

// Rebuilds the answer in a fixed order: take the body, alter it, choose the validator, settle the
// range, then set the provider. The range must come after the altering, because its bounds and
// total refer to the bytes actually served.
void StandinFaults::Shape(const httplib::Request& request, httplib::Response& response,
    StandinFault fault, const std::string& key)
{
    // Shared because the providers below run after this method has returned; their copies of the
    // pointer keep the bytes alive until the answer is done.
    auto whole = std::make_shared<std::string>();
    if (!TakeWhole(response, *whole)) {
        response.status = 500;
        return;
    }
    const Page page = PageOf(request);
    const bool validators
        = (page == Page::Object || page == Page::Frame) && m_options.validator != "none";
    bool stale = false;
    if (fault == StandinFault::Changed) {
        // Another version: other bytes past the first quarter, and without validators another
        // length, which is all a client can tell it by then.
        stale = true;
        // Of 4000 bytes the first 1000 stay the same and the rest all differ, as a nonzero XOR
        // changes every byte.
        for (size_t i = whole->size() / 4; i < whole->size(); ++i)
            (*whole)[i] = char((*whole)[i] ^ 0xA5);
        if (!validators)
            whole->append(7, '\0');
    } else if (fault == StandinFault::Truncated) {
        // 1000 bytes become 600. The length sent is the new one, so nothing in the HTTP answer
        // shows the loss.
        whole->resize(whole->size() * 3 / 5);
    } else if (fault == StandinFault::Encoded && !Gzip(*whole)) {
        response.status = 500;
        return;
    }
    const std::string validator = validators ? Validator(key, stale) : std::string();

    // The range is answered here: the HTTP layer must not cut it again.
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    ranges.clear();
    const std::string ifRange = request.get_header_value("If-Range");
    // A range is honoured without If-Range, or when If-Range names the version being served.
    // Otherwise the whole body goes out with 200, so the client cannot join parts of two versions.
    const bool rangeAllowed = ifRange.empty() || (validators && ifRange == validator);
    size_t first = 0, last = whole->empty() ? 0 : whole->size() - 1;
    // For a body of 1000 bytes, "bytes=200-299" gives first 200, last 299, a length of 100 and the
    // header "bytes 200-299/1000". Truncated and Encoded bodies are sent whole, whatever range was
    // asked for.
    const bool partial = fault != StandinFault::Truncated && fault != StandinFault::Encoded
        && rangeAllowed && OneRange(request.get_header_value("Range"), whole->size(), first, last);
    response.status = partial ? 206 : 200;
    if (partial)
        response.set_header("Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                + std::to_string(whole->size()));
    if (validators)
        response.set_header(
            m_options.validator == "modified" ? "Last-Modified" : "ETag", validator);
    // Setting a header adds to those present, and the provider setters below add their own type,
    // so the page's would otherwise be sent beside it.
    response.headers.erase("Content-Type");
    const size_t length = whole->empty() ? 0 : last - first + 1;
    if (fault != StandinFault::Count)
        Log(fault, request.target);
    if (fault == StandinFault::Encoded)
        response.set_header("Content-Encoding", "gzip");
    if (fault == StandinFault::Chunked) {
        response.set_chunked_content_provider("application/octet-stream",
            [whole, first, length](size_t offset, httplib::DataSink& sink) {
                // Called again with a growing offset: 40000 bytes go out as 16384, 16384 and 7232,
                // and done() then ends the chunks. An empty body sends no piece and ends at once.
                const size_t piece = std::min<size_t>(length - offset, 16384);
                if (piece > 0 && !sink.write(whole->data() + first + offset, piece))
                    return false;
                if (offset + piece >= length)
                    sink.done();
                return true;
            });
        return;
    }
    // At least one second, so a zero or negative setting still leaves Slow and Stall something to
    // wait for.
    const auto wait = std::chrono::milliseconds(std::max(m_options.waitSeconds, 1) * 1000);
    response.set_content_provider(length, "application/octet-stream",
        [this, whole, first, fault, wait](size_t offset, size_t count, httplib::DataSink& sink) {
            const char* bytes = whole->data() + first + offset;
            switch (fault) {
            case StandinFault::Cut:
            case StandinFault::Changed:
                // Half the bytes follow a header that promised them all. Returning false makes the
                // HTTP layer give up the answer and close the connection, which the client sees as
                // a cut.
                sink.write(bytes, count / 2);
                return false;
            case StandinFault::Stall:
                sink.write(bytes, count / 2);
                // Outlasts the client's wait by a second and a half, so the client's own timeout
                // comes first.
                Sleep(wait + std::chrono::milliseconds(1500));
                return false;
            case StandinFault::Slow: {
                // Four pieces, each gap well inside the wait, all of them longer than it.
                const size_t piece = (count + 3) / 4;
                for (size_t done = 0; done < count; done += piece) {
                    // With a wait of 60 s each gap is 27 s, and the three gaps between four pieces
                    // make 81 s. A stop during a gap abandons the answer.
                    if (done > 0 && !Sleep(wait * 9 / 20))
                        return false;
                    if (!sink.write(bytes + done, std::min(piece, count - done)))
                        return false;
                }
                return true;
            }
            // Truncated, Encoded and fault-free answers were settled above and need just a plain
            // write.
            default:
                return sink.write(bytes, count);
            }
        });
}
