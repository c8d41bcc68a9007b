// Download pacing and image transfers.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <string>

class CAppTransfers
{
public:
    // Download pacing (app/QBAppServer.cpp): smoothed transfer totals under "PACKETSIZE".
    virtual void AddTransferSample(DWORD bytes, DWORD milliseconds) = 0;
    virtual DWORD ComputePacketSize(DWORD minimum, DWORD maximum, DWORD milliseconds, LONG kind)
        = 0;
    virtual DWORD GetPacketSizeSetting(LONG kind) = 0;
    virtual void ResetTransferStatistics() = 0;
    double m_transferBytes = 0;
    double m_transferMs = 0;
    LONG m_connectionCounters[4] = { 0, 0, 0, 0 };
    // "Special"/"PacketSize"; 0: measured. Downloads read it while the settings change it.
    std::atomic<DWORD> m_fixedPacketSize { 0 };
    std::atomic<LONG> m_currentPacketSize[2] = { -1, -1 }; // per request kind; -1 "Auto"
    // Whether each request kind downloads images compressed ("DicomCompress", on by default):
    // the first packets before any measurement are larger then.
    BOOL m_packetCompression[2] = { TRUE, TRUE };
    unsigned long long m_packetSizeReceiver = 0; // told of a new foreground size; 0: standby window
    // Image transfers (app/QBAppTransfers.cpp): what the frame, thumbnail and stream
    // requests ask of the application.
    // Receiver of the image notices; 0: none. Workers read it while the master frame sets or
    // clears it.
    std::atomic<unsigned long long> m_masterFrameTarget = 0;
    std::atomic<WORD> m_studyGeneration = 0; // workers compare their requests against it
    BOOL m_workOffline = FALSE;
    BOOL m_thumbnailStream = TRUE;
    std::string m_framePage; // empty: "/cases/frame.jsp?f="
    std::string m_compressedExtension = "j2k"; // name extension of the compressed transfer
    int m_imageQuality = 1; // divisor of the decoded length; 1 lossless
    virtual DWORD GetImageQualityFor(int index, BOOL prefetch) = 0;
    // Whether image data of the current modality is downloaded compressed.
    virtual BOOL GetTransferCompression(BOOL prefetch) = 0;
    virtual void EndPrefetchActivity() = 0;
    virtual unsigned long long GetCacheCounter(int which) = 0;

protected:
    CAppTransfers() = default;
    ~CAppTransfers() = default;
    CAppTransfers(const CAppTransfers&) = delete;
    CAppTransfers& operator=(const CAppTransfers&) = delete;
};

extern CAppTransfers& g_appTransfers;
inline CAppTransfers& AppTransfers()
{
    return g_appTransfers;
}
