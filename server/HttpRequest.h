// The reference-counted state of one request for server data. It is not a job: a
// CCacheDownload runs it on "CacheScheduler" and drives it through the virtual operations
// below (storage, progress, completion, failure).
#pragma once

#include "base/RefCounted.h"
#include "platform/Mutex.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

class CCacheBlock;
class CCacheDownload;
class CJobScheduler;
class CDcvImage;
class CDicomImage;

// Record handed to OnErrorRecord: error number and detail.
struct HttpErrorRecord {
    DWORD error = 0;
    DWORD detail = 0;
};

// Record handed to OnData: four words, the request, the data, its length, an owned flag.
struct HttpDataRecord {
    class CHttpRequest* request = nullptr;
    BYTE* data = nullptr;
    DWORD length = 0;
    DWORD owned = 0;
};

// A detail with this bit set means the error number is a WinInet/system error number and the
// low 31 bits are the download's own failure code.
constexpr DWORD kHttpDetailSystemError = 0x80000000u;

// The system text of a WinInet error number; null when there is none.
const char* InternetErrorText(DWORD error);

// Received bytes in percent of the size (of the received bytes when the size is not known),
// 0 while nothing is known.
inline DWORD ProgressPercent(DWORD received, DWORD size)
{
    DWORD base = size ? size : received;
    return base ? static_cast<DWORD>(static_cast<unsigned long long>(received) * 100 / base) : 0;
}

class CHttpRequest : public CRefCounted<CHttpRequest>
{
public:
    CHttpRequest();
    virtual ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // Delivery on the GUI thread (the standby window's handlers of 0xA005..0xA008).
    virtual void DeliverRecord(void* record);
    virtual void DeliverComplete();
    virtual void DeliverData(HttpDataRecord* record);
    virtual void DeliverError(HttpErrorRecord* record);

    virtual void OnRecord(void* record) = 0;
    virtual void OnComplete() = 0;
    virtual void OnData(HttpDataRecord* record) = 0;
    virtual void OnProgress() = 0;
    virtual void OnErrorRecord(HttpErrorRecord* record) = 0;
    virtual void OnError(DWORD error, DWORD detail) = 0;
    virtual void OnDiscarded() = 0;
    virtual void Start(const char* address) = 0;
    virtual BOOL Merge(CHttpRequest* other) = 0;
    virtual BOOL AllowsRanges() { return TRUE; }
    virtual void Reserved() { }
    virtual void Cancel();
    virtual void Finish();
    virtual void FinishUnlessClosing();
    virtual BOOL CreateBlock(DWORD size);
    virtual BOOL ResizeBlock(DWORD size);

    // A frame request keeps the "HV-Emphasis" answer value; other requests ignore it.
    virtual void SetEmphasis(const std::string& /*value*/) { }

    BOOL Hold(BOOL flag);
    void ReleaseResources();
    void GetErrorText(const HttpErrorRecord& record);
    static void FormatInternetError(DWORD error, DWORD detail);
    // The caption and body that FormatInternetError shows.
    static void BuildInternetErrorText(
        DWORD error, DWORD detail, std::string& caption, std::string& body);
    void MarkDiscardable() { m_discard = 1; }
    void SetDiscardOnRelease() { m_discardAtRelease = 1; }
    void SetLockInfo(const char* owner, const char* lockId, DWORD age);

    // Reference counting: the creator holds the first reference.

    // Splits an address "scheme://host[:port]/path" into the request's fields. False when the
    // address cannot be cracked.
    BOOL SetAddress(const char* address);
    const char* GetAddress() const { return m_address ? m_address : ""; }

    // Releases the cache block (state 1, or 3 with discard-at-release) and forgets it.
    void ReleaseBlock();

    BOOL IsCancelled() const { return m_cancelled != 0; }
    BOOL IsBackground() const { return m_background != 0; }
    DWORD GetPriority() const { return m_basePriority.load() + m_priorityOffset.load(); }

    std::string m_scheme;
    std::string m_host;
    WORD m_port = 0;
    std::string m_path;
    std::string m_cacheFileName; // up to 260 characters; empty when not kept in the cache
    char* m_address = nullptr;
    CCacheBlock* m_block = nullptr;
    CCacheDownload* m_download = nullptr;
    DWORD m_work[3] = { 0, 0, 0 }; // counters the download keeps between attempts
    std::string m_lockId; // sent as "HVLockID:" when not empty
    DWORD m_size = 0;
    DWORD m_received = 0;
    DWORD m_lengthLimit = 0;
    DWORD m_finished = 0;
    // The image's filing worker gives a priority while a download worker reads it.
    std::atomic<LONG> m_basePriority { 0 };
    std::atomic<LONG> m_priorityOffset { 0 };
    BYTE m_done = 0;
    BYTE m_released = 0;
    WORD m_studyGeneration = 0;
    CDcvImage* m_image = nullptr;
    CDicomImage* m_pixels = nullptr;
    CDicomImage* m_thumbPixels = nullptr;
    std::string m_resultWord;
    // The session a refused answer (one with a result word) was asked with.
    std::string m_refusedSession;
    DWORD m_creationTime = 0;
    DWORD m_background = 0;
    CMutex* m_lock = nullptr; // "HttpPump", shared by all requests
    // Set under the lock; read without it by the workers that read and file the data.
    std::atomic<BYTE> m_cancelled { 0 };
    DWORD m_discard = 0;
    DWORD m_discardAtRelease = 0;
    BYTE m_hold = 0;
    // Finish can come from the GUI and a job thread at once; only the first releases.
    std::atomic<DWORD> m_finishCount { 0 };
    LONG m_reprocessCount = 0; // when positive the first range asks the server to reprocess
    std::string m_description; // stored in the cache file header

    // Lock information of the answer (study image requests).
    char* m_lockOwner = nullptr;
    char* m_answerLockId = nullptr;
    DWORD m_lockAge = 0;

    // The completion of the list requests: what became of the answer.
    enum ListOutcome {
        kListDeliver, // `text` holds the answer for the owner; then FinishUnlessClosing
        kListFinish, // nothing to deliver (empty, cancelled or refused); FinishUnlessClosing
        kListRetry, // a sign-on runs and fetches the list again afterwards: do not finish
    };
    ListOutcome CompleteListRequest(std::string& text);

    // After an answer that refused the session (the result word is set): `download` runs on
    // `scheduler` once a sign-on has opened a new session, and is the request's download
    // meanwhile. False when no sign-on mends the refusal ("norights", shown); the download is
    // then deleted and the caller ends the request.
    BOOL DownloadAfterSignOn(CCacheDownload* download, CJobScheduler* scheduler);

protected:
    // Block preparation mode: 0 background, 2 foreground, 4 unnamed temporary (list requests).
    virtual int BlockMode() const { return m_background ? 0 : 2; }
    void ApplyDiscardRule();

private:
};
