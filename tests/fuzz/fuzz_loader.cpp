// libFuzzer target: any bytes as a DICOM object through the image loader and its task.
#include "FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LoadDicom(data, size);
    return 0;
}
