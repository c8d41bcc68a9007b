// Lock holders and waits of the study model (images, groups, studies).
#pragma once

#include "app/QBApp.h"
#include "platform/Mutex.h"

// Takes one of the application's named locks through the lock wait (which serves the private
// messages on the user-interface thread) and releases it at the end of the scope. Without the
// lock (before start-up made it) nothing is taken.
class CAppLockHolder
{
public:
    explicit CAppLockHolder(CMutex* mutex)
        : m_lock(mutex)
    {
        if (mutex)
            g_app.WaitForLock(&m_lock);
    }
    CAppLockHolder(const CAppLockHolder&) = delete;
    CAppLockHolder& operator=(const CAppLockHolder&) = delete;
    void Unlock() { m_lock.Unlock(); }
    void Relock()
    {
        if (m_lock.Mutex() && !m_lock.IsLocked())
            g_app.WaitForLock(&m_lock);
    }

private:
    CSingleLock m_lock;
};

// One 10 ms step of a teardown wait. On the user-interface thread it serves the private
// messages first, so that a worker blocked in a Send to it can finish and let go.
void DcvWaitStep();
