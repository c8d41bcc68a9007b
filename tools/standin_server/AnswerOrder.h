// The answers of a study's objects held back by object, as a server that fetches its objects
// from several stores answers them: one object's answers (its object page, frames and
// thumbnails) go out before another's, in an order and with delays drawn from a seed, so that
// a client meets its objects arriving in either order, again and again the same way.
#pragma once

#include "tools/standin_server/StudyFolder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace httplib
{
struct Request;
}

class StandinAnswerOrder
{
public:
    // Seed 0, 2, 4, ...: each study's objects answer in their listed order; 1, 3, 5, ...:
    // rotated by one (two objects: the last first). Each object after the first waits its
    // place times a step drawn from the seed (40 to 300 ms), and every answer a further jitter
    // of up to 30 ms.
    StandinAnswerOrder(const StandinStudyFolder& folder, std::uint64_t seed);

    // Holds the request back for as long as its object's place asks; returns at once for
    // requests of no object, or when the server stops meanwhile.
    void Hold(const httplib::Request& request, const std::atomic<bool>& stopping);

    // The object's place in its study's answer order (0 first); -1 for no object.
    int PlaceOf(const std::string& sopInstanceUid) const;
    int StepMilliseconds() const { return m_step; }

private:
    // The object a request names: the object page's query or the frame page's name before
    // its "_<frame>"; empty for other pages.
    static std::string ObjectOf(const httplib::Request& request);

    std::map<std::string, int> m_places;
    int m_step = 0;
    std::mutex m_mutex;
    std::mt19937_64 m_random;
};
