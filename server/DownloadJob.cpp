/*
 * A decoding turn passes itself to its request when it runs, and reports to the request first when
 * it is discarded.
 */
#include "server/DownloadJob.h"

#include "base/JobCounters.h"
#include "server/DownloadFrameRequest.h"

CDownloadJob::CDownloadJob(CDownloadFrameRequest* request)
    : CImageDecodeJob(request, g_jobCounters.frameDecodeTurns)
    , m_request(request)
{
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
