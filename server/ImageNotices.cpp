/*
 * Carries image notices from the loading code to the master frame, either sent and waited for or
 * posted to its queue. The overloads that take a record hand it to one of two templates, which
 * look up the frame's target at the moment of the call. Ownership travels with the unique_ptr, so
 * a record that finds no target is deleted on return and its destructor gives back what it held.
 */
#include "server/ImageNotices.h"

#include "platform/PrivateMessages.h"
#include "server/HttpRequest.h"
#include "server/ServerHost.h"

// Takes its own reference on each non-null pointer, so the record stays valid if the sender lets
// go of its own meanwhile.
CPixelNotice::CPixelNotice(CDcvImage* image, CDicomImage* pixels)
    : image(image)
    , pixels(pixels)
{
    if (image)
        StudyModelHost().HoldImage(image);
    if (pixels)
        StudyModelHost().HoldPixels(pixels);
}

CPixelNotice::~CPixelNotice()
{
    if (pixels)
        StudyModelHost().ReleasePixels(pixels);
    if (image)
        StudyModelHost().ReleaseImage(image);
}

// The raw pointer pixelObject needs a release by hand, and whoever sets it must have called
// HoldPixels for it. The unique_ptr fields delete their own records.
CNoticeBundle::~CNoticeBundle()
{
    if (pixelObject)
        StudyModelHost().ReleasePixels(pixelObject);
}

CFailedObjectNotice::CFailedObjectNotice() = default;
CFailedObjectNotice::~CFailedObjectNotice() = default;

namespace
{

template <class T> LRESULT SendRecord(UINT message, WPARAM wParam, std::unique_ptr<T> record)
{
    const MsgTarget target = JobHost().MasterFrameTarget();
    if (!target)
        return 0;
    return CPrivateMessages::SendOwned(target, message, wParam, std::move(record));
}

template <class T> bool PostRecord(UINT message, WPARAM wParam, std::unique_ptr<T> record)
{
    const MsgTarget target = JobHost().MasterFrameTarget();
    // Without a target the move is not reached, and the record dies with the parameter.
    return target && CPrivateMessages::PostOwned(target, message, wParam, std::move(record));
}

} // namespace

LRESULT SendImageNotice(UINT message, WPARAM wParam)
{
    const MsgTarget target = JobHost().MasterFrameTarget();
    return target ? CPrivateMessages::Send(target, message, wParam, 0) : 0;
}

LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CPixelNotice> record)
{
    return SendRecord(message, wParam, std::move(record));
}

LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CCompressionInfo> record)
{
    return SendRecord(message, wParam, std::move(record));
}

LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CNoticeBundle> record)
{
    return SendRecord(message, wParam, std::move(record));
}

LRESULT SendImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CFailedObjectNotice> record)
{
    return SendRecord(message, wParam, std::move(record));
}

bool PostImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CStreamProgress> record)
{
    return PostRecord(message, wParam, std::move(record));
}

bool PostImageNotice(UINT message, WPARAM wParam, std::unique_ptr<CNoticeBundle> record)
{
    return PostRecord(message, wParam, std::move(record));
}

// The request must not be null, but its image may be: the record then has a null study and no full
// size set.
std::unique_ptr<CCompressionInfo> MakeCompressionInfo(
    const CHttpRequest* request, BOOL thumbnail, int kind, DWORD received, DWORD total, BOOL flag)
{
    CDcvImage* image = request->m_image;
    auto info = std::make_unique<CCompressionInfo>(
        image ? StudyModelHost().StudyOf(image) : nullptr, image, thumbnail);
    // Ratios and percents are measured against the image's whole transfer.
    if (image)
        info->SetFullSize(StudyModelHost().FullSizeOf(image));
    info->SetSizes(kind, received, total, flag);
    return info;
}
