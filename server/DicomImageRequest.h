// The request of an uncompressed frame or thumbnail: the download lands in the pixel buffer
// itself, which is also the cache file of the frame.
#pragma once

#include "server/ImageRequest.h"

class CDicomImageRequest : public CImageRequest
{
public:
    CDicomImageRequest(const char* identifier, CDcvImage* image, CDicomImage* pixels,
        DWORD expectedSize, DWORD decompressedSize, int frameNumber, BOOL thumbnail);
    ~CDicomImageRequest() override;

    void Start(const char* address) override;
    void OnComplete() override;
    std::string BuildDecompressedKey(const std::string&, int) override { return {}; }
    void ApplyTotalSize() override;

private:
    DWORD m_firstCompletion = 1;
    BOOL m_extraBytes = FALSE; // the transfer carried 8 bytes more than the image expects
};
