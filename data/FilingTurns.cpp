#include "data/FilingTurns.h"

#include <utility>

uint64_t CFilingTurns::Take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next++;
}

void CFilingTurns::Complete(uint64_t turn, std::function<void()> filing)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.emplace(turn, std::move(filing));
    // One thread files at a time; it goes on with the turns that become ready meanwhile.
    if (m_filing)
        return;
    m_filing = true;
    for (auto due = m_ready.find(m_due); due != m_ready.end(); due = m_ready.find(m_due)) {
        std::function<void()> work = std::move(due->second);
        m_ready.erase(due);
        ++m_due;
        lock.unlock();
        if (work)
            work();
        lock.lock();
    }
    m_filing = false;
}

bool CFilingTurns::IsDue(uint64_t turn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The due count moves on before the previous turn's work runs: that work must have ended.
    return turn == m_due && !m_filing;
}

void CFilingTurns::QueueRead(Read read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reads.push_back(std::move(read));
}

bool CFilingTurns::RunOldestRead(bool read)
{
    Read oldest;
    uint64_t turn = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_reads.empty())
            return false;
        oldest = std::move(m_reads.front());
        m_reads.pop_front();
        // Taken with the read, so that turns follow the order the reads were queued in.
        turn = m_next++;
    }
    oldest(turn, read);
    return true;
}

CFilingTurns& CFilingTurns::Loads()
{
    static CFilingTurns* turns = new CFilingTurns();
    return *turns;
}
