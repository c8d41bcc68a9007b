#pragma once

// What app/QBAppCommands.cpp and app/QBAppCommandUpdates.cpp share.

#include "platform/WinTypes.h"

#include <cstddef>
#include <initializer_list>

class CCardPanel;
class CImagePanel;
class CQBApp;

namespace app_commands_shared
{

// The card that a show command (33012, 33013, 33015, 33016, 33394) toggles; the study list
// stands for the study panel's command.
CCardPanel* CardShownBy(const CQBApp& app, UINT id);

// The card that a keep-on-top command (33001 .. 33005) switches.
CCardPanel* CardKeptOnTopBy(const CQBApp& app, UINT id);

// A command the handler took but that does nothing at this level.
inline constexpr UINT kFrameHandledIds[]
    = { 57601, 32924, 32925, 33070, 33108, 33109, 33392, 33395 };

template <std::size_t N> bool IsOneOf(UINT id, const UINT (&list)[N])
{
    for (UINT entry : list)
        if (entry == id)
            return true;
    return false;
}

CImagePanel* ActiveImagePanel();

int ActivePanelKind();

inline bool KindIn(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

// The tile layout commands 33040 to 33048: columns x rows.
inline constexpr int kTileLayouts[9][2]
    = { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 2, 3 }, { 3, 3 }, { 4, 3 }, { 3, 4 } };

// Tools of the commands 1030 to 1040.
inline constexpr int kToolOfCommand[11] = { 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11 };

inline constexpr int kCalibrationTool = 12;

// An option a command flips and its menu item shows checked. `set`, where there is one, applies
// the new value; a guarded option changes only for the member that holds the floor.
struct COptionToggle {
    UINT id;
    BOOL CQBApp::*flag;
    void (CQBApp::*set)(BOOL);
    bool guarded;
};

// The option the command flips; null for other commands.
const COptionToggle* FindOptionToggle(UINT id);

} // namespace app_commands_shared
