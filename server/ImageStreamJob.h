// The scheduler job that runs the GET of an image stream and feeds its answer to the stream.
#pragma once

#include "server/ScheduledJob.h"

#include <string>

class CImageStream;

class CImageStreamJob : public CScheduledJob
{
public:
    enum Result : DWORD {
        kDone = 0,
        kFailed = 1,
        kSystemFailure = 2,
        kRefused = 3,
        kAuthentication = 4,
        kBareAnswer = 5,
        kOffline = 7,
    };

    CImageStreamJob(CImageStream* stream, BOOL counted);
    ~CImageStreamJob() override;

    DWORD Run() override;
    void Discard() override;

private:
    DWORD RunAttempt(bool lastAttempt, DWORD& delivered);

    CImageStream* m_stream;
    BOOL m_counted;
};
