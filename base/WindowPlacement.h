// Window placements as frames and panels keep them in the profile: the ten numbers of a
// placement in the text "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d".
#pragma once

#include "platform/WinTypes.h"

#include <string>

constexpr UINT SW_SHOWNORMAL = 1;

struct WINDOWPLACEMENT {
    UINT length = sizeof(UINT) * 3 + sizeof(POINT) * 2 + sizeof(RECT); // 44
    UINT flags = 0;
    UINT showCmd = 0;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// Length 44, flags 0, SW_SHOWNORMAL, minimised and maximised positions (-1, -1) and the
// normal rectangle given.
void InitWindowPlacement(WINDOWPLACEMENT* placement, int left, int top, int right, int bottom);
// The text form. Reading gives FALSE, leaving the placement as it was, when the text is empty
// or lacks any of the numbers.
std::string FormatPlacementText(const WINDOWPLACEMENT& placement);
BOOL ParsePlacementText(const char* text, WINDOWPLACEMENT* placement);
