#include "server/PumpList.h"

#include "base/LockHolder.h"
#include "server/HttpRequest.h"

#include <algorithm>
#include <cstring>

CPumpList::CPumpList() = default;
CPumpList::~CPumpList() = default;

BOOL CPumpList::Add(CHttpRequest* request)
{
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    if (m_stop.load())
        return FALSE;
    if (m_addressOf.count(request))
        return TRUE;
    m_requests.push_back(request);
    const char* address = request->GetAddress();
    const std::string key = address ? address : "";
    m_byAddress[key].push_back(request);
    m_addressOf.emplace(request, key);
    return TRUE;
}

void CPumpList::Unindex(CHttpRequest* request)
{
    auto at = m_addressOf.find(request);
    if (at == m_addressOf.end())
        return;
    auto same = m_byAddress.find(at->second);
    if (same != m_byAddress.end()) {
        std::vector<CHttpRequest*>& listed = same->second;
        listed.erase(std::find(listed.begin(), listed.end(), request));
        if (listed.empty())
            m_byAddress.erase(same);
    }
    m_addressOf.erase(at);
}

BOOL CPumpList::Remove(CHttpRequest* request)
{
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    if (!m_addressOf.count(request))
        return FALSE;
    Unindex(request);
    m_requests.erase(std::find(m_requests.begin(), m_requests.end(), request));
    return TRUE;
}

CHttpRequest* CPumpList::FindByCacheName(const char* address)
{
    if (!address)
        return nullptr;
    CSingleLock lock(&m_mutex);
    WaitForLockHeld(&lock);
    auto same = m_byAddress.find(address);
    if (same == m_byAddress.end())
        return nullptr;
    for (CHttpRequest* request : same->second)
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
                Unindex(*it);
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
