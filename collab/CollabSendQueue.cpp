/*
 * Keeps copies of outgoing units in a first-in, first-out list. Make copies the caller's bytes,
 * Append takes the unit over, and RemoveHead hands its ownership to the caller. Each list
 * operation holds the semaphore only for its own duration.
 */
#include "collab/CollabSendQueue.h"

#include <cstring>
#include <new>

namespace
{

class CGuard
{
public:
    explicit CGuard(CCollabSemaphore& semaphore)
        : m_semaphore(semaphore)
    {
        m_semaphore.Acquire();
    }
    ~CGuard() { m_semaphore.Release(); }

private:
    CCollabSemaphore& m_semaphore;
};

} // namespace

// Not recursive: a thread that acquires twice with no release between waits.
void CCollabSemaphore::Acquire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_freed.wait(lock, [this] { return m_free; });
    m_free = false;
}

void CCollabSemaphore::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = true;
    }
    // Notified after the mutex is let go, so the woken thread need not wait for it.
    m_freed.notify_one();
}

std::unique_ptr<CCollabQueuedUnit> CCollabQueuedUnit::Make(
    const BYTE* bytes, std::size_t size, bool echo)
{
    // The length is kept in a DWORD: 0x100000001 would be cut to 1.
    if (!bytes || size == 0 || size > 0xFFFFFFFFu)
        return nullptr;
    auto unit = std::unique_ptr<CCollabQueuedUnit>(new (std::nothrow) CCollabQueuedUnit);
    if (!unit)
        return nullptr;
    unit->bytes.reset(new (std::nothrow) BYTE[size]);
    if (!unit->bytes)
        return nullptr;
    std::memcpy(unit->bytes.get(), bytes, size);
    unit->length = static_cast<DWORD>(size);
    unit->echo = echo;
    return unit;
}

void CCollabSendQueue::Append(std::unique_ptr<CCollabQueuedUnit> unit)
{
    CGuard guard(m_guard);
    m_units.push_back(std::move(unit));
}

std::unique_ptr<CCollabQueuedUnit> CCollabSendQueue::RemoveHead()
{
    CGuard guard(m_guard);
    if (m_units.empty())
        return nullptr;
    auto head = std::move(m_units.front());
    m_units.pop_front();
    return head;
}

// The answer can be out of date on return; RemoveHead tests again under the guard.
bool CCollabSendQueue::IsEmpty()
{
    CGuard guard(m_guard);
    return m_units.empty();
}

void CCollabSendQueue::FreeAll()
{
    CGuard guard(m_guard);
    m_units.clear();
}
