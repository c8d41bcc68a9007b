/*
 * Runs a memory-trimming callback on a thread of its own, once a requested time has come, no hold
 * is counted and the busy check answers false. Request, HoldOff, Resume and the destructor only
 * change state under m_mutex and, where Run could be waiting for the change, signal m_wake. Run
 * starts its checks over after each wait, so state that changed meanwhile is read afresh. m_done
 * reports the end of a pass to WaitUntilDone.
 */
#include "app/QBAppStudyCloseTrim.h"

#include "data/DibSurface.h"
#include "data/DicomDoc.h"
#include "data/ReleaseWorker.h"
#include "platform/MappedFile.h"
#include "viewer/ImageTile.h"

#include <atomic>

// The thread may start in the initializer list only because m_thread is declared last: Run finds
// the other members already built.
CIdleMemoryTrim::CIdleMemoryTrim(
    std::function<bool()> busy, std::function<void()> trim, std::chrono::milliseconds poll)
    : m_busy(std::move(busy))
    , m_trim(std::move(trim))
    , m_poll(poll)
    , m_thread([this] { Run(); })
{
}

CIdleMemoryTrim::~CIdleMemoryTrim()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined before any member goes away, since Run still uses the mutex and the callbacks.
    m_thread.join();
}

void CIdleMemoryTrim::Request(std::chrono::milliseconds after)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_due = true;
        // The latest call wins even when it asks for less: 30 s followed by 0 makes the trim due
        // now.
        m_dueAt = std::chrono::steady_clock::now() + after;
    }
    m_wake.notify_all();
}

void CIdleMemoryTrim::HoldOff()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_holds;
}

void CIdleMemoryTrim::Resume()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A surplus Resume leaves the count at 0, so the next HoldOff still holds.
        if (m_holds > 0)
            --m_holds;
    }
    m_wake.notify_all();
}

bool CIdleMemoryTrim::Busy()
{
    return m_busy && m_busy();
}

void CIdleMemoryTrim::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_due; });
        if (m_stop)
            return;
        if (std::chrono::steady_clock::now() < m_dueAt) {
            m_wake.wait_until(lock, m_dueAt,
                [this] { return m_stop || std::chrono::steady_clock::now() >= m_dueAt; });
            continue;
        }
        // Loads that run are asked for without the lock: the check may take the loads' own.
        if (m_holds > 0) {
            // Resume ends this wait early when the last hold goes; otherwise the loop looks again
            // after m_poll.
            m_wake.wait_for(lock, m_poll, [this] { return m_stop || m_holds == 0; });
            continue;
        }
        lock.unlock();
        const bool busy = Busy();
        lock.lock();
        // A stop or a new hold may have arrived while the lock was open, so both are tested again
        // before the trim.
        if (m_stop)
            return;
        if (busy || m_holds > 0) {
            // Only a stop cuts this wait short, which keeps the busy check to about one call per
            // m_poll.
            m_wake.wait_for(lock, m_poll, [this] { return m_stop; });
            continue;
        }
        // Cleared before the trim runs, so a Request made during it stays due and brings another
        // pass; m_running keeps WaitUntilDone waiting meanwhile.
        m_due = false;
        m_running = true;
        lock.unlock();
        if (m_trim)
            m_trim();
        lock.lock();
        m_running = false;
        ++m_trimsRun;
        m_done.notify_all();
    }
}

bool CIdleMemoryTrim::WaitUntilDone(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Holds and busy loads leave m_due set, so a long one makes this return false at the limit.
    return m_done.wait_for(lock, limit, [this] { return !m_due && !m_running; });
}

std::uint64_t CIdleMemoryTrim::TrimsRun()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_trimsRun;
}

namespace
{

std::atomic<std::int64_t> g_afterCloseMs { 30000 };

} // namespace

std::chrono::milliseconds CIdleMemoryTrim::AfterClose()
{
    return std::chrono::milliseconds(g_afterCloseMs.load(std::memory_order_relaxed));
}

void CIdleMemoryTrim::SetAfterClose(std::chrono::milliseconds after)
{
    g_afterCloseMs.store(after.count(), std::memory_order_relaxed);
}

namespace
{

// The images of a closed study are let go on the release worker: trimmed before it is done,
// their blocks would come back after the trim and stay.
bool LoadsOrReleasesRun()
{
    return CDicomDoc::PendingLoadCount() > 0 || CReleaseWorker::Instance().Pending() > 0;
}

} // namespace

CIdleMemoryTrim& CIdleMemoryTrim::Application()
{
    static auto* trim = new CIdleMemoryTrim(LoadsOrReleasesRun, [] {
        CImageTile::TrimBlockPool();
        CDibSurface::ReleasePreparedMemory();
        MappedFile::ReleaseUnusedMemory();
    });
    return *trim;
}

CIdleMemoryTrim& CIdleMemoryTrim::ApplicationIdle()
{
    static auto* trim = new CIdleMemoryTrim(LoadsOrReleasesRun, MappedFile::ReleaseIdleMemory);
    return *trim;
}
