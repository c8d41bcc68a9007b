// The jobs that read image loads' data on the workers of the processing scheduler, so that the
// images of a study are read, decoded and measured side by side; the frames a read brought in
// are filed in its load's turn. Each job counts as a foreground image load while it lives.
#pragma once

#include "server/ScheduledJob.h"

class CCacheBlock;
class CFilingTurns;
class CImageLoadTask;
class CJobScheduler;

class CImageReadJob : public CScheduledJob
{
public:
    // Queues the read of the task's complete data in the block (both held by a reference
    // until the read ended) and adds one job for it to the scheduler.
    static void Queue(CImageLoadTask* task, CCacheBlock* block, CJobScheduler* scheduler);

    // Runs the oldest read queued with the turns, whichever job that read was queued with.
    CImageReadJob(CFilingTurns& turns, LONG priority);
    // A job that never ran drops the oldest read: its task is cancelled and still ends in
    // its turn, so that later turns go on.
    ~CImageReadJob() override;

    DWORD Run() override;

private:
    CFilingTurns& m_turns;
    bool m_ran = false;
};
