/*
 * Keeps the user interface texts in a constant table and finds them by id with a linear search.
 */
#include "app/ResourceStrings.h"

namespace
{

struct CStringEntry {
    UINT id;
    const char* text;
};

// Ids must be unique, since the first match wins; their order does not matter. A text with %s is a
// printf format and needs exactly one string argument, as in 40302, where "Ann" gives "Welcome
// Ann!".
constexpr CStringEntry kStrings[] = {
    { 40004, "Sign On" },
    { 40005, "Sign Off" },
    { 40007, "Error" },
    { 40301, "You are signed on as %s." },
    { 40302, "Welcome %s!" },
    { 40303, "Hi, %s! Are you sure you want to sign off?" },
    { 40304, "You are signed off" },
    { 40305, "Good bye %s!" },
    { 40311, "Server not found   " },
    { 40334, "View image" },
    { 40335, "No appropriate window in layout" },
    { 40340, "Are you sure you want to delete\nthe selected image from the grid?" },
    { 40341, "Are you sure you want to delete\nthe selected image from the report?" },
    { 40342, "Are you sure you want to delete\nthe selected image from the print?" },
    { 40362, "No image selected" },
    { 40365, "There is no previous study in the list,\nor they cannot be downloaded." },
    { 40366, "There is no next study in the list,\nor they cannot be downloaded." },
    { 40440, "Only images selected in a grid cell can be copied." },
    { 40441, "Only images selected in a grid cell can be saved." },
};

} // namespace

// The pointer leads to a string literal: it stays valid for the whole run and must not be freed.
const char* LoadResourceString(UINT id)
{
    for (const CStringEntry& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    return nullptr;
}
