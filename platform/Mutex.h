// Named, re-entrant, timed mutexes and the scoped holder that takes them.
// A holder is built over a mutex without taking it; Lock/Unlock pair takes and releases,
// and the destructor releases what is still held.
#pragma once

#include "platform/WinTypes.h"

#include <chrono>
#include <mutex>
#include <string>

class CMutex {
public:
    explicit CMutex(std::string name = {}) : m_name(std::move(name)) { }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    const std::string& Name() const { return m_name; }

    // timeoutMs < 0 waits without limit.
    bool Lock(int timeoutMs = -1)
    {
        if (timeoutMs < 0) {
            m_mutex.lock();
            return true;
        }
        return m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
    }
    void Unlock() { m_mutex.unlock(); }

private:
    std::string m_name;
    std::recursive_timed_mutex m_mutex;
};

class CSingleLock {
public:
    explicit CSingleLock(CMutex* mutex, bool initialLock = false) : m_mutex(mutex)
    {
        if (initialLock)
            Lock();
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock() { Unlock(); }

    BOOL Lock(int timeoutMs = -1)
    {
        if (!m_mutex || m_locked)
            return m_locked ? TRUE : FALSE;
        m_locked = m_mutex->Lock(timeoutMs);
        return m_locked ? TRUE : FALSE;
    }
    BOOL Unlock()
    {
        if (m_mutex && m_locked) {
            m_mutex->Unlock();
            m_locked = false;
        }
        return TRUE;
    }
    BOOL IsLocked() const { return m_locked ? TRUE : FALSE; }
    CMutex* Mutex() const { return m_mutex; }

private:
    CMutex* m_mutex;
    bool m_locked = false;
};
