// Where each line of a text ends, found block by block as the text is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/huge_buffer.h"

namespace platform {

// 4 bytes a line while the text is under 4 GiB, 8 beyond: for phrases of
// some 40 bytes the offsets cost a tenth of the text. The text and its
// offsets together stay within the room given; the lines beyond are left out.
class LineOffsets {
public:
  // Starts afresh, with `room` for the text and the offsets.
  void Start(std::size_t room = SIZE_MAX);
  // Finds the line ends in the bytes of `text` added since the last call,
  // while they are still in the cache; `capacity` is the size the text may
  // now reach, `last` says that no bytes follow. False once the room is full.
  bool Scan(const char* text, std::size_t size, std::size_t capacity, bool last);

  std::size_t Count() const { return wide_ ? wide_ends_.size() : narrow_ends_.size(); }
  // Where the text of line `index` ends; the next line starts after its
  // line end.
  std::size_t End(std::size_t index) const {
    return wide_ ? std::size_t(wide_ends_[index]) : std::size_t(narrow_ends_[index]);
  }

private:
  template <class T> using Ends = std::vector<T, HugePageAllocator<T>>;
  template <class T>
  bool ScanInto(Ends<T>& ends, const char* text, std::size_t size, std::size_t capacity, bool last);

  bool wide_ = false;
  Ends<std::uint32_t> narrow_ends_;
  Ends<std::uint64_t> wide_ends_;
  std::size_t room_ = SIZE_MAX;
  std::size_t scanned_ = 0;  // bytes of the text looked at
  std::size_t reserved_ = 0; // the capacity the offsets are reserved for
  bool full_ = false;        // a line did not fit in the room
};

} // namespace platform
