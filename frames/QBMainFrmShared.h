/*
 * Defines a constant table with one row per toolbar, and the docking mask that its first and last
 * rows share.
 */
#pragma once

// What the cuts of frames/QBMainFrm*.cpp share: the bars' table.

#include "frames/QBMainFrm.h"

namespace main_frame_shared
{

inline constexpr DWORD kTopAndBottom = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;

// The bound is fixed by kBarCount: an extra row fails to compile, but a missing one leaves a
// zero-filled entry at the end without any error. The last row carries 0 where the others have a
// command ID.
inline const CQBMainFrm::BarInfo kBars[CQBMainFrm::kBarCount] = {
    { "TemplBarAlign", 1, kTopAndBottom, "Templates", ID_VIEW_TEMPLATES_BAR },
    { "LightBarAlign", 1, CBRS_ALIGN_ANY, "Window/Level", ID_VIEW_LIGHT_BAR },
    { "AnnotationBarAlign", 1, CBRS_ALIGN_ANY, "Annotation", ID_VIEW_ANNOTATION_BAR },
    { "GridBarAlign", 1, CBRS_ALIGN_ANY, "Grid Layouts", ID_VIEW_GRID_LAYOUTS_BAR },
    { "LinkBarAlign", 1, CBRS_ALIGN_ANY, "Link", ID_VIEW_LINK_BAR },
    { "CineBarAlign", 1, CBRS_ALIGN_ANY, "Cine", ID_VIEW_CINE_BAR },
    { "TileBarAlign", 2, CBRS_ALIGN_ANY, "Tile Layouts", ID_VIEW_TILE_LAYOUTS_BAR },
    { "MainBarAlign", 2, CBRS_ALIGN_ANY, "Toolbox", ID_VIEW_TOOLBOX_BAR },
    { "FlipBarAlign", 2, CBRS_ALIGN_ANY, "Orientation", ID_VIEW_ORIENTATION_BAR },
    { "OpenBarAlign", 2, CBRS_ALIGN_ANY, "Standard", ID_VIEW_STANDARD_BAR },
    { "DictBarAlign", 3, kTopAndBottom, "Report", 0 },
};

} // namespace main_frame_shared
