#include "data/ImageLoadJob.h"

#include "data/ImageLoadTask.h"

CImageLoadJob::CImageLoadJob(CImageLoadTask* task, std::string address, LONG priority)
    : CScheduledJob(priority)
    , m_task(task)
    , m_address(std::move(address))
{
    if (m_task)
        m_task->AddRef();
}

CImageLoadJob::~CImageLoadJob()
{
    if (!m_task)
        return;
    if (!m_ran) {
        m_task->Cancel();
        m_task->Finish();
    }
    m_task->Release();
}

DWORD CImageLoadJob::Run()
{
    if (!m_task || IsAborted())
        return 0;
    m_ran = true;
    m_task->Start(m_address.empty() ? nullptr : m_address.c_str());
    return 0;
}
