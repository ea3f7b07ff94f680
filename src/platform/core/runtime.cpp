#include "platform/core/runtime.h"

#include <ctime>
#include <random>

#include <unistd.h>

namespace platform {

namespace {

std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

} // namespace

std::string ParamStr0() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2); // the link may have been cut: try a larger buffer
  }
  // An executable outside this process's view is reported without a leading slash.
  if (path.empty() || path.front() != '/') return {};
  return path;
}

void Randomize() { SetRandSeed(static_cast<std::uint32_t>(std::time(nullptr))); }

void SetRandSeed(std::uint32_t seed) { Generator().seed(seed); }

std::int64_t Random(std::int64_t bound) {
  if (bound <= 0) return 0;
  return std::uniform_int_distribution<std::int64_t>(0, bound - 1)(Generator());
}

} // namespace platform
