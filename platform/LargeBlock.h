// Heap blocks for large bodies (uploads of whole DICOM files). Fresh pages are costly to fault
// in one by one; blocks of 4 MB and more are placed on 2 MB boundaries and asked to be backed
// by huge pages where the system allows it. Freed with std::free, grown with std::realloc, like
// any C runtime block.
#pragma once

#include <cstddef>

void* AllocLargeBlock(std::size_t size);
