// What the machine has in memory, read from /proc.
#pragma once

#include <cstdint>

namespace MemoryStatus
{

// Physical memory of the machine in bytes ("MemTotal"); 0 when it cannot be read.
std::uint64_t PhysicalMemory();

} // namespace MemoryStatus
