/*
 * Keeps window placements as profile text: an entry that is missing reads as the empty default,
 * which the parse then turns down.
 */
#include "app/WindowPlacement.h"
#include "app/AppProfile.h"

BOOL GetProfilePlacement(WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry)
{
    std::string text = AppProfile().GetProfileString(section, entry, "");
    return ParsePlacementText(text.c_str(), placement);
}

BOOL WriteProfilePlacement(const WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry)
{
    return AppProfile().WriteProfileString(section, entry, FormatPlacementText(*placement).c_str());
}
