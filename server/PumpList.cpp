#include "server/PumpList.h"

#include "base/LockHolder.h"
#include "server/HttpRequest.h"

#include <cstring>

CPumpList::CPumpList() = default;
CPumpList::~CPumpList() = default;

BOOL CPumpList::Add(CHttpRequest* request)
{
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    if (m_stop.load())
        return FALSE;
    for (CHttpRequest* listed : m_requests)
        if (listed == request)
            return TRUE;
    m_requests.push_back(request);
    return TRUE;
}

BOOL CPumpList::Remove(CHttpRequest* request)
{
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (*it == request) {
            m_requests.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

CHttpRequest* CPumpList::FindByCacheName(const char* address)
{
    if (!address)
        return nullptr;
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    for (CHttpRequest* request : m_requests)
        if (std::strcmp(request->GetAddress(), address) == 0) {
            // Taken here: once the lock is gone the request may finish and be freed.
            request->AddRef();
            return request;
        }
    return nullptr;
}

void CPumpList::StopAll(int mode)
{
    if (mode == 3)
        m_stop = 1;
    for (;;) {
        CHttpRequest* victim = nullptr;
        bool removed = false;
        {
            CSingleLock lock(&m_mutex);
            WaitForLockHeld(&lock);
            for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
                bool prefetch = (*it)->IsBackground() != 0;
                if (mode != 3 && !((mode & 1) && !prefetch) && !((mode & 2) && prefetch))
                    continue;
                // The list holds no reference; one is taken for the cancel so that the
                // request cannot vanish under it. A request whose count already reached
                // 0 is being destroyed and only waits to leave the list.
                if ((*it)->RefCount() > 0) {
                    victim = *it;
                    victim->AddRef();
                }
                m_requests.erase(it);
                removed = true;
                break;
            }
        }
        if (!removed)
            return;
        if (victim) {
            // Without the list's mutex: the cancel may end the request, which then leaves
            // this list itself.
            victim->Cancel();
            victim->Release();
        }
    }
}

size_t CPumpList::GetCount()
{
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    return m_requests.size();
}
