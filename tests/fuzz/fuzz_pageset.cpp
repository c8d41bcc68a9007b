// libFuzzer target: any bytes as the saved pages of two monitors, read and written back.
#include "ParserFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadPageSetLayout(data, size);
    return 0;
}
