/*
 * Ties one reference on a request and one running-job count to a job's life: the constructor takes
 * both, Run starts the request, and the destructor gives both back.
 */
#include "data/ImageLoadJob.h"

#include "base/JobCounters.h"
#include "data/ImageLoadTask.h"
#include "server/ServerHost.h"

CImageLoadJob::CImageLoadJob(CHttpRequest* request, std::string address, LONG priority)
    : CScheduledJob(priority)
    , m_request(request)
    , m_address(std::move(address))
{
    if (!m_request)
        return;
    m_request->AddRef();
    // The count taken here is the one given back at the end, whatever the request becomes.
    m_countedBackground = m_request->IsBackground() != 0;
    SetKind(m_countedBackground ? 1 : 0);
    if (m_countedBackground)
        ++g_jobCounters.prefetchActivities;
    else
        JobHost().ChangeRunningJobCount(g_jobCounters.foregroundDecodeJobs, 1);
}

CImageLoadJob::~CImageLoadJob()
{
    if (!m_request)
        return;
    if (!m_ran) {
        m_request->Cancel();
        m_request->Finish();
    }
    // Released last, since the reference keeps the request alive through Cancel and Finish.
    m_request->Release();
    if (m_countedBackground)
        JobHost().EndPrefetchActivity();
    else
        JobHost().EndForegroundJob(g_jobCounters.foregroundDecodeJobs);
}

CImageLoadTask* CImageLoadJob::GetTask() const
{
    // Also null when the job was made without a request.
    return dynamic_cast<CImageLoadTask*>(m_request);
}

DWORD CImageLoadJob::Run()
{
    // An abort seen here leaves m_ran false, so the destructor still cancels and finishes the
    // request.
    if (!m_request || IsAborted())
        return 0;
    m_ran = true;
    m_request->Start(m_address.empty() ? nullptr : m_address.c_str());
    return 0;
}
