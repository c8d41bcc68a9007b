// The units waiting to be written, first in first out. A semaphore guards each list operation
// against re-entry through the message pumping of a blocking write.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <semaphore>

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
    std::binary_semaphore m_guard { 1 };
    std::deque<std::unique_ptr<CCollabQueuedUnit>> m_units;
};
