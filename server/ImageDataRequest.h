// The request of a frame or thumbnail sent as JPEG (transfer kind 1): the compressed bytes
// arrive in ranges into the transfer cache file, and decoding passes (CJpegDecodeJob on
// "ProcScheduler") turn the bytes present into the decoded object, so that a progressive
// JPEG shows the scans received so far.
#pragma once

#include "server/ImageRequest.h"

#include <string>

class CJpegDecodeJob;

class CImageDataRequest : public CImageRequest
{
public:
    CImageDataRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels,
        DWORD expectedSize, DWORD decompressedSize, int frameNumber, BOOL thumbnail);
    ~CImageDataRequest() override;

    std::string BuildDecompressedKey(const std::string& identifier, int frameNumber) override;
    void ApplyTotalSize() override;

    void OnComplete() override;

    // The end of a decoding pass that took `taken` compressed bytes.
    void DecodeResult(DWORD taken);
    // A pass that failed: the image fails with the library's message code.
    void DecodeFailed(int code);
    // The pass's job is going away.
    void DecodeJobEnded(CJpegDecodeJob* job);
    // Output size of a full image, width in the high and height in the low 16 bits.
    void SetImageSize(int width, int height);

    CCacheBlock* GetTransferBlock() const { return m_block; }
    DWORD GetSizeWord() const { return m_sizeWord; }

protected:
    void MarkDownloadEnded() override { m_downloadEnded = 1; }
    CScheduledJob* NewDecodeJob() override;

private:
    void RecordTaken(DWORD taken);

    BYTE m_downloadEnded = 0;
    DWORD m_firstCompletion = 1;
    DWORD m_sizeWord = 0;
};
