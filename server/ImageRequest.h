// The request for one frame or one thumbnail of an image: builds the frame page address,
// looks for the decoded object and the transfer in the cache before asking the server, joins
// a running request for the same address, and tells the image and the master frame when
// pixels, progress and completion are there. Subclasses decode the transfer.
#pragma once

#include "platform/WinTypes.h"
#include "server/HttpRequest.h"

#include <string>

class CCacheBlock;
class CScheduledJob;

// A decoded thumbnail's source length holds two 16-bit counts (high and low half) whose sum
// is the transfer length behind it; lengths beyond two full halves are capped.
DWORD PackThumbnailSource(DWORD length);
DWORD UnpackThumbnailSource(DWORD packed);

class CImageRequest : public CHttpRequest
{
public:
    // Base priorities of frames and thumbnails, foreground and background.
    static constexpr LONG kFramePriority = 250;
    static constexpr LONG kThumbnailPriority = 270;
    static constexpr LONG kBackgroundFramePriority = 80;
    static constexpr LONG kBackgroundThumbnailPriority = 100;
    static constexpr LONG kBackgroundDecodePriority = 95;
    static constexpr LONG kForegroundRaise = 170;

    CImageRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels, DWORD expectedSize,
        DWORD decompressedSize, int frameNumber, BOOL thumbnail);
    ~CImageRequest() override;

    // "scheme://host[:port]" and any path prefix to which the frame page is appended.
    void SetServerBase(const std::string& base) { m_serverBase = base; }

    void Start(const char* address) override;
    BOOL Merge(CHttpRequest* other) override;
    void OnProgress() override;
    void OnRecord(void*) override { }
    void OnData(HttpDataRecord*) override { }
    // The download's failures: the request lets its image go, a foreground request that was
    // not cancelled shows the error, and the request finishes unless a decoding turn is still
    // to report (that turn finishes it).
    void OnErrorRecord(HttpErrorRecord* record) override;
    void OnError(DWORD error, DWORD detail) override;
    void OnDiscarded() override;

    virtual std::string BuildDecompressedKey(const std::string& identifier, int frameNumber) = 0;
    virtual void Unused() { }
    virtual void ApplyTotalSize() = 0;
    // A waiting decoding turn takes the request's decode priority (95 in the background).
    virtual void RequeueJobs();
    virtual DWORD ClampLength(DWORD length) { return length; }
    // Decoded transfer length L: below the total the request goes on (the total is returned).
    virtual DWORD OnDecoded(DWORD length);

    void NotifyComplete();
    // The priority of the request's decoding turns; an image that is shown raises it so that
    // its frame decodes while the transfer still arrives (0 waits for the whole transfer).
    void SetDecodeJobPriority(LONG priority);

    const std::string& GetDecompressedKey() const { return m_decompKey; }
    CCacheBlock* GetDecompressedBlock() const { return m_decompBlock; }
    BOOL IsThumbnail() const { return m_thumbnail; }
    int GetFrameNumber() const { return m_frameNumber; }
    DWORD GetExpectedSize() const { return m_expectedSize; }
    DWORD GetDecompressedSize() const { return m_decompSize; }
    // Transfer bytes behind the pixels decoded so far.
    DWORD GetReceivedLength() const { return m_receivedLength; }
    LONG GetDecodeJobPriority() const { return m_decodeJobPriority; }
    BOOL IsFailed() const { return m_failed; }
    // The transfer's name on the server: "<identifier>_<frame>.<extension>".
    std::string BuildServerName() const;
    // True while the request belongs to the open study and the user waits for it.
    bool IsCurrentForeground() const;

protected:
    // Priority, address, joining a running request and registering; false when the request
    // ended there.
    bool BeginStart();
    // Finds or creates the decompressed object (steps 7 and 8); false when the request ended.
    bool OpenDecompressed();
    // Finds the transfer object or queues its download (steps 9 and 10).
    void OpenTransfer();
    void QueueDownload();
    // An answer that refused the session: the transfer is asked for again under the session
    // that a sign-on opens. True when the answer was such a refusal; one that no sign-on
    // mends (or one of a background load, which never asks the user) ends the request as a
    // discarded download does. Under the request lock.
    bool RetryAfterRefusal();
    void SendPixels();
    // Writes bytes present and source length into the decompressed object's header.
    void RecordDecoded(DWORD present, DWORD sourceLength);
    // The total size and bytes present that a cache object's header holds; zeros without
    // an object.
    struct ObjectFill {
        DWORD total = 0;
        DWORD present = 0;
    };
    static ObjectFill ReadFill(CCacheBlock* block);
    // Finds the cache object of a name and kind and maps it into `block` unless it is mapped
    // already. kEnded when the request ended there: `leaveFound` sends it away from a found
    // object, or the mapping failed. kMissing: `path` names the file reserved for it.
    enum class ECachedObject { kMapped, kMissing, kEnded };
    ECachedObject MapCachedObject(const std::string& name, const char* kind, CCacheBlock*& block,
        bool leaveFound, std::string& path);
    // A new object in the cache: zeroed, with a fresh header of the name, the request's text
    // and the decompressed size as its total.
    void PrepareNewObject(CCacheBlock* block, const char* name);
    // The download ended without its whole transfer; under the request lock. Subclasses that
    // decode note it for their decoding turns.
    virtual void MarkDownloadEnded() { }
    // A decoding turn of the request's kind; subclasses that decode make one.
    virtual CScheduledJob* NewDecodeJob() { return nullptr; }
    // Queues a decoding turn on "ProcScheduler" and marks one running; under the request lock.
    void QueueDecode();
    // Sets the transfer block to a state and lets it go; under the request lock.
    void ReleaseTransfer(int state);
    // A decoding turn that cannot decode the transfer: the image fails, neither the transfer
    // nor half-decoded pixels stay in the cache, and the user of a foreground request sees
    // "Image error" with the detail, once.
    void FailDecode(const std::string& detail);

    DWORD m_receivedLength = 0;
    DWORD m_expectedSize = 0;
    std::string m_decompKey;
    std::string m_transferExtension;
    std::string m_imageId;
    std::string m_serverBase;
    std::string m_text;
    int m_compressionKind = 0;
    LONG m_decodePriorityBase = 0;
    LONG m_decodeJobPriority = 0;
    DWORD m_frameJobFlag = 0;
    int m_frameNumber = 0;
    CCacheBlock* m_decompBlock = nullptr;
    DWORD m_decompSize = 0;
    BOOL m_thumbnail = FALSE;
    DWORD m_lastPercent = 0;
    long long m_lastReportTime = 0;
    CScheduledJob* m_decodeJob = nullptr;
    BYTE m_decodeRunning = 0; // a decoding turn is queued or running
    BYTE m_failed = 0;
};
