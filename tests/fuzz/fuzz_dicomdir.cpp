// libFuzzer target: any bytes as the DICOMDIR beside the program.
#include "DicomDirFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LoadDicomDirBytes(data, size);
    return 0;
}
