// Waiting while the private messages a test's requests post are served.
#pragma once

#include "platform/PrivateMessages.h"

#include <chrono>
#include <functional>
#include <thread>

// Serves private messages until done answers true or the seconds run out; then once more, so
// that what the last step posted has arrived.
inline bool WaitUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        CPrivateMessages::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CPrivateMessages::Pump();
    return done();
}
