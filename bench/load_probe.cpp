// Loads a phrase file once and prints how long it took, how many lines it
// has, and how much resident memory the list added.
//
// With --floor, prints instead what any load into fresh memory must pay:
// faulting in a buffer of the file's size (huge pages advised, as for the
// list), and copying the file from the page cache into that buffer once it
// is faulted in.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/huge_buffer.h"
#include "platform/text/string_list.h"

namespace {

using Clock = std::chrono::steady_clock;

long long Microseconds(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

int Floor(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st = {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(path);
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  auto start = Clock::now();
  auto buffer = platform::AllocateBuffer(size + 1);
  // One byte a page: each first touch faults in (and the kernel zeroes) a
  // page, small or huge.
  for (std::size_t i = 0; i < size + 1; i += 4096) buffer[i] = 1;
  const auto fault = Clock::now() - start;
  start = Clock::now();
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(fd, buffer.get() + got, size + 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  const auto copy = Clock::now() - start;
  ::close(fd);
  std::printf("fault_us=%lld copy_us=%lld bytes=%zu\n", Microseconds(fault), Microseconds(copy),
              got);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return Floor(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s [--floor] FILE\n", argv[0]);
    return 2;
  }
  const long before = ResidentKb();
  platform::TStringList list;
  const auto start = Clock::now();
  list.LoadFromFile(argv[1]);
  const auto took = Clock::now() - start;
  std::printf("load_us=%lld lines=%zu rss_added_kb=%ld\n", Microseconds(took), list.Count(),
              ResidentKb() - before);
  return 0;
}
