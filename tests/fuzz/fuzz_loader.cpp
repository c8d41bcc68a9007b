// libFuzzer target: any bytes as a DICOM object through the image loader and its task.
#include "FuzzEntries.h"

#include "data/ServedStudyModel.h"
#include "tests/support/StubServerHost.h"
#include "tests/support/StubStudyHost.h"

// The task is a server request of the study model: it asks the hosts that the program (here
// stubs, as in the core's test programs) installs before any load.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static CStubStudyHost studyHost;
    static CStubServerHost serverHost(&ServedStudyModel());
    CPrivateMessages::SetGuiThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::LoadDicom(data, size);
    return 0;
}
