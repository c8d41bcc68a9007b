// The job that reads one image load's data on a worker of the processing scheduler, so that
// the images of a study are read, decoded and measured side by side; the frames it read are
// filed in the load's turn. Counted as a foreground image load while it lives.
#pragma once

#include "server/ScheduledJob.h"

#include <cstdint>

class CCacheBlock;
class CImageLoadTask;

class CImageReadJob : public CScheduledJob
{
public:
    // Holds a reference on the task and on the block of its data.
    CImageReadJob(CImageLoadTask* task, CCacheBlock* block, uint64_t turn, LONG priority);
    // A job that never ran cancels its task; the task is finished in its turn all the same.
    ~CImageReadJob() override;

    DWORD Run() override;

private:
    CImageLoadTask* m_task;
    CCacheBlock* m_block;
    uint64_t m_turn;
    bool m_ran = false;
};
