// One decoding pass of a JPEG frame request over the compressed bytes present when it runs.
#pragma once

#include "server/ImageDecodeJob.h"

class CImageDataRequest;

class CJpegDecodeJob : public CImageDecodeJob
{
public:
    explicit CJpegDecodeJob(CImageDataRequest* request);
    ~CJpegDecodeJob() override;

    DWORD Run() override;
    void Discard() override;

private:
    CImageDataRequest* m_request;
};
