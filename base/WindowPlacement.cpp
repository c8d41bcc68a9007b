/*
 * Fills window placements and converts them to and from a line of ten numbers. Writer and reader
 * must keep the same field order; the length is not in the text, so the reader sets it again.
 */
#include "base/WindowPlacement.h"

#include <cstdio>

static_assert(sizeof(WINDOWPLACEMENT) == 44, "a placement is 44 bytes, as its length says");

void InitWindowPlacement(WINDOWPLACEMENT* placement, int left, int top, int right, int bottom)
{
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    placement->showCmd = SW_SHOWNORMAL;
    placement->ptMinPosition = POINT { -1, -1 };
    placement->ptMaxPosition = POINT { -1, -1 };
    placement->rcNormalPosition = RECT { left, top, right, bottom };
}

std::string FormatPlacementText(const WINDOWPLACEMENT& p)
{
    // The longest text takes 2 x 10 digits, 8 x 11 characters and 9 separators of 2, which is 126
    // and fits with its NUL.
    char text[160];
    std::snprintf(text, sizeof text, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d", p.flags, p.showCmd,
        static_cast<int>(p.ptMinPosition.x), static_cast<int>(p.ptMinPosition.y),
        static_cast<int>(p.ptMaxPosition.x), static_cast<int>(p.ptMaxPosition.y),
        static_cast<int>(p.rcNormalPosition.left), static_cast<int>(p.rcNormalPosition.top),
        static_cast<int>(p.rcNormalPosition.right), static_cast<int>(p.rcNormalPosition.bottom));
    return text;
}

BOOL ParsePlacementText(const char* text, WINDOWPLACEMENT* placement)
{
    if (!text || !*text)
        return FALSE;
    unsigned flags = 0;
    unsigned show = 0;
    int v[8] = {};
    // The numbers go into locals first, so a text that stops early changes nothing in the
    // placement. Whatever follows the tenth number is ignored.
    if (std::sscanf(text, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d", &flags, &show, &v[0], &v[1],
            &v[2], &v[3], &v[4], &v[5], &v[6], &v[7])
        != 10)
        return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = flags;
    placement->showCmd = show;
    placement->ptMinPosition = POINT { v[0], v[1] };
    placement->ptMaxPosition = POINT { v[2], v[3] };
    placement->rcNormalPosition = RECT { v[4], v[5], v[6], v[7] };
    return TRUE;
}
