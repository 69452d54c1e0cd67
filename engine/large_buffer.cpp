#include "engine/large_buffer.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__linux__) && !defined(MADV_COLLAPSE)
#define MADV_COLLAPSE 25  // Linux 6.1 and later; not yet named by this C library's headers
#endif

namespace Engine {

namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t BOOKKEEPING = 16;  // what glibc's allocator keeps in front of a mapped block

}  // namespace

size_t hugePageFill(size_t bytes) {
    if (bytes < HUGE_PAGE / 2) return bytes;
    return (bytes + BOOKKEEPING + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE - BOOKKEEPING;
}

void adviseLargeBuffer(void* data, size_t bytes) {
#if defined(__linux__)
    constexpr uintptr_t PAGE = 4096;
    if (bytes < HUGE_PAGE / 2) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(PAGE - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // A buffer mapped at a huge page's start (only the allocator's
    // bookkeeping in front of it) had that page touched before the advice,
    // so its first huge page's worth is mapped in small pages: it is made
    // one huge page now. (Collapsing keeps what the memory holds; where the
    // system cannot, nothing changes.)
    if ((reinterpret_cast<uintptr_t>(data) & (HUGE_PAGE - 1)) < PAGE)
        madvise(reinterpret_cast<void*>(begin & ~(HUGE_PAGE - 1)), HUGE_PAGE, MADV_COLLAPSE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace Engine
