#pragma once

// What the cuts of viewer/ImagePanel*.cpp share.

namespace image_panel_shared
{

// How many places the tile at index lies outside the shown tiles first..last (0: shown).
inline int DistanceTo(int index, int first, int last)
{
    return index < first ? first - index : (index > last ? index - last : 0);
}

} // namespace image_panel_shared
