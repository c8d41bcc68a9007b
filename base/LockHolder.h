// The holder of the application's named locks, and the wait it takes them through.
#pragma once

#include "platform/Mutex.h"

#include <memory>

// How a holder waits for its lock. The application installs its own wait at start-up (on the
// user-interface thread it serves the private messages between tries); until then a holder
// blocks in the lock itself.
using LockWait = BOOL (*)(CSingleLock* lock);
void SetLockWait(LockWait wait);
BOOL WaitForLockHeld(CSingleLock* lock);

// Takes one of the application's named locks through the lock wait and releases it at the end
// of the scope. Without the lock (before start-up made it) nothing is taken.
class CAppLockHolder
{
public:
    explicit CAppLockHolder(CMutex* mutex)
        : m_lock(mutex)
    {
        if (mutex)
            WaitForLockHeld(&m_lock);
    }
    // The application keeps its locks in owning members.
    explicit CAppLockHolder(const std::unique_ptr<CMutex>& mutex)
        : CAppLockHolder(mutex.get())
    {
    }
    CAppLockHolder(const CAppLockHolder&) = delete;
    CAppLockHolder& operator=(const CAppLockHolder&) = delete;
    void Unlock() { m_lock.Unlock(); }
    void Relock()
    {
        if (m_lock.Mutex() && !m_lock.IsLocked())
            WaitForLockHeld(&m_lock);
    }

private:
    CSingleLock m_lock;
};
