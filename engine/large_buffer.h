// Large buffers on huge pages. A freshly reserved buffer of megabytes costs
// a page fault (about 5 us on a virtual machine) for every 4 KiB it touches;
// backed by 2 MiB pages it costs a few.
#pragma once

#include <cstddef>

namespace Engine {

// The number of bytes to ask the memory allocator for, at least `bytes`,
// so that a large buffer fills whole huge pages with the allocator's few
// bytes of bookkeeping in front: the system then maps it at a huge page's
// start, and every huge page of it can be one. Sizes under 1 MiB stay as
// they are.
size_t hugePageFill(size_t bytes);

// Asks the system to back a large, freshly reserved buffer with huge pages.
// The advice covers every page of the buffer; the system uses a huge page
// wherever one fits in the memory the buffer was mapped in. Does nothing
// for buffers under 1 MiB or where the system has no such advice.
void adviseLargeBuffer(void* data, size_t bytes);

}  // namespace Engine
