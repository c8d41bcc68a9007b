/*
 * Keeps the state of one server request and carries it from download to delivery. The Deliver
 * methods pass a result to its virtual handler and then free it. CreateBlock and ResizeBlock give
 * the download its storage, which ReleaseBlock gives up again. CompleteListRequest turns a
 * finished list answer into text, a further download or an end. A request ends through Finish,
 * which drops one reference however often it is called, so a caller without a reference of its own
 * must not touch the object afterwards.
 */
#include "server/HttpRequest.h"

#include "base/LockHolder.h"
#include "platform/DialogService.h"
#include "platform/InternetErrors.h"
#include "server/CacheBlock.h"
#include "server/CacheDownload.h"
#include "server/CacheManager.h"
#include "server/JobScheduler.h"
#include "server/PumpList.h"
#include "server/ServerHost.h"
#include "server/SignOnQueue.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

char* HeapCopy(const char* text)
{
    // Null gives null and not an empty copy, so an absent value stays distinct from an empty one.
    // A failed allocation gives null too.
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

CHttpRequest::CHttpRequest()
{
    m_creationTime = static_cast<DWORD>(std::time(nullptr)) - 1;
    m_lock = JobHost().HttpPumpLock();
    // Taken at creation, so that CompleteListRequest can tell whether the studies have changed by
    // the time the answer is there.
    m_studyGeneration = JobHost().StudyGeneration();
}

CHttpRequest::~CHttpRequest()
{
    // The pump list may still name this request, so it is taken out before its block and strings
    // go.
    if (JobHost().CacheManager() && JobHost().CacheManager()->GetPumpList())
        JobHost().CacheManager()->GetPumpList()->Remove(this);
    ReleaseBlock();
    std::free(m_address);
    std::free(m_lockOwner);
    std::free(m_answerLockId);
}

void CHttpRequest::DeliverRecord(void* record)
{
    OnRecord(record);
    // The record must come from malloc, and a handler has to copy what it wants to keep.
    std::free(record);
}

void CHttpRequest::DeliverComplete()
{
    OnComplete();
}

void CHttpRequest::DeliverData(HttpDataRecord* record)
{
    OnData(record);
    // The owned flag covers the data only; the record itself comes from new and goes in either
    // case.
    if (record->owned)
        std::free(record->data);
    delete record;
}

void CHttpRequest::DeliverError(HttpErrorRecord* record)
{
    OnErrorRecord(record);
    delete record;
}

void CHttpRequest::Cancel()
{
    {
        CSingleLock lock(m_lock);
        if (m_lock)
            WaitForLockHeld(&lock);
        m_cancelled = 1;
    }
    // Called after the lock is left, because it may drop the last reference and delete the
    // request.
    Finish();
}

void CHttpRequest::Finish()
{
    // fetch_add returns the count before the call: the first caller gets 0 and releases, a second
    // gets 1 and does nothing, even on another thread.
    if (m_finishCount.fetch_add(1) == 0)
        Release();
}

void CHttpRequest::FinishUnlessClosing()
{
    // While a study is closing the reference stays and the count is not raised, so a later Finish
    // can still release.
    if (JobHost().ClosingStudies() > 0)
        return;
    Finish();
}

BOOL CHttpRequest::CreateBlock(DWORD size)
{
    CCacheManager* manager = JobHost().CacheManager();
    ReleaseBlock();
    m_size = size;
    if (!manager)
        return FALSE;
    const int mode = BlockMode();
    const char* path = mode == kMapMemoryOnly ? "" : m_cacheFileName.c_str();
    CCacheBlock* block = nullptr;
    // The download fills the block with file writes.
    BOOL result = manager->MapCachedFile(path, size, mode, &block, kInvalidFileHandle,
                      m_background ? TRUE : FALSE, true)
        ? TRUE
        : FALSE;
    // A block handed back by a failed mapping is kept as well, so that ReleaseBlock can release
    // it; success needs both the result and a block.
    m_block = block;
    ApplyDiscardRule();
    return result && m_block ? TRUE : FALSE;
}

BOOL CHttpRequest::ResizeBlock(DWORD size)
{
    CCacheManager* manager = JobHost().CacheManager();
    if (!m_block)
        return CreateBlock(size);
    m_size = size;
    if (!manager)
        return FALSE;
    BOOL result;
    if (m_block->IsMemoryOnly()) {
        // A memory-only block has no file to re-create: a new one replaces it.
        CCacheBlock* block = nullptr;
        manager->MapCachedFile("", size, kMapMemoryOnly, &block);
        // The old block goes only once the new one exists, so a failed mapping leaves the request
        // with the block it had.
        if (!block)
            return FALSE;
        ReleaseBlock();
        m_block = block;
        result = TRUE;
    } else {
        result = manager->RecreateCachedFile(m_block, size, m_background ? TRUE : FALSE) ? TRUE
                                                                                         : FALSE;
    }
    ApplyDiscardRule();
    return result;
}

void CHttpRequest::ApplyDiscardRule()
{
    // The discard mark acts on foreground requests only; a background request leaves its block's
    // state alone.
    if (m_discard && !m_background && m_block)
        m_block->SetState(kBlockDiscardFinal);
}

void CHttpRequest::ReleaseBlock()
{
    if (!m_block)
        return;
    if (m_discardAtRelease)
        m_block->SetState(kBlockDiscardFinal);
    m_block->SetState(kBlockKeepUnlessEmpty);
    CCacheBlock* block = m_block;
    // Cleared before the release, so that nothing can reach the block through the request while it
    // goes away.
    m_block = nullptr;
    block->Release();
}

BOOL CHttpRequest::Hold(BOOL flag)
{
    if (flag) {
        m_hold = 1;
        return TRUE;
    }
    m_hold = 0;
    return FALSE;
}

void CHttpRequest::ReleaseResources()
{
    // Makes a second call harmless, so a derived destructor can call this whether or not the
    // resources went earlier.
    if (m_released)
        return;
    m_released = 1;
    if (m_image) {
        // The image has to forget the request while the request still holds it; after ReleaseImage
        // the pointer may no longer be valid.
        StudyModelHost().ForgetImageRequest(m_image, this);
        StudyModelHost().ReleaseImage(m_image);
        m_image = nullptr;
    }
    if (m_pixels) {
        StudyModelHost().ReleasePixels(m_pixels);
        m_pixels = nullptr;
    }
    if (m_thumbPixels) {
        StudyModelHost().ReleasePixels(m_thumbPixels);
        m_thumbPixels = nullptr;
    }
}

void CHttpRequest::GetErrorText(const HttpErrorRecord& record)
{
    FormatInternetError(record.error, record.detail);
}

const char* InternetErrorText(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
        return "The operation timed out";
    case ERROR_INTERNET_INTERNAL_ERROR:
        return "An internal error occurred";
    case ERROR_INTERNET_INVALID_URL:
        return "The URL is invalid";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return "The server name or address could not be resolved";
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return "The operation was canceled";
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "A connection with the server could not be established";
    case ERROR_INTERNET_CONNECTION_ABORTED:
        return "The connection with the server was terminated abnormally";
    case ERROR_INTERNET_CONNECTION_RESET:
        return "The connection with the server was reset";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "The certificate date is invalid or has expired";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "The host name in the certificate is invalid or does not match";
    case ERROR_INTERNET_INVALID_CA:
        return "The certificate authority is invalid or incorrect";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return "The server returned an invalid or unrecognized response";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
        return "An error occurred in the secure channel support";
    case ERROR_INTERNET_SEC_INVALID_CERT:
        return "The certificate is invalid";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
        return "The certificate has been revoked";
    // This is the system error for a full disk and not a WinInet number; a detail with the system
    // bit set can carry either kind.
    case 112:
        return "There is not enough space on the disk.";
    default:
        return nullptr;
    }
}

void CHttpRequest::BuildInternetErrorText(
    DWORD error, DWORD detail, std::string& caption, std::string& body)
{
    caption = "Internet error [" + std::to_string(detail & 0x7fffffffu) + "]";
    // With detail 0x80000003 and error 112 the caption ends in [3] and the body is the disk space
    // text. With detail 3, or an error that has no text, the body shows the error number instead.
    const char* text = (detail & kHttpDetailSystemError) ? InternetErrorText(error) : nullptr;
    body = text ? text : "Internet error\nError code : " + std::to_string(error);
}

void CHttpRequest::FormatInternetError(DWORD error, DWORD detail)
{
    std::string caption, body;
    BuildInternetErrorText(error, detail, caption, body);
    CDialogService::MessageBox(nullptr, body, caption, MB_ICONERROR);
}

void CHttpRequest::SetLockInfo(const char* owner, const char* lockId, DWORD age)
{
    std::free(m_lockOwner);
    std::free(m_answerLockId);
    m_lockOwner = HeapCopy(owner);
    m_answerLockId = HeapCopy(lockId);
    m_lockAge = age;
}

BOOL CHttpRequest::SetAddress(const char* address)
{
    // The old copy is freed first, so the argument must not be the pointer that GetAddress
    // returned for this request.
    std::free(m_address);
    m_address = HeapCopy(address);
    // Only the text is stored; the scheme, host, port and path fields are left as they were. FALSE
    // means a null address or a failed allocation.
    return m_address != nullptr;
}

CHttpRequest::ListOutcome CHttpRequest::CompleteListRequest(std::string& text)
{
    text.clear();
    // An empty result word marks an accepted answer; a refused one skips to the sign-on path
    // below.
    if (m_resultWord.empty()) {
        if (m_cancelled || !m_block)
            return kListFinish;
        DWORD present = 0, total = 0;
        {
            // The block is referenced only within this scope: the text is copied out before
            // another download can work on the block.
            CCacheBlockRef ref(m_block);
            std::unique_ptr<CCacheFileHeader> header(ref.GetHeader());
            const BYTE* data = ref.GetData();
            present = header ? header->GetBytesPresent() : 0;
            total = header ? header->GetTotalSize() : 0;
            if (data && present)
                text.assign(reinterpret_cast<const char*>(data), present);
        }
        // One range may hold only the start of a long list: fetch the rest before handing
        // over a list cut short.
        CJobScheduler* scheduler
            = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
        // With 4096 of 10000 bytes present the partial text is dropped and another download is
        // queued, and kListRetry keeps the caller from finishing the request meanwhile. With
        // nothing present no download follows, so an empty answer cannot repeat endlessly. An
        // unknown total of 0 lets the text through as it stands.
        if (present > 0 && total > present && scheduler) {
            text.clear();
            auto* download = new CCacheDownload(this, TRUE, 4096, 0x800000, 1000);
            // Set before AddJob, since the job may start on another thread before that call
            // returns.
            m_download = download;
            scheduler->AddJob(download);
            return kListRetry;
        }
        // The list belongs to the study it was asked for; one closed since gets nothing.
        if (m_studyGeneration != JobHost().StudyGeneration()) {
            text.clear();
            return kListFinish;
        }
        return text.empty() ? kListFinish : kListDeliver;
    }
    CJobScheduler* scheduler
        = JobHost().CacheManager() ? JobHost().CacheManager()->GetScheduler() : nullptr;
    // What a refused answer stored is not list data, so the block, the sizes and the work counters
    // are reset and the download after the sign-on starts from nothing.
    ReleaseBlock();
    m_size = 0;
    m_received = 0;
    m_work[0] = m_work[1] = m_work[2] = 0;
    if (!scheduler)
        return kListFinish;
    return DownloadAfterSignOn(new CCacheDownload(this, TRUE, 4096, 0x800000, 1000), scheduler)
        ? kListRetry
        : kListFinish;
}

BOOL CHttpRequest::DownloadAfterSignOn(CCacheDownload* download, CJobScheduler* scheduler)
{
    const std::string word = m_resultWord;
    // Cleared before the wait, because the next completion reads this word to tell an accepted
    // answer from a refused one; the local copy keeps it for the queue.
    m_resultWord.clear();
    m_download = download;
    if (CSignOnQueue::Instance().Wait(word, m_refusedSession, download, scheduler))
        return TRUE;
    // The queue did not take the download, so it is still owned here; the member is cleared first
    // so that it never points to a deleted job.
    m_download = nullptr;
    delete download;
    return FALSE;
}
