// libFuzzer target: any bytes as RTF and as report HTML through the rich edit control.
#include "RichTextFuzzEntries.h"
#include "app/AppLocks.h"

#include <QApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    AppLocks().CreateLocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::ReadRichText(data, size);
}
