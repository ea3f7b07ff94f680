// A long run at the fastest pace with players that never end: the program's
// resident memory, descriptors and threads stay flat, and no child of it is
// ever left defunct. ORVALEN_SOAK_SECONDS sets the length (60 by default;
// tools/test.sh --long runs 600).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/pace.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

constexpr auto kEvery = 10s;

struct Sample {
  long seconds = 0;
  long rss_kb = 0;
  long fds = 0;
  long threads = 0;
  long players = 0; // children still running
  long defunct = 0; // children ended but not reaped
};

Sample Take(pid_t pid, long seconds) {
  Sample s;
  s.seconds = seconds;
  s.rss_kb = StatusField(pid, "VmRSS");
  s.threads = StatusField(pid, "Threads");
  std::error_code ec;
  for ([[maybe_unused]] const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    ++s.fds;
  for (pid_t child : ChildPids(pid)) {
    const auto state = ProcessState(child);
    if (!state) continue;
    ++(*state == 'Z' ? s.defunct : s.players);
  }
  return s;
}

using SampleField = long Sample::*;

long MaxOf(const std::vector<Sample>& samples, std::size_t from, std::size_t to,
           SampleField field) {
  long most = 0;
  for (std::size_t i = from; i < to; ++i) most = std::max(most, samples[i].*field);
  return most;
}

TEST(Soak, TheFastestPaceWithPlayersThatNeverEndHoldsItsResourcesFlat) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers' quarantine grows the heap for minutes: run in a plain build";
  const char* env = std::getenv("ORVALEN_SOAK_SECONDS");
  const long seconds = std::max(env ? std::atol(env) : 60L, 40L);

  ProgramOptions options = WithPhrases(std::string(8, 'H') + "\n" + std::string(16, 'H') + "\n" +
                                       std::string(32, 'H') + "\n" + std::string(64, 'H') + "\n");
  options.player.sleep_seconds = 24 * 3600; // ends only with the test binary
  Program program(std::move(options));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(WaitFor([] { return Painted(ShootScreen()); }, 10s)) << DescribeScreen();
  ASSERT_NO_FATAL_FAILURE(SetFastestPace());
  MouseMove(kScreenWidth / 2, kScreenHeight / 2); // off the slider

  // Sampled on the clock: the rhythm is what is measured here.
  std::vector<Sample> samples;
  const auto start = Clock::now();
  std::printf("%8s %10s %5s %8s %8s %8s\n", "seconds", "rss kB", "fds", "threads", "players",
              "defunct");
  for (long at = kEvery.count(); at <= seconds; at += kEvery.count()) {
    std::this_thread::sleep_until(start + std::chrono::seconds(at));
    ASSERT_TRUE(program.Running()) << "the program ended: " << program.Stderr();
    samples.push_back(Take(program.pid(), at));
    const Sample& s = samples.back();
    std::printf("%8ld %10ld %5ld %8ld %8ld %8ld\n", s.seconds, s.rss_kb, s.fds, s.threads,
                s.players, s.defunct);
    std::fflush(stdout);
  }

  // The first sample is the warm-up (caches, the allocator's arenas); of the
  // rest, the last third's peak must not pass the first third's by more
  // than allocator noise. Descriptors must not move at all.
  ASSERT_GE(samples.size(), 4u);
  const std::size_t n = samples.size() - 1, third = std::max<std::size_t>(n / 3, 1);
  const long rss_early = MaxOf(samples, 1, 1 + third, &Sample::rss_kb);
  const long rss_late = MaxOf(samples, samples.size() - third, samples.size(), &Sample::rss_kb);
  std::printf("resident peak: first third %ld kB, last third %ld kB\n", rss_early, rss_late);
  EXPECT_LE(rss_late, rss_early + 2048) << "resident memory grows";
  EXPECT_LE(MaxOf(samples, samples.size() - third, samples.size(), &Sample::threads),
            MaxOf(samples, 1, 1 + third, &Sample::threads))
      << "threads grow";
  std::vector<long> fds, defunct;
  for (const Sample& s : samples) {
    fds.push_back(s.fds);
    defunct.push_back(s.defunct);
  }
  EXPECT_EQ(fds, std::vector<long>(fds.size(), fds.front())) << "descriptors grow with the players";
  EXPECT_EQ(defunct, std::vector<long>(defunct.size(), 0)) << "children left defunct";
  // Players did pile up: one at the start and one every 30 s.
  EXPECT_GE(static_cast<long>(program.player().Starts().size()), 1 + seconds / 30 - 1);
  EXPECT_TRUE(program.Running());
  EXPECT_EQ(ClientWindows(program.pid()), std::vector<WindowId>{*window}) << "an error dialog?";
  EXPECT_EQ(program.Stderr(), "");
}

} // namespace
