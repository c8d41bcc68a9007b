/*
 * The constructor fixes one step and a place for each listed object. A request is later held by
 * turning its path into an object, the object into a place and the place into a deadline. The
 * place table is not written after construction, so lookups take no lock, while the random engine
 * is shared by requests and drawn from under the mutex.
 */
#include "tools/standin_server/AnswerOrder.h"

#include <httplib.h>

#include <chrono>
#include <thread>

StandinAnswerOrder::StandinAnswerOrder(const StandinStudyFolder& folder, std::uint64_t seed)
    : m_random(seed)
{
    m_step = std::uniform_int_distribution<int>(40, 300)(m_random);
    const size_t rotation = seed % 2;
    for (const StandinStudy& study : folder.Studies()) {
        const size_t count = study.objects.size();
        // Three objects with seed 1 get places 1, 2, 0; a lone object stays at 0, since (0 + 1) %
        // 1 is 0.
        for (size_t i = 0; i < count; ++i)
            m_places[study.objects[i].sopInstanceUid] = int((i + rotation) % count);
    }
}

std::string StandinAnswerOrder::ObjectOf(const httplib::Request& request)
{
    if (request.path == "/cases/dcm.jsp") {
        const size_t question = request.target.find('?');
        return question == std::string::npos ? std::string() : request.target.substr(question + 1);
    }
    if (request.path == "/cases/frame.jsp") {
        const std::string name = request.get_param_value("f");
        const size_t underscore = name.rfind('_');
        return underscore == std::string::npos ? std::string() : name.substr(0, underscore);
    }
    return {};
}

int StandinAnswerOrder::PlaceOf(const std::string& sopInstanceUid) const
{
    const auto it = m_places.find(sopInstanceUid);
    return it == m_places.end() ? -1 : it->second;
}

void StandinAnswerOrder::Hold(const httplib::Request& request, const std::atomic<bool>& stopping)
{
    const int place = PlaceOf(ObjectOf(request));
    if (place < 0)
        return;
    int jitter = 0;
    {
        std::lock_guard lock(m_mutex);
        jitter = std::uniform_int_distribution<int>(0, 30)(m_random);
    }
    // With a step of 100, place 2 waits 200 to 230 ms. The wait runs outside the lock, so held
    // requests overlap.
    const auto end = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(place * m_step + jitter);
    while (!stopping.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
