// How much of a file view the process maps with whole-folio (2 MB) entries.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// Kilobytes of the view starting at view that the process maps with whole-folio (2 MB)
// entries, as the kernel counts them.
inline std::uint64_t WholeFolioKilobytes(const void* view)
{
    std::ifstream smaps("/proc/self/smaps");
    std::ostringstream start;
    start << std::hex << reinterpret_cast<std::uintptr_t>(view) << '-';
    std::string line;
    bool inView = false;
    while (std::getline(smaps, line)) {
        if (line.find('-') != std::string::npos && line.find(':') > line.find(' '))
            inView = line.rfind(start.str(), 0) == 0;
        else if (inView && line.rfind("FilePmdMapped:", 0) == 0)
            return std::stoull(line.substr(14));
    }
    return 0;
}
