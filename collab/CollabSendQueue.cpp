#include "collab/CollabSendQueue.h"

#include <cstring>
#include <new>

namespace
{

class CGuard
{
public:
    explicit CGuard(std::binary_semaphore& semaphore)
        : m_semaphore(semaphore)
    {
        m_semaphore.acquire();
    }
    ~CGuard() { m_semaphore.release(); }

private:
    std::binary_semaphore& m_semaphore;
};

} // namespace

std::unique_ptr<CCollabQueuedUnit> CCollabQueuedUnit::Make(
    const BYTE* bytes, std::size_t size, bool echo)
{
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
