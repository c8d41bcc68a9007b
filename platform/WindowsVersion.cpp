/*
 * Fills one record of system values the first time it is needed and answers the version tests from
 * it. Each test runs the detection itself, so none depends on start-up having done so.
 * std::call_once makes concurrent first callers wait until the record is written; after that it is
 * just read.
 */
#include "platform/WindowsVersion.h"

#include <mutex>

namespace
{

// The newest system the version tests know: major 10, minor 0, not of the older family.
constexpr WORD kNewestVersion = 0x0A00;

struct CVersionValues {
    WORD version = 0;
    BOOL windows9x = FALSE;
    BOOL version4OrLater = FALSE;
    BOOL processVersion4OrLater = FALSE;
};

CVersionValues s_values;
std::once_flag s_detected;

} // namespace

void DetectWindowsVersion()
{
    std::call_once(s_detected, [] {
        CVersionValues values;
        values.version = kNewestVersion;
        values.windows9x = FALSE;
        // The high byte is the major version: 0x0A00 >> 8 is 10, and 10 > 3 gives TRUE.
        const int major = values.version >> 8;
        values.version4OrLater = major > 3 ? TRUE : FALSE;
        values.processVersion4OrLater = values.version4OrLater;
        s_values = values;
    });
}

WORD GetWindowsVersionWord()
{
    DetectWindowsVersion();
    return s_values.version;
}

BOOL IsWindows9x()
{
    DetectWindowsVersion();
    return s_values.windows9x;
}

BOOL IsWindows4OrLater()
{
    DetectWindowsVersion();
    return s_values.version4OrLater;
}

BOOL IsProcessVersion4OrLater()
{
    DetectWindowsVersion();
    return s_values.processVersion4OrLater;
}

BOOL IsWindowsNT4OrLater()
{
    DetectWindowsVersion();
    return !s_values.windows9x && (s_values.version >> 8) >= 4 ? TRUE : FALSE;
}
