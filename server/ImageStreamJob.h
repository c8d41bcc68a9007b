// The scheduler job that runs the GET of an image stream and feeds its answer to the stream.
#pragma once

#include "server/ScheduledJob.h"

#include <string>

class CHttpRequest;
class CImageStreamJob;

// The stream the job feeds, a request of the study model's (data/ImageStream.h): the request
// itself, the address it reads and the end of its job.
class IStreamJobSource
{
public:
    virtual CHttpRequest* StreamRequest() = 0;
    virtual const std::string& GetFullAddress() const = 0;
    virtual void JobEnded(CImageStreamJob* job) = 0;

protected:
    ~IStreamJobSource() = default;
};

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

    CImageStreamJob(IStreamJobSource* source, BOOL counted);
    ~CImageStreamJob() override;

    DWORD Run() override;
    void Discard() override;

private:
    DWORD RunAttempt(bool lastAttempt, DWORD& delivered);

    IStreamJobSource* m_source;
    CHttpRequest* m_stream;
    BOOL m_counted;
};
