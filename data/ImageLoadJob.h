// The scheduler job that starts one image load request on a worker thread.
#pragma once

#include "server/ScheduledJob.h"

#include <string>

class CImageLoadTask;

class CImageLoadJob : public CScheduledJob
{
public:
    static constexpr LONG kForegroundPriority = 441;
    static constexpr LONG kBackgroundPriority = 271;

    // Holds one reference on the task while the job lives. An empty address starts the task
    // without one (it knows its own).
    CImageLoadJob(CImageLoadTask* task, std::string address, LONG priority);
    // A job that never ran cancels its task and ends it: nobody else will.
    ~CImageLoadJob() override;

    DWORD Run() override;

    CImageLoadTask* GetTask() const { return m_task; }
    const std::string& GetAddress() const { return m_address; }

private:
    CImageLoadTask* m_task;
    std::string m_address;
    bool m_ran = false;
};
