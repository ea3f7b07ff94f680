// The built program against a hostile surrounding: a phrase file that never
// ends or never delivers, an executable name that is not UTF-8, and the X
// server going away under it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

const std::string kPhrase(10, 'H');

// A writer that opens the FIFO, gives one phrase and then stays silent for
// as long as it lives: the window still comes, with that phrase.
TEST(Faults, SilentWriterOfAFifoDoesNotHoldTheStartUp) {
  Program program(WithPhrases(std::nullopt));
  ASSERT_EQ(mkfifo(program.phrase_file().c_str(), 0644), 0);
  // Read and write: the open does not wait for a reader, and the writer stays.
  struct Writer {
    int fd;
    ~Writer() {
      if (fd >= 0) close(fd);
    }
  } writer{open(program.phrase_file().c_str(), O_RDWR | O_CLOEXEC)};
  ASSERT_GE(writer.fd, 0);
  const std::string line = kPhrase + "\n";
  ASSERT_EQ(write(writer.fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const auto window = StartAndWait(program, nullptr, 15s);
  ASSERT_TRUE(window) << "no window while the writer is silent";
  EXPECT_TRUE(WaitUntilShown(kPhrase)) << DescribeScreen();
  ExpectRunningQuietly(program, *window);
}

// An endless source in place of the phrase file, under a limit on the
// address space: the reading stops with room left, and the ticks that copy
// the one enormous line it gave neither fail nor report.
TEST(Faults, EndlessSourceUnderAMemoryLimitLeavesTheTicksRoom) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer reserves more address space than any limit";
  ProgramOptions options = WithPhrases(std::nullopt);
  options.limits = {{RLIMIT_AS, rlim_t{2} << 30}};
  Program program(options);
  std::filesystem::create_symlink("/dev/zero", program.phrase_file());
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << program.Stderr();
  // Several ticks: the first copies the line, the later ones find it shown.
  EXPECT_FALSE(program.WaitExit(2s)) << program.Stderr();
  ExpectRunningQuietly(program, *window);
}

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
