// The cache manager's registry of live server requests, so that a second user of an
// object joins the download already in flight. The list holds no references.
#pragma once

#include "platform/Mutex.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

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
    // Takes the request out of the index by the address it was listed under.
    void Unindex(CHttpRequest* request);

    std::list<CHttpRequest*> m_requests;
    // The listed requests by the address they were added with, each address's requests in
    // the order of the list: a study of thousands of images looks each one up as it starts.
    std::unordered_map<std::string, std::vector<CHttpRequest*>> m_byAddress;
    std::unordered_map<CHttpRequest*, std::string> m_addressOf;
    CMutex m_mutex { "PumpList" };
    std::atomic<BYTE> m_stop { 0 };
};
