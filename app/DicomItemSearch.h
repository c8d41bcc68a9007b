// Look-ups of attributes in a toolkit item, sub-items included.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class DcmItem;
class DcmElement;
class DcmTagKey;

// The element the item's search (from its start, into sequences) finds; null otherwise.
DcmElement* FindDicomElement(DcmItem* item, const DcmTagKey& tag);
// FALSE for a null item, a missing element or one without a string value.
BOOL GetDicomString(DcmItem* item, const DcmTagKey& tag, std::string& value);
