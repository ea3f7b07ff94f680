#include "platform/text/line_offsets.h"

#include <algorithm>
#include <new>

#include "platform/text/line_ends.h"

namespace platform {

std::size_t LineOffsets::TextWithin(std::size_t room) {
  // Whole chunks, and a count of 8 bytes for each.
  return room / (kChunk + sizeof(std::uint64_t)) * kChunk;
}

void LineOffsets::Start() {
  before_ = {};
  ends_ = counted_ = reserved_ = 0;
  last_line_ = full_ = false;
}

bool LineOffsets::Scan(const char* text, std::size_t size, std::size_t capacity, bool last) {
  if (full_) return false;
  if (reserved_ != capacity) {
    reserved_ = capacity;
    try {
      before_.reserve((capacity + kChunk - 1) / kChunk); // a count for every chunk begun
    } catch (const std::bad_alloc&) {
      // Grown as the text is counted instead.
    }
  }
  // A chunk is counted once it is whole, or when the text ends.
  const std::size_t to = last ? size : size / kChunk * kChunk;
  try {
    CountLineEnds(text, counted_, to, kChunk, [&](std::size_t ends) {
      before_.push_back(ends_);
      ends_ += ends;
      counted_ = std::min(counted_ + kChunk, to);
    });
  } catch (const std::bad_alloc&) {
    full_ = true; // no memory for more counts: the lines counted so far are kept
    return false;
  }
  // Text after the last CR or LF is a line of its own.
  if (last) last_line_ = size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r';
  return true;
}

std::size_t LineOffsets::End(const char* text, std::size_t index) const {
  if (index >= ends_) return counted_; // the last line, ended by the text's end
  // The chunk that holds the line end: the last one with no more line ends
  // before it than `index`.
  const auto chunk =
      static_cast<std::size_t>(std::upper_bound(before_.begin(), before_.end(), index) -
                               before_.begin()) -
      1;
  std::size_t skip = index - before_[chunk], end = 0;
  const std::size_t from = chunk * kChunk;
  ForEachLineEnd(text, from, std::min(from + kChunk, counted_), false, [&](std::size_t at) {
    end = at;
    return skip-- > 0;
  });
  return end;
}

} // namespace platform
