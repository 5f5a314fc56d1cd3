#pragma once
// Large working memory backed by huge pages where the system offers them: one page fault then
// clears 2 MiB instead of 4 KiB, and on a virtual machine every fault is costly.
#include <cstddef>

namespace common {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// `bytes` rounded up to whole huge pages.
std::size_t HugePageRounded(std::size_t bytes);

// Uninitialised memory of HugePageRounded(bytes) bytes, aligned to a huge page and marked for
// huge pages; release it with std::free. Throws std::bad_alloc.
void* AllocateHugePageBacked(std::size_t bytes);

} // namespace common
