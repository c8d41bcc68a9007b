/*
 * Ties a decoding job's lifetime to what it works on: the constructor takes references to the
 * request and its decompressed block and counts the job as prefetch or foreground work, and the
 * destructor undoes all of this.
 */
#include "server/ImageDecodeJob.h"

#include "base/JobCounters.h"
#include "server/CacheBlock.h"
#include "server/ImageRequest.h"
#include "server/ServerHost.h"

CImageDecodeJob::CImageDecodeJob(CImageRequest* request, std::atomic<LONG>& foregroundCount)
    : CScheduledJob(request->IsBackground() ? CImageRequest::kBackgroundDecodePriority
                                            : request->GetDecodeJobPriority())
    , m_owner(request)
    , m_foregroundCount(foregroundCount)
    , m_background(request->IsBackground() != 0)
{
    SetKind(m_background ? 1 : 0);
    m_owner->AddRef();
    m_output = m_owner->GetDecompressedBlock();
    if (m_output)
        m_output->AddRef();
    if (m_background)
        ++g_jobCounters.prefetchActivities;
    else
        JobHost().ChangeRunningJobCount(m_foregroundCount, +1);
}

CImageDecodeJob::~CImageDecodeJob()
{
    // Uses the value stored at construction, so the counter raised there is the one lowered here.
    if (m_background)
        JobHost().EndPrefetchActivity();
    else
        JobHost().EndForegroundJob(m_foregroundCount);
    if (m_output)
        m_output->Release();
    m_owner->Release();
}
