/*
 * Uploads one image as a POST job and settles the outcome when the job object is destroyed.
 * PrepareAttempt fills the exchange with the form body, server address and headers; the destructor
 * then turns the success flag and error text into a send state, a dialog or a queued sign-on, and
 * posts the result message. The image is referenced from construction to the end of destruction.
 */
#include "data/PutDicomFileRequest.h"

#include "data/DcvImage.h"
#include "platform/DialogService.h"
#include "server/MultipartForm.h"
#include "server/RequestHeaders.h"
#include "server/RequestJobExchange.h"
#include "server/ServerHost.h"

#include <cstdlib>
#include <memory>

namespace
{

constexpr char kCaption[] = "Send Dicom file";

} // namespace

CPutDicomFileRequest::CPutDicomFileRequest(CDcvImage* image, LONG priority)
    : CRequestJob(priority, kUploadResultCodes)
    , m_image(image)
{
    if (m_image)
        m_image->AddRef();
}

CPutDicomFileRequest::~CPutDicomFileRequest()
{
    CDcvImage* image = m_image;
    LONG state = 14;
    // Tested first, so a discarded job reports failure without a dialog, even if the upload had
    // succeeded.
    if (IsDiscarded()) {
        m_success = FALSE;
    } else if (m_success) {
        state = 15;
    } else if (m_errorText.empty()) {
        CDialogService::MessageBox(nullptr, "Sending error", kCaption, MB_ICONHAND);
    } else if (m_errorText == "norights") {
        CDialogService::MessageBox(
            nullptr, "You have no rights sending Dicom file", kCaption, MB_ICONHAND);
    } else {
        // The image stays "sending" while the copy waits for the sign-on.
        state = 13;
        const char* prompt = SignOnPrompt(m_errorText, "Sending Dicom file. Password required.");
        m_errorText.clear();
        // The new job takes its own reference on the image, so the Release below cannot end the
        // image's life while the job waits.
        QueueSignOn(prompt, new CPutDicomFileRequest(image, GetPriority()),
            SessionHost().GetServerScheme(), SessionHost().GetServerHost(),
            SessionHost().GetServerPort(), SessionHost().GetCurrentUser());
    }
    // Set before posting, so the message's handler does not find the earlier state.
    if (image)
        image->m_sendState = state;
    // The message holds its own reference: the image lives until the handler has seen it,
    // even when every other owner let it go meanwhile.
    CPrivateMessages::PostOwned(ResultTarget(), kImageSentMessage, m_success ? 1 : 0,
        std::make_unique<CDcvImageRef>(image));
    if (image)
        image->Release();
}

bool CPutDicomFileRequest::PrepareAttempt(CJobExchange& x, const std::string& requestId)
{
    if (!m_image)
        return false;
    DWORD size = 0;
    BYTE* body = m_image->WriteUploadForm(kFormBoundary, &size);
    if (!body)
        return false;
    // The exchange owns the form from here on, so this method must not free it.
    x.heapBody.reset(body);
    x.heapBodyLength = size;
    x.scheme = SessionHost().GetServerScheme();
    x.host = SessionHost().GetServerHost();
    x.port = SessionHost().GetServerPort();
    x.sessionId = SessionHost().GetSessionId();
    x.verb = "POST";
    x.object = "/cases/putDicomFile.jsp";
    // Built last because SessionIdFor reads the session and server address stored in the exchange
    // above.
    x.headers
        = BuildRequestHeaders(SessionIdFor(x.sessionId, x.scheme, x.host, x.port), requestId, 1);
    return true;
}

// Accepts whatever answer reaches it without looking at the exchange.
bool CPutDicomFileRequest::JudgeAnswer(const CJobExchange&)
{
    return true;
}
