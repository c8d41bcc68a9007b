// Requests that the stand-in takes and never answers: the connection stays open and silent, as
// with a server that accepted the request and hangs, until the client gives up (closes its
// side), the hold's time is over or the server stops; then it is closed without a byte of an
// answer.
#pragma once

#include <atomic>
#include <string>

namespace httplib
{
struct Request;
}

struct StandinSilence {
    std::string text; // requests whose target holds it are held; empty: none
    int seconds = 0; // the longest hold; 0: until the client gives up or the server stops
};

// True when the request was held: its connection is shut by then, and whatever answer the
// caller makes never reaches the client.
bool HoldSilent(const StandinSilence& silence, const httplib::Request& request,
    const std::atomic<bool>& stopping);
