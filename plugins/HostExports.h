// The host services the program hands to plug-in modules by name. Plain functions: the plug-in
// manager gives their addresses to the modules it loads.
#pragma once

#include "plugins/QBPlugin.h"

extern "C" {

// Marks the point (column x, row y) of the image with that id in every image panel whose
// images share its frame of reference; z, a and b travel with the point. 0 without an image
// id, else 1.
int QBSetMagicX(const char* imageId, int x, int y, int z, int a, int b);
// Removes the mark from every image panel; 0 without the main frames' pages, else 1.
int QBClearMagicX();
}
