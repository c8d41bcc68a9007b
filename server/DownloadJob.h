// One decoding turn of a frame request of the compressed transfer: waits on "ProcScheduler"
// with the frame's priority and, when it runs, has the request decode the bytes present.
#pragma once

#include "server/ScheduledJob.h"

class CCacheBlock;
class CDownloadFrameRequest;

class CDownloadJob : public CScheduledJob
{
public:
    explicit CDownloadJob(CDownloadFrameRequest* request);
    ~CDownloadJob() override;

    DWORD Run() override;
    void Discard() override;

    CDownloadFrameRequest* GetRequest() const { return m_request; }

private:
    CCacheBlock* m_block = nullptr;
    CDownloadFrameRequest* m_request;
    bool m_background;
};
