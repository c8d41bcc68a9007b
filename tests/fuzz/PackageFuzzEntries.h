// Fuzz entry of the setup package check: any bytes as a package. A package the check accepts
// must be safe to unpack: plain names only, and never a climb above the extraction folder.
#pragma once

#include "setup/self_extractor/Package.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz
{

// 0 when the bytes are a sound package, -1 when they are refused.
inline int CheckSetupPackage(const uint8_t* data, size_t size)
{
    CMemoryPackageSource source(data, size);
    const CPackageLayout layout = CheckPackage(source, 0);
    if (layout.result != PackageCheck::Sound)
        return -1;
    int depth = 0;
    for (const CPackageRecord& record : layout.records) {
        const bool up = record.tag == kDirectoryRecord && record.name == "..";
        if (up && --depth < 0)
            std::abort();
        if (!up && !IsPlainRecordName(record.name))
            std::abort();
        if (record.tag == kDirectoryRecord && !up)
            ++depth;
        if (record.dataOffset > size || record.dataSize > size - record.dataOffset)
            std::abort();
    }
    return 0;
}

} // namespace fuzz
