// The application's named locks and the lock wait.
// One role of the application object (app/QBApp.h), included by the code that uses
// this role alone; CQBApp implements the calls.
#pragma once

#include "platform/Mutex.h"
#include "platform/WinTypes.h"

#include <memory>
#include <thread>

class CAppLocks
{
public:
    // ---- Named locks and the lock wait (app/QBAppLocks.cpp) ----
    // Takes the holder's lock; on the GUI thread tries in 10 ms slices and serves the
    // private messages between tries.
    virtual BOOL WaitForLock(CSingleLock* lock) = 0;
    virtual void PumpMessages(UINT first, UINT last) = 0;
    // Creates the thirteen locks and "RtfConverter" (missing ones only) and records the calling
    // thread as the GUI thread; the two Delete routines free them in the shutdown's two steps.
    virtual void CreateLocks() = 0;
    virtual void DeleteListLocks() = 0; // "IMAGELIST" .. "DOCUPDATE"
    virtual void DeleteClassLocks()
        = 0; // "CACHEDSTUDYLIST" (taken first) .. "DSPIHT", "RtfConverter"
    bool IsGuiThread() const { return std::this_thread::get_id() == m_guiThreadId; }
    std::thread::id m_guiThreadId;
    std::unique_ptr<CMutex> m_pDocUpdateMutex; // "DOCUPDATE"
    std::unique_ptr<CMutex> m_pPumpMessageDataMutex; // "PUMPMESSAGEDATA"
    std::unique_ptr<CMutex> m_pImageListMutex; // "IMAGELIST"
    std::unique_ptr<CMutex> m_pReportDrawerListMutex; // "REPORTDRAWERLIST"
    std::unique_ptr<CMutex> m_pStudyDrawerListMutex; // "STUDYDRAWERLIST"
    std::unique_ptr<CMutex> m_pLightCharListMutex; // "LIGHTCHARLIST"
    std::unique_ptr<CMutex> m_pCachedStudyListMutex; // "CACHEDSTUDYLIST"
    std::unique_ptr<CMutex> m_pPacketSizeMutex; // "PACKETSIZE"
    std::unique_ptr<CMutex> m_pBackDibMutex; // "BackDIB"
    std::unique_ptr<CMutex> m_pHttpPumpMutex; // "HttpPump"
    std::unique_ptr<CMutex> m_pDcvImageMutex; // "DcvImage"
    std::unique_ptr<CMutex> m_pImagePanelMutex; // "ImagePanel"
    std::unique_ptr<CMutex> m_pDspihtMutex; // "DSPIHT"
    // Held while rich text is loaded into the report panel's converter control and cut into runs.
    std::unique_ptr<CMutex> m_pRtfConverterMutex; // "RtfConverter"

protected:
    CAppLocks() = default;
    ~CAppLocks() = default;
    CAppLocks(const CAppLocks&) = delete;
    CAppLocks& operator=(const CAppLocks&) = delete;
};

extern CAppLocks& g_appLocks;
inline CAppLocks& AppLocks()
{
    return g_appLocks;
}
