/*
 * Allocates memory in whole 2 MiB huge pages, aligned to a huge page, and asks the kernel to back
 * it with huge pages.
 */
#include "common/huge_pages.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace common {

std::size_t HugePageRounded(std::size_t bytes) {
    // Refusing sizes this close to the maximum stops the rounding below from wrapping round to a
    // small size.
    if (bytes > static_cast<std::size_t>(-1) - kHugePageBytes) throw std::bad_alloc();
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

void* AllocateHugePageBacked(std::size_t bytes) {
    // Zero bytes still give one whole huge page.
    const std::size_t rounded = HugePageRounded(bytes == 0 ? 1 : bytes);
    void* p = std::aligned_alloc(kHugePageBytes, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);   // a hint: without it the memory works as well
    return p;
}

} // namespace common
