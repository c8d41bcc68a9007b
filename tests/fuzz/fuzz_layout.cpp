// libFuzzer target: any bytes as a saved page layout, read and written back.
#include "ParserFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadPageLayout(data, size);
    return 0;
}
