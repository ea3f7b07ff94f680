// Where each line of a text ends, counted block by block as the text is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text/huge_buffer.h"

namespace platform {

// The line ends are counted, not recorded: for each kilobyte of the text
// the load keeps how many line ends come before it (8 bytes), and a line's
// end is found again in its kilobyte when the line is asked for. An offset
// written for every line cost more than reading the file: 4 bytes of fresh
// memory a 41-byte line (8 beyond 4 GiB) and a branch a line.
class LineOffsets {
public:
  static constexpr std::size_t kChunk = 1024;

  // The most text whose counts still fit beside it in `room`.
  static std::size_t TextWithin(std::size_t room);

  // Starts afresh.
  void Start();
  // Counts the line ends in the bytes of `text` added since the last call,
  // while they are still in the cache; `capacity` is the size the text may
  // now reach, `last` says that no bytes follow. False once there is no
  // memory for the counts: the lines counted until then are kept.
  bool Scan(const char* text, std::size_t size, std::size_t capacity, bool last);

  std::size_t Count() const { return ends_ + last_line_; }
  // Where the text of line `index` ends; the next line starts after its
  // line end. `text` is the text scanned.
  std::size_t End(const char* text, std::size_t index) const;

private:
  // Line ends before each chunk of the text.
  std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> before_;
  std::size_t ends_ = 0;     // line ends in the bytes counted
  std::size_t counted_ = 0;  // bytes of the text counted: whole chunks until the last call
  std::size_t reserved_ = 0; // the capacity the counts are reserved for
  bool last_line_ = false;   // the text ends in a line without a line end
  bool full_ = false;        // no memory for more counts
};

} // namespace platform
