#include "app/WindowPlacement.h"

#include "app/QBApp.h"

BOOL GetProfilePlacement(WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry)
{
    std::string text = g_app.GetProfileString(section, entry, "");
    return ParsePlacementText(text.c_str(), placement);
}

BOOL WriteProfilePlacement(const WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry)
{
    return g_app.WriteProfileString(section, entry, FormatPlacementText(*placement).c_str());
}
