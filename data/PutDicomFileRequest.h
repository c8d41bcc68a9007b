// Uploads one image made in the viewer to "/cases/putDicomFile.jsp" as a multipart DICOM file.
// The image's send state ends 14 (failed) or 15 (sent); the standby window is told with the
// image sent message, which carries a reference of its own to the image.
#pragma once

#include "server/RequestJob.h"

class CDcvImage;

constexpr UINT kImageSentMessage = 0xA014;

class CPutDicomFileRequest : public CRequestJob
{
public:
    CPutDicomFileRequest(CDcvImage* image, LONG priority);
    ~CPutDicomFileRequest() override;

protected:
    bool PrepareAttempt(CJobExchange& x, const std::string& requestId) override;
    bool JudgeAnswer(const CJobExchange& x) override;

private:
    CDcvImage* m_image; // one counted reference, dropped by the destructor
};
