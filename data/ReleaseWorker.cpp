#include "data/ReleaseWorker.h"

#include "data/DicomFile.h"
#include "data/DicomImage.h"
#include "server/CacheBlock.h"

#include <atomic>

namespace
{
std::atomic<int> g_deferScopes { 0 };
} // namespace

CReleaseWorker& CReleaseWorker::Instance()
{
    static CReleaseWorker worker;
    return worker;
}

CReleaseWorker::CDeferScope::CDeferScope()
{
    ++g_deferScopes;
}

CReleaseWorker::CDeferScope::~CDeferScope()
{
    if (--g_deferScopes == 0)
        Instance().Wake();
}

bool CReleaseWorker::Deferring()
{
    return g_deferScopes.load() > 0;
}

void CReleaseWorker::StartLocked()
{
    if (!m_thread.joinable()) {
        m_stop = false;
        m_thread = std::thread(&CReleaseWorker::Run, this);
    }
    // A close hands thousands of objects over one by one: the worker starts on them once it
    // is over, instead of taking the lock from it (and the processor) for each.
    if (!Deferring())
        m_wake.notify_one();
}

void CReleaseWorker::Wake()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_waiting.Empty())
        m_wake.notify_one();
}

void CReleaseWorker::Hand(std::shared_ptr<CDicomFile> file)
{
    if (!file)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_waiting.files.push_back(std::move(file));
    ++m_pending;
    StartLocked();
}

void CReleaseWorker::Hand(CDicomImage* pixels)
{
    if (!pixels)
        return;
    CCacheBlock* buffer = pixels->GetPixelBuffer();
    if (buffer && !buffer->IsMemoryOnly()) {
        // Held by the caller alone (and the block by the pixels alone), nobody can reach the
        // block any more: its file is let go now, its view's memory on the worker. Otherwise
        // the pixels are released at once and the block goes with its last holder.
        if (pixels->RefCount() != 1 || buffer->GetRefCount() != 1) {
            pixels->Release();
            return;
        }
        buffer->ReleaseFile();
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_waiting.pixels.push_back(pixels);
    ++m_pending;
    StartLocked();
}

void CReleaseWorker::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.notify_one(); // what a close still under way handed over too
    m_idle.wait(lock, [this] { return m_pending == 0; });
}

std::size_t CReleaseWorker::Pending() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pending;
}

void CReleaseWorker::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_waiting.Empty(); });
        if (m_waiting.Empty())
            return; // stopped with nothing left
        CBatch batch;
        std::swap(batch, m_waiting);
        lock.unlock();
        const std::size_t count = batch.files.size() + batch.pixels.size();
        // Pixels first: their buffers, kept, serve the images of the study that opens now, which
        // would otherwise take fresh memory while the data sets are freed.
        for (CDicomImage* pixels : batch.pixels)
            pixels->Release();
        batch.pixels.clear();
        batch.files.clear();
        lock.lock();
        m_pending -= count;
        if (m_pending == 0)
            m_idle.notify_all();
    }
}

CReleaseWorker::~CReleaseWorker()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}
