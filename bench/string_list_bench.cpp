// Loading a phrase file: time per byte, and what the list costs beyond the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/text/line_ends.h"
#include "platform/text/line_offsets.h"
#include "platform/text/string_list.h"

namespace {

// A file of `megabytes` MB of 40-byte Cyrillic phrases with LF line ends.
std::string MakeFile(int megabytes) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("orvalen-bench-" + std::to_string(getpid()) + "-" + std::to_string(megabytes) + ".txt"))
          .string();
  std::ofstream out(path, std::ios::binary);
  const std::string line = "Двадцатьбуквкириллиц\n";
  std::string chunk;
  while (chunk.size() < (1 << 20)) chunk += line;
  for (int i = 0; i < megabytes; ++i) out << chunk;
  return path;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void BM_LoadFromFile(benchmark::State& state) {
  const std::string path = MakeFile(static_cast<int>(state.range(0)));
  const auto bytes = std::filesystem::file_size(path);
  // The list's resident memory beyond the file's own bytes, taken first,
  // while the process has no freed memory to reuse.
  long added_kb = 0;
  {
    const long before = ResidentKb();
    platform::TStringList list;
    list.LoadFromFile(path);
    added_kb = ResidentKb() - before;
  }
  for (auto _ : state) {
    platform::TStringList list;
    list.LoadFromFile(path);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // VmRSS is counted lazily, a few hundred kB behind: no figure for a small file.
  if (bytes >= (64u << 20))
    state.counters["overhead_%"] = 100.0 * (double(added_kb) * 1024 / double(bytes) - 1);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadFromFile)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// The split of text already in memory: its line ends counted by the
// kilobyte, as the load counts them.
void BM_SplitCrLf(benchmark::State& state) {
  std::string text;
  while (text.size() < (8 << 20)) text += "a phrase of some length\r\n";
  platform::LineOffsets ends;
  for (auto _ : state) {
    ends.Start();
    ends.Scan(text.data(), text.size(), text.size(), true);
    benchmark::DoNotOptimize(ends.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitCrLf)->Unit(benchmark::kMillisecond);

// Finding each line end, as the lookup of a line does in its kilobyte.
void BM_LineEnds(benchmark::State& state) {
  std::string text;
  while (text.size() < (8 << 20)) text += "a phrase of some length\r\n";
  for (auto _ : state) {
    std::size_t ends = 0;
    platform::ForEachLineEnd(text.data(), 0, text.size(), true, [&](std::size_t) {
      ++ends;
      return true;
    });
    benchmark::DoNotOptimize(ends);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineEnds)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
