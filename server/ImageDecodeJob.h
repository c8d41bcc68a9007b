// A decoding turn of an image request, waiting on "ProcScheduler" with the request's decode
// priority. It holds the request and its decompressed block while it lives, and counts as
// loading work: a prefetch activity in the background, else in the given foreground counter.
#pragma once

#include "server/ScheduledJob.h"

#include <atomic>

class CCacheBlock;
class CImageRequest;

class CImageDecodeJob : public CScheduledJob
{
protected:
    CImageDecodeJob(CImageRequest* request, std::atomic<LONG>& foregroundCount);
    ~CImageDecodeJob() override;

    CCacheBlock* m_output = nullptr; // the request's decompressed block

private:
    CImageRequest* m_owner;
    std::atomic<LONG>& m_foregroundCount;
    bool m_background;
};
