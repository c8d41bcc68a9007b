// The one application object. Its definition is spread over app/QBApp*.cpp by role.
// Each subsystem adds the members it needs in its own section below; keep edits to your section.
#pragma once

#include "platform/Mutex.h"
#include "platform/WinTypes.h"

#include <memory>
#include <string>
#include <thread>

class CQBApp {
public:
    CQBApp();
    ~CQBApp();
    CQBApp(const CQBApp&) = delete;
    CQBApp& operator=(const CQBApp&) = delete;

    // ---- Named locks and the lock wait (app/QBAppLocks.cpp) ----
    // Takes the holder's lock; on the GUI thread tries in 10 ms slices and serves the
    // private messages between tries.
    BOOL WaitForLock(CSingleLock* lock);
    void PumpMessages(UINT first, UINT last);

    CMutex* m_pDocUpdateMutex = nullptr;      // "DOCUPDATE"
    CMutex* m_pPumpMessageDataMutex = nullptr; // "PUMPMESSAGEDATA"
    CMutex* m_pImageListMutex = nullptr;      // "IMAGELIST"
    CMutex* m_pReportDrawerListMutex = nullptr; // "REPORTDRAWERLIST"
    CMutex* m_pStudyDrawerListMutex = nullptr;  // "STUDYDRAWERLIST"
    CMutex* m_pLightCharListMutex = nullptr;  // "LIGHTCHARLIST"
    CMutex* m_pCachedStudyListMutex = nullptr; // "CACHEDSTUDYLIST"
    CMutex* m_pPacketSizeMutex = nullptr;     // "PACKETSIZE"
    CMutex* m_pBackDibMutex = nullptr;        // "BackDIB"
    CMutex* m_pHttpPumpMutex = nullptr;       // "HttpPump"
    CMutex* m_pDcvImageMutex = nullptr;       // "DcvImage"
    CMutex* m_pImagePanelMutex = nullptr;     // "ImagePanel"
    CMutex* m_pDspihtMutex = nullptr;         // "DSPIHT"

    // ---- Application core: start-up, settings, profile (subsystem 1) ----

    // ---- Study and image data (subsystem 2) ----

    // ---- Server client, downloads and cache (subsystem 3) ----

    // ---- Main window, bars and panels (subsystem 4) ----

    // ---- Image viewer (subsystem 5) ----
};

extern CQBApp g_app;
