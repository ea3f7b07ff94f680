/*
 * Allocates heap blocks, large ones in whole huge pages, and can drop a large block's pages
 * without freeing the block.
 */
#include "platform/text/huge_buffer.h"

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void BufferFree::operator()(char* p) const { std::free(p); }

Buffer AllocateBuffer(std::size_t size) {
  if (size < kHugePage) {
    // malloc(0) may return null, which would pass for a lack of memory.
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return Buffer(static_cast<char*>(p));
  }
  // Whole huge pages, on a huge-page boundary: the kernel backs them only so.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  // A size near SIZE_MAX wraps the sum above, leaving `rounded` at 0.
  if (rounded < size) throw std::bad_alloc();
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  ::madvise(p, rounded, MADV_HUGEPAGE); // advice only: without it, small pages serve
  return Buffer(static_cast<char*>(p));
}

void ReleasePages(char* buffer, std::size_t buffer_size, std::size_t from, std::size_t to) {
  if (buffer_size < kHugePage) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
  // Rounds inward to spare bytes outside the range: with 4096-byte pages, offsets 5000 to 20000 of
  // an aligned buffer release only 8192 to 16384.
  const std::uintptr_t first = (begin + from + page - 1) / page * page;
  const std::uintptr_t last = (begin + to) / page * page;
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

} // namespace platform
