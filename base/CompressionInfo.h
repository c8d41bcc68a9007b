// The record of one image transfer that image requests and load tasks post with their
// progress messages: kind, bytes received, the compression ratio and its status text.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CDcvStudy;
class CDcvImage;

class CCompressionInfo
{
public:
    enum Kind { kUncompressed = 0, kJpeg = 1, kWavelet = 2, kBase = 3 };
    // A wavelet transfer starts with a header that carries no pixels.
    static constexpr DWORD kWaveletHeaderBytes = 14;

    CCompressionInfo(CDcvStudy* study, CDcvImage* image, BOOL flag);
    virtual ~CCompressionInfo() = default;

    // The image's full byte size, when known (0: not known).
    void SetFullSize(DWORD fullSize) { m_fullSize = fullSize; }
    // Stores the sizes and works out the ratio and the status text.
    void SetSizes(int kind, DWORD received, DWORD extra, BOOL inProgress);

    CDcvStudy* m_pStudy;
    CDcvImage* m_pImage;
    BOOL m_flag;
    int m_kind = kUncompressed;
    DWORD m_received = 0;
    DWORD m_extra = 0;
    BOOL m_inProgress = FALSE;
    double m_ratio = -1.0;
    std::string m_statusText;
    DWORD m_fullSize = 0;
};
