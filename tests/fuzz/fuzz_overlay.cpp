// libFuzzer target: any bytes as layout rules, an overlay tag layout and an older label record.
#include "OverlayFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadOverlayTexts(data, size);
}
