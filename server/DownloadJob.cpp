#include "server/DownloadJob.h"

#include "app/JobCounters.h"
#include "app/QBApp.h"
#include "server/CacheBlock.h"
#include "server/CacheManager.h"
#include "server/DownloadFrameRequest.h"

CDownloadJob::CDownloadJob(CDownloadFrameRequest* request)
    : CScheduledJob(request->IsBackground() ? CImageRequest::kBackgroundDecodePriority
                                            : request->GetDecodeJobPriority())
    , m_request(request)
    , m_background(request->IsBackground() != 0)
{
    SetKind(m_background ? 1 : 0);
    m_request->AddRef();
    m_block = m_request->GetDecompressedBlock();
    if (m_block)
        m_block->AddRef();
    if (m_background)
        ++g_jobCounters.prefetchActivities;
    else
        g_app.ChangeRunningJobCount(g_jobCounters.frameDecodeTurns, +1);
}

CDownloadJob::~CDownloadJob()
{
    if (m_background)
        g_app.EndPrefetchActivity();
    else
        EndForegroundJob(g_jobCounters.frameDecodeTurns);
    if (m_block)
        m_block->Release();
    m_request->Release();
}

DWORD CDownloadJob::Run()
{
    m_request->DecodeTurn(this);
    return 0;
}

void CDownloadJob::Discard()
{
    m_request->DecodeDiscarded(this);
    CScheduledJob::Discard();
}
