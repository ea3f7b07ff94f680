// The process limit reached after start-up: the next player cannot be
// started, the error dialog says so, and OK carries on.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

TEST(ProcessLimit, ReachedAfterStartUpShowsTheDialogAndOkCarriesOn) {
  const std::string phrase(10, 'H');
  ProgramOptions options = WithPhrases(phrase + "\n");
  options.as_nobody = true; // root is not held to a process limit
  Program program(options);
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(program.player().WaitForStarts(1, 10s));
  ASSERT_TRUE(WaitUntilShown(phrase)) << DescribeScreen();
  // Set by a process of the program's own user: root may lack the right to
  // change another user's limits.
  SpawnOptions set_limit;
  set_limit.argv = {"prlimit", "--pid", std::to_string(program.pid()), "--nproc=0:0"};
  set_limit.as_nobody = true;
  Child setter(set_limit);
  const auto status = setter.Wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "prlimit failed";

  const auto dialog = WaitForClientWindow(program.pid(), 45s, "orvalen");
  ASSERT_TRUE(dialog) << "no dialog at the audio tick; stderr: " << program.Stderr();
  EXPECT_EQ(program.player().Starts().size(), 1u) << "a player started after all";
  // OK is the dialog's default answer.
  ActivateWindow(*dialog);
  KeyTap("Return");
  EXPECT_TRUE(WaitFor([&] { return !Exists(*dialog) || !Viewable(*dialog); }, 5s));
  EXPECT_FALSE(program.WaitExit(1s)) << "OK ended the program";
  ExpectRunningQuietly(program, *window);
  EXPECT_TRUE(Shows(ShootScreen(), phrase)) << DescribeScreen();
}

} // namespace
