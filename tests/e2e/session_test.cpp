// What a user's session does to the running program, and what its players
// get of it: started under nohup from a script, and stopped for a while
// (Ctrl-Z, then fg).
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "display/harness.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

Clock::time_point AsTimePoint(std::int64_t monotonic_ns) {
  return Clock::time_point(std::chrono::nanoseconds(monotonic_ns));
}

// `nohup orvalen &` in a script: nohup ignores the hang-up, and the shell
// ignores the interrupt and quit keys for a job in the background.
TEST(Session, PlayersKeepTheSignalsTheProgramWasStartedWithIgnored) {
  ProgramOptions options = WithPhrases("one\ntwo\n");
  options.ignored_signals = {SIGHUP, SIGINT, SIGQUIT};
  Program program(options);
  program.Start();
  ASSERT_TRUE(program.player().WaitForStarts(1, 20s)) << "no player; stderr: " << program.Stderr();
  const PlayerStart start = program.player().Starts()[0];
  // Nothing more: what the program and its libraries ignore or block for
  // themselves is theirs (they ignore SIGPIPE once running).
  EXPECT_EQ(start.ignored_signals, Bit(SIGHUP) | Bit(SIGINT) | Bit(SIGQUIT))
      << "SigIgn " << std::hex << start.ignored_signals;
  EXPECT_EQ(start.blocked_signals, 0u) << "SigBlk " << std::hex << start.blocked_signals;
}

// Stopped for more than two audio periods: the missed tick starts one player
// when the program goes on, and the next comes a whole period after that
// one, not at the next step of the old grid. The ticks are timed by when the
// program created each player, which a player slow to start up (a cold,
// sanitized binary on a busy machine) cannot shift.
TEST(Session, AfterASeventySecondStopOnePlayerStartsAtOnceAndTheNextAPeriodLater) {
  ProgramOptions options = WithPhrases("one\ntwo\n");
  options.player.sleep_seconds = 60; // still there to be timed when its record is read
  Program program(options);
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << "no main window; stderr: " << program.Stderr();
  ASSERT_TRUE(program.player().WaitForStarts(1, 10s));
  // Stopped just after start-up, nearly a period before the first tick: two
  // ticks fall into the stop, and the old grid's next lies some 20 s after
  // the program goes on.
  ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
  ASSERT_TRUE(WaitFor([&] { return ProcessState(program.pid()) == 'T'; }, 5s)) << "not stopped";
  std::this_thread::sleep_for(70s); // the pause itself, not a wait for a result
  EXPECT_EQ(program.player().Starts().size(), 1u) << "a player started while stopped";
  const Clock::time_point continued = Clock::now();
  ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);

  ASSERT_TRUE(program.player().WaitForStarts(2, 10s)) << "no player for the missed tick";
  const PlayerStart late = program.player().Starts()[1];
  const unsigned long long late_created = ProcessStartTime(late.pid);
  std::printf("continue to the late tick's player: %lld ms\n",
              Ms(AsTimePoint(late.started_ns) - continued));
  EXPECT_LT(AsTimePoint(late.started_ns) - continued, 10s);

  ASSERT_TRUE(program.player().WaitForStarts(3, 45s)) << "no tick after the late one";
  const std::vector<PlayerStart> starts = program.player().Starts();
  const unsigned long long next_created = ProcessStartTime(starts[2].pid);
  ASSERT_NE(late_created, 0u);
  ASSERT_NE(next_created, 0u);
  const auto between =
      std::chrono::milliseconds((next_created - late_created) * 1000 /
                                static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
  std::printf("late tick's player to the next: %lld ms (as started up: %lld ms)\n",
              static_cast<long long>(between.count()),
              Ms(AsTimePoint(starts[2].started_ns) - AsTimePoint(late.started_ns)));
  EXPECT_GT(between, 29500ms) << "a second copy of the track a moment after the first";
  EXPECT_LT(between, 32s);
  EXPECT_EQ(starts.size(), 3u);
  EXPECT_TRUE(program.Running());
}

} // namespace
