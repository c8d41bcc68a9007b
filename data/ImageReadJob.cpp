/*
 * Pairs a queued read with a scheduled job, though the job runs the oldest read and not
 * necessarily its own. Queue takes the references; the read's callback files the task in its turn
 * and then gives them back.
 */
#include "data/ImageReadJob.h"

#include "base/JobCounters.h"
#include "data/FilingTurns.h"
#include "data/ImageLoadJob.h"
#include "data/ImageLoadTask.h"
#include "server/CacheBlock.h"
#include "server/JobScheduler.h"
#include "server/ServerHost.h"

void CImageReadJob::Queue(CImageLoadTask* task, CCacheBlock* block, CJobScheduler* scheduler)
{
    CFilingTurns& turns = CFilingTurns::Loads();
    task->AddRef();
    if (block)
        block->AddRef();
    turns.QueueRead([task, block, &turns](uint64_t turn, bool read) {
        if (read)
            task->ReadData(block, turns, turn);
        else
            task->Cancel();
        task->FileInTurn(turn);
        if (block)
            block->Release();
        task->Release();
    });
    // Added after the read is queued, so that the job finds a read to run.
    scheduler->AddJob(new CImageReadJob(turns, CImageLoadJob::kForegroundPriority));
}

CImageReadJob::CImageReadJob(CFilingTurns& turns, LONG priority)
    : CScheduledJob(priority)
    , m_turns(turns)
{
    JobHost().ChangeRunningJobCount(g_jobCounters.foregroundDecodeJobs, 1);
}

CImageReadJob::~CImageReadJob()
{
    if (!m_ran)
        m_turns.RunOldestRead(false);
    JobHost().EndForegroundJob(g_jobCounters.foregroundDecodeJobs);
}

DWORD CImageReadJob::Run()
{
    // Set first, so that the destructor does not take a second read.
    m_ran = true;
    m_turns.RunOldestRead(!IsAborted());
    return 0;
}
