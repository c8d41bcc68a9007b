// libFuzzer target: any bytes as a streamed study answer, read whole and in pieces.
#include "ParserFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadStudyStream(data, size);
    return 0;
}
