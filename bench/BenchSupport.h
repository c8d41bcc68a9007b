// What the benchmarks that run the program's interface share: pumping its messages until a
// condition holds, and a private home for its settings and cache.
#pragma once

#include "platform/PrivateMessages.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

// Turns the event loop until done() holds; false when the seconds ran out first. The private
// messages run in the loop's turns, as in the program, so that done() is looked at between them.
inline bool PumpUntil(const std::function<bool()>& done, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    // The interface thread waits for its next event, as its event loop does; the tick wakes it
    // to look at done() when nothing else comes.
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A few rounds of messages and events: what was posted meanwhile is handled.
inline void Settle()
{
    for (int i = 0; i < 3; ++i) {
        CPrivateMessages::Pump();
        QApplication::processEvents();
    }
}

// A benchmark program's fixture, made on first use; main drops it through the slot while the
// application still stands.
template <class T>
std::unique_ptr<T>& FixtureSlot()
{
    static std::unique_ptr<T> slot;
    return slot;
}

template <class T>
T& Fixture()
{
    std::unique_ptr<T>& slot = FixtureSlot<T>();
    if (!slot)
        slot = std::make_unique<T>();
    return *slot;
}

// A runtime folder of this run's own for the toolkit's sockets and locks, gone with the
// object: without one the toolkit makes a shared one under the temporary folder and leaves it.
// Made before the application object.
class CBenchRuntime
{
public:
    CBenchRuntime()
        : m_path((std::filesystem::temp_directory_path()
              / ("qb-bench-runtime-" + std::to_string(getpid())))
                  .string())
    {
        std::filesystem::create_directories(m_path);
        // The toolkit takes only a folder that nobody else may enter.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~CBenchRuntime()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CBenchRuntime(const CBenchRuntime&) = delete;
    CBenchRuntime& operator=(const CBenchRuntime&) = delete;

private:
    std::string m_path;
};

// A home of this run's own for the settings store, and a runtime folder, gone with the object.
class CBenchHome
{
public:
    CBenchHome()
        : m_path((std::filesystem::temp_directory_path()
              / ("qb-bench-home-" + std::to_string(getpid())))
                  .string())
    {
        std::filesystem::create_directories(m_path);
        setenv("QUORBEX_HOME", m_path.c_str(), 1);
        // Qt's own files (the file dialog's history) stay in this run's home too.
        setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
    }
    ~CBenchHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CBenchHome(const CBenchHome&) = delete;
    CBenchHome& operator=(const CBenchHome&) = delete;
    const std::string& Path() const { return m_path; }

private:
    CBenchRuntime m_runtime;
    std::string m_path;
};
