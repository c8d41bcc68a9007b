// libFuzzer target: any bytes as collaboration units, a recorded stream or a compressed payload.
#include "CollabFuzzEntries.h"

#include "platform/PrivateMessages.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    CPrivateMessages::SetGuiThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ReadCollabInput(data, size);
    return 0;
}
