// Objects whose frames the server keeps apart (referenced pixel data): the pixel objects and
// frame requests the load task makes for each frame, and the formats it refuses. Also the
// counts the load jobs keep and the take-over of a background load by the user's study.
#include "app/AppDocument.h"
#include "app/AppJobs.h"
#include "app/AppModality.h"
#include "app/AppTransfers.h"
#include "base/JobCounters.h"
#include "data/ColorImage.h"
#include "data/DcvImage.h"
#include "data/DcvStudy.h"
#include "data/DicomDoc.h"
#include "data/DicomImageLoader.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "data/MonoImage16.h"
#include "data/MonoImage8.h"
#include "platform/Folders.h"
#include "platform/PrivateMessages.h"
#include "server/CacheDownload.h"
#include "server/DicomImageRequest.h"
#include "server/DownloadFrameRequest.h"
#include "server/ImageDataRequest.h"
#include "server/JobScheduler.h"
#include "tests/data/DcvTestRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// A task that keeps the frame requests it would start and the failures it would report.
class CReferencedTask : public CImageLoadTask
{
public:
    CReferencedTask(CDicomDoc* document, int loadKind)
        : CImageLoadTask(document, 5, loadKind)
    {
        m_imageName = "1.2.9.7";
        m_baseAddress = "http://127.0.0.1:9";
    }

    ~CReferencedTask() override
    {
        for (auto& started : m_started) {
            started.first->Finish();
            started.second->Finish();
        }
    }

    std::vector<std::pair<CHttpRequest*, CHttpRequest*>> m_started;
    std::vector<std::pair<DWORD, DWORD>> m_failures;

protected:
    void StartFrameRequests(CHttpRequest* full, CHttpRequest* thumbnail) override
    {
        m_started.emplace_back(full, thumbnail);
    }
    void OnFailure(DWORD code, DWORD detail) override { m_failures.emplace_back(code, detail); }
};

CImageRecord ReferencedRecord(int samples, int bits, int colourKind, int references)
{
    CImageRecord record = dcvtest::Slice("1.2.9.1", "1", 1);
    record.studyInstanceUid = "1.2.9";
    record.rows = 64;
    record.columns = 32;
    record.samplesPerPixel = uint16_t(samples);
    record.bitsStored = uint16_t(bits);
    record.colourKind = colourKind;
    record.formatCode = kFormatReferenced;
    record.pixelDataReferenceCount = references;
    return record;
}

const char* PixelClass(const CDicomImage* pixels)
{
    if (!pixels)
        return "none";
    if (dynamic_cast<const CMonoImage8*>(pixels))
        return "grey8";
    if (dynamic_cast<const CMonoImage16*>(pixels))
        return "grey16";
    if (dynamic_cast<const CColorImage*>(pixels))
        return "colour";
    return "other";
}

class CImageLoadTaskReferenced : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dcvtest::EnsureLocks();
        AppDocument().m_pStudyDoc = &m_document;
        m_savedSetting = AppModality().m_compressionInForce[kCtRow];
    }
    void TearDown() override
    {
        AppModality().m_compressionInForce[kCtRow] = m_savedSetting;
        AppDocument().m_pStudyDoc = &m_document;
        m_document.DeleteContents();
    }

    // The transfer the user chose for CT images.
    void SetCtTransfer(int compression) const
    {
        AppModality().m_compressionInForce[kCtRow] = compression;
    }

    const int kCtRow = CAppModality::ModalityIndex("CT");
    CDicomDoc m_document;
    int m_savedSetting = 0;
};

} // namespace

TEST_F(CImageLoadTaskReferenced, SampleFormatsChoosePixelObjectsOrFail)
{
    const struct {
        const char* name;
        int samples;
        int bits;
        int colourKind;
        const char* pixels; // of the full frame and the thumbnail
        DWORD bytesPerPixel;
        std::vector<std::pair<DWORD, DWORD>> failures; // code and detail, in order
        int samplesAfter;
    } cases[] = {
        { "grey 8", 1, 8, kColourMonochrome, "grey8", 1, {}, 1 },
        { "grey 12", 1, 12, kColourMonochrome, "grey16", 2, {}, 1 },
        { "grey 20", 1, 20, kColourMonochrome, "none", 0, { { 33, 99099 }, { 33, 99199 } }, 1 },
        { "rgb 8", 3, 8, kColourRgb, "colour", 3, {}, 3 },
        { "three 12-bit grey samples", 3, 12, kColourMonochrome, "grey16", 2, {}, 1 },
        { "rgb 16", 3, 16, kColourRgb, "none", 0, { { 34, 99099 }, { 34, 99199 } }, 3 },
        { "palette 8", 1, 8, kColourPalette, "colour", 3, {}, 1 },
        // Only the full image fails for other sample counts.
        { "two samples", 2, 8, kColourMonochrome, "none", 0, { { 35, 99099 } }, 2 },
    };
    SetCtTransfer(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* task = new CReferencedTask(&m_document, 0);
        CImageRecord record = ReferencedRecord(c.samples, c.bits, c.colourKind, 1);
        task->ProcessData(&record);
        EXPECT_EQ(record.samplesPerPixel, c.samplesAfter);
        if (!c.failures.empty()) {
            EXPECT_EQ(task->m_failures, c.failures);
            EXPECT_TRUE(task->m_started.empty());
        } else {
            EXPECT_TRUE(task->m_failures.empty());
            ASSERT_EQ(task->m_started.size(), 1u);
            auto* full = dynamic_cast<CImageRequest*>(task->m_started[0].first);
            auto* thumb = dynamic_cast<CImageRequest*>(task->m_started[0].second);
            ASSERT_TRUE(full && thumb);
            EXPECT_STREQ(PixelClass(full->m_pixels), c.pixels);
            EXPECT_STREQ(PixelClass(thumb->m_pixels), c.pixels);
            EXPECT_EQ(full->GetDecompressedSize(), 64u * 32u * c.bytesPerPixel);
            EXPECT_EQ(thumb->GetDecompressedSize(), 128u * 128u * c.bytesPerPixel);
            EXPECT_EQ(full->m_pixels->GetSignificantBits(), c.bits);
        }
        task->Release();
    }
}

TEST_F(CImageLoadTaskReferenced, EachFrameIsFiledWithRequestsOfTheModalitysTransfer)
{
    const struct {
        int compression;
        const std::type_info& fullRequest;
        DWORD fullTransfer; // 3 samples of 12 bits (10 for the second frame), 64 x 32
    } cases[] = {
        { 0, typeid(CDicomImageRequest), 64 * 32 * 2 * 3 },
        { 1, typeid(CImageDataRequest), 64 * 32 * 3 },
        { 2, typeid(CDownloadFrameRequest), 64 * 32 * 3 * 12 / 8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        AppDocument().m_pStudyDoc = &m_document;
        m_document.DeleteContents();
        AppDocument().m_pStudyDoc = &m_document;
        SetCtTransfer(c.compression);
        auto* task = new CReferencedTask(&m_document, 0);
        // Three grey samples of 12 bits become one 16-bit sample; the bits per frame come
        // from the actual bits used.
        CImageRecord record = ReferencedRecord(3, 12, kColourMonochrome, 2);
        record.actualBitsUsed = { 12, 10 };
        task->ProcessData(&record);
        ASSERT_EQ(task->m_started.size(), 2u);
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE(frame);
            auto* full = dynamic_cast<CImageRequest*>(task->m_started[size_t(frame)].first);
            auto* thumb = dynamic_cast<CImageRequest*>(task->m_started[size_t(frame)].second);
            ASSERT_TRUE(full && thumb);
            EXPECT_TRUE(typeid(*full) == c.fullRequest);
            EXPECT_TRUE(typeid(*thumb) == typeid(CDownloadFrameRequest));
            EXPECT_FALSE(full->IsThumbnail());
            EXPECT_TRUE(thumb->IsThumbnail());
            EXPECT_EQ(full->GetFrameNumber(), frame + 1);
            EXPECT_EQ(thumb->GetFrameNumber(), frame + 1);
            const DWORD bits = frame == 0 ? 12 : 10;
            if (frame == 0) {
                EXPECT_EQ(full->GetExpectedSize(), c.fullTransfer);
            }
            // The first frame set the record to one sample: the second is grey at once.
            EXPECT_EQ(thumb->GetExpectedSize(), 128u * 128u * (frame == 0 ? 3u : 1u) * bits / 8u);
            // A JPEG frame arrives as 8-bit samples of the frame's range, whatever its depth.
            EXPECT_EQ(full->m_pixels->GetSignificantBits(), c.compression == 1 ? 8 : int(bits));
            // Bound to the image filed for the frame.
            ASSERT_NE(full->m_image, nullptr);
            EXPECT_EQ(full->m_image, thumb->m_image);
            EXPECT_EQ(full->m_image->GetFullRequest(), full);
            // Progress of the frame's transfer is measured against this.
            EXPECT_EQ(full->m_image->GetFullSize(), full->GetExpectedSize());
        }
        ASSERT_EQ(m_document.GetStudyCount(), 1);
        EXPECT_EQ(m_document.GetStudies()[0]->GetStudyKey(), "1.2.9");
        EXPECT_EQ(task->GetFrameCount(), 2);
        task->Release();
    }
}

TEST_F(CImageLoadTaskReferenced, BackgroundLoadsFileNothingAndStaleOnesDoNothing)
{
    SetCtTransfer(0);
    auto* background = new CReferencedTask(&m_document, 2);
    CImageRecord record = ReferencedRecord(1, 12, kColourMonochrome, 1);
    background->ProcessData(&record);
    ASSERT_EQ(background->m_started.size(), 1u);
    for (CHttpRequest* request :
        { background->m_started[0].first, background->m_started[0].second }) {
        EXPECT_TRUE(request->IsBackground());
        EXPECT_EQ(request->m_pixels, nullptr);
        EXPECT_EQ(request->m_image, nullptr);
    }
    EXPECT_EQ(m_document.GetStudyCount(), 0);
    background->Release();

    auto* stale = new CReferencedTask(&m_document, 0);
    ++AppTransfers().m_studyGeneration;
    stale->ProcessData(&record);
    EXPECT_TRUE(stale->m_started.empty());
    EXPECT_EQ(stale->GetFrameCount(), 0);
    stale->Release();
}

TEST(CImageLoadTaskReferencedJob, FullRequestJobsAlwaysGetARunnablePriority)
{
    dcvtest::EnsureLocks();
    const struct {
        const char* name;
        BOOL background;
        LONG base;
        LONG offset;
        LONG expected;
    } cases[] = {
        { "not started", FALSE, 0, 0, CImageRequest::kFramePriority },
        { "not started, offset", FALSE, 0, 12, CImageRequest::kFramePriority + 12 },
        { "given one by its image", FALSE, 392, 0, 392 },
        { "background, not started", TRUE, 0, 0, 1 },
        { "background with its own", TRUE, 300, 5, 135 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* request = new CDicomImageRequest("1.2", nullptr, nullptr, 8, 8, 1, FALSE);
        request->m_background = c.background;
        request->m_basePriority = c.base;
        request->m_priorityOffset = c.offset;
        EXPECT_EQ(CImageLoadTask::FrameJobPriority(request), c.expected);
        request->Release();
    }
}

// A foreground duplicate of a background load whose download waits: the download becomes a
// foreground one, counted as such until it ends, and the duplicate's document gets the image.
TEST(CImageLoadTaskTakeOver, ForegroundDuplicateTurnsAWaitingBackgroundDownload)
{
    dcvtest::EnsureLocks();
    const LONG foreground = g_jobCounters.foregroundDownloads.load();
    const LONG prefetch = g_jobCounters.prefetchActivities.load();
    CDicomDoc document;

    auto* background = new CImageLoadTask(nullptr, 0, 2);
    background->m_basePriority = CImageLoadTask::kBackgroundDownloadPriority;
    auto* download = new CCacheDownload(background, TRUE, 0x7FFFFFFF, 0x7FFFFFFF, 1000);
    background->m_download = download;
    EXPECT_EQ(g_jobCounters.prefetchActivities.load(), prefetch + 1);

    auto* duplicate = new CImageLoadTask(&document, 3, 0);
    EXPECT_TRUE(background->TakeOver(duplicate));
    EXPECT_EQ(background->GetLoadKind(), 0);
    EXPECT_FALSE(background->IsBackground());
    EXPECT_EQ(background->GetDocument(), &document);
    EXPECT_EQ(background->m_basePriority, CImageLoadTask::kForegroundDownloadPriority);
    EXPECT_EQ(download->GetKind(), 0);
    EXPECT_EQ(g_jobCounters.foregroundDownloads.load(), foreground + 1);
    EXPECT_EQ(g_jobCounters.prefetchActivities.load(), prefetch);

    // The download ends: a later duplicate goes its own way, and the counts come back even.
    background->OnDiscarded();
    EXPECT_FALSE(background->TakeOver(duplicate));
    delete download;
    EXPECT_EQ(g_jobCounters.foregroundDownloads.load(), foreground);
    EXPECT_EQ(g_jobCounters.prefetchActivities.load(), prefetch);
    duplicate->Release();
}

TEST(CImageLoadTaskTakeOver, CancelledOrReadTasksRefuse)
{
    dcvtest::EnsureLocks();
    CDicomDoc document;
    auto* duplicate = new CImageLoadTask(&document, 1, 0);
    auto* cancelled = new CImageLoadTask(nullptr, 0, 0);
    cancelled->AddRef();
    cancelled->Cancel();
    EXPECT_FALSE(cancelled->TakeOver(duplicate));
    EXPECT_EQ(cancelled->GetDocument(), nullptr);
    cancelled->Release();

    auto* read = new CImageLoadTask(nullptr, 0, 0);
    read->m_done = 1;
    EXPECT_FALSE(read->TakeOver(duplicate));
    read->Release();
    duplicate->Release();
}

TEST(CImageLoadJobCounters, JobsCountByTheirRequestsLoadKind)
{
    dcvtest::EnsureLocks();
    for (const int kind : { 0, 1, 2 }) {
        SCOPED_TRACE(kind);
        std::atomic<LONG>& counter
            = kind == 0 ? g_jobCounters.foregroundDecodeJobs : g_jobCounters.prefetchActivities;
        const LONG before = counter.load();
        auto* task = new CImageLoadTask(nullptr, 0, kind);
        auto* job = new CImageLoadJob(task, std::string(), 441);
        EXPECT_EQ(counter.load(), before + 1);
        EXPECT_EQ(job->GetKind(), kind == 0 ? 0 : 1);
        EXPECT_EQ(job->GetTask(), task);
        // Never run: the job cancels and ends the task (the creator's reference goes with
        // that), then gives its count back.
        delete job;
        EXPECT_EQ(counter.load(), before);
    }
}

TEST(CImageLoadJobCounters, LastForegroundLoadRunsTheDeferredCacheClear)
{
    dcvtest::EnsureLocks();
    const std::string root
        = Folders::JoinPath(Folders::TempFolder(), "clear-" + std::to_string(getpid()));
    AppJobs().CreateJobsAndCache(root, 0, 256u << 20);
    const std::string stray = root + "/stray.dcm";
    std::ofstream(stray) << "cached";
    ASSERT_EQ(g_jobCounters.LoadingCount(), 0);

    auto* first = new CImageLoadJob(new CImageLoadTask(nullptr, 0, 0), std::string(), 441);
    auto* second = new CImageLoadJob(new CImageLoadTask(nullptr, 1, 0), std::string(), 441);
    g_jobCounters.pendingClear = TRUE;
    delete first;
    EXPECT_TRUE(g_jobCounters.pendingClear.load());
    EXPECT_TRUE(std::filesystem::exists(stray));
    // Jobs end on workers; the clear shows a window, so it waits for the interface thread.
    std::thread worker([second] { delete second; });
    worker.join();
    EXPECT_FALSE(g_jobCounters.pendingClear.load());
    EXPECT_TRUE(std::filesystem::exists(stray));
    CPrivateMessages::Pump();
    EXPECT_FALSE(std::filesystem::exists(stray));

    AppJobs().DestroyJobsAndCache();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

namespace
{

// A job that only notes that it ran; the first one waits until it is let go, so that the
// others queue up behind it.
class CNotingJob : public CScheduledJob
{
public:
    CNotingJob(LONG priority, std::string name, std::vector<std::string>* ran,
        std::atomic<bool>* hold = nullptr)
        : CScheduledJob(priority)
        , m_name(std::move(name))
        , m_ran(ran)
        , m_hold(hold)
    {
    }
    DWORD Run() override
    {
        while (m_hold && m_hold->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_ran->push_back(m_name); // one worker: no two jobs run at once
        return 0;
    }

private:
    std::string m_name;
    std::vector<std::string>* m_ran;
    std::atomic<bool>* m_hold;
};

} // namespace

// The loads of a study wait in the start scheduler in their order; a foreground load's
// download goes before the loads still waiting, a prefetch download after them.
TEST(CImageLoadTaskPriority, ForegroundDownloadsGoBeforeWaitingLoads)
{
    std::vector<std::string> ran;
    std::atomic<bool> hold { true };
    {
        CJobScheduler scheduler("LoadOrder", 1, 1, 0);
        scheduler.SetPriorityThresholds(10, 200, 300, 500, 600, 700, 0, 1000);
        scheduler.AddJob(new CNotingJob(800, "running", &ran, &hold));
        const struct {
            const char* name;
            LONG priority;
        } queued[] = {
            { "load1", CImageLoadJob::kForegroundPriority },
            { "prefetch", CImageLoadTask::kBackgroundDownloadPriority },
            { "load2", CImageLoadJob::kForegroundPriority },
            { "download1", CImageLoadTask::kForegroundDownloadPriority },
            { "load3", CImageLoadJob::kForegroundPriority },
            { "download2", CImageLoadTask::kForegroundDownloadPriority },
        };
        for (const auto& job : queued)
            scheduler.AddJob(new CNotingJob(job.priority, job.name, &ran));
        hold = false;
        for (int i = 0; i < 1000 && scheduler.GetJobCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::string> expected
        = { "running", "download1", "download2", "load1", "load2", "load3", "prefetch" };
    EXPECT_EQ(ran, expected);
}
