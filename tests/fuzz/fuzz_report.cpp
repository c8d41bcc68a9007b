// libFuzzer target: any bytes as a report answer, an upload answer and a dictation wave image.
#include "ReportFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadReportTexts(data, size);
    return 0;
}
