// Many DICOM images of a study in one GET of "/cases/herpa.jsp" (or of a "/cache/" address),
// cut into images while the answer arrives. The records pass the stream reader; their
// plain-record form is kept and stored as one cache file ("dcm"), so that a second opening
// reads the images from the cache.
#pragma once

#include "data/ImageLoadTask.h"
#include "server/ImageStreamJob.h"
#include "server/ImageStreamReader.h"

#include <memory>
#include <string>
#include <vector>

class CDicomDoc;

class CImageStream : public CImageLoadTask, public IImageStreamTarget, public IStreamJobSource
{
public:
    // The receive buffer holds at most this many 4096-byte pages.
    static constexpr DWORD kPageSize = 4096;
    static constexpr DWORD kMaxPages = 9999;
    static constexpr LONG kForegroundPriority = 440;
    static constexpr LONG kBackgroundPriority = 270;

    CImageStream(CDicomDoc* document, int expectedCount, int flags);
    ~CImageStream() override;

    void Start(const char* address) override;
    BOOL TakeOver(CHttpRequest* duplicate) override;
    void OnData(HttpDataRecord* record) override;
    void OnComplete() override;
    void OnError(DWORD error, DWORD detail) override;
    void OnErrorRecord(HttpErrorRecord* record) override;
    void OnDiscarded() override;

    // IImageStreamTarget
    void AnnounceImages(int count) override;
    void FinishImage() override;
    void DeliverImage(std::string name, const BYTE* data, DWORD length) override;
    void ReceiveBytes(const BYTE* data, DWORD length) override;

    // The text after "f=" up to the next '&'; empty without one.
    static std::string GetFileParameter(const std::string& address);

    // IStreamJobSource
    CHttpRequest* StreamRequest() override { return this; }
    const std::string& GetFullAddress() const override { return m_fullAddress; }
    int GetDeliveredCount() const { return m_delivered; }
    int GetLoadedCount() const { return m_loaded; }
    int GetPendingCount() const { return m_pending; }
    // Why the stream failed; empty when it did not.
    const std::string& GetFailure() const { return m_failure; }
    bool IsBufferOverflowed() const { return m_overflow; }
    DWORD GetReceivedBytes() const { return m_used; }

    // Called by the job: the stream's job ended (download count, activity).
    void JobEnded(CImageStreamJob* job) override;

private:
    bool BelongsToCurrentDocument() const;
    void DropCacheEntry();
    void StoreInCache();
    void Fail(const std::string& failure);

    std::vector<std::unique_ptr<BYTE[]>> m_chunks; // the receive buffer, never moved
    DWORD m_used = 0;
    bool m_overflow = false;
    bool m_streaming = false;
    int m_pending = 0;
    CImageStreamReader m_reader;
    std::string m_serverPart;
    std::string m_rest;
    std::string m_fileParam;
    std::string m_fullAddress;
    int m_delivered = 0;
    int m_loaded = 0;
    DWORD m_lastProgress = 0; // percent of the current image reported
    std::string m_failure;
    CImageStreamJob* m_job = nullptr;
    bool m_counted = false;
};
