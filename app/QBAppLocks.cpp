#include "app/QBApp.h"

#include "base/LockHolder.h"
#include "platform/PrivateMessages.h"

#include <QCoreApplication>

namespace
{

constexpr int kLockSliceMs = 10;
constexpr UINT kFirstPrivateMessage = 0x8000; // WM_APP
constexpr UINT kLastPrivateMessage = 0xFFFF; // registered messages included

void CreateLock(std::unique_ptr<CMutex>& mutex, const char* name)
{
    if (!mutex)
        mutex = std::make_unique<CMutex>(name);
}

void DeleteLock(std::unique_ptr<CMutex>& mutex)
{
    mutex.reset();
}

} // namespace

BOOL CQBApp::WaitForLock(CSingleLock* lock)
{
    if (!lock || !lock->Mutex())
        return FALSE;
    if (!IsGuiThread())
        return lock->Lock();
    // The GUI thread never blocks: a worker holding the lock may be waiting in a Send for us.
    // Posted messages wait for the event loop: one (a new layout, a refresh) could free the
    // object whose operation is waiting here.
    const CPostedMessagesHold held;
    while (!lock->Lock(kLockSliceMs))
        PumpMessages(kFirstPrivateMessage, kLastPrivateMessage);
    return TRUE;
}

void CQBApp::PumpMessages(UINT first, UINT last)
{
    CPrivateMessages::Pump(first, last);
    // 0 and 0 means every kind of waiting message, input and paint included.
    if (first == 0 && last == 0 && IsGuiThread() && QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CQBApp::CreateLocks()
{
    m_guiThreadId = std::this_thread::get_id();
    CPrivateMessages::SetGuiThread();
    SetLockWait([](CSingleLock* lock) { return g_app.WaitForLock(lock); });
    CreateLock(m_pDocUpdateMutex, "DOCUPDATE");
    CreateLock(m_pPumpMessageDataMutex, "PUMPMESSAGEDATA");
    CreateLock(m_pImageListMutex, "IMAGELIST");
    CreateLock(m_pReportDrawerListMutex, "REPORTDRAWERLIST");
    CreateLock(m_pStudyDrawerListMutex, "STUDYDRAWERLIST");
    CreateLock(m_pLightCharListMutex, "LIGHTCHARLIST");
    CreateLock(m_pCachedStudyListMutex, "CACHEDSTUDYLIST");
    CreateLock(m_pPacketSizeMutex, "PACKETSIZE");
    CreateLock(m_pBackDibMutex, "BackDIB");
    CreateLock(m_pHttpPumpMutex, "HttpPump");
    CreateLock(m_pDcvImageMutex, "DcvImage");
    CreateLock(m_pImagePanelMutex, "ImagePanel");
    CreateLock(m_pDspihtMutex, "DSPIHT");
    CreateLock(m_pRtfConverterMutex, "RtfConverter");
}

void CQBApp::DeleteListLocks()
{
    DeleteLock(m_pImageListMutex);
    DeleteLock(m_pReportDrawerListMutex);
    DeleteLock(m_pStudyDrawerListMutex);
    DeleteLock(m_pLightCharListMutex);
    DeleteLock(m_pPumpMessageDataMutex);
    DeleteLock(m_pDocUpdateMutex);
}

void CQBApp::DeleteClassLocks()
{
    if (m_pCachedStudyListMutex) {
        CSingleLock lock(m_pCachedStudyListMutex);
        WaitForLock(&lock);
        lock.Unlock();
    }
    DeleteLock(m_pCachedStudyListMutex);
    DeleteLock(m_pPacketSizeMutex);
    DeleteLock(m_pBackDibMutex);
    DeleteLock(m_pHttpPumpMutex);
    DeleteLock(m_pDcvImageMutex);
    DeleteLock(m_pImagePanelMutex);
    DeleteLock(m_pDspihtMutex);
    DeleteLock(m_pRtfConverterMutex);
}
