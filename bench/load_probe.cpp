// Loads a phrase file once and prints how long it took, how many lines it
// has, and how much resident memory the list added.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/string_list.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const long before = ResidentKb();
  platform::TStringList list;
  const auto start = std::chrono::steady_clock::now();
  list.LoadFromFile(argv[1]);
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "load_us=%lld lines=%zu rss_added_kb=%ld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()),
      list.Count(), ResidentKb() - before);
  return 0;
}
