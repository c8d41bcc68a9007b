// The memory of one mapping of this process that is resident, as the kernel counts it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

// Resident bytes of the mapping that holds the address; 0 when no mapping holds it.
inline std::uint64_t ResidentBytesAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long start = 0, end = 0;
        char dash = 0;
        // A mapping's first line: "start-end perms offset device inode path".
        if (std::sscanf(line.c_str(), "%lx%c%lx", &start, &dash, &end) == 3 && dash == '-') {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0)
            return std::stoull(line.substr(4)) * 1024;
    }
    return 0;
}
