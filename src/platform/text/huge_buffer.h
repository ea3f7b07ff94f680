// Memory for a file's bytes and for its line offsets: aligned so that the
// kernel can back a large block with huge pages, which halves the cost of
// faulting fresh memory in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform {

constexpr std::size_t kHugePage = 2 << 20;

struct BufferFree {
  void operator()(char* p) const;
};
using Buffer = std::unique_ptr<char[], BufferFree>;

// Throws std::bad_alloc when there is no memory for `size` bytes.
Buffer AllocateBuffer(std::size_t size);

// Gives the whole pages of [from, to) of `buffer` back to the system; they
// read as zeros afterwards. Only in a buffer of a huge page or more: a
// smaller one shares its pages with the allocator's other blocks.
void ReleasePages(char* buffer, std::size_t buffer_size, std::size_t from, std::size_t to);

// For containers: the line counts of a large file take megabytes, faulted
// in by huge pages as the text is.
template <class T> struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U> HugePageAllocator(const HugePageAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return reinterpret_cast<T*>(AllocateBuffer(n * sizeof(T)).release());
  }
  void deallocate(T* p, std::size_t) { BufferFree()(reinterpret_cast<char*>(p)); }
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

} // namespace platform
