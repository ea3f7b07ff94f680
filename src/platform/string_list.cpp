#include "platform/string_list.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

} // namespace

void TStringList::LoadFromFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the start-up.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) throw EFOpenError("Unable to open file \"" + path + "\"");
  ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

  struct stat st {};
  std::size_t capacity = 64 * 1024;
  if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    capacity = static_cast<std::size_t>(st.st_size) + 1; // +1 sees the end in one read
  std::unique_ptr<char[]> buffer;
  try {
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  } catch (const std::bad_alloc&) { // larger than memory: read what fits
    capacity = 64 * 1024;
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) { // the file grew, or its size was unknown
      const std::size_t grown = capacity * 2;
      std::unique_ptr<char[]> larger;
      try {
        larger = std::make_unique_for_overwrite<char[]>(grown);
      } catch (const std::bad_alloc&) {
        break; // no memory for more: like a read error, keep what was read
      }
      std::memcpy(larger.get(), buffer.get(), size);
      buffer = std::move(larger);
      capacity = grown;
    }
    const ssize_t n = ::read(file.fd, buffer.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; // end of file, or a read error: keep what was read
    size += static_cast<std::size_t>(n);
  }
  buffer_ = std::move(buffer);
  size_ = size;
  Split();
}

void TStringList::SetText(std::string_view text) {
  buffer_ = std::make_unique_for_overwrite<char[]>(text.size());
  std::memcpy(buffer_.get(), text.data(), text.size());
  size_ = text.size();
  Split();
}

namespace {

// Hands `line_end` the offset of every line's end, in order.
template <class LineEnd>
void ForEachLineEnd(const char* begin, std::size_t size, LineEnd line_end) {
  const char* const end = begin + size;
  const char* line = begin;
  // memchr finds the LFs fast; CRs are looked for only within each stretch.
  while (line < end) {
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', end - line));
    const char* const stretch_end = lf ? lf : end;
    bool crlf = false;
    while (line < stretch_end) {
      const char* cr = static_cast<const char*>(std::memchr(line, '\r', stretch_end - line));
      if (!cr) break;
      line_end(cr - begin);
      line = cr + 1;
      if (line == lf) { // CR LF is one line end
        crlf = true;
        break;
      }
    }
    if (crlf) {
      line = lf + 1;
      continue;
    }
    if (!lf) {
      if (line < end) line_end(end - begin); // the last line needs no line end
      break;
    }
    line_end(lf - begin);
    line = lf + 1;
  }
}

} // namespace

void TStringList::Split() {
  if (size_ <= UINT32_MAX)
    ends_.emplace<std::vector<std::uint32_t>>();
  else
    ends_.emplace<std::vector<std::uint64_t>>();
  std::visit(
      [&](auto& ends) {
        using Offset = typename std::decay_t<decltype(ends)>::value_type;
        try {
          ForEachLineEnd(buffer_.get(), size_,
                         [&](std::size_t offset) { ends.push_back(static_cast<Offset>(offset)); });
        } catch (const std::bad_alloc&) {
          // No memory for more offsets: the lines found so far are kept.
        }
      },
      ends_);
}

std::size_t TStringList::Count() const {
  return std::visit([](const auto& ends) { return ends.size(); }, ends_);
}

std::size_t TStringList::EndOf(std::size_t index) const {
  return std::visit([index](const auto& ends) { return std::size_t(ends[index]); }, ends_);
}

std::string_view TStringList::Strings(std::size_t index) const {
  if (index >= Count())
    throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds");
  std::size_t start = 0;
  if (index > 0) {
    start = EndOf(index - 1) + 1;
    // The previous line ended with CR LF when its CR is followed by LF.
    if (buffer_[start - 1] == '\r' && start < size_ && buffer_[start] == '\n') ++start;
  }
  return {buffer_.get() + start, EndOf(index) - start};
}

} // namespace platform
