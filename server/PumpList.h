// The cache manager's registry of live server requests, so that a second user of an
// object joins the download already in flight. The list holds no references.
#pragma once

#include "platform/Mutex.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <list>

class CHttpRequest;

class CPumpList
{
public:
    CPumpList();
    ~CPumpList();

    // 0 when the list is stopped; 1 otherwise (a request already listed is not added twice).
    BOOL Add(CHttpRequest* request);
    BOOL Remove(CHttpRequest* request);
    // The request comes with a reference taken under the list's lock; the caller releases it.
    CHttpRequest* FindByCacheName(const char* address);
    // Mode 3 stops the list and cancels everything; bit 1 foreground, bit 2 prefetch requests.
    void StopAll(int mode);
    void ClearStop() { m_stop = 0; }
    BOOL IsStopped() const { return m_stop.load() ? TRUE : FALSE; }
    size_t GetCount();

private:
    std::list<CHttpRequest*> m_requests;
    CMutex m_mutex { "PumpList" };
    std::atomic<BYTE> m_stop { 0 };
};
