// The free tops of the threads' heaps, given back to the system. The C library's trim gives
// back the free pages inside every heap, but of a heap that threads other than the main one use
// only once its free top outgrows a threshold that large blocks raise to tens of megabytes: until
// then each such heap keeps resident what its thread's busiest moment touched, which after the
// loads of a large study adds up over all the threads that ran them.
#pragma once

#include <cstddef>

namespace HeapTrim
{

// Takes the free top of the calling thread's heap in blocks and hands them back with their pages
// dropped, so that it stays free but no longer resident. Returns the bytes whose pages were
// dropped (0 where the thread uses the main heap, or the C library's allocator is not in use).
std::size_t GiveBackThreadHeapTop();

// The same for the heaps that no running thread holds, each from a short-lived thread of its
// own that takes one of them, and for the calling thread's. The number of such threads is kept
// below the heaps left free, so that none makes a heap of its own. Returns the bytes dropped.
std::size_t GiveBackHeapTops();

} // namespace HeapTrim
