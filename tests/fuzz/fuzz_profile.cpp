// libFuzzer target: any bytes as a profile text with one entry written into it.
#include "ParserFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteProfileEntry(data, size);
    return 0;
}
