// libFuzzer target: any bytes as the layout learner's stored clusters.
#include "LearnerFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadLayoutClusters(data, size);
    return 0;
}
