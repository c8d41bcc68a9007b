/*
 * Serves small sizes from malloc and large ones from aligned_alloc, so std::free takes either.
 */
#include "platform/LargeBlock.h"

#include <cstdlib>
#include <sys/mman.h>

namespace
{

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kLargeBlock = std::size_t(4) << 20;

} // namespace

void* AllocLargeBlock(std::size_t size)
{
    if (size < kLargeBlock)
        return std::malloc(size ? size : 1);
    // Rounded up to whole 2 MB pages: 5 MB becomes 6 MB.
    const std::size_t whole = (size + kHugePage - 1) / kHugePage * kHugePage;
    // A size near the maximum wraps round to a smaller one.
    if (whole < size)
        return nullptr;
    void* block = std::aligned_alloc(kHugePage, whole);
    if (block)
        ::madvise(block, whole, MADV_HUGEPAGE); // a hint: without huge pages it still works
    return block;
}
