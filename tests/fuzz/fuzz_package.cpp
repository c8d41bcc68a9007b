// libFuzzer target: any bytes as a setup package.
#include "PackageFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::CheckSetupPackage(data, size);
    return 0;
}
