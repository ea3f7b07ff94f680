// Loading a phrase file: time per byte, and what the list costs beyond the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/line_ends.h"
#include "platform/line_offsets.h"
#include "platform/string_list.h"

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

void BM_LoadFromFile(benchmark::State& state) {
  const std::string path = MakeFile(static_cast<int>(state.range(0)));
  const auto bytes = std::filesystem::file_size(path);
  std::size_t lines = 0;
  for (auto _ : state) {
    platform::TStringList list;
    list.LoadFromFile(path);
    lines = list.Count();
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // One 4-byte offset per line: the list's cost beyond the file's own bytes.
  state.counters["overhead_%"] = 100.0 * double(lines * sizeof(std::uint32_t)) / double(bytes);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadFromFile)->Arg(1)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// The split of text already in memory: its line ends and their offsets, as
// the load finds them.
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

// The scan alone, without the offsets: what finding the line ends costs.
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
