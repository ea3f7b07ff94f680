#include "platform/text/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Read in blocks that stay in the cache until they are split: one huge
// page each, which loaded faster than smaller or larger blocks.
constexpr std::size_t kBlock = kHugePage;

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A source silent this long has given all it will give.
constexpr int kIdleMs = 3000;

// A source that is not a regular file gives at most this much, in this
// long: a program piping a phrase list of a few MB takes a second or two,
// well inside both; a writer without end (`yes`) fills the size in a tenth of
// a second, and a slow one that never falls silent ends with the time.
constexpr std::size_t kSourceBytes = 64 << 20;
constexpr auto kSourceTime = std::chrono::seconds(4);

// Reads into `buffer` from a descriptor that may be non-blocking; 0 at the
// end, and also when nothing came for kIdleMs or by `deadline`.
ssize_t ReadSome(int fd, char* buffer, std::size_t size,
                 std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return n;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd ready{fd, POLLIN, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(std::min<long long>(kIdleMs, left.count())));
    if (rc == 0) return 0;
    if (rc < 0 && errno != EINTR) return -1;
  }
}

} // namespace

std::optional<ReadBytes> ReadBounded(const std::string& path, std::size_t limit,
                                     const OnRead& on_read) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the start-up.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::nullopt;

  struct stat st = {};
  const bool regular = ::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode);
  // A regular file always delivers; anything else (a pipe, a device) is read
  // without blocking, so that a silent source ends the reading.
  if (regular) ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  // A regular file is the file it was at open: what a writer appends after
  // is not read. One of size 0 may still have content (/proc) or be filled
  // while read: it is bounded like a pipe.
  const bool sized = regular && st.st_size > 0;
  const auto deadline = std::chrono::steady_clock::now() + kSourceTime;
  limit = std::min(limit, sized ? static_cast<std::size_t>(st.st_size) : kSourceBytes);
  ReadBytes read;
  read.capacity = sized ? limit : std::min<std::size_t>(64 * 1024, limit);
  try {
    read.bytes = AllocateBuffer(read.capacity);
  } catch (const std::bad_alloc&) { // larger than memory: read what fits
    read.capacity = std::min<std::size_t>(64 * 1024, limit);
    read.bytes = AllocateBuffer(read.capacity);
  }
  for (;;) {
    if (read.size == limit) break;    // all of the file, or as much as may be held
    if (read.size == read.capacity) { // its size unknown, or no memory for all of it at once
      const std::size_t grown = std::min(read.capacity * 2, limit);
      Buffer larger;
      try {
        larger = AllocateBuffer(grown);
      } catch (const std::bad_alloc&) {
        break; // no memory for more: like a read error, keep what was read
      }
      std::memcpy(larger.get(), read.bytes.get(), read.size);
      read.bytes = std::move(larger);
      read.capacity = grown;
    }
    if (!sized && std::chrono::steady_clock::now() >= deadline) break;
    const ssize_t n =
        ReadSome(file.fd, read.bytes.get() + read.size, std::min(read.capacity - read.size, kBlock),
                 sized ? std::chrono::steady_clock::time_point::max() : deadline);
    if (n <= 0) break; // end of file, silence or a read error: keep what was read
    read.size += static_cast<std::size_t>(n);
    if (!on_read(read.bytes.get(), read.size, read.capacity)) break;
  }
  return read;
}

} // namespace platform
