/*
 * Gives the server code its access to images, pixel objects and study descriptors through the
 * CServerStudyHost interface. Nearly every call is passed straight to the object given, so this
 * adapter keeps no state, and it checks no pointer for null.
 */
#include "data/ServedStudyModel.h"

#include "data/DcvImage.h"
#include "data/DicomImage.h"
#include "data/StudyDescriptor.h"
#include "server/ServerHost.h"

namespace
{

class CStudyModelForServer final : public CServerStudyHost
{
public:
    // Holds and releases must pair up: each hold adds a counted reference that only the matching
    // release gives back.
    void HoldImage(CDcvImage* image) override { image->AddRef(); }
    void ReleaseImage(CDcvImage* image) override { image->Release(); }
    void HoldPixels(CDicomImage* pixels) override { pixels->AddRef(); }
    void ReleasePixels(CDicomImage* pixels) override { pixels->Release(); }
    void SetImageRequest(CDcvImage* image, CHttpRequest* request, BOOL full) override
    {
        image->SetRequest(request, full);
    }
    void ForgetImageRequest(CDcvImage* image, CHttpRequest* request) override
    {
        image->ForgetRequest(request);
    }
    // Thumbnail and full-size requests have separate last priorities, and the flag picks which is
    // returned.
    int LastImagePriority(CDcvImage* image, BOOL thumbnail) override
    {
        return thumbnail ? image->GetLastThumbnailPriority() : image->GetLastFullPriority();
    }
    CDcvStudy* StudyOf(CDcvImage* image) override { return image->GetStudy(); }
    CDcvGroup* GroupOf(CDcvImage* image) override { return image->GetGroup(); }
    DWORD FullSizeOf(CDcvImage* image) override { return image->GetFullSize(); }
    CCacheBlock* PixelBuffer(CDicomImage* pixels) override { return pixels->GetPixelBuffer(); }
    void SetPixelBuffer(CDicomImage* pixels, CCacheBlock* block) override
    {
        pixels->SetPixelBuffer(block);
    }
    void ClampLeadingSamples(CDicomImage* pixels) override { pixels->ClampLeadingSamples(); }
    void SetPixelsArrived(CDicomImage* pixels, int bytes) override { pixels->m_progress1 = bytes; }
    void SetPixelsTotal(CDicomImage* pixels, int bytes) override { pixels->m_progress2 = bytes; }
    int PixelsTotal(CDicomImage* pixels) override { return pixels->m_progress2; }
    // No study is passed to the reader; the flag only chooses between the fetching and the
    // checking pass.
    int ReadPrefetchList(std::FILE* file, BOOL fetch) override
    {
        return ReadStudyDescriptor(file, nullptr, fetch ? kPassPrefetchFetch : kPassPrefetchCheck);
    }
};

} // namespace

CServerStudyHost& ServedStudyModel()
{
    // Made on the first call and shared by all callers, who must not delete it.
    static CStudyModelForServer model;
    return model;
}
