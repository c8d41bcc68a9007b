// The program's string table: texts by their resource ids.
#pragma once

#include "platform/WinTypes.h"

// The text of a string id; null for an id the table does not hold.
const char* LoadResourceString(UINT id);
