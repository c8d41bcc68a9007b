// libFuzzer target: any bytes as a dictation wave file.
#include "WaveFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadWaveFile(data, size);
    return 0;
}
