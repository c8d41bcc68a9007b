// libFuzzer target: any bytes as an image state text with annotation records, read and
// written back.
#include "AnnotationFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadAnnotationStateText(data, size);
    return 0;
}
