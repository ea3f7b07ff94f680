// The built program against a hostile surrounding: an executable name that
// is not UTF-8, and the X server going away under it. (Phrase sources that
// never end or never deliver are rows of the phrase file's table.)
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

const std::string kPhrase(10, 'H');

// The error dialog's title for an executable whose name is not UTF-8: the
// bad byte shows as U+FFFD, as the toolkit shows file names, and the
// extension goes. Windows are found by process and type: a search by name
// would not match the raw bytes.
TEST(Faults, ErrorDialogTitleOfANameThatIsNotUtf8) {
  ProgramOptions options;
  options.exe_name = "orv\xFF"
                     "alen.bin";
  options.path = ""; // no player: the dialog comes at start-up
  Program program(options);
  program.Start();
  const auto dialog = WaitForValue(
      [&]() -> std::optional<WindowId> {
        for (WindowId w : ClientWindows(program.pid())) {
          const auto types = WindowTypes(w);
          if (Viewable(w) &&
              std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") != types.end())
            return w;
        }
        return std::nullopt;
      },
      20s);
  ASSERT_TRUE(dialog) << "no dialog; stderr: " << program.Stderr();
  EXPECT_EQ(Title(*dialog), "orv\uFFFDalen");
  EXPECT_EQ(StringProperty(*dialog, "_NET_WM_NAME"), "orv\uFFFDalen");
}

// The X server goes away under the running program: it ends by itself, with
// no core dump and nothing of its process group left.
TEST(Faults, XServerGoingAwayEndsTheProgramWithoutACoreDump) {
  XSession session; // its own server, to be killed; $DISPLAY while it lives
  Program program(WithPhrases(kPhrase + "\n"));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(WaitUntilShown(kPhrase)) << DescribeScreen();
  ASSERT_EQ(kill(session.server_pid(), SIGKILL), 0);
  const auto status = program.WaitExit(10s);
  ASSERT_TRUE(status) << "still running 10 s after the X server went away";
  ASSERT_FALSE(WIFSIGNALED(*status))
      << "killed by signal " << WTERMSIG(*status) << (WCOREDUMP(*status) ? " (core dumped)" : "");
  ASSERT_TRUE(WIFEXITED(*status));
  std::printf("exit code after the X server went away: %d\n", WEXITSTATUS(*status));
  EXPECT_EQ(LiveGroupMembers(program.pid()), std::vector<pid_t>{});
}

} // namespace
