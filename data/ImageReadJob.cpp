#include "data/ImageReadJob.h"

#include "app/ForegroundJobs.h"
#include "app/QBApp.h"
#include "base/JobCounters.h"
#include "data/ImageLoadTask.h"
#include "server/CacheBlock.h"

CImageReadJob::CImageReadJob(CImageLoadTask* task, CCacheBlock* block, uint64_t turn, LONG priority)
    : CScheduledJob(priority)
    , m_task(task)
    , m_block(block)
    , m_turn(turn)
{
    m_task->AddRef();
    if (m_block)
        m_block->AddRef();
    g_app.ChangeRunningJobCount(g_jobCounters.foregroundDecodeJobs, 1);
}

CImageReadJob::~CImageReadJob()
{
    if (!m_ran) {
        // Nothing was read: the task still ends in its turn, so that later turns go on.
        m_task->Cancel();
        m_task->FileInTurn(m_turn);
    }
    if (m_block)
        m_block->Release();
    m_task->Release();
    EndForegroundJob(g_jobCounters.foregroundDecodeJobs);
}

DWORD CImageReadJob::Run()
{
    m_ran = true;
    if (!IsAborted())
        m_task->ReadData(m_block);
    m_task->FileInTurn(m_turn);
    return 0;
}
