#include "server/DicomImageRequest.h"
#include "server/DownloadFrameRequest.h"
#include "server/ImageDataRequest.h"

#include "app/AppJobs.h"
#include "app/AppLocks.h"
#include "app/AppModality.h"
#include "app/AppReports.h"
#include "app/AppSessions.h"
#include "app/AppTransfers.h"
#include "base/TextEncoding.h"
#include "data/DcvImage.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "platform/DialogService.h"
#include "platform/Mutex.h"
#include "platform/PrivateMessages.h"
#include "server/ImageNotices.h"
#include "server/JobScheduler.h"
#include "server/ServerClient.h"
#include "support/ResidentBytes.h"
#include "support/ScriptedHttpServer.h"
#include "tests/server/CacheTestSupport.h"
#include "tests/server/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace
{

constexpr int kWidth = 256;
constexpr int kHeight = 192;
constexpr DWORD kFrameBytes = kWidth * kHeight * 2;
constexpr DWORD kThumbBytes = 128 * 128 * 2;

std::string Bytes(const std::vector<uint16_t>& samples)
{
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// A range answer from `from` that ends just after the next level's end, so that each level
// arrives in an answer of its own.
ScriptedAnswer AnswerUpToNextLevel(const std::shared_ptr<const std::string>& data,
    const std::vector<CFrameLevel>& levels, size_t from)
{
    size_t to = data->size();
    for (const CFrameLevel& level : levels)
        if (level.last + 1 > from && level.last + 1 < to) {
            to = level.last + 1;
            break;
        }
    ScriptedAnswer answer;
    answer.status = 206;
    answer.reason = "Partial Content";
    answer.headers = { { "Content-Range",
        "bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/"
            + std::to_string(data->size()) } };
    answer.body = data;
    answer.bodyOffset = from;
    answer.bodyLength = to - from;
    return answer;
}

// Stands in for the master frame: keeps what the image requests tell it.
class NoticeLog
{
public:
    NoticeLog()
        : m_receiver([this](CPrivateMessage& m) {
            std::lock_guard<std::mutex> guard(m_mutex);
            messages.push_back(m.message);
            return LRESULT(1);
        })
    {
        AppTransfers().m_masterFrameTarget = m_receiver.Target();
    }
    ~NoticeLog() { AppTransfers().m_masterFrameTarget = 0; }
    int Count(UINT message)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return int(std::count(messages.begin(), messages.end(), message));
    }
    std::vector<UINT> messages;

private:
    std::mutex m_mutex;
    CMessageReceiver m_receiver;
};

class CImageRequestTest : public cachetest::CacheFolderTest
{
protected:
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        CPrivateMessages::SetGuiThread();
        Start();
        // Background requests fetch within the prefetch room, measured as a pass does.
        AppReports().MeasureCacheCounter(1);
        AppJobs().m_pProcScheduler.reset(new CJobScheduler("ProcScheduler", 8, 4, 410));
        AppSessions().SetSessionId("");
        AppSessions().ServerClient().rangeDisabled = false;
        // The range sizes follow the transfer rate measured so far: none is measured yet, as
        // at a program's start, whatever earlier tests fetched.
        AppTransfers().m_transferBytes = 0;
        AppTransfers().m_transferMs = 0;
        AppTransfers().m_fixedPacketSize = 0;
        server.SetHandler([this](const RecordedRequest& r) {
            const size_t at = r.target.find("f=");
            const std::string name
                = at == std::string::npos ? "" : UrlDecode(r.target.substr(at + 2));
            if (m_held.valid())
                m_held.wait();
            std::lock_guard<std::mutex> guard(m_objectsMutex);
            auto it = m_objects.find(name);
            if (it == m_objects.end())
                return ScriptedAnswer::Text(404, "Not Found", "no such object");
            return ScriptedAnswer::Object(it->second, r, ScriptedAnswer::RangeMode::Honour);
        });
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override
    {
        server.Stop();
        AppJobs().m_pProcScheduler.reset();
        CacheFolderTest::TearDown();
        AppTransfers().m_imageQuality = 1;
    }

    void Serve(const std::string& name, const std::string& bytes)
    {
        std::lock_guard<std::mutex> guard(m_objectsMutex);
        m_objects[name] = std::make_shared<const std::string>(bytes);
    }

    static CMonoImage16* Pixels(int width, int height)
    {
        auto* pixels = new CMonoImage16();
        pixels->SetGeometry(width, height);
        return pixels;
    }

    // Starts the request and serves the private messages until it has finished. The test keeps
    // one reference of its own, which it returns.
    template <class R> R* Run(R* request)
    {
        request->SetServerBase(server.BaseUrl());
        request->AddRef();
        request->Start(nullptr);
        return Wait(request);
    }

    // Serves the private messages until the request has finished and its jobs are gone.
    template <class R> R* Wait(R* request)
    {
        // Everything a request does after its start runs in jobs: once none is left (the
        // counts are atomic), whatever the workers wrote is visible here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (
            (AppJobs().m_pProcScheduler->GetJobCount() || m_manager->GetScheduler()->GetJobCount())
            && std::chrono::steady_clock::now() < deadline) {
            CPrivateMessages::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_NE(request->m_finishCount.load(), 0u) << "the request never finished";
        return request;
    }

    // Files in the cache folder, Info files aside.
    std::vector<CCacheWalkEntry> WalkFiles() { return m_manager->WalkCache(true); }

    static std::string PixelBytes(CDicomImage* pixels, size_t size)
    {
        CScopedDataLock lock(pixels);
        if (!pixels->GetData())
            return {};
        return std::string(reinterpret_cast<const char*>(pixels->GetData()), size);
    }

    ScriptedHttpServer server;
    CScriptedDialogs dialogs;
    std::mutex m_objectsMutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_objects;
    std::shared_future<void> m_held; // answers wait for it when set before the request
};

} // namespace

TEST_F(CImageRequestTest, RawFrameAndThumbnailComeFromTheServerThenFromTheCache)
{
    const std::string frame = Bytes(transfertest::TestPicture(kWidth, kHeight, 12));
    const std::string thumb = Bytes(transfertest::TestPicture(128, 128, 12, 3));
    Serve("1.2.840.5_1.raw", frame);
    Serve("1.2.840.5_1.128x128t.raw", thumb);

    size_t fetched = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "from the server" : "from the cache");
        NoticeLog log;
        CMonoImage16* framePixels = Pixels(kWidth, kHeight);
        CMonoImage16* thumbPixels = Pixels(128, 128);
        auto* frameRequest = Run(new CDicomImageRequest(
            "1.2.840.5", nullptr, framePixels, kFrameBytes, kFrameBytes, 1, FALSE));
        auto* thumbRequest = Run(new CDicomImageRequest(
            "1.2.840.5", nullptr, thumbPixels, kThumbBytes, kThumbBytes, 1, TRUE));
        EXPECT_TRUE(PixelBytes(framePixels, frame.size()) == frame);
        EXPECT_TRUE(PixelBytes(thumbPixels, thumb.size()) == thumb);
        EXPECT_EQ(log.Count(kFramePixelsMessage), 1);
        EXPECT_EQ(log.Count(kThumbnailPixelsMessage), 1);
        EXPECT_EQ(log.Count(kImageLoadedMessage), 2);
        frameRequest->Release();
        thumbRequest->Release();
        framePixels->Release();
        thumbPixels->Release();
        if (pass == 0) {
            // At least one range each; how many depends on the measured transfer rate.
            fetched = server.RequestCount();
            EXPECT_GE(fetched, 2u);
            server.Stop();
        }
    }
    EXPECT_EQ(server.RequestCount(), fetched);
    EXPECT_TRUE(dialogs.Boxes().empty())
        << (dialogs.Boxes().empty() ? ""
                                    : dialogs.Boxes()[0].caption + ": " + dialogs.Boxes()[0].text);
}

// A frame that has not arrived yet holds none of its pages in memory: its object is made
// without a view, and a draw in the meantime maps only the pages it reads, no zeros for the
// rest. The frame is whole once it arrives.
TEST_F(CImageRequestTest, ARawFrameStillToArriveHoldsNoPagesOfIt)
{
    const std::string frame = Bytes(transfertest::TestPicture(kWidth, kHeight, 12));
    Serve("1.2.840.6_1.raw", frame);
    std::promise<void> answer;
    m_held = answer.get_future().share();
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    auto* request
        = new CDicomImageRequest("1.2.840.6", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE);
    request->SetServerBase(server.BaseUrl());
    request->AddRef();
    request->Start(nullptr);
    CCacheBlock* block = pixels->GetPixelBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->IsMapped());
    {
        CScopedDataLock lock(pixels); // as a draw
        ASSERT_NE(pixels->GetData(), nullptr);
        volatile BYTE first = pixels->GetData()[0];
        EXPECT_EQ(first, 0);
        // The page read (and any the system maps around it from the file); not the frame.
        EXPECT_LT(ResidentBytesAt(pixels->GetData()), kFrameBytes / 2);
    }
    answer.set_value();
    Wait(request);
    EXPECT_TRUE(PixelBytes(pixels, frame.size()) == frame);
    request->Release();
    pixels->Release();
}

TEST_F(CImageRequestTest, CompressedFrameImprovesByLevelAndEndsLossless)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    const std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    const std::string name = "1.2.840.6_1." + AppTransfers().m_compressedExtension;
    // The server sends the transfer in small pieces, so every level gets its turn.
    server.SetHandler([&](const RecordedRequest& r) {
        auto data = std::make_shared<const std::string>(transfer);
        ScriptedAnswer answer = ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
        return answer;
    });
    NoticeLog log;
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    auto* request = new CDownloadFrameRequest(
        "1.2.840.6", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE, 0);
    Run(request);
    EXPECT_EQ(request->GetLevels().size(), 7u);
    EXPECT_FALSE(request->IsFailed());
    EXPECT_TRUE(PixelBytes(pixels, kFrameBytes) == Bytes(original));
    EXPECT_GE(log.Count(kFramePixelsMessage), 1);
    request->Release();
    pixels->Release();

    // The decoded frame is cached complete under its quality; the transfer is gone.
    server.Stop();
    NoticeLog again;
    CMonoImage16* cached = Pixels(kWidth, kHeight);
    auto* second = Run(new CDownloadFrameRequest(
        "1.2.840.6", nullptr, cached, kFrameBytes, kFrameBytes, 1, FALSE, 0));
    EXPECT_TRUE(PixelBytes(cached, kFrameBytes) == Bytes(original));
    EXPECT_EQ(again.Count(kNoticeBundleMessage), 1);
    second->Release();
    cached->Release();
    EXPECT_EQ(server.RequestCount(), 1u);
    (void)name;
}

TEST_F(CImageRequestTest, LevelTableFollowsTheDivisors)
{
    struct Case {
        DWORD expected;
        DWORD target;
        DWORD quality;
        std::vector<DWORD> ends;
    };
    const Case cases[] = {
        { 100000, 100000, 1, { 501, 834, 1251, 2501, 5001, 10001, 99999 } },
        { 100000, 10000, 10, { 501, 834, 1251, 2501, 5001, 9999 } },
        { 100000, 3000, 10, { 501, 834, 1251, 2501, 2999 } },
        { 1000, 1000, 1, { 6, 9, 13, 26, 51, 101, 999 } },
        { 100, 2, 1, { 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto levels = CDownloadFrameRequest::BuildLevelTable(c.expected, c.target, c.quality);
        ASSERT_EQ(levels.size(), c.ends.size());
        DWORD first = 0;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].first, first);
            EXPECT_EQ(levels[i].last, c.ends[i]);
            first = levels[i].last + 1;
            const bool last = i + 1 == levels.size();
            EXPECT_EQ(levels[i].priority, last ? 243 : 249 - LONG(i));
            EXPECT_EQ(levels[i].divisor,
                last ? c.quality : DWORD(std::vector<int> { 200, 120, 80, 40, 20, 10 }[i]));
        }
    }
}

TEST_F(CImageRequestTest, JpegFrameDecodesThenComesFromTheCache)
{
    const int width = 96, height = 64;
    std::vector<uint16_t> grey = transfertest::TestPicture(width, height, 8);
    std::vector<uint8_t> picture(grey.begin(), grey.end());
    for (bool progressive : { false, true }) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string id = progressive ? "1.2.840.8" : "1.2.840.7";
        const std::string jpeg = transfertest::EncodeJpeg(picture, width, height, 1, progressive);
        const std::vector<uint8_t> expected = transfertest::DecodeJpegPlain(jpeg);
        Serve(id + "_1.jpg", jpeg);
        const size_t before = server.RequestCount();
        for (int pass = 0; pass < 2; ++pass) {
            NoticeLog log;
            auto* pixels = new CMonoImage8();
            pixels->SetGeometry(width, height);
            auto* request = Run(new CImageDataRequest(
                id.c_str(), nullptr, pixels, DWORD(jpeg.size()), DWORD(expected.size()), 1, FALSE));
            EXPECT_FALSE(request->IsFailed());
            EXPECT_TRUE(PixelBytes(pixels, expected.size())
                == std::string(expected.begin(), expected.end()));
            EXPECT_EQ(log.Count(pass == 0 ? kFramePixelsMessage : kNoticeBundleMessage), 1);
            request->Release();
            pixels->Release();
        }
        EXPECT_EQ(server.RequestCount(), before + 1);
    }
    EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(CImageRequestTest, DamagedTransfersFailTheImageAndAreNotCached)
{
    const int width = 96, height = 64;
    std::vector<uint16_t> grey = transfertest::TestPicture(width, height, 8);
    std::string jpeg = transfertest::EncodeJpeg(
        std::vector<uint8_t>(grey.begin(), grey.end()), width, height, 1, false);
    jpeg.replace(2, 2, "\xFF\xD8"); // a second start of image where the first segment begins
    Serve("1.2.840.9_1.jpg", jpeg);
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    transfer[41] = 0; // the main header's component count
    Serve("1.2.840.10_1." + AppTransfers().m_compressedExtension, transfer);

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const size_t boxes = dialogs.Boxes().size();
        const size_t requests = server.RequestCount();
        auto* jpegPixels = new CMonoImage8();
        jpegPixels->SetGeometry(width, height);
        auto* jpegRequest = Run(new CImageDataRequest(
            "1.2.840.9", nullptr, jpegPixels, DWORD(jpeg.size()), DWORD(width * height), 1, FALSE));
        EXPECT_TRUE(jpegRequest->IsFailed());
        CMonoImage16* framePixels = Pixels(kWidth, kHeight);
        auto* frameRequest = Run(new CDownloadFrameRequest(
            "1.2.840.10", nullptr, framePixels, kFrameBytes, kFrameBytes, 1, FALSE, 0));
        EXPECT_TRUE(frameRequest->IsFailed());
        EXPECT_FALSE(frameRequest->GetDecodeError().empty());
        // Each says so once, and each asks the server again: nothing broken was kept. The
        // compressed frame asks twice, the second time for a transfer made anew.
        ASSERT_EQ(dialogs.Boxes().size(), boxes + 2);
        EXPECT_EQ(dialogs.Boxes()[boxes].caption, "Image error");
        EXPECT_EQ(dialogs.Boxes()[boxes + 1].caption, "Image error");
        EXPECT_EQ(dialogs.Boxes()[boxes].text.rfind("Image error\n[Error code is: ", 0), 0u)
            << dialogs.Boxes()[boxes].text;
        EXPECT_EQ(
            dialogs.Boxes()[boxes + 1].text, "Image error\n" + frameRequest->GetDecodeError());
        ASSERT_EQ(server.RequestCount(), requests + 3);
        const std::vector<RecordedRequest> sent = server.Requests();
        EXPECT_FALSE(sent[requests + 1].HasHeader("QBReprocess"));
        EXPECT_EQ(sent[requests + 2].Header("QBReprocess"), "true");
        jpegRequest->Release();
        frameRequest->Release();
        jpegPixels->Release();
        framePixels->Release();
    }
}

TEST_F(CImageRequestTest, CompressedFrameArrivingByLevelsImprovesEachTime)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    const std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    const auto levels
        = CDownloadFrameRequest::BuildLevelTable(kFrameBytes, DWORD(transfer.size()), 1);
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    std::atomic<CDownloadFrameRequest*> running { nullptr };
    std::vector<std::string> shown; // the frame as it was when each further range was asked for
    auto data = std::make_shared<const std::string>(transfer);
    server.SetHandler([&](const RecordedRequest& r) {
        size_t from = 0;
        std::sscanf(r.Header("Range").c_str(), "bytes=%zu-", &from);
        if (from > 0) {
            // Wait until the turn of the level that just arrived has reported.
            for (int i = 0; i < 5000; ++i) {
                CSingleLock lock(AppLocks().m_pHttpPumpMutex, true);
                if (running.load()->GetReceivedLength() >= from) {
                    shown.push_back(PixelBytes(pixels, kFrameBytes));
                    break;
                }
                lock.Unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return AnswerUpToNextLevel(data, levels, from);
    });
    auto* request = new CDownloadFrameRequest(
        "1.2.840.11", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE, 0);
    running = request;
    request->SetDecodeJobPriority(392); // shown: decoded while it arrives
    Run(request);
    EXPECT_FALSE(request->IsFailed());
    EXPECT_EQ(server.RequestCount(), levels.size());
    ASSERT_EQ(shown.size(), levels.size() - 1);
    auto error = [&](const std::string& bytes) {
        double total = 0;
        const auto* samples = reinterpret_cast<const uint16_t*>(bytes.data());
        for (size_t i = 0; i < original.size(); ++i)
            total += std::abs(double(samples[i]) - original[i]);
        return total / double(original.size());
    };
    double previous = error(std::string(kFrameBytes, '\0'));
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const double e = error(shown[i]);
        EXPECT_LT(e, previous);
        previous = e;
        // The whole frame is there from the first level on: its last row is not empty.
        const auto* last
            = reinterpret_cast<const uint16_t*>(shown[i].data()) + (kHeight - 1) * kWidth;
        EXPECT_TRUE(std::any_of(last, last + kWidth, [](uint16_t v) { return v != 0; }));
    }
    EXPECT_TRUE(PixelBytes(pixels, kFrameBytes) == Bytes(original));
    request->Release();
    pixels->Release();
}

TEST_F(CImageRequestTest, SecondRequestForAFrameInFlightJoinsIt)
{
    const std::string frame = Bytes(transfertest::TestPicture(kWidth, kHeight, 12));
    auto data = std::make_shared<const std::string>(frame);
    server.SetHandler([&](const RecordedRequest& r) {
        ScriptedAnswer answer = ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
        answer.held = true; // still in flight when the second request starts
        return answer;
    });
    NoticeLog log;
    CMonoImage16* firstPixels = Pixels(kWidth, kHeight);
    CMonoImage16* secondPixels = Pixels(kWidth, kHeight);
    auto* first = new CDicomImageRequest(
        "1.2.840.12", nullptr, firstPixels, kFrameBytes, kFrameBytes, 1, FALSE);
    first->SetServerBase(server.BaseUrl());
    first->AddRef();
    first->Start(nullptr);
    ASSERT_TRUE(server.WaitForHeld(1));
    auto* second = new CDicomImageRequest(
        "1.2.840.12", nullptr, secondPixels, kFrameBytes, kFrameBytes, 1, FALSE);
    second->SetServerBase(server.BaseUrl());
    second->AddRef();
    second->Start(nullptr);
    EXPECT_NE(second->m_finishCount.load(), 0u); // joined at once
    server.ReleaseHeld();
    Wait(first); // the first now serves the second's pixel object
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(PixelBytes(secondPixels, frame.size()) == frame);
    first->Release();
    second->Release();
    firstPixels->Release();
    secondPixels->Release();
}

TEST_F(CImageRequestTest, PrefetchRequestsOnlyFetchWhatIsMissing)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    const std::string transfer = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    Serve("1.2.840.13_1." + AppTransfers().m_compressedExtension, transfer);
    auto prefetch = [&](DWORD kind) {
        auto* request = new CDownloadFrameRequest(
            "1.2.840.13", nullptr, nullptr, kFrameBytes, kFrameBytes, 1, FALSE, 0);
        request->m_background = kind;
        Run(request)->Release();
    };
    NoticeLog log;
    // The first pass only looks: nothing is cached, so nothing is fetched or left behind.
    prefetch(1);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(WalkFiles().empty());
    // The second pass fetches and decodes, silently.
    prefetch(2);
    EXPECT_EQ(server.RequestCount(), 1u);
    // Now the first pass finds the decoded frame and ends at once.
    prefetch(1);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(log.messages.empty());
    // The user's request finds the frame the prefetch decoded.
    server.Stop();
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    Run(new CDownloadFrameRequest(
            "1.2.840.13", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE, 0))
        ->Release();
    EXPECT_TRUE(PixelBytes(pixels, kFrameBytes) == Bytes(original));
    pixels->Release();
}

TEST_F(CImageRequestTest, RawPrefetchFetchesOnlyWhatIsMissingAndLeavesCachedFramesAlone)
{
    const std::string frame = Bytes(transfertest::TestPicture(kWidth, kHeight, 12));
    Serve("1.2.840.14_1.raw", frame);
    auto prefetch = [&](DWORD kind) {
        auto* request = new CDicomImageRequest(
            "1.2.840.14", nullptr, nullptr, kFrameBytes, kFrameBytes, 1, FALSE);
        request->m_background = kind;
        Run(request)->Release();
    };
    NoticeLog log;
    prefetch(1); // only looks: nothing cached, nothing fetched or left behind
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(WalkFiles().empty());
    prefetch(2); // fetches
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(WalkFiles().empty());
    prefetch(1); // a cached frame is left as it is, by either kind
    prefetch(2);
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_TRUE(log.messages.empty());
    // The user's request finds what the prefetch fetched.
    server.Stop();
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    Run(new CDicomImageRequest("1.2.840.14", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE))
        ->Release();
    EXPECT_TRUE(PixelBytes(pixels, frame.size()) == frame);
    pixels->Release();
}

TEST_F(CImageRequestTest, CompressedThumbnailDecodesOnlyOnceItsTransferIsComplete)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(128, 128, 16, 2);
    const std::string transfer = transfertest::EncodeKind2(original, 128, 128, 16);
    const auto levels
        = CDownloadFrameRequest::BuildLevelTable(kThumbBytes, DWORD(transfer.size()), 1);
    ASSERT_GT(levels.size(), 2u);
    std::atomic<CDownloadFrameRequest*> running { nullptr };
    std::atomic<int> decodedEarly { 0 };
    auto data = std::make_shared<const std::string>(transfer);
    server.SetHandler([&](const RecordedRequest& r) {
        size_t from = 0;
        std::sscanf(r.Header("Range").c_str(), "bytes=%zu-", &from);
        {
            CSingleLock lock(AppLocks().m_pHttpPumpMutex, true);
            if (running.load()->GetReceivedLength() != 0)
                ++decodedEarly;
        }
        return AnswerUpToNextLevel(data, levels, from);
    });
    CMonoImage16* pixels = Pixels(128, 128);
    auto* request = new CDownloadFrameRequest(
        "1.2.840.14", nullptr, pixels, kThumbBytes, kThumbBytes, 1, TRUE, 0);
    running = request;
    Run(request);
    EXPECT_EQ(server.RequestCount(), levels.size());
    EXPECT_EQ(decodedEarly.load(), 0);
    EXPECT_TRUE(PixelBytes(pixels, kThumbBytes) == Bytes(original));
    request->Release();
    pixels->Release();
}

TEST_F(CImageRequestTest, DamagedCompressedTransferIsMadeAnewOnce)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    const std::string good = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    std::string damaged = good;
    damaged[41] = 0; // the main header's component count
    // The server's first transfer was spoilt; asked to make it again, it sends a good one.
    server.SetHandler([&](const RecordedRequest& r) {
        const bool again = r.Header("QBReprocess") == "true";
        auto data = std::make_shared<const std::string>(again ? good : damaged);
        return ScriptedAnswer::Object(data, r, ScriptedAnswer::RangeMode::Honour);
    });
    NoticeLog log;
    CMonoImage16* pixels = Pixels(kWidth, kHeight);
    auto* request = Run(new CDownloadFrameRequest(
        "1.2.840.11", nullptr, pixels, kFrameBytes, kFrameBytes, 1, FALSE, 0));
    EXPECT_FALSE(request->IsFailed());
    EXPECT_TRUE(PixelBytes(pixels, kFrameBytes) == Bytes(original));
    // Asked anew once, from the first byte.
    const std::vector<RecordedRequest> sent = server.Requests();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_FALSE(sent[0].HasHeader("QBReprocess"));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                  [](const RecordedRequest& r) { return r.HasHeader("QBReprocess"); }),
        1);
    EXPECT_TRUE(dialogs.Boxes().empty());
    request->Release();
    pixels->Release();

    // What is cached is the good frame.
    server.Stop();
    CMonoImage16* cached = Pixels(kWidth, kHeight);
    auto* second = Run(new CDownloadFrameRequest(
        "1.2.840.11", nullptr, cached, kFrameBytes, kFrameBytes, 1, FALSE, 0));
    EXPECT_TRUE(PixelBytes(cached, kFrameBytes) == Bytes(original));
    second->Release();
    cached->Release();
}

// Below full quality a frame fetches only the leading part of its transfer: a part that does not
// decode once all of it is here fails the image (after one transfer made anew) rather than
// waiting for bytes that are never asked for; one that decodes ends the request.
TEST_F(CImageRequestTest, ALeadingPartBelowFullQualityEndsDecodedOrFailed)
{
    const std::vector<uint16_t> original = transfertest::TestPicture(kWidth, kHeight, 16);
    const std::string good = transfertest::EncodeKind2(original, kWidth, kHeight, 16);
    std::string damaged = good;
    damaged[41] = 0; // the main header's component count
    constexpr int kQuality = 8;
    ASSERT_GT(good.size(), kFrameBytes / kQuality) << "the limit must cut the transfer";
    const int saved = AppModality().m_imgQualityInForce[0];
    AppModality().m_imgQualityInForce[0] = kQuality;
    struct Case {
        const char* name;
        const std::string* transfer;
        bool fails;
        ScriptedAnswer::RangeMode ranges;
    };
    // A server that sends the whole object for a range as well.
    const Case cases[] = { { "damaged", &damaged, true, ScriptedAnswer::RangeMode::Honour },
        { "good", &good, false, ScriptedAnswer::RangeMode::Honour },
        { "damaged, whole answers", &damaged, true, ScriptedAnswer::RangeMode::Ignore },
        { "good, whole answers", &good, false, ScriptedAnswer::RangeMode::Ignore } };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetHandler([&](const RecordedRequest& r) {
            auto data = std::make_shared<const std::string>(*c.transfer);
            return ScriptedAnswer::Object(data, r, c.ranges);
        });
        const size_t boxes = dialogs.Boxes().size();
        const size_t before = server.RequestCount();
        CMonoImage16* pixels = Pixels(kWidth, kHeight);
        auto* request = Run(new CDownloadFrameRequest(
            ("1.2.840.30." + std::to_string(++serial)).c_str(), nullptr, pixels, kFrameBytes,
            kFrameBytes, 1, FALSE, 0));
        EXPECT_EQ(request->IsFailed() != 0, c.fails);
        const std::vector<RecordedRequest> sent = server.Requests();
        EXPECT_EQ(std::count_if(sent.begin() + long(before), sent.end(),
                      [](const RecordedRequest& r) { return r.HasHeader("QBReprocess"); }),
            c.fails ? 1 : 0);
        if (c.fails) {
            ASSERT_EQ(dialogs.Boxes().size(), boxes + 1);
            EXPECT_EQ(dialogs.Boxes()[boxes].caption, "Image error");
        } else {
            EXPECT_EQ(dialogs.Boxes().size(), boxes);
            EXPECT_EQ(request->GetReceivedLength(), request->GetLevels().back().last + 1);
            // A coarse picture of the frame: its last row is drawn.
            const std::string shown = PixelBytes(pixels, kFrameBytes);
            const auto* last
                = reinterpret_cast<const uint16_t*>(shown.data()) + (kHeight - 1) * kWidth;
            EXPECT_TRUE(std::any_of(last, last + kWidth, [](uint16_t v) { return v != 0; }));
        }
        request->Release();
        pixels->Release();
    }
    AppModality().m_imgQualityInForce[0] = saved;
}

TEST(CImageRequestThumbnailSource, PackedHalvesKeepTheLength)
{
    struct Case {
        DWORD length;
        DWORD unpacked;
    };
    const Case cases[] = {
        { 0, 0 }, { 1, 1 }, { 65535, 65535 }, { 65536, 65536 }, { 131070, 131070 },
        { 131071, 131070 }, { 0xFFFFFFFF, 131070 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(UnpackThumbnailSource(PackThumbnailSource(c.length)), c.unpacked);
    }
}

TEST_F(CImageRequestTest, CachedThumbnailReportsTheTransferLengthItWasMadeFrom)
{
    // A "thumbnail" of 256 x 256 samples, so that its transfer fills more than one half.
    const int side = 256;
    const DWORD bytes = side * side * 2;
    std::vector<uint16_t> original(size_t(side) * side);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = uint16_t((i * 2654435761u) >> 16); // noise: hardly compresses
    const std::string transfer = transfertest::EncodeKind2(original, side, side, 16);
    ASSERT_GT(transfer.size(), 65535u);
    Serve("1.2.840.12_1.128x128t." + AppTransfers().m_compressedExtension, transfer);

    DWORD lengths[2] = { 0, 0 };
    size_t fetched = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1)
            fetched = server.RequestCount();
        CMonoImage16* pixels = Pixels(side, side);
        auto* request = Run(new CDownloadFrameRequest(
            "1.2.840.12", nullptr, pixels, bytes, bytes, 1, TRUE, 0));
        EXPECT_TRUE(PixelBytes(pixels, bytes) == Bytes(original));
        lengths[pass] = request->GetReceivedLength();
        request->Release();
        pixels->Release();
    }
    EXPECT_EQ(lengths[0], DWORD(transfer.size()));
    EXPECT_EQ(lengths[1], lengths[0]);
    EXPECT_EQ(server.RequestCount(), fetched);
}

TEST_F(CImageRequestTest, ProgressIsReportedOncePerSecondButAlwaysAtTheEnd)
{
    NoticeLog log;
    CDcvImageRef image(new CDcvImage, false);
    CMonoImage16* pixels = Pixels(16, 16);
    auto* request
        = new CDicomImageRequest("1.2.840.13", image.Get(), pixels, 100, 512, 1, FALSE);
    request->m_size = 100;
    struct Step {
        DWORD received;
        int notices; // progress notices so far
    };
    // 30 % is told; 31 % in the same second is not; 100 % always is; nothing goes backwards.
    const Step steps[] = { { 30, 1 }, { 31, 1 }, { 100, 2 }, { 50, 2 }, { 100, 2 } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.received);
        request->m_received = step.received;
        request->OnProgress();
        CPrivateMessages::Pump();
        EXPECT_EQ(log.Count(kLoadProgressMessage), step.notices);
    }
    request->Finish();
    pixels->Release();
}

TEST_F(CImageRequestTest, MissingFrameEndsEveryKindOfRequestWithOneError)
{
    struct Case {
        const char* kind;
        std::function<CImageRequest*(const char*, CDicomImage*)> make;
        bool failed; // the request itself counts as failed afterwards
    };
    const Case cases[] = {
        { "raw",
            [](const char* id, CDicomImage* p) {
                return new CDicomImageRequest(id, nullptr, p, kFrameBytes, kFrameBytes, 1, FALSE);
            },
            false },
        { "jpeg",
            [](const char* id, CDicomImage* p) {
                return new CImageDataRequest(id, nullptr, p, kFrameBytes, kFrameBytes, 1, FALSE);
            },
            false },
        { "compressed",
            [](const char* id, CDicomImage* p) {
                return new CDownloadFrameRequest(
                    id, nullptr, p, kFrameBytes, kFrameBytes, 1, FALSE, 0);
            },
            true },
    };
    // All at once: each download tries the server three times before it gives up. The
    // background case of one kind shows that a prefetch fails silently.
    struct Started {
        const Case* c;
        DWORD background;
        CMonoImage16* pixels;
        CImageRequest* request;
    };
    std::vector<Started> started;
    int next = 0;
    for (const Case& c : cases) {
        for (DWORD background : { 0u, 2u }) {
            if (background && !c.failed)
                continue;
            const std::string id = "1.2.840.3" + std::to_string(next++);
            CMonoImage16* pixels = Pixels(kWidth, kHeight);
            CImageRequest* request = c.make(id.c_str(), pixels);
            request->m_background = background;
            request->SetServerBase(server.BaseUrl());
            request->AddRef();
            request->Start(nullptr);
            started.push_back({ &c, background, pixels, request });
        }
    }
    for (const Started& s : started)
        Wait(s.request);
    // Only the user's own requests say so, once each.
    EXPECT_EQ(dialogs.Boxes().size(), 3u);
    for (const Started& s : started) {
        SCOPED_TRACE(std::string(s.c->kind) + (s.background ? " background" : " foreground"));
        if (!s.background) {
            EXPECT_EQ(s.request->m_pixels, nullptr); // the image is let go
            EXPECT_EQ(s.pixels->GetRefCount(), 1);
        }
        EXPECT_EQ(s.request->IsFailed() != 0, s.c->failed);
        s.request->Release();
        s.pixels->Release();
    }
}
