#include "platform/InternetConnections.h"

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <vector>

namespace
{

// Enough for every transfer slot of a session and some to spare; each holds a connection or
// two, which the server closes on its own when they stay idle.
constexpr size_t kIdleSets = 16;
// Connections per set: the server and now and then another host (a redirect, a plug-in).
constexpr long kConnectionsPerSet = 4;

struct CPool {
    unsigned generation = 0;
    std::vector<CKeptConnections> idle; // most recently returned last
};

struct CPools {
    std::mutex mutex;
    std::map<const CInternetSession*, CPool> bySession;
};

// Never destroyed: sessions held by the application's globals may end after this file's
// statics would.
CPools& Pools()
{
    static CPools* pools = new CPools;
    return *pools;
}
// Generations count across sessions: a set lent by an ended session never joins a later
// session made at the same address.
unsigned g_generations = 0;

void Close(std::vector<void*>& multis)
{
    for (void* multi : multis)
        curl_multi_cleanup(static_cast<CURLM*>(multi));
    multis.clear();
}

} // namespace

CKeptConnections LendConnections(const CInternetSession& session, const std::string& origin)
{
    CKeptConnections kept;
    kept.session = &session;
    kept.origin = origin;
    {
        CPools& pools = Pools();
        std::lock_guard lock(pools.mutex);
        auto [it, made] = pools.bySession.try_emplace(&session);
        CPool& pool = it->second;
        if (made)
            pool.generation = ++g_generations;
        kept.generation = pool.generation;
        for (size_t i = pool.idle.size(); i-- > 0;) {
            if (pool.idle[i].origin == origin) {
                kept.multi = pool.idle[i].multi;
                pool.idle.erase(pool.idle.begin() + static_cast<std::ptrdiff_t>(i));
                return kept;
            }
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi)
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerSet);
    kept.multi = multi;
    return kept;
}

void ReturnConnections(CKeptConnections kept)
{
    if (!kept.multi)
        return;
    std::vector<void*> closing;
    {
        CPools& pools = Pools();
        std::lock_guard lock(pools.mutex);
        auto it = pools.bySession.find(kept.session);
        if (it == pools.bySession.end() || it->second.generation != kept.generation) {
            closing.push_back(kept.multi);
        } else {
            CPool& pool = it->second;
            pool.idle.push_back(std::move(kept));
            if (pool.idle.size() > kIdleSets) {
                closing.push_back(pool.idle.front().multi);
                pool.idle.erase(pool.idle.begin());
            }
        }
    }
    Close(closing);
}

void RetireConnections(const CInternetSession& session, bool ending)
{
    std::vector<void*> closing;
    {
        CPools& pools = Pools();
        std::lock_guard lock(pools.mutex);
        auto it = pools.bySession.find(&session);
        if (it == pools.bySession.end())
            return;
        it->second.generation = ++g_generations;
        for (CKeptConnections& kept : it->second.idle)
            closing.push_back(kept.multi);
        it->second.idle.clear();
        if (ending)
            pools.bySession.erase(it);
    }
    Close(closing);
}
