#include "platform/string_list.h"

#include "platform/read_limit.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace platform {

namespace {

constexpr std::size_t kHugePage = 2 << 20;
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
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd ready{fd, POLLIN, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(std::min<long long>(kIdleMs, left.count())));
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
  // A regular file is the file it was at open: what a writer appends after
  // is not read. One of size 0 may still have content (/proc) or be filled
  // while read: it is bounded like a pipe.
  const bool sized = regular && st.st_size > 0;
  const auto deadline = std::chrono::steady_clock::now() + kSourceTime;
  // The list takes at most `room`; the text leaves space for one offset.
  const std::size_t room = ReadLimit();
  const std::size_t limit = std::min(room - sizeof(std::uint64_t),
                                     sized ? static_cast<std::size_t>(st.st_size) : kSourceBytes);
  std::size_t capacity = sized ? limit : std::min<std::size_t>(64 * 1024, limit);
  Buffer buffer;
  try {
    buffer = AllocateBuffer(capacity);
  } catch (const std::bad_alloc&) { // larger than memory: read what fits
    capacity = std::min<std::size_t>(64 * 1024, limit);
    buffer = AllocateBuffer(capacity);
  }
  buffer_ = std::move(buffer);
  size_ = 0;
  if (capacity <= UINT32_MAX)
    ends_.emplace<Offsets<std::uint32_t>>();
  else
    ends_.emplace<Offsets<std::uint64_t>>();
  // The offsets count against the same limit: a file of nothing but line
  // ends would otherwise cost five times what was read.
  Splitting split{room};
  for (;;) {
    if (size_ == limit) break; // all of the file, or as much as may be held
    if (size_ == capacity) {   // its size unknown, or no memory for all of it at once
      const std::size_t grown = std::min(capacity * 2, limit);
      Buffer larger;
      try {
        larger = AllocateBuffer(grown);
      } catch (const std::bad_alloc&) {
        break; // no memory for more: like a read error, keep what was read
      }
      std::memcpy(larger.get(), buffer_.get(), size_);
      buffer_ = std::move(larger);
      capacity = grown;
    }
    if (!sized && std::chrono::steady_clock::now() >= deadline) break;
    const ssize_t n = ReadSome(file.fd, buffer_.get() + size_, std::min(capacity - size_, kBlock),
                               sized ? std::chrono::steady_clock::time_point::max() : deadline);
    if (n <= 0) break; // end of file, silence or a read error: keep what was read
    size_ += static_cast<std::size_t>(n);
    if (!SplitMore(split, capacity, false)) break; // nothing more would be kept
  }
  SplitMore(split, capacity, true);
  ReleaseTail();
}

void TStringList::SetText(std::string_view text) {
  buffer_ = AllocateBuffer(text.size());
  std::memcpy(buffer_.get(), text.data(), text.size());
  size_ = text.size();
  Split();
}

void TStringList::BufferFree::operator()(char* p) const { std::free(p); }

TStringList::Buffer TStringList::AllocateBuffer(std::size_t size) {
  if (size < kHugePage) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return Buffer(static_cast<char*>(p));
  }
  // Whole huge pages, on a huge-page boundary: the kernel backs them only so.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < size) throw std::bad_alloc();
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  ::madvise(p, rounded, MADV_HUGEPAGE); // advice only: without it, small pages serve
  return Buffer(static_cast<char*>(p));
}

namespace {

// The line ends of a block from its LF and CR bit masks: every CR, and every
// LF but one just after a CR (`after_cr`: the block starts after a CR). Each
// goes to `line_end` with its offset; false once `line_end` says false.
template <class LineEnd>
bool HandLineEnds(std::size_t at, unsigned lfs, unsigned crs, unsigned after_cr,
                  LineEnd& line_end) {
  for (unsigned ends = crs | (lfs & ~((crs << 1) | after_cr)); ends; ends &= ends - 1)
    if (!line_end(at + static_cast<std::size_t>(__builtin_ctz(ends)))) return false;
  return true;
}

// Calls `line_end` with the offset of every line end in [i, to), in order:
// every CR, and every LF but the one of a CR LF. False once `line_end`
// says false.
template <class LineEnd>
bool ScanSse2(const char* begin, std::size_t i, std::size_t to, LineEnd& line_end) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  unsigned after_cr = i > 0 && begin[i - 1] == '\r';
  for (; i + 16 <= to; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    if (!HandLineEnds(i, lfs, crs, after_cr, line_end)) return false;
    after_cr = crs >> 15;
  }
#endif
  for (; i < to; ++i)
    if ((begin[i] == '\r' || (begin[i] == '\n' && !(i > 0 && begin[i - 1] == '\r'))) &&
        !line_end(i))
      return false;
  return true;
}

#if defined(__SSE2__) && defined(__GNUC__)
// The same, 32 bytes at a time, on processors that have AVX2.
template <class LineEnd>
__attribute__((target("avx2"))) bool ScanAvx2(const char* begin, std::size_t i, std::size_t to,
                                              LineEnd& line_end) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  unsigned after_cr = i > 0 && begin[i - 1] == '\r';
  for (; i + 32 <= to; i += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + i));
    const auto lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)));
    const auto crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
    if (!HandLineEnds(i, lfs, crs, after_cr, line_end)) return false;
    after_cr = crs >> 31;
  }
  return ScanSse2(begin, i, to, line_end);
}
#endif

// Hands `line_end` the offset of every line's end in [from, to), in order;
// a CR just before `from` makes an LF at `from` the end of its CR LF. With
// `last`, the bytes end at `to`, and a last line needs no line end. False
// once `line_end` says false.
template <class LineEnd>
bool ForEachLineEnd(const char* begin, std::size_t from, std::size_t to, bool last,
                    LineEnd line_end) {
#if defined(__SSE2__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!(avx2 ? ScanAvx2(begin, from, to, line_end) : ScanSse2(begin, from, to, line_end)))
    return false;
#else
  if (!ScanSse2(begin, from, to, line_end)) return false;
#endif
  // Text after the last CR or LF is a line of its own.
  return !last || to == 0 || begin[to - 1] == '\n' || begin[to - 1] == '\r' || line_end(to);
}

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

void TStringList::Split(std::size_t room) {
  if (size_ <= UINT32_MAX)
    ends_.emplace<Offsets<std::uint32_t>>();
  else
    ends_.emplace<Offsets<std::uint64_t>>();
  Splitting split{room};
  SplitMore(split, size_, true);
  ReleaseTail();
}

bool TStringList::SplitMore(Splitting& split, std::size_t expected, bool last) {
  if (split.full) return false;
  if (size_ > UINT32_MAX && std::holds_alternative<Offsets<std::uint32_t>>(ends_)) {
    // The file grew past what 4-byte offsets reach.
    try {
      const auto& narrow = std::get<Offsets<std::uint32_t>>(ends_);
      ends_ = Offsets<std::uint64_t>(narrow.begin(), narrow.end());
    } catch (const std::bad_alloc&) {
      split.full = true; // no memory for wider offsets: keep the lines found
      return false;
    }
  }
  std::visit(
      [&](auto& ends) {
        using Offset = typename std::decay_t<decltype(ends)>::value_type;
        if (split.expected != expected) {
          split.expected = expected;
          try {
            ends.reserve(std::min(EstimatedLines(buffer_.get(), size_, expected),
                                  split.room / sizeof(Offset)));
          } catch (const std::bad_alloc&) {
            // Grown as lines are found instead.
          }
        }
        try {
          split.full =
              !ForEachLineEnd(buffer_.get(), split.scanned, size_, last, [&](std::size_t offset) {
                // The text up to this line's end and every offset fit in
                // the room.
                const std::size_t text = std::min(offset + 1, size_);
                if (text + (ends.size() + 1) * sizeof(Offset) > split.room) return false;
                ends.push_back(static_cast<Offset>(offset));
                return true;
              });
        } catch (const std::bad_alloc&) {
          split.full = true; // no memory for more offsets: the lines found so far are kept
        }
      },
      ends_);
  split.scanned = size_;
  return !split.full;
}

// The bytes after the last line kept are never read again: their pages go
// back to the system.
void TStringList::ReleaseTail() {
  const std::size_t count = Count();
  const std::size_t kept = count == 0 ? 0 : std::min(EndOf(count - 1) + 1, size_);
  if (kept >= size_) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer_.get());
  const std::uintptr_t from = (begin + kept + page - 1) / page * page;
  const std::uintptr_t to = (begin + size_) / page * page;
  // Only whole pages of the buffer's own: a small buffer shares its pages
  // with the allocator's other blocks.
  if (size_ >= kHugePage && from < to)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  size_ = kept;
}

std::size_t TStringList::Count() const {
  return std::visit([](const auto& ends) { return ends.size(); }, ends_);
}

std::size_t TStringList::EndOf(std::size_t index) const {
  return std::visit([index](const auto& ends) { return std::size_t(ends[index]); }, ends_);
}

SharedText TStringList::Strings(std::size_t index) const {
  if (index >= Count())
    throw std::out_of_range("List index (" + std::to_string(index) + ") out of bounds");
  std::size_t start = 0;
  if (index > 0) {
    start = EndOf(index - 1) + 1;
    // The previous line ended with CR LF when its CR is followed by LF.
    if (buffer_[start - 1] == '\r' && start < size_ && buffer_[start] == '\n') ++start;
  }
  return {buffer_, {buffer_.get() + start, EndOf(index) - start}};
}

} // namespace platform
