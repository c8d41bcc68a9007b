// Precompiled for the core's libraries (platform, base, server, data): the standard headers
// most files use. Most of their files use no Qt, and a larger header costs each file to load.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
