#include "platform/string_list.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "platform/bounded_read.h"
#include "platform/read_limit.h"

namespace platform {

void TStringList::LoadFromFile(const std::string& path) {
  // The text and its offsets take at most `room`; the text leaves space for
  // one offset. The offsets count too: a file of nothing but line ends would
  // otherwise cost five times what was read.
  const std::size_t room = ReadLimit();
  LineOffsets ends;
  ends.Start(room);
  std::optional<ReadBytes> read = ReadBounded(
      path, room - sizeof(std::uint64_t),
      [&](const char* bytes, std::size_t size, std::size_t capacity) {
        return ends.Scan(bytes, size, capacity, false); // false: nothing more would be kept
      });
  if (!read) throw EFOpenError("Unable to open file \"" + path + "\"");
  ends.Scan(read->bytes.get(), read->size, read->capacity, true);
  buffer_ = std::move(read->bytes);
  size_ = read->size;
  ends_ = std::move(ends);
  ReleaseTail();
}

void TStringList::ReleaseTail() {
  const std::size_t count = Count();
  const std::size_t kept = count == 0 ? 0 : std::min(ends_.End(count - 1) + 1, size_);
  if (kept >= size_) return;
  ReleasePages(buffer_.get(), size_, kept, size_);
  size_ = kept;
}

SharedText TStringList::Strings(std::size_t index) const {
  if (index >= Count())
    throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds");
  std::size_t start = 0;
  if (index > 0) {
    start = ends_.End(index - 1) + 1;
    // The previous line ended with CR LF when its CR is followed by LF.
    if (buffer_[start - 1] == '\r' && start < size_ && buffer_[start] == '\n') ++start;
  }
  return {buffer_, {buffer_.get() + start, ends_.End(index) - start}};
}

} // namespace platform
