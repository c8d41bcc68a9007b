// The program's string table: texts by their resource ids.
#pragma once

#include "platform/WinTypes.h"

#include <string>

// The text of a string id; null for an id the table does not hold.
const char* LoadResourceString(UINT id);
// The text of a string id with its "%s" replaced by the value.
std::string FormatResourceString(UINT id, const std::string& value);
