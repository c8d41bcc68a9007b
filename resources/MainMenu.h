// The main menu (130), the study popups (133, 134), the menu of images made in the viewer
// (841), the card frames' menu and the main accelerator table, as tables keyed by command id.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>

namespace MainMenu
{

// One item: a command (id and text), a separator (id 0, no text) or a popup (its index).
struct CItem {
    UINT id;
    const char* text;
    int popup = -1;
};

struct CPopup {
    const char* title;
    const CItem* items;
    std::size_t count;
};

constexpr UINT kMainMenu = 130;
constexpr UINT kMasterStudyMenu = 133;
constexpr UINT kSlaveStudyMenu = 134;
constexpr UINT kViewerImagesMenu = 841;
constexpr UINT kCardFrameMenu = 842;

// The context menus of the cards (by focus kind: 132 none, 136 layout manager, 138 info, 149
// explorer, 151 archive, 153 cache, 140 report, 142 transcription, 144 dictation, 146 print):
// each offers its card frame's own commands.
inline bool IsCardContextMenu(UINT id)
{
    switch (id) {
    case 132:
    case 136:
    case 138:
    case 140:
    case 142:
    case 144:
    case 146:
    case 149:
    case 151:
    case 153:
        return true;
    default:
        return false;
    }
}

// The top-level popups of a menu, in order; null and 0 for a menu id not known.
const int* TopLevel(UINT menuId, std::size_t* count);
const CPopup& Popup(int index);

// Grid layout ids carry the monitor in their low four bits; the tables hold monitor 0's.
inline bool IsGridLayoutCommand(UINT id)
{
    return id >= 33200 && id <= 33375;
}

// Accelerator flags.
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
constexpr BYTE FSHIFT = 0x04;

struct CAccelerator {
    UINT vk;
    BYTE flags;
    UINT id;
};

const CAccelerator* Accelerators(std::size_t* count);
// The command of a key with these modifiers; 0 when none.
UINT FindAccelerator(UINT vk, BYTE flags);
// The text of a command's menu item; null when no menu holds it.
const char* ItemText(UINT id);

} // namespace MainMenu
