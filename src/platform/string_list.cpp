#include "platform/string_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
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

// A source silent this long has given all it will give.
constexpr int kIdleMs = 3000;

// Bytes in use as counted against a limit: the first figure of
// /proc/self/statm (pages), or the kB of a /proc/self/status line.
std::size_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t DataInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  return 0;
}

// The most the reading may take: half of the machine's memory, and a quarter
// of what the process's memory limits leave, so that a tick can still copy a
// line as long as the file, and the toolkit can draw.
std::size_t ReadLimit() {
  std::size_t limit = SIZE_MAX;
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0)
    limit = static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
  auto leave_room = [&](int resource, std::size_t in_use) {
    rlimit rl{};
    if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
    const std::size_t cap = static_cast<std::size_t>(rl.rlim_cur);
    limit = std::min(limit, cap > in_use ? (cap - in_use) / 4 : 0);
  };
  leave_room(RLIMIT_AS, AddressSpaceInUse());
  leave_room(RLIMIT_DATA, DataInUse());
  return std::max<std::size_t>(limit, 64 * 1024);
}

// Reads into `buffer` from a descriptor that may be non-blocking; 0 at the
// end, and also when nothing came for kIdleMs.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return n;
    pollfd ready{fd, POLLIN, 0};
    const int rc = ::poll(&ready, 1, kIdleMs);
    if (rc == 0) return 0;
    if (rc < 0 && errno != EINTR) return -1;
  }
}

} // namespace

void TStringList::LoadFromFile(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the start-up.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) throw EFOpenError("Unable to open file \"" + path + "\"");

  struct stat st {};
  const bool regular = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  // A regular file always delivers; anything else (a pipe, a device) is read
  // without blocking, so that a silent source ends the reading.
  if (regular) ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  const std::size_t limit = ReadLimit();
  std::size_t capacity = std::min<std::size_t>(64 * 1024, limit);
  if (regular && st.st_size > 0) // +1 sees the end in one read
    capacity = std::min(static_cast<std::size_t>(st.st_size) + 1, limit);
  std::unique_ptr<char[]> buffer;
  try {
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  } catch (const std::bad_alloc&) { // larger than memory: read what fits
    capacity = 64 * 1024;
    buffer = std::make_unique_for_overwrite<char[]>(capacity);
  }
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {         // the file grew, or its size was unknown
      if (capacity == limit) break; // as much as may be held: keep what was read
      const std::size_t grown = std::min(capacity * 2, limit);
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
    const ssize_t n = ReadSome(file.fd, buffer.get() + size, capacity - size);
    if (n <= 0) break; // end of file, silence or a read error: keep what was read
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
