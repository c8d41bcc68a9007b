#include "server/HttpRequest.h"

#include "app/QBApp.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char* HeapCopy(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

} // namespace

CHttpRequest::CHttpRequest()
{
    m_creationTime = static_cast<DWORD>(std::time(nullptr)) - 1;
    m_lock = g_app.m_pHttpPumpMutex;
}

CHttpRequest::~CHttpRequest()
{
    ReleaseBlock();
    std::free(m_address);
    std::free(m_lockOwner);
    std::free(m_answerLockId);
}

void CHttpRequest::DeliverRecord(void* record)
{
    OnRecord(record);
    std::free(record);
}

void CHttpRequest::DeliverComplete() { OnComplete(); }

void CHttpRequest::DeliverData(HttpDataRecord* record)
{
    OnData(record);
    if (record->owned)
        std::free(record->data);
    delete record;
}

void CHttpRequest::DeliverError(HttpErrorRecord* record)
{
    OnErrorRecord(record);
    delete record;
}

LONG CHttpRequest::Release()
{
    LONG left = --m_refCount;
    if (left == 0)
        delete this;
    return left;
}

void CHttpRequest::Cancel()
{
    {
        CSingleLock lock(m_lock);
        if (m_lock)
            g_app.WaitForLock(&lock);
        m_cancelled = 1;
    }
    Finish();
}

void CHttpRequest::Finish()
{
    if (m_finishCount++ == 0)
        Release();
}

void CHttpRequest::FinishUnlessClosing() { Finish(); }

BOOL CHttpRequest::CreateBlock(DWORD size)
{
    m_size = size;
    return FALSE;
}

BOOL CHttpRequest::ResizeBlock(DWORD size)
{
    m_size = size;
    return FALSE;
}

void CHttpRequest::ApplyDiscardRule() { }

void CHttpRequest::ReleaseBlock() { m_block = nullptr; }

BOOL CHttpRequest::Hold(BOOL flag)
{
    if (flag) {
        m_hold = 1;
        return TRUE;
    }
    m_hold = 0;
    return FALSE;
}

void CHttpRequest::ReleaseResources()
{
    if (m_released)
        return;
    m_released = 1;
    m_image = nullptr;
    m_pixels = nullptr;
    m_thumbPixels = nullptr;
}

void CHttpRequest::GetErrorText(const HttpErrorRecord& record)
{
    FormatInternetError(record.error, record.detail);
}

void CHttpRequest::BuildInternetErrorText(DWORD error, DWORD detail, std::string& caption,
                                          std::string& body)
{
    caption = "Internet error [" + std::to_string(detail & 0x7fffffffu) + "]";
    body = "Internet error\nError code : " + std::to_string(error);
}

void CHttpRequest::FormatInternetError(DWORD, DWORD) { }

void CHttpRequest::SetLockInfo(const char* owner, const char* lockId, DWORD age)
{
    std::free(m_lockOwner);
    std::free(m_answerLockId);
    m_lockOwner = HeapCopy(owner);
    m_answerLockId = HeapCopy(lockId);
    m_lockAge = age;
}

BOOL CHttpRequest::SetAddress(const char* address)
{
    std::free(m_address);
    m_address = HeapCopy(address);
    return m_address != nullptr;
}
