#pragma once

// What the cuts of viewer/TileViewInput.cpp share: the button and key bits of the handlers'
// flags, the annotation tools they tell apart, and the Alt key as the last input carried it.

#include "base/PanelKinds.h"
#include "platform/WinTypes.h"

namespace tile_view_input_shared
{

inline constexpr UINT kMkLButton = 0x0001;
inline constexpr UINT kMkRButton = 0x0002;
inline constexpr UINT kMkControl = 0x0008;
inline constexpr UINT kMkMButton = 0x0010;

inline constexpr int kSelectTool = 1;
inline constexpr int kHounsfieldTool = 5;
inline constexpr int kSpineLabelTool = 11;
inline constexpr int kCalibrationTool = 12;

// Alt as the last input message to a tile view carried it.
inline bool s_altHeld = false;

inline bool AltHeld()
{
    return s_altHeld;
}

inline bool IsImageKind(int kind)
{
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelPrint;
}

} // namespace tile_view_input_shared
