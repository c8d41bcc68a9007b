// The memory a closed study leaves behind, given back to the system once nothing loads: the
// trim takes milliseconds of system time and makes the next reads fault their pages in again,
// which an open right after the close would otherwise pay for.
#pragma once

#include <chrono>
#include <condition_variable>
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

    // A trim is due once nothing is busy and no open holds it off; requests made while one
    // is due run it once.
    void Request();
    // While held (counted), a study is being opened: its loads are about to start.
    void HoldOff();
    void Resume();
    // Waits up to limit until no trim is due or running; true when none is.
    bool WaitUntilDone(std::chrono::milliseconds limit);

    // The application's trim, over the pending loads; never destroyed, so that it may still
    // be waiting when the program ends.
    static CIdleMemoryTrim& Application();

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
    bool m_running = false; // under m_mutex
    bool m_stop = false; // under m_mutex
    int m_holds = 0; // under m_mutex
    std::thread m_thread;
};

// Holds the application's trim off for the scope of an open.
class CIdleTrimHold
{
public:
    CIdleTrimHold() { CIdleMemoryTrim::Application().HoldOff(); }
    ~CIdleTrimHold() { CIdleMemoryTrim::Application().Resume(); }
    CIdleTrimHold(const CIdleTrimHold&) = delete;
    CIdleTrimHold& operator=(const CIdleTrimHold&) = delete;
};
