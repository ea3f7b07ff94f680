#include "platform/line_offsets.h"

#include <algorithm>
#include <new>

#include "platform/line_ends.h"

namespace platform {

namespace {

// Line ends in a sample from the `have` bytes read, scaled to the `expected`
// whole: enough room for the offsets in one allocation for files of even
// lines. The room beyond the last offset is never touched, so it costs no
// memory.
std::size_t EstimatedLines(const char* begin, std::size_t have, std::size_t expected) {
  const std::size_t sample = std::min<std::size_t>(have, 256 * 1024);
  std::size_t ends = 0;
  for (std::size_t i = 0; i < sample; ++i) ends += begin[i] == '\n' || begin[i] == '\r';
  if (sample == 0 || sample >= expected) return ends + 1;
  return static_cast<std::size_t>(double(ends + 1) * double(expected) / double(sample) * 1.25) + 16;
}

} // namespace

void LineOffsets::Start(std::size_t room) {
  wide_ = false;
  narrow_ends_ = {};
  wide_ends_ = {};
  room_ = room;
  scanned_ = reserved_ = 0;
  full_ = false;
}

bool LineOffsets::Scan(const char* text, std::size_t size, std::size_t capacity, bool last) {
  if (full_) return false;
  if (capacity > UINT32_MAX && !wide_) {
    // The text may reach past what 4-byte offsets reach.
    try {
      wide_ends_.assign(narrow_ends_.begin(), narrow_ends_.end());
    } catch (const std::bad_alloc&) {
      full_ = true; // no memory for wider offsets: keep the lines found
      return false;
    }
    narrow_ends_ = {};
    wide_ = true;
  }
  full_ = wide_ ? !ScanInto(wide_ends_, text, size, capacity, last)
                : !ScanInto(narrow_ends_, text, size, capacity, last);
  scanned_ = size;
  return !full_;
}

template <class T>
bool LineOffsets::ScanInto(Ends<T>& ends, const char* text, std::size_t size, std::size_t capacity,
                           bool last) {
  if (reserved_ != capacity) {
    reserved_ = capacity;
    try {
      ends.reserve(std::min(EstimatedLines(text, size, capacity), room_ / sizeof(T)));
    } catch (const std::bad_alloc&) {
      // Grown as lines are found instead.
    }
  }
  try {
    return ForEachLineEnd(text, scanned_, size, last, [&](std::size_t offset) {
      // The text up to this line's end and every offset fit in the room.
      const std::size_t kept = std::min(offset + 1, size);
      if (kept + (ends.size() + 1) * sizeof(T) > room_) return false;
      ends.push_back(static_cast<T>(offset));
      return true;
    });
  } catch (const std::bad_alloc&) {
    return false; // no memory for more offsets: the lines found so far are kept
  }
}

} // namespace platform
