// The units waiting to be written, first in first out. A semaphore guards each list operation
// against re-entry through the message pumping of a blocking write.
#pragma once

#include "platform/WinTypes.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

// A semaphore of count one, initially free, that any thread may release. The standard
// library's enters the kernel on every release, whether a thread waits or not, and the send
// path takes its semaphores several times for every unit; this one does so only for a waiter.
class CCollabSemaphore
{
public:
    CCollabSemaphore() = default;
    CCollabSemaphore(const CCollabSemaphore&) = delete;
    CCollabSemaphore& operator=(const CCollabSemaphore&) = delete;

    // Waits without time limit.
    void Acquire();
    void Release();

private:
    std::mutex m_mutex;
    std::condition_variable m_freed;
    bool m_free = true;
};

struct CCollabQueuedUnit {
    // Null for an empty unit or when the copy cannot be allocated.
    static std::unique_ptr<CCollabQueuedUnit> Make(const BYTE* bytes, std::size_t size, bool echo);

    DWORD length = 0;
    std::unique_ptr<BYTE[]> bytes;
    bool echo = false;
};

class CCollabSendQueue
{
public:
    CCollabSendQueue() = default;
    CCollabSendQueue(const CCollabSendQueue&) = delete;
    CCollabSendQueue& operator=(const CCollabSendQueue&) = delete;

    void Append(std::unique_ptr<CCollabQueuedUnit> unit);
    // The head, or null when empty.
    std::unique_ptr<CCollabQueuedUnit> RemoveHead();
    bool IsEmpty();
    void FreeAll();

private:
    CCollabSemaphore m_guard;
    std::deque<std::unique_ptr<CCollabQueuedUnit>> m_units;
};
