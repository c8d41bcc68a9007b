// Loads read their data side by side, but what they file into the study and tell the viewer
// goes out one load at a time, in the order the loads took their turns: a study read on many
// workers is filed exactly as one read on a single worker.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class CFilingTurns
{
public:
    // The next turn; turns are handed out in the order the loads reach their data.
    uint64_t Take();
    // Files the turn's work once every earlier turn was filed. The caller whose turn is due
    // files it, and every later one that is ready, on its own thread; a turn that is not due
    // waits for the caller of the turn before it.
    void Complete(uint64_t turn, std::function<void()> filing);
    // True when every turn before this one was filed and no filing runs: the holder of the
    // turn may file as it reads, since no other turn files until it completes.
    bool IsDue(uint64_t turn);

    // A read that ends in a filing turn: given its turn, and whether to read at all (false
    // when its job was dropped: the turn must still be completed).
    using Read = std::function<void(uint64_t turn, bool read)>;
    // Queues a read. The scheduler starts equal jobs in the order they were queued, urgent
    // ones first; but a job raised meanwhile goes ahead, and jobs started together on several
    // workers need not reach their reads in that order, while a read that starts late holds
    // back the filing of every later turn. So a worker runs the oldest queued read, not one of
    // its own, and reads start (and take their turns) in the order they were queued.
    void QueueRead(Read read);
    // Runs the oldest queued read on the calling thread; false when none was waiting.
    bool RunOldestRead(bool read);

    // The turns of the loads of the application.
    static CFilingTurns& Loads();

private:
    std::mutex m_mutex;
    uint64_t m_next = 0;
    uint64_t m_due = 0;
    bool m_filing = false;
    std::map<uint64_t, std::function<void()>> m_ready;
    std::deque<Read> m_reads;
};
