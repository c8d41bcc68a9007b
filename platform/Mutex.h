// Named, re-entrant, timed mutexes and the scoped holder that takes them.
// A holder is built over a mutex without taking it; Lock/Unlock pair takes and releases,
// and the destructor releases what is still held.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CMutex
{
public:
    explicit CMutex(std::string name = {})
        : m_name(std::move(name))
    {
    }
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    const std::string& Name() const { return m_name; }

    // Re-entrant: the holding thread takes it again at once, and each take needs its own
    // release. timeoutMs < 0 waits without limit.
    bool Lock(int timeoutMs = -1)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard(m_state);
        if (m_count > 0 && m_owner == self) {
            ++m_count;
            return true;
        }
        auto isFree = [this] { return m_count == 0; };
        // Most holds last microseconds: looking a while before sleeping spares the wake-up,
        // which costs more than the hold.
        for (int round = 0; !isFree() && timeoutMs != 0 && round < kLookRounds; ++round) {
            guard.unlock();
            for (int k = 0; k < kLooksPerRound && m_held.load(std::memory_order_relaxed); ++k)
                Relax();
            guard.lock();
        }
        if (timeoutMs < 0)
            m_released.wait(guard, isFree);
        else if (!m_released.wait_until(
                     guard, WaitClock::now() + std::chrono::milliseconds(timeoutMs), isFree))
            return false;
        m_owner = self;
        m_count = 1;
        m_held.store(true, std::memory_order_relaxed);
        return true;
    }
    // A release by a thread that does not hold the mutex is ignored.
    void Unlock()
    {
        std::lock_guard<std::mutex> guard(m_state);
        if (m_count == 0 || m_owner != std::this_thread::get_id())
            return;
        if (--m_count == 0) {
            m_owner = std::thread::id();
            m_held.store(false, std::memory_order_relaxed);
            m_released.notify_one();
        }
    }

private:
    // Built on a plain mutex and a condition rather than std::recursive_timed_mutex, whose timed
    // take the thread sanitizer cannot follow.
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer follows only the real-time clock's timed waits.
    using WaitClock = std::chrono::system_clock;
#else
    using WaitClock = std::chrono::steady_clock;
#endif
    static constexpr int kLookRounds = 16;
    static constexpr int kLooksPerRound = 64;
    static void Relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

    std::string m_name;
    std::atomic<bool> m_held { false }; // a glance at m_count without m_state
    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_count = 0;
};

class CSingleLock
{
public:
    explicit CSingleLock(CMutex* mutex, bool initialLock = false)
        : m_mutex(mutex)
    {
        if (initialLock)
            Lock();
    }
    explicit CSingleLock(const std::unique_ptr<CMutex>& mutex, bool initialLock = false)
        : CSingleLock(mutex.get(), initialLock)
    {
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
