// The memory a closed study leaves behind, given back to the system once nothing loads: the
// trim takes milliseconds of system time and makes the next reads fault their pages in again,
// which an open right after the close would otherwise pay for. A close asks for it a while
// ahead, so that the study the user opens next reuses what the closed one left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CIdleMemoryTrim
{
public:
    // busy: true while loads run; trim: gives the memory back. Both are called on the
    // trim's own thread; busy is asked again every poll until it turns false.
    CIdleMemoryTrim(std::function<bool()> busy, std::function<void()> trim,
        std::chrono::milliseconds poll = std::chrono::milliseconds(20));
    // Waits for a trim that runs; one that is still due is dropped.
    ~CIdleMemoryTrim();
    CIdleMemoryTrim(const CIdleMemoryTrim&) = delete;
    CIdleMemoryTrim& operator=(const CIdleMemoryTrim&) = delete;

    // A trim is due after the given time, once nothing is busy and no open holds it off;
    // requests made while one is due run it once, at the time the latest one asks for.
    void Request(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // While held (counted), a study is being opened: its loads are about to start.
    void HoldOff();
    void Resume();
    // Waits up to limit until no trim is due or running; true when none is.
    bool WaitUntilDone(std::chrono::milliseconds limit);

    // How long after a close the workstation counts as idle: 30 s, unless set otherwise.
    static std::chrono::milliseconds AfterClose();
    static void SetAfterClose(std::chrono::milliseconds after);
    // How many trims have run.
    std::uint64_t TrimsRun();

    // The application's trims, over the pending loads and the images of a closed study still
    // being let go; never destroyed, so that they may still be waiting when the program ends.
    // What no next study reuses (tile blocks beyond the pool's reserve, surface memory made
    // ready that no surface took, read buffers, the heaps' free pages), asked for at a close:
    static CIdleMemoryTrim& Application();
    // and the pixel blocks kept for the next study beyond the least budget, with the heaps'
    // free pages again, asked for AfterClose() ahead:
    static CIdleMemoryTrim& ApplicationIdle();

private:
    void Run();
    bool Busy();

    const std::function<bool()> m_busy;
    const std::function<void()> m_trim;
    const std::chrono::milliseconds m_poll;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_due = false; // under m_mutex
    std::chrono::steady_clock::time_point m_dueAt; // under m_mutex
    bool m_running = false; // under m_mutex
    std::uint64_t m_trimsRun = 0; // under m_mutex
    bool m_stop = false; // under m_mutex
    int m_holds = 0; // under m_mutex
    std::thread m_thread;
};

// Holds the application's trims off for the scope of an open.
class CIdleTrimHold
{
public:
    CIdleTrimHold()
    {
        CIdleMemoryTrim::Application().HoldOff();
        CIdleMemoryTrim::ApplicationIdle().HoldOff();
    }
    ~CIdleTrimHold()
    {
        CIdleMemoryTrim::Application().Resume();
        CIdleMemoryTrim::ApplicationIdle().Resume();
    }
    CIdleTrimHold(const CIdleTrimHold&) = delete;
    CIdleTrimHold& operator=(const CIdleTrimHold&) = delete;
};
