// What a user's session does to the running program, and what its players
// get of it: started under nohup from a script, and stopped for a while
// (Ctrl-Z, then fg).
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "display/harness.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

std::uint64_t Bit(int sig) { return std::uint64_t{1} << (sig - 1); }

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

} // namespace
