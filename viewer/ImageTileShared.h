#pragma once

// What the cuts of viewer/ImageTile*.cpp share.

#include "base/PanelKinds.h"

namespace image_tile_shared
{

inline constexpr char kInitialPreset[] = "Initial";

inline bool DrawsOverlays(int kind)
{
    return kind == kPanelImageView || kind == kPanelReport || kind == kPanelTranscription
        || kind == kPanelPrint;
}

} // namespace image_tile_shared
