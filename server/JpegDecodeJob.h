// One decoding pass of a JPEG frame request over the compressed bytes present when it runs.
#pragma once

#include "server/ScheduledJob.h"

class CCacheBlock;
class CImageDataRequest;

class CJpegDecodeJob : public CScheduledJob
{
public:
    explicit CJpegDecodeJob(CImageDataRequest* request);
    ~CJpegDecodeJob() override;

    DWORD Run() override;
    void Discard() override;

private:
    CCacheBlock* m_output = nullptr;
    CImageDataRequest* m_request;
    bool m_background;
};
