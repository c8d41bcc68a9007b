// Window placements kept in the profile, in their text form.
#pragma once

#include "base/WindowPlacement.h"

// FALSE, leaving the placement as it was, when the entry is empty or lacks any of the numbers.
BOOL GetProfilePlacement(WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry);
BOOL WriteProfilePlacement(const WINDOWPLACEMENT* placement, LPCSTR section, LPCSTR entry);
