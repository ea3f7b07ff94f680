// Players that never end pile up, one every 30 s, as the program starts
// them without waiting; the program's own descriptors must not pile up with
// them, and a player that ends is reaped.
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>

#include "display/harness.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

// Descriptor number -> what it refers to, of process `pid`.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> fds;
  const std::filesystem::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code gone;
    fds[std::stoi(entry.path().filename().string())] =
        std::filesystem::read_symlink(entry.path(), gone).string();
  }
  return fds;
}

std::string Describe(const std::map<int, std::string>& fds) {
  std::string text;
  for (const auto& [fd, target] : fds) text += "\n  " + std::to_string(fd) + " " + target;
  return text;
}

TEST(DescriptorLimit, RunningPlayersCostTheProgramNoDescriptors) {
  ProgramOptions options = WithPhrases(std::string(10, 'H') + "\n");
  options.player.sleep_seconds = 3600;
  Program program(options);
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window) << program.Stderr();
  ASSERT_TRUE(program.player().WaitForStarts(1, 10s));
  const auto after_one = Descriptors(program.pid());
  // Barely more than it holds: a descriptor per player would soon run out.
  const rlim_t low = after_one.size() + 2;
  const rlimit limit{low, low};
  ASSERT_EQ(prlimit(program.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  ASSERT_TRUE(program.player().WaitForStarts(2, 45s)) << "no second player";
  ASSERT_EQ(program.player().Starts().size(), 2u);
  for (const PlayerStart& start : program.player().Starts()) {
    // Asleep, or still on its way there: either way it runs on.
    const char state = ProcessState(start.pid).value_or('Z');
    ASSERT_TRUE(state == 'S' || state == 'R') << "a player does not run on: " << state;
  }
  const auto after_two = Descriptors(program.pid());
  EXPECT_EQ(after_two.size(), after_one.size())
      << "after one player:" << Describe(after_one) << "\nafter two:" << Describe(after_two);
  ExpectRunningQuietly(program, *window);

  // Players that end are reaped at once, however they end.
  for (const PlayerStart& start : program.player().Starts()) kill(start.pid, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return ChildPids(program.pid()).empty(); }, 5s))
      << "players left defunct";
  EXPECT_TRUE(program.Running());
}

} // namespace
