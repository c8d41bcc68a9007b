/*
 * Runs one test over a table of decoding jobs, in the foreground and in the background. Each row
 * makes a request and the job that belongs to it, and names the global counter the job should
 * raise while it lives. The test compares counter, kind, priority and reference count before,
 * during and after the job's life.
 */
#include "server/DownloadFrameRequest.h"
#include "server/DownloadJob.h"
#include "server/ImageDataRequest.h"
#include "server/JpegDecodeJob.h"

#include "base/JobCounters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

struct DecodeJobCase {
    const char* kind;
    std::function<CImageRequest*()> makeRequest;
    // Casts the request down without a check, so makeRequest of the same row must return the
    // matching type.
    std::function<CScheduledJob*(CImageRequest*)> makeJob;
    std::atomic<LONG>* foregroundCount;
};

const DecodeJobCase kDecodeJobCases[] = {
    { "frame turn",
        [] { return new CDownloadFrameRequest("1.2.3", nullptr, nullptr, 100, 100, 1, FALSE, 0); },
        [](CImageRequest* r) { return new CDownloadJob(static_cast<CDownloadFrameRequest*>(r)); },
        &g_jobCounters.frameDecodeTurns },
    { "jpeg pass",
        [] { return new CImageDataRequest("1.2.3", nullptr, nullptr, 100, 100, 1, TRUE); },
        [](CImageRequest* r) { return new CJpegDecodeJob(static_cast<CImageDataRequest*>(r)); },
        &g_jobCounters.foregroundDecodeJobs },
};

} // namespace

// Each kind of decoding turn counts in its own loading counter, or as a prefetch activity in
// the background, and holds its request for as long as it lives.
TEST(CImageDecodeJob, CountsItselfAndHoldsTheRequestWhileItLives)
{
    for (const DecodeJobCase& c : kDecodeJobCases) {
        for (DWORD background : { 0u, 2u }) {
            SCOPED_TRACE(std::string(c.kind) + (background ? " background" : " foreground"));
            CImageRequest* request = c.makeRequest();
            // Set before the job is made, because the job picks its counter, kind and priority
            // from it.
            request->m_background = background;
            std::atomic<LONG>& counter
                = background ? g_jobCounters.prefetchActivities : *c.foregroundCount;
            // The counters are shared by the whole process, so only the change against this value
            // is checked.
            const LONG before = counter.load();
            std::unique_ptr<CScheduledJob> job(c.makeJob(request));
            EXPECT_EQ(counter.load(), before + 1);
            EXPECT_EQ(job->GetKind(), background ? 1 : 0);
            EXPECT_EQ(job->GetPriority(),
                background ? CImageRequest::kBackgroundDecodePriority
                           : request->GetDecodeJobPriority());
            // One reference is the test's and one the job's; the job's goes with it.
            EXPECT_EQ(request->RefCount(), 2);
            job.reset();
            EXPECT_EQ(counter.load(), before);
            EXPECT_EQ(request->RefCount(), 1);
            request->Release();
        }
    }
}
