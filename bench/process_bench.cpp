// How long one start holds the calling (GUI) thread, with a small parent and
// with a parent of about 1 GiB resident. A fork()-based start is measured
// beside it for comparison.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <dirent.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/process.h"

namespace {

bool HasChildren() {
  std::ifstream in("/proc/thread-self/children");
  if (in) return in.peek() != std::ifstream::traits_type::eof();
  // Kernels without the children file: look for any process whose parent is us.
  DIR* proc = opendir("/proc");
  bool found = false;
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto paren = line.rfind(')');
    if (paren != std::string::npos &&
        std::stoi(line.substr(paren + 4)) == static_cast<int>(getpid())) {
      found = true;
      break;
    }
  }
  if (proc) closedir(proc);
  return found;
}

// Lets the child watches reap what has been started, as the main loop would.
void Reap() {
  while (HasChildren()) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(100);
  }
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Touched memory of the given size, held for one benchmark.
std::unique_ptr<char[]> Ballast(std::size_t mib) {
  if (mib == 0) return nullptr;
  const std::size_t bytes = mib << 20;
  std::unique_ptr<char[]> ballast(new char[bytes]);
  std::memset(ballast.get(), 1, bytes);
  benchmark::DoNotOptimize(ballast.get());
  return ballast;
}

void BM_Execute(benchmark::State& state) {
  const auto ballast = Ballast(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    platform::TProcess process(nullptr);
    process.SetCommandLine("true");
    process.Execute();
    state.PauseTiming();
    Reap();
    state.ResumeTiming();
  }
  state.counters["rss_MiB"] = ResidentMiB();
}

void BM_ForkForComparison(benchmark::State& state) {
  const auto ballast = Ballast(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    state.PauseTiming();
    waitpid(pid, nullptr, 0);
    state.ResumeTiming();
  }
  state.counters["rss_MiB"] = ResidentMiB();
}

BENCHMARK(BM_Execute)
    ->ArgName("resident_MiB")
    ->Arg(0)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ForkForComparison)
    ->ArgName("resident_MiB")
    ->Arg(0)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
