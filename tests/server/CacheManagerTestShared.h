#pragma once

// What the cache manager's test files share.

#include "CacheTestSupport.h"

namespace cache_manager_test
{

using namespace cachetest;

inline bool Exists(const std::string& path)
{
    return fs::exists(path);
}

} // namespace cache_manager_test
