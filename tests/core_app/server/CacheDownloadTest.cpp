/*
 * Runs CCacheDownload against a scripted HTTP server on the local machine and checks three views
 * of the outcome: the run result with the request's counters, the requests the server recorded,
 * and the bytes left in the cache. A typical test installs an answer handler, builds a
 * RecordingRequest, runs the job on the test's own thread or through a CJobScheduler, and then
 * releases the request before reading the cache. Session, range switch and transfer rate are
 * reached through global accessors, so the fixture or the test puts them back. Parameterised
 * suites vary how a server resumes, changes or garbles an object.
 */
#include "server/CacheDownload.h"

#include "app/AppSessions.h"
#include "app/AppTransfers.h"
#include "base/JobCounters.h"
#include "platform/DialogService.h"
#include "platform/InternetErrors.h"
#include "platform/PrivateMessages.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "support/ScriptedHttpServer.h"
#include "tests/server/CacheTestSupport.h"
#include "tests/server/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include <cstdio>
#include <fstream>

#include <zlib.h>

namespace
{

// The largest signed 32-bit value. Passed as the packet size it makes a single range cover any
// object used here: starting at 0 the job asks for bytes 0 to 2147483646.
constexpr DWORD kWhole = 2147483647;

// Builds reproducible content in which misplaced bytes show. The term i * 31 alone repeats every
// 256 bytes, so i / 1021 shifts the sequence by one every 1021 bytes: with seed 7, byte 0 is 7,
// byte 1 is 38 and byte 1021 is 171 rather than 170.
std::shared_ptr<const std::string> Pattern(size_t size, int seed = 7)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed + i / 1021) & 0xff);
    return std::make_shared<const std::string>(std::move(data));
}

// Shared ground for the tests: a cache folder from the base class plus one server. Tests own the
// requests they make and must release each of them; jobs hold a reference of their own.
class CCacheDownloadTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread(); // boxes and dialogs run here, scripted
        AppSessions().ServerClient().proxySetting = 0; // loopback peers: never through a proxy
        Start();
        // The server must be listening before a test calls MakeRequest, which copies its host and
        // port into the request.
        ASSERT_TRUE(server.Start());
        // The session id and the range switch live outside the fixture, so a value left by an
        // earlier test would change the headers that this one expects.
        AppSessions().SetSessionId("");
        AppSessions().ServerClient().rangeDisabled = false;
    }
    void TearDown() override
    {
        server.Stop();
        CacheFolderTest::TearDown();
    }

    std::string Address(const std::string& object) const
    {
        return server.BaseUrl() + "/cases/" + object;
    }

    // Returns a request that the caller owns and must Release. The cache path comes from the
    // manager for the same address, so a test that prepares a file under Address(object) meets it
    // again through m_cacheFileName. Host and port are set apart from the address, and they decide
    // which server is contacted.
    RecordingRequest* MakeRequest(const std::string& object)
    {
        auto* request = new RecordingRequest;
        std::string address = Address(object);
        std::string path;
        m_manager->OpenCachedFile(address, &path, "dcm");
        request->m_cacheFileName = path;
        request->SetAddress(address.c_str());
        request->m_scheme = "http";
        request->m_host = server.Host();
        request->m_port = server.Port();
        return request;
    }

    // Runs the whole download synchronously. The job is a local, so its reference to the request
    // is gone when this returns and the caller's is the one left to release. The packet value is
    // used for both size arguments, which keeps the job from splitting an object into several
    // ranges.
    DWORD RunDownload(RecordingRequest* request, DWORD packet = kWhole)
    {
        CCacheDownload job(request, TRUE, packet, packet, 1000);
        return job.Run();
    }

    // What the cache holds for the object once its request let go of the block.
    std::optional<std::string> Cached(const std::string& object) { return Read(Address(object)); }

    // Each test gets a fresh server, so its request counts start at zero and include only that
    // test's traffic.
    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
};

TEST_F(CCacheDownloadTest, WholeObjectArrivesWithTheIdentityHeaders)
{
    auto data = Pattern(300000);
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    // The session is opened at the very host and port the request goes to; this match is what lets
    // the session cookie appear among the headers checked below.
    cachetest::OpenSessionAt(server.Host(), server.Port(), "abc");
    RecordingRequest* request = MakeRequest("whole.dcm");
    request->m_lockId = "L7";
    request->m_reprocessCount = 1;
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    EXPECT_EQ(request->completes.load(), 1);
    EXPECT_EQ(request->errors.load(), 0);
    EXPECT_EQ(request->lastReceived, data->size());
    // Written with file writes: no view of the object was mapped for the download.
    ASSERT_NE(request->m_block, nullptr);
    EXPECT_FALSE(request->m_block->IsMapped());
    // The block is inspected first because the request may hold the last use of it. Reading the
    // cache has to wait until after this call.
    request->Release();
    EXPECT_EQ(Cached("whole.dcm"), *data);

    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /cases/whole.dcm HTTP/1.1");
    // The end of an HTTP range is inclusive, so a packet of 2147483647 bytes from 0 ends at
    // 2147483646. The server cuts that down to the object's real size, and one request is enough.
    EXPECT_EQ(seen[0].HeaderLine("Range"), "Range: bytes=0-2147483646");
    EXPECT_EQ(seen[0].HeaderLine("HVLockID"), "HVLockID: L7");
    EXPECT_EQ(seen[0].HeaderLine("QBReprocess"), "QBReprocess: true");
    EXPECT_EQ(seen[0].HeaderLine("Cookie"), "Cookie: sessionid=abc");
    EXPECT_EQ(seen[0].HeaderLine("Pragma"), "Pragma: no-cache");
    EXPECT_EQ(seen[0].HeaderLine("Cache-Control"), "Cache-Control: no-cache");
    EXPECT_EQ(seen[0].HeaderLine("ViewerVersion"), "ViewerVersion: 05.01.06.03");
    EXPECT_TRUE(seen[0].HasHeader("ViewerClient"));
    EXPECT_TRUE(seen[0].HasHeader("ViewerAgent"));
    EXPECT_TRUE(seen[0].HasHeader("RequestID"));
    // With six attempts the first exchange keeps its connection.
    EXPECT_FALSE(seen[0].HasHeader("Connection"));
    // Closes the session again, since it would otherwise still be open for the next test.
    AppSessions().ServerClient().ClearSession(false);
    AppSessions().SetSessionId("");
}

// An image whose address names another server than the session's is fetched without the
// session: the id would let that server act as this user.
TEST_F(CCacheDownloadTest, TheSessionGoesOnlyToItsOwnServer)
{
    auto data = Pattern(4000);
    ScriptedHttpServer other;
    ASSERT_TRUE(other.Start());
    // Both servers give the same answer, so a completed download does not tell which one was
    // asked. The request counts further down do.
    for (ScriptedHttpServer* s : { &server, &other })
        s->SetHandler([&](const RecordedRequest& r) {
            return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
        });
    cachetest::OpenSessionAt(server.Host(), server.Port(), "abc");
    RecordingRequest* own = MakeRequest("own.dcm");
    EXPECT_EQ(RunDownload(own), CCacheDownload::kRunDone);
    own->Release();
    RecordingRequest* foreign = MakeRequest("foreign.dcm");
    // Only the port changes and the host stays the same, so a check that compared hosts alone
    // would still send the session id here.
    foreign->m_port = other.Port();
    EXPECT_EQ(RunDownload(foreign), CCacheDownload::kRunDone);
    EXPECT_EQ(foreign->errors.load(), 0);
    foreign->Release();
    ASSERT_EQ(server.RequestCount(), 1u);
    ASSERT_EQ(other.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].HeaderLine("Cookie"), "Cookie: sessionid=abc");
    // Looks for the id inside the cookie value instead of demanding that no cookie is sent, so an
    // unrelated cookie would not fail the test.
    EXPECT_EQ(other.Requests()[0].Header("Cookie").find("sessionid"), std::string::npos)
        << other.Requests()[0].Header("Cookie");
    other.Stop();
    AppSessions().ServerClient().ClearSession(false);
    AppSessions().SetSessionId("");
}

// A request whose priority was taken away (an image not shown gives its frame none) still
// gets its bytes: its download runs on a scheduler, which never starts a job below 1.
TEST_F(CCacheDownloadTest, ARequestWithoutPriorityIsStillDownloaded)
{
    auto data = Pattern(5000);
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    RecordingRequest* request = MakeRequest("unranked.dcm");
    // A precondition of the test: with a priority above 0 the job would start anyway and the check
    // below would prove nothing.
    ASSERT_EQ(request->GetPriority(), 0u);
    {
        CJobScheduler scheduler("CacheScheduler", 4, 1, 410);
        scheduler.AddJob(new CCacheDownload(request, TRUE, kWhole, kWhole, 1000));
        // The limit of 30 seconds keeps a job that never starts from hanging the test run. The job
        // count checked after the loop tells a finished queue from an expired wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (scheduler.GetJobCount() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(scheduler.GetJobCount(), 0);
    }
    // Read only after the scheduler has gone out of scope, so that no worker is still using the
    // request.
    EXPECT_EQ(request->completes.load(), 1);
    request->Release();
    EXPECT_EQ(Cached("unranked.dcm"), *data);
}

// One way a server may treat the range of a resumed download, with the number of requests the job
// then needs in total, the broken first one included.
struct ResumeCase {
    const char* name;
    ScriptedAnswer::RangeMode mode;
    // Two when the second answer can finish the object, whether it is a range or the whole. Three
    // when the range is refused, because the job then has to ask once more without one.
    size_t expectedRequests;
};

// The case name in test output instead of the object's raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCacheDownloadResumeTest : public CCacheDownloadTest,
                                 public ::testing::WithParamInterface<ResumeCase>
{
};

// The first answer breaks off after 400000 of 1048576 bytes, and the later ones follow the mode of
// the case. The job has to keep what it received, ask for the rest and still end with the same
// bytes, with one completion and no error reported for the break.
TEST_P(CCacheDownloadResumeTest, BrokenAnswerResumesAndEndsByteIdentical)
{
    auto data = Pattern(1 << 20);
    server.SetHandler([&](const RecordedRequest& r) {
        static thread_local int unused = 0;
        (void)unused;
        // The count already includes the request being answered, so 1 means the first exchange.
        if (server.RequestCount() == 1) {
            ScriptedAnswer first;
            first.body = data;
            first.cutAfter = 400000;
            return first;
        }
        return ScriptedAnswer::Object(data, r, GetParam().mode);
    });
    RecordingRequest* request = MakeRequest("resume.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    EXPECT_EQ(request->completes.load(), 1);
    EXPECT_EQ(request->errors.load(), 0);
    request->Release();
    EXPECT_EQ(Cached("resume.dcm"), *data);

    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), GetParam().expectedRequests);
    std::string resumed = seen[1].Header("Range");
    ASSERT_EQ(resumed.rfind("bytes=", 0), 0u) << resumed;
    // Skips the six characters of "bytes=" and stops at the dash: "bytes=400000-2147483646" gives
    // 400000.
    unsigned long present = std::strtoul(resumed.c_str() + 6, nullptr, 10);
    // The exact offset is left open, because the job may have stored fewer bytes than the server
    // sent before the break. Zero would mean a restart, and more than 400000 would leave a gap in
    // the object.
    EXPECT_GT(present, 0u);
    EXPECT_LE(present, 400000u);
    // Turns the number back into text and compares it, so a start that was empty or had stray
    // characters is caught as well.
    EXPECT_EQ(resumed.substr(6, resumed.find('-') - 6), std::to_string(present));
    // After a refused range the final request must come without one, or the server would refuse it
    // again.
    if (GetParam().mode == ScriptedAnswer::RangeMode::Refuse) {
        EXPECT_FALSE(seen.back().HasHeader("Range"));
    }
}

// HonoursRange continues the object from the offset asked for. IgnoresRange sends it again from
// byte 0, so the bytes already stored must not be doubled. The case names become part of the test
// names, which is why they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(Servers, CCacheDownloadResumeTest,
    ::testing::Values(ResumeCase { "HonoursRange", ScriptedAnswer::RangeMode::Honour, 2 },
        ResumeCase { "IgnoresRange", ScriptedAnswer::RangeMode::Ignore, 2 },
        ResumeCase { "Refuses416", ScriptedAnswer::RangeMode::Refuse, 3 }),
    [](const auto& info) { return std::string(info.param.name); });

// An object that the server changes between the first range and the resumed one: the bytes
// of the old one are never filed with those of the new one.
struct ChangedCase {
    const char* name;
    const char* validator; // the answers' validator header; empty: none
    bool honoursIfRange; // a changed object answers a conditional range whole
    // When false the object and its validator stay as they were. This is the counterpart in which
    // the resumed range really does belong to the first bytes.
    bool changes;
    // Used only when the object changes; otherwise the first content serves for both answers.
    size_t newSize;
    bool prepared = false; // the request made the object's block, empty, before the download
};

void PrintTo(const ChangedCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCacheDownloadChangedTest : public CCacheDownloadTest,
                                  public ::testing::WithParamInterface<ChangedCase>
{
};

// The server hands out part of one object and then answers from another. The job can learn of the
// change from a whole answer to its conditional range, from a different validator on a partial
// answer, or from a different total length, and in each case the cache must end with the new
// object alone.
TEST_P(CCacheDownloadChangedTest, ResumedRangeOfAChangedObjectStartsItAgain)
{
    const ChangedCase& c = GetParam();
    auto before = Pattern(1 << 20, 7);
    // Seeds 7 and 99 give contents that differ at every offset, by 92 modulo 256, so even one byte
    // kept from the old object makes the final comparison fail.
    auto after = c.changes ? Pattern(c.newSize, 99) : before;
    const bool lastModified = std::string(c.validator) == "Last-Modified";
    // The two validator kinds have different forms: Last-Modified carries an HTTP date, while an
    // ETag is a quoted string whose quotes belong to the value.
    const std::string oldValidator = lastModified ? "Tue, 15 Dec 2026 10:00:00 GMT" : "\"one\"";
    const std::string newValidator = !c.changes ? oldValidator
        : lastModified                          ? "Thu, 17 Dec 2026 10:00:00 GMT"
                                                : "\"two\"";
    server.SetHandler([&](const RecordedRequest& r) {
        if (server.RequestCount() == 1) {
            ScriptedAnswer first;
            first.body = before;
            first.cutAfter = 400000;
            if (*c.validator)
                first.headers.emplace_back(c.validator, oldValidator);
            return first;
        }
        ScriptedAnswer a = ScriptedAnswer::Object(after, r, ScriptedAnswer::RangeMode::Honour);
        // A conditional range whose validator no longer matches is answered with the whole new
        // object. The blank RecordedRequest stands for a request without a Range header, which
        // makes Object send everything.
        if (c.honoursIfRange && r.HasHeader("If-Range") && r.Header("If-Range") != newValidator)
            a = ScriptedAnswer::Object(
                after, RecordedRequest {}, ScriptedAnswer::RangeMode::Honour);
        // Sent on partial answers too. In the case where the server ignores If-Range, this header
        // is how the job can see that the 206 it got belongs to another object.
        if (*c.validator)
            a.headers.emplace_back(c.validator, newValidator);
        return a;
    });
    // Leaves a file in the cache that has its full size while its header says that no byte is
    // present, so the download starts at 0 in a block that exists already.
    if (c.prepared) {
        const std::string path = Write(Address("changed.dcm"), *before, "dcm", false);
        CCacheBlock* block = nullptr;
        ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block));
        CCacheBlockRef ref(block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        header->SetBytesPresent(0);
        // Gives back the reference that MapCachedFile handed out. The request maps the same file
        // for itself below.
        block->Release();
    }
    RecordingRequest* request = MakeRequest("changed.dcm");
    if (c.prepared) {
        CCacheBlock* block = nullptr;
        m_manager->MapCachedFile(request->m_cacheFileName.c_str(), 0, kMapOpenExisting, &block);
        ASSERT_NE(block, nullptr);
        // The reference passes to the request with this assignment, so the test does not release
        // the block itself.
        request->m_block = block;
    }
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    EXPECT_EQ(request->completes.load(), 1);
    EXPECT_EQ(request->errors.load(), 0);
    request->Release();
    const auto cached = Cached("changed.dcm");
    ASSERT_TRUE(cached.has_value());
    // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both objects, about a
    // megabyte each, on failure.
    EXPECT_TRUE(*cached == *after) << "the cached object mixes two versions";

    auto seen = server.Requests();
    // A lower bound, since the cases are free to need a further request after the resumed one;
    // only the second request is examined.
    ASSERT_GE(seen.size(), 2u);
    const std::string resumed = seen[1].Header("Range");
    EXPECT_NE(resumed.rfind("bytes=0-", 0), 0u) << "the second request resumes: " << resumed;
    // The condition must name the validator of the first answer, the one the stored bytes came
    // with. Without a validator from the server there is nothing to send.
    EXPECT_EQ(seen[1].Header("If-Range"), *c.validator ? oldValidator : std::string());
}

// The NoValidatorOtherLength case changes the size from 1048576 to 1047576 bytes and sends no
// validator, so the total length is the only sign of the change. In ETagUnchanged the resumed
// range fits and is to be joined to the first bytes.
INSTANTIATE_TEST_SUITE_P(Servers, CCacheDownloadChangedTest,
    ::testing::Values(ChangedCase { "ETagAnsweredWhole", "ETag", true, true, 1 << 20 },
        ChangedCase { "LastModifiedAnsweredWhole", "Last-Modified", true, true, 1 << 20 },
        ChangedCase { "ETagIgnoredByTheServer", "ETag", false, true, 1 << 20 },
        ChangedCase { "ETagUnchanged", "ETag", true, false, 1 << 20 },
        ChangedCase { "NoValidatorOtherLength", "", false, true, (1 << 20) - 1000 },
        ChangedCase { "ETagIntoAPreparedBlock", "ETag", true, true, 1 << 20, true }),
    [](const auto& info) { return std::string(info.param.name); });

// The count in the file's header, not the size of the file, decides where a download goes on: with
// 100 bytes present the only request starts at byte 100.
TEST_F(CCacheDownloadTest, PartlyCachedObjectResumesFromItsHeader)
{
    auto data = Pattern(1000);
    std::string address = Address("part.dcm");
    // 100 of 1000 bytes present.
    std::string path = Write(address, *data, "dcm", false);
    {
        // Write() marks half present; make it 100.
        CCacheBlock* block = nullptr;
        ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block));
        CCacheBlockRef ref(block);
        std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
        header->SetName(address.c_str());
        header->SetBytesPresent(100);
        block->Release();
    }
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    RecordingRequest* request = MakeRequest("part.dcm");
    // The test and the request must mean the same cache file; otherwise the header prepared above
    // would have no effect on the download.
    ASSERT_EQ(request->m_cacheFileName, path);
    CCacheBlock* block = nullptr;
    m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block);
    request->m_block = block;
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    request->Release();
    EXPECT_EQ(Cached("part.dcm"), *data);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("Range").rfind("bytes=100-", 0), 0u) << seen[0].Header("Range");
}

// With neither a length nor chunks, the body of an HTTP answer ends where the connection closes.
// The job must take that close as the end of the object and not as a break to resume.
TEST_F(CCacheDownloadTest, AnswerWithoutLengthIsReadToItsEnd)
{
    auto data = Pattern(100000);
    server.SetHandler([&](const RecordedRequest&) {
        ScriptedAnswer a;
        a.body = data;
        a.addContentLength = false;
        return a;
    });
    RecordingRequest* request = MakeRequest("nolength.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    EXPECT_EQ(request->completes.load(), 1);
    request->Release();
    EXPECT_EQ(Cached("nolength.dcm"), *data);
}

// The server sends bytes 200 to 299 while nothing is present. Storing them would leave bytes 0 to
// 199 undefined below data that counts as received, so the download fails and nothing is cached.
TEST_F(CCacheDownloadTest, RangeStartingAfterThePresentBytesFails)
{
    server.SetHandler([](const RecordedRequest&) {
        return ScriptedAnswer::Text(206, "Partial Content", std::string(100, 'x'),
            { { "Content-Range", "bytes 200-299/1000" } });
    });
    RecordingRequest* request = MakeRequest("late.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunFailed);
    EXPECT_EQ(request->errors.load(), 1);
    // Zero because no system call failed; the reason is carried by the detail alone.
    EXPECT_EQ(request->error, 0u);
    EXPECT_EQ(request->detail, kDownloadRangeAfterPresent);
    request->Release();
    EXPECT_FALSE(Cached("late.dcm").has_value());
}

// An unusable answer and the pair of codes that the request must be told. The answer is the same
// for each attempt, so asking again cannot help.
struct GarbageCase {
    const char* name;
    ScriptedAnswer answer;
    DWORD error;
    // Combined with kHttpDetailSystemError where the error field holds a system code. The 404 case
    // has no such code, so its error is 0 and the flag is absent.
    DWORD detail;
};

// The case name in test output instead of the object's raw bytes.
void PrintTo(const GarbageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CCacheDownloadGarbageTest : public CCacheDownloadTest,
                                  public ::testing::WithParamInterface<GarbageCase>
{
};

TEST_P(CCacheDownloadGarbageTest, FailsClearlyAndCachesNothingComplete)
{
    server.SetHandler([&](const RecordedRequest&) { return GetParam().answer; });
    RecordingRequest* request = MakeRequest("garbage.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunFailed);
    EXPECT_EQ(request->completes.load(), 0);
    // One report for the whole download, however many times the job asked the server.
    EXPECT_EQ(request->errors.load(), 1);
    EXPECT_EQ(request->error, GetParam().error);
    EXPECT_EQ(request->detail, GetParam().detail);
    request->Release();
    EXPECT_FALSE(Cached("garbage.dcm").has_value());
}

// The bad values differ in kind: 99999999999 does not fit in 32 bits, "-5-2" has a negative start,
// and "9-7" ends before it begins. The detail of the NotFound case, 71404, ends in the HTTP
// status.
INSTANTIATE_TEST_SUITE_P(Answers, CCacheDownloadGarbageTest,
    ::testing::Values(GarbageCase { "NoStatusLine", ScriptedAnswer::Raw("garbage\r\n\r\n", "xyz"),
                          ERROR_HTTP_INVALID_SERVER_RESPONSE, 60007 | kHttpDetailSystemError },
        GarbageCase { "HeaderWithoutColon",
            ScriptedAnswer::Raw("HTTP/1.1 200 OK\r\nbroken header\r\n\r\n", "xyz"),
            ERROR_HTTP_INVALID_SERVER_RESPONSE, 60007 | kHttpDetailSystemError },
        GarbageCase { "AbsurdLength",
            ScriptedAnswer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", "xyz"),
            ERROR_HTTP_INVALID_SERVER_RESPONSE, 80005 | kHttpDetailSystemError },
        GarbageCase { "NegativeRange",
            ScriptedAnswer::Text(
                206, "Partial Content", "abc", { { "Content-Range", "bytes -5-2/10" } }),
            ERROR_HTTP_INVALID_SERVER_RESPONSE, 80005 | kHttpDetailSystemError },
        GarbageCase { "BackwardRange",
            ScriptedAnswer::Text(
                206, "Partial Content", "abc", { { "Content-Range", "bytes 9-7/10" } }),
            ERROR_HTTP_INVALID_SERVER_RESPONSE, 80005 | kHttpDetailSystemError },
        GarbageCase { "NotFound", ScriptedAnswer::Text(404, "Not Found", "none"), 0, 71404 }),
    [](const auto& info) { return std::string(info.param.name); });

// Each answer is the object from byte 0, cut after 20000 of its 50000 bytes, so no attempt gets
// past that point. The job gives up after the third request and reports a single error.
TEST_F(CCacheDownloadTest, ShortBodyIsNotCachedAsComplete)
{
    auto data = Pattern(50000);
    server.SetHandler([&](const RecordedRequest&) {
        ScriptedAnswer a;
        a.body = data;
        a.cutAfter = 20000;
        return a;
    });
    RecordingRequest* request = MakeRequest("short.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunFailed);
    EXPECT_EQ(request->errors.load(), 1);
    EXPECT_EQ(server.RequestCount(), 3u);
    request->Release();
    EXPECT_FALSE(Cached("short.dcm").has_value());
}

// Checks two separate switches, the one on the server client for all requests and the one on a
// single request. Either alone must keep the Range header away.
TEST_F(CCacheDownloadTest, DisabledRangesSendNoRangeHeader)
{
    auto data = Pattern(5000);
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    AppSessions().ServerClient().rangeDisabled = true;
    RecordingRequest* request = MakeRequest("norange.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    request->Release();
    // Has to come before the second download; with ranges still disabled for all, that one would
    // pass without testing allowRanges.
    AppSessions().ServerClient().rangeDisabled = false;

    RecordingRequest* refusing = MakeRequest("norange2.dcm");
    refusing->allowRanges = false;
    EXPECT_EQ(RunDownload(refusing), CCacheDownload::kRunDone);
    refusing->Release();
    for (const auto& r : server.Requests())
        EXPECT_FALSE(r.HasHeader("Range"));
    EXPECT_EQ(Cached("norange.dcm"), *data);
}

// The status is 200 and a body arrives, but the HVAuthentication header shows that it is not the
// object. The run ends with a result of its own, and the request completes with the header's value
// as its result word, so the caller can tell this from both a download and an error.
TEST_F(CCacheDownloadTest, AuthenticationWordBecomesTheResultWord)
{
    server.SetHandler([](const RecordedRequest&) {
        return ScriptedAnswer::Text(200, "OK", "login page", { { "HVAuthentication", "timeout" } });
    });
    RecordingRequest* request = MakeRequest("auth.dcm");
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunAuthentication);
    EXPECT_EQ(request->m_resultWord, "timeout");
    EXPECT_EQ(request->completes.load(), 1);
    request->Release();
}

TEST_F(CCacheDownloadTest, LocalFileIsCopiedAndAMissingOneCompletesEmpty)
{
    std::string file = m_folder + "local.bin";
    auto data = Pattern(7000);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the download opens it.
    std::ofstream(file, std::ios::binary) << *data;

    auto* request = new RecordingRequest;
    std::string address = "file://" + file;
    std::string path;
    m_manager->OpenCachedFile("copy-of-local", &path, "dcm");
    request->m_cacheFileName = path;
    request->SetAddress(address.c_str());
    EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone);
    EXPECT_EQ(request->completes.load(), 1);
    EXPECT_EQ(request->lastReceived, data->size());
    request->Release();
    EXPECT_EQ(Read(address), *data);

    // A missing local file counts as done and not as failed. The request completes once without a
    // block, so whoever handles a completion must be ready for m_block being null.
    auto* missing = new RecordingRequest;
    std::string none = "file://" + m_folder + "missing.bin";
    missing->SetAddress(none.c_str());
    EXPECT_EQ(RunDownload(missing), CCacheDownload::kRunDone);
    EXPECT_EQ(missing->completes.load(), 1);
    EXPECT_EQ(missing->m_block, nullptr);
    missing->Release();
    EXPECT_EQ(server.RequestCount(), 0u);
}

// Follows the references and the counter through a job that never runs. The constructor takes a
// reference (1 to 2) and counts a foreground download, and both must be undone once the job is
// gone, or the request would leak and the count would stay too high.
TEST_F(CCacheDownloadTest, DiscardedJobTellsItsRequest)
{
    RecordingRequest* request = MakeRequest("discarded.dcm");
    // The counter is shared by the whole process, so the test compares with its value at this
    // moment and not with zero.
    const LONG running = g_jobCounters.foregroundDownloads.load();
    {
        CCacheDownload job(request, TRUE, 4096, 8388608, 1000);
        EXPECT_EQ(request->RefCount(), 2);
        EXPECT_EQ(g_jobCounters.foregroundDownloads.load(), running + 1);
        job.Discard();
    }
    EXPECT_EQ(g_jobCounters.foregroundDownloads.load(), running);
    EXPECT_EQ(request->discarded.load(), 1);
    EXPECT_EQ(request->RefCount(), 1);
    request->Release();
}

// An abort that comes before Run must be noticed before the first exchange. The request hears
// neither a completion nor an error, and the server is not contacted.
TEST_F(CCacheDownloadTest, AbortedJobStopsWithoutAsking)
{
    RecordingRequest* request = MakeRequest("aborted.dcm");
    CCacheDownload job(request, TRUE, 4096, 8388608, 1000);
    job.Abort();
    job.Run();
    EXPECT_EQ(request->completes.load(), 0); // no block yet: nothing to complete
    EXPECT_EQ(request->errors.load(), 0);
    EXPECT_EQ(server.RequestCount(), 0u);
    request->Release();
}

} // namespace

namespace
{

// Only ranges that continue an object and are long enough feed the measured transfer rate that
// sizes the next packets.
TEST_F(CCacheDownloadTest, ContinuedRangesFeedTheTransferRate)
{
    struct Case {
        const char* name;
        DWORD present;
        // Given to the job as its smaller packet size. The 900 bytes that remain of a continued
        // object count as a sample when the minimum is 16, but not when it is 4096.
        DWORD minimumSample;
        bool sampled;
    };
    const Case cases[] = {
        { "continued range", 100, 16, true },
        { "first range", 0, 16, false },
        { "continued but short", 100, 4096, false },
    };
    auto data = Pattern(1000);
    server.SetHandler([&](const RecordedRequest& r) {
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    int n = 0;
    for (const Case& c : cases) {
        // The totals add up across downloads, so each case clears them to see its own contribution
        // only.
        AppTransfers().m_transferBytes = 0;
        AppTransfers().m_transferMs = 0;
        // A new name for each case; a complete object from the previous one would otherwise
        // already be in the cache.
        const std::string object = "rate" + std::to_string(n++) + ".dcm";
        RecordingRequest* request = MakeRequest(object);
        if (c.present) {
            std::string path = Write(Address(object), *data, "dcm", false);
            CCacheBlock* block = nullptr;
            ASSERT_TRUE(m_manager->MapCachedFile(path.c_str(), 0, kMapOpenExisting, &block));
            {
                // The inner scope ends the header access before the block is handed to the request
                // below.
                CCacheBlockRef ref(block);
                std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
                header->SetBytesPresent(c.present);
            }
            request->m_block = block;
        }
        {
            CCacheDownload job(request, TRUE, c.minimumSample, kWhole, 1000);
            EXPECT_EQ(job.Run(), CCacheDownload::kRunDone) << c.name;
        }
        request->Release();
        EXPECT_EQ(Cached(object), *data) << c.name;
        // Only received bytes are counted: 1000 less the 100 already present gives 900. The other
        // two cases must leave the total untouched.
        EXPECT_EQ(AppTransfers().m_transferBytes, c.sampled ? 900.0 : 0.0) << c.name;
    }
    AppTransfers().m_transferBytes = 0;
    AppTransfers().m_transferMs = 0;
}

// Answers of every shape the server may send end as the object, byte for byte: a body sent in
// chunks (with or without a length), one longer than its length (the rest is not the
// object's), and objects larger than what one file write takes, whole or resumed after a break.
TEST_F(CCacheDownloadTest, AnswersOfEveryShapeEndAsTheObject)
{
    // One shape of answer, the object it stands for and the number of requests it should take.
    // Taking the request as a parameter lets a handler answer a second attempt differently.
    struct Case {
        const char* name;
        std::shared_ptr<const std::string> object;
        std::function<ScriptedAnswer(const RecordedRequest&)> answer;
        size_t requests;
    };
    auto small = Pattern(70000, 3);
    auto large = Pattern(5 << 20, 11);
    // Writes the body in HTTP chunks: the size in hexadecimal, the data, and a closing chunk of
    // size 0. With 70000 bytes in pieces of 999 there are 70 chunks headed 3e7 and a last one of
    // 70 bytes headed 46. Any extra header must bring its own line end, because the blank line
    // that closes the head follows directly.
    auto chunked = [](const std::string& data, size_t piece, const std::string& extra) {
        std::string body;
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            body += size + data.substr(at, n) + "\r\n";
        }
        body += "0\r\n\r\n";
        return ScriptedAnswer::Raw(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + extra + "\r\n", body);
    };
    // The object as a server encodes it although it was asked for the object's own bytes.
    auto encoded = [](const std::string& data, int windowBits) {
        // windowBits selects the wrapper as well as the window: 15 gives the zlib format that HTTP
        // calls deflate, and 15 + 16 gives gzip.
        z_stream z {};
        deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        // The bound is asked for after deflateInit2 because it depends on the chosen settings. A
        // buffer of that size lets the single deflate call with Z_FINISH write the complete
        // stream.
        std::string out(deflateBound(&z, data.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer from the upper bound to the bytes really written; the surplus zeros
        // would otherwise be sent as part of the body.
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const std::string gzipped = encoded(*small, 15 + 16);
    const std::string deflated = encoded(*large, 15);
    const Case cases[] = {
        { "range in chunks without length", small,
            [&](const RecordedRequest&) {
                ScriptedAnswer a = chunked(*small, 999, "");
                // Replaces the head that chunked built, turning the same chunks into a partial
                // answer. The total size is then known from Content-Range although no
                // Content-Length is sent.
                a.rawHead = "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n"
                            "Content-Range: bytes 0-69999/70000\r\n\r\n";
                return a;
            },
            1 },
        { "encoded whole", small,
            [&](const RecordedRequest&) {
                return ScriptedAnswer::Text(200, "OK", gzipped, { { "Content-Encoding", "gzip" } });
            },
            1 },
        { "encoded range, asked again whole", large,
            [&](const RecordedRequest& r) {
                // The partial answer counts its range in encoded bytes, which say nothing about
                // offsets in the object itself. The job therefore has to ask again without a
                // range, and only then gets a whole body it can decode from the start.
                if (!r.HasHeader("Range"))
                    return ScriptedAnswer::Text(
                        200, "OK", deflated, { { "Content-Encoding", "deflate" } });
                return ScriptedAnswer::Text(206, "Partial Content", deflated,
                    { { "Content-Encoding", "deflate" },
                        { "Content-Range",
                            "bytes 0-" + std::to_string(deflated.size() - 1) + "/"
                                + std::to_string(deflated.size()) } });
            },
            2 },
        { "chunked without length", small,
            [&](const RecordedRequest&) { return chunked(*small, 1000, ""); }, 1 },
        { "chunked with its length", small,
            [&](const RecordedRequest&) {
                // The length counts the object's bytes and not the chunk sizes and line ends
                // around them, so a reader that compared it with the raw stream would stop too
                // early.
                return chunked(*small, 4093, "Content-Length: 70000\r\n");
            },
            1 },
        { "longer than its length", small,
            [&](const RecordedRequest&) {
                // Eight bytes follow the promised 70000. They must neither reach the cache nor be
                // added to lastReceived.
                return ScriptedAnswer::Raw(
                    "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n", *small + "trailing");
            },
            1 },
        { "large object", large,
            [&](const RecordedRequest& r) {
                return ScriptedAnswer::Object(large, r, ScriptedAnswer::RangeMode::Honour);
            },
            1 },
        { "large object broken off", large,
            [&](const RecordedRequest& r) {
                ScriptedAnswer a
                    = ScriptedAnswer::Object(large, r, ScriptedAnswer::RangeMode::Honour);
                // Breaks the first answer after 3158073 of 5242880 bytes, a point that is not on a
                // megabyte boundary, so the resumed part has to begin in the middle of one.
                if (server.RequestCount() == 1)
                    a.cutAfter = (3 << 20) + 12345;
                return a;
            },
            2 },
        { "large object broken off, range ignored", large,
            [&](const RecordedRequest& r) {
                // The second answer starts at byte 0 again although more than 2 MB may be stored,
                // and the object must still come out right with only two requests.
                ScriptedAnswer a
                    = ScriptedAnswer::Object(large, r, ScriptedAnswer::RangeMode::Ignore);
                if (server.RequestCount() == 1)
                    a.cutAfter = (2 << 20) + 777;
                return a;
            },
            2 },
    };
    int n = 0;
    for (const Case& c : cases) {
        // The handlers recognise the first exchange by a request count of 1, so the count has to
        // start afresh for each case.
        server.ClearRequests();
        server.SetHandler(c.answer);
        const std::string object = "shape" + std::to_string(n++) + ".dcm";
        RecordingRequest* request = MakeRequest(object);
        EXPECT_EQ(RunDownload(request), CCacheDownload::kRunDone) << c.name;
        EXPECT_EQ(request->completes.load(), 1) << c.name;
        EXPECT_EQ(request->errors.load(), 0) << c.name;
        EXPECT_EQ(request->lastReceived, c.object->size()) << c.name;
        request->Release();
        auto cached = Cached(object);
        // Tests the optional before using it, so an object absent from the cache fails this case
        // and does not stop the loop over the rest.
        EXPECT_TRUE(cached && *cached == *c.object) << c.name;
        EXPECT_EQ(server.RequestCount(), c.requests) << c.name;
        EXPECT_EQ(server.Requests()[0].HeaderLine("Accept-Encoding"), "Accept-Encoding: identity")
            << c.name;
    }
}

// A body whose length promises more than arrives, also in chunks, is never cached as complete,
// and a transfer that broke off fails as a failed wait for data.
TEST_F(CCacheDownloadTest, BodiesShorterThanTheirLengthFail)
{
    const auto data = Pattern(50000);
    // Both promise 60000 bytes and deliver 50000, which is c350 in hexadecimal. The second is a
    // properly ended chunked body, so only the comparison with its length shows that 10000 bytes
    // are absent.
    const ScriptedAnswer answers[] = {
        ScriptedAnswer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n", *data),
        ScriptedAnswer::Raw(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 60000\r\n\r\n",
            "c350\r\n" + *data + "\r\n0\r\n\r\n"),
    };
    int n = 0;
    for (const ScriptedAnswer& answer : answers) {
        server.ClearRequests();
        server.SetHandler([&](const RecordedRequest&) { return answer; });
        const std::string object = "promise" + std::to_string(n++) + ".dcm";
        RecordingRequest* request = MakeRequest(object);
        EXPECT_EQ(RunDownload(request), CCacheDownload::kRunFailed) << object;
        EXPECT_EQ(request->completes.load(), 0) << object;
        EXPECT_EQ(request->errors.load(), 1) << object;
        // Every attempt gets the same short answer, and the job stops asking after the third
        // request.
        EXPECT_EQ(server.RequestCount(), 3u) << object;
        request->Release();
        EXPECT_FALSE(Cached(object).has_value()) << object;
    }
}

// Downloads that fail against a server that refuses them sit out their pauses before the next
// attempt side by side: one that pauses lets the next queued download start, even where only
// one download of low priority may run at a time.
TEST_F(CCacheDownloadTest, PausesBeforeRetriesOverlap)
{
    server.SetHandler([](const RecordedRequest&) {
        return ScriptedAnswer::Text(503, "Service Unavailable", "busy");
    });
    RecordingRequest* first = MakeRequest("first.dcm");
    RecordingRequest* second = MakeRequest("second.dcm");
    {
        CJobScheduler scheduler("CacheScheduler", 4, 1, 410);
        scheduler.AddJob(new CCacheDownload(first, TRUE, kWhole, kWhole, 1000));
        scheduler.AddJob(new CCacheDownload(second, TRUE, kWhole, kWhole, 1000));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (scheduler.GetJobCount() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(scheduler.GetJobCount(), 0);
    }
    EXPECT_EQ(first->errors.load(), 1);
    EXPECT_EQ(second->errors.load(), 1);
    // The detail ends in the HTTP status, here 503.
    EXPECT_EQ(first->detail, 71503u);
    first->Release();
    second->Release();
    // Each attempt asks with a range and again without: six requests per download. The one
    // that started second asked before the other's last attempt.
    auto seen = server.Requests();
    // Three attempts with two requests each make six per download, and two downloads make twelve.
    ASSERT_EQ(seen.size(), 12u);
    // The number of requests serves as "not seen yet" for the second download; the loop replaces
    // it once, at that download's first request.
    size_t firstLast = 0, secondFirst = seen.size();
    // Taken from the record and not assumed to be first.dcm, so the check holds whichever job the
    // scheduler starts first.
    const std::string leader = seen[0].target;
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].target == leader)
            firstLast = i;
        else if (secondFirst == seen.size())
            secondFirst = i;
    }
    // Run one after the other, the leader would fill places 0 to 5 and the second would begin at
    // 6, so 6 < 5 fails. When the pauses overlap, the second may begin at 2 while the leader's
    // last request is at 9.
    EXPECT_LT(secondFirst, firstLast);
}

} // namespace
