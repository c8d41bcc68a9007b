// One decoding turn of a frame request of the compressed transfer: waits on "ProcScheduler"
// with the frame's priority and, when it runs, has the request decode the bytes present.
#pragma once

#include "server/ImageDecodeJob.h"

class CDownloadFrameRequest;

class CDownloadJob : public CImageDecodeJob
{
public:
    explicit CDownloadJob(CDownloadFrameRequest* request);

    DWORD Run() override;
    void Discard() override;

    CDownloadFrameRequest* GetRequest() const { return m_request; }

private:
    CDownloadFrameRequest* m_request;
};
