#include "app/ResourceStrings.h"

namespace
{

struct CStringEntry {
    UINT id;
    const char* text;
};

constexpr CStringEntry kStrings[] = {
    { 40334, "View image" },
    { 40335, "No appropriate window in layout" },
};

} // namespace

const char* LoadResourceString(UINT id)
{
    for (const CStringEntry& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}
