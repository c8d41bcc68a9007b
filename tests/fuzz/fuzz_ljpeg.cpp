// libFuzzer target: any bytes as one lossless JPEG codestream.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::DecodeLosslessJpeg(data, size);
    return 0;
}
