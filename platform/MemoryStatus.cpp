/*
 * Scans /proc/meminfo line by line for the MemTotal entry and scales its kB figure to bytes; an
 * unopenable file and an absent entry both yield 0.
 */
#include "platform/MemoryStatus.h"

#include <cstdio>
#include <cstring>

namespace MemoryStatus
{

std::uint64_t PhysicalMemory()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[256];
    std::uint64_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &value) == 1) {
            kb = value;
            break;
        }
    }
    std::fclose(f);
    return kb * 1024;
}

} // namespace MemoryStatus
