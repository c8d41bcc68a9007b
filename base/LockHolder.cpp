/*
 * Holds the installed lock wait in an atomic, so threads can take locks while it is being
 * replaced.
 */
#include "base/LockHolder.h"

#include <atomic>

namespace
{

std::atomic<LockWait> g_lockWait { nullptr };

} // namespace

void SetLockWait(LockWait wait)
{
    g_lockWait.store(wait);
}

BOOL WaitForLockHeld(CSingleLock* lock)
{
    if (!lock || !lock->Mutex())
        return FALSE;
    if (LockWait wait = g_lockWait.load())
        return wait(lock);
    return lock->Lock();
}
