#include "platform/text/string_list.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text/bounded_read.h"
#include "platform/text/read_limit.h"

namespace platform {

void TStringList::LoadFromFile(const std::string& path) {
  // The text and its line counts take at most the room the limit leaves.
  LineOffsets ends;
  std::optional<ReadBytes> read = ReadBounded(
      path, LineOffsets::TextWithin(ReadLimit()),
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
  const std::size_t kept =
      count == 0 ? 0 : std::min(ends_.End(buffer_.get(), count - 1) + 1, size_);
  if (kept >= size_) return;
  ReleasePages(buffer_.get(), size_, kept, size_);
  size_ = kept;
}

SharedText TStringList::Strings(std::size_t index) const {
  if (index >= Count())
    throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds");
  std::size_t start = 0;
  if (index > 0) {
    start = ends_.End(buffer_.get(), index - 1) + 1;
    // The previous line ended with CR LF when its CR is followed by LF.
    if (buffer_[start - 1] == '\r' && start < size_ && buffer_[start] == '\n') ++start;
  }
  return {buffer_, {buffer_.get() + start, ends_.End(buffer_.get(), index) - start}};
}

} // namespace platform
