/*
 * Works out the compression ratio of a transfer and words it for display. SetSizes derives both
 * from the full size held at that moment, so SetFullSize has to come first.
 */
#include "base/CompressionInfo.h"

#include <cmath>

CCompressionInfo::CCompressionInfo(CDcvStudy* study, CDcvImage* image, BOOL flag)
    : m_pStudy(study)
    , m_pImage(image)
    , m_flag(flag)
{
}

void CCompressionInfo::SetSizes(int kind, DWORD received, DWORD extra, BOOL inProgress)
{
    static const char* const kKindNames[] = { "Uncompressed", "Jpeg", "Wavelet", "Base" };
    m_kind = kind;
    m_received = received;
    m_extra = extra;
    m_inProgress = inProgress;

    DWORD allowance = kind == kWavelet ? kWaveletHeaderBytes : 0;
    bool knownKind = kind >= kUncompressed && kind <= kBase;
    // An unknown kind would index past the names, and too few bytes would make the subtraction
    // below wrap or the division meet zero.
    if (!m_pImage || m_fullSize == 0 || !knownKind || received <= allowance) {
        m_ratio = -1.0;
        m_statusText = "Empty";
        return;
    }
    DWORD bytes = received - allowance;
    m_ratio = static_cast<double>(m_fullSize) / static_cast<double>(bytes);
    // Written without the C library's formatting so that the locale cannot change it.
    std::string part;
    if (kind != kUncompressed) {
        if (m_ratio >= 10.0) {
            part = " R = " + std::to_string(static_cast<long long>(m_ratio)) + " : 1";
        } else {
            // Rounded to tenths as a whole number: 2.46 gives 25 and so "2.5 : 1".
            long long tenths = std::llround(m_ratio * 10.0);
            part = " R = " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                + " : 1";
        }
    } else {
        long long percent = static_cast<long long>(
            static_cast<double>(bytes) * 100.0 / static_cast<double>(m_fullSize) + 0.5);
        part = " R = " + std::to_string(percent) + " %";
        // A share that rounds to 100 ends the progress, even if the caller passed TRUE.
        if (percent == 100)
            m_inProgress = FALSE;
    }
    m_statusText = std::string(kKindNames[kind]) + part;
}
