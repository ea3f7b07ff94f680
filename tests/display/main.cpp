// main() of every gui and e2e test binary: one X session for the whole
// binary, then the tests. The same binary also serves as the stand-in player
// (see stand_in_player.h).
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "display/desktops.h"
#include "display/stand_in_player.h"
#include "display/x_session.h"

int main(int argc, char** argv) {
  if (auto status = harness::RunAsStandInPlayer(argc, argv)) return *status;
  if (auto status = harness::AnswerDesktopQueryIfRequested(argc, argv)) return *status;

  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // Still one thread: GTK and the sessions start theirs later.
  if (std::string error; !harness::EnterPrivateNetworkIfRequested(error)) {
    std::fprintf(stderr, "cannot isolate the X sessions: %s\n", error.c_str());
    return 1;
  }

  // Orphans of the programs we start (players outliving them) come back to
  // us rather than to init, so that teardown can reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A command that quits before reading its input must not kill the tests;
  // children get the default back before they exec.
  std::signal(SIGPIPE, SIG_IGN);
  // A test session has no desktop bus. Without these, GTK 3 (where dbus-x11
  // is installed) autolaunches a session bus and an accessibility bus for each
  // program under test, which outlive it inside its process group.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  // The tests' own display only: a GTK 3 program would take the compositor
  // of a Wayland session the tests were started from, where it offers
  // layer-shell. A test that wants a compositor names it.
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("WAYLAND_SOCKET");

  std::optional<harness::XSession> session;
  try {
    session.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start the X session: %s\n", e.what());
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  return harness::RowExitStatus(status, tests.test_to_run_count(), tests.skipped_test_count());
}
