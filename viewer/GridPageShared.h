/*
 * Writes an optional cell as state text: 'y' followed by the cell's id, or a lone 'n' for a null
 * cell.
 */
#pragma once

// What the cuts of viewer/GridPage*.cpp share.

#include "base/StateText.h"
#include "viewer/PageCell.h"

#include <string>

namespace grid_page_shared
{

inline void AppendCellChoice(std::string& value, const CPageCell* cell)
{
    if (cell) {
        AppendStateChar(value, 'y');
        AppendStateNumber(value, static_cast<ULONG>(cell->GetId()));
    } else {
        AppendStateChar(value, 'n');
    }
}

} // namespace grid_page_shared
