// The scheduler job that starts one image load request on a worker thread. It also starts the
// frame request that an image with referenced pixel data needs.
#pragma once

#include "server/ScheduledJob.h"

#include <string>

class CHttpRequest;
class CImageLoadTask;

class CImageLoadJob : public CScheduledJob
{
public:
    static constexpr LONG kForegroundPriority = 441;
    static constexpr LONG kBackgroundPriority = 271;

    // Holds one reference on the request while the job lives. An empty address starts the
    // request without one (it knows its own). A background request makes a background job,
    // counted as prefetch activity; a foreground one counts as a foreground image load.
    CImageLoadJob(CHttpRequest* request, std::string address, LONG priority);
    // A job that never ran cancels its request and ends it: nobody else will.
    ~CImageLoadJob() override;

    DWORD Run() override;

    CHttpRequest* GetRequest() const { return m_request; }
    // The request as an image load task; null for a frame request.
    CImageLoadTask* GetTask() const;
    const std::string& GetAddress() const { return m_address; }

private:
    CHttpRequest* m_request;
    std::string m_address;
    bool m_ran = false;
    bool m_countedBackground = false;
};
