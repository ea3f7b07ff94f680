// The built program under valgrind's memcheck, as a user drives it: start,
// the fastest pace, the context menu opened and closed with Esc, Esc to
// end. No invalid access, and nothing lost from our own code; what the
// toolkit's libraries keep for the process's life is named in
// tests/valgrind.supp.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/pace.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

constexpr int kValgrindError = 99;

// The lines of the leak and error summary, for the log of the test run.
std::string Summary(const std::string& log) {
  std::string summary;
  static const std::regex line(
      R"(==\d+== +(definitely lost|indirectly lost|possibly lost|still reachable|suppressed|ERROR SUMMARY):[^\n]*)");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    summary += it->str() + "\n";
  return summary;
}

double InMs(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

TEST(Memcheck, StartTicksMenuAndEscLeakNothingOfOursAndTouchNothingInvalid) {
  if (kSanitized) GTEST_SKIP() << "valgrind cannot run a sanitized build";
  TempDir dir("orvalen-memcheck");
  const std::string log = (dir / "valgrind.log").string();
  ProgramOptions options = WithPhrases(std::string(8, 'H') + "\n" + std::string(16, 'H') + "\n" +
                                       std::string(32, 'H') + "\n" + std::string(64, 'H') + "\n");
  // GLib's slices and stale pointers would hide leaks from memcheck.
  options.env = {"G_SLICE=always-malloc", "G_DEBUG=gc-friendly"};
  options.wrapper = {"valgrind",
                     "--tool=memcheck",
                     "--leak-check=full",
                     "--show-leak-kinds=definite,indirect",
                     "--errors-for-leak-kinds=definite,indirect",
                     "--error-exitcode=" + std::to_string(kValgrindError),
                     "--num-callers=40",
                     "--gen-suppressions=all",
                     "--suppressions=" + (SourceDir() / "tests" / "valgrind.supp").string(),
                     "--log-file=" + log};
  Program program(std::move(options));
  const auto started = Clock::now();
  const auto window = StartAndWait(program, nullptr, 120s);
  ASSERT_TRUE(window) << program.Stderr() << ReadFile(log);
  ASSERT_TRUE(WaitFor([] { return Painted(ShootScreen()); }, 60s)) << DescribeScreen();
  std::printf("start-up under memcheck: %lld ms\n", Ms(Clock::now() - started));

  // Under valgrind a tick takes longer than 5 ms, so redrawing starves and
  // the picture says little about the pace; how long the program's loop
  // sleeps between its events does, and unlike how much of the processor it
  // gets, that does not change with the host's load. A wait longer than the
  // fastest pace must show at 500 ms first, so that its absence later proves
  // something. A loaded host leaves the loop less of each 500 ms to sleep.
  constexpr auto kFastest = 5ms;
  LoopWaits slow;
  ASSERT_TRUE(WaitFor(
      [&] {
        slow = LoopWaitsOf(program.pid(), 2s);
        return !slow.unreadable.empty() || slow.longest > kFastest;
      },
      60s))
      << "no wait longer than 5 ms at the 500 ms pace: " << slow.seen << " seen, longest "
      << InMs(slow.longest) << " ms";
  ASSERT_EQ(slow.unreadable, "") << "the program's waits cannot be read";
  ASSERT_NO_FATAL_FAILURE(SetFastestPace(0ms));
  // The pace follows the slider when the pointer next moves over it. Under
  // valgrind on Debian 13 the window after the drag was now and then still
  // at the slow pace: the pointer is moved over the slider again, as a user
  // would, before the pace counts as not set.
  LoopWaits fast = LoopWaitsOf(program.pid(), 3s);
  for (int nudge = 1; nudge <= 3 && fast.longest > kFastest; ++nudge) {
    std::printf("longest wait after the drag: %.3f ms; the pointer moves again\n",
                InMs(fast.longest));
    MouseMove(kScreenWidth / 4 + 20 * nudge, kSliderHeight / 2);
    fast = LoopWaitsOf(program.pid(), 3s);
  }
  std::printf("longest wait at 500 ms: %.3f ms of %d seen, at 5 ms: %.3f ms of %d seen\n",
              InMs(slow.longest), slow.seen, InMs(fast.longest), fast.seen);
  ASSERT_LE(fast.longest, kFastest) << "the pace is not the fastest";
  ASSERT_TRUE(program.player().WaitForStarts(1, 30s)) << "no player started";

  // The context menu, closed by Esc; then Esc ends the program.
  MouseMove(960, 700);
  Click(3);
  ASSERT_TRUE(WaitForPopupMenu(60s)) << "no context menu";
  KeyTap("Escape");
  ASSERT_TRUE(WaitFor([] { return PopupWindows().empty(); }, 60s)) << "Esc left the menu open";
  ASSERT_TRUE(program.Running()) << "Esc on the menu ended the program";
  ActivateWindow(*window);
  KeyTap("Escape");
  const auto status = program.WaitExit(120s);
  ASSERT_TRUE(status) << "still running 120 s after Esc";
  std::printf("whole run under memcheck: %lld ms\n", Ms(Clock::now() - started));

  const std::string report = ReadFile(log);
  std::printf("%s", Summary(report).c_str());
  ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status) << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(*status), 0) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << Summary(report);
}

} // namespace
