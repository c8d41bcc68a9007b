// libFuzzer target: any bytes as one RLE fragment.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::DecodeRleFragment(data, size);
    return 0;
}
