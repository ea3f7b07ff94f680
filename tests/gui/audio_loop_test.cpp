// Audio ticks in the running program: each starts a player and returns at
// once, and finished players are collected by the main loop.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "display/stand_in_player.h"
#include "gui/form_fixture.h"
#include "platform/widgets/application.h"
#include "support/main_loop.h"
#include "support/process.h"
#include "unit1.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Children of this process that are defunct.
std::vector<pid_t> DefunctChildren() {
  std::vector<pid_t> defunct;
  for (pid_t pid : harness::ChildPids(getpid()))
    if (harness::ProcessState(pid) == 'Z') defunct.push_back(pid);
  return defunct;
}

bool Gone(pid_t pid) { return !harness::ProcessState(pid).has_value(); }

class AudioLoopTest : public gui::FormTest {
protected:
  void SetUp() override {} // each test brings its own player

  // Builds the window with `player` first on PATH; its creation starts one.
  void Build(const harness::StandInPlayer& player) {
    CreateForm({.path = player.Path()});
    form_->Timer1->SetEnabled(false);
    form_->Timer2->SetEnabled(false); // the test ticks by hand
  }
};

TEST_F(AudioLoopTest, TicksReturnWhilePlayersPlayAndPlayersThatEndAreCollected) {
  harness::StandInPlayer player({.sleep_seconds = 2});
  // A descriptor the program got without close-on-exec is not the player's.
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  Build(player);
  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 3; ++i) {
    const auto before = std::chrono::steady_clock::now();
    form_->Timer2Timer(form_);
    slowest = std::max(slowest, std::chrono::steady_clock::now() - before);
  }
  close(stray);
  ASSERT_TRUE(player.WaitForStarts(4, 10s));
  // A tick that waited would take the player's 2 s.
  EXPECT_LT(slowest, 500ms);
  std::set<pid_t> pids;
  for (const harness::PlayerStart& start : player.Starts()) {
    EXPECT_EQ(start.argv, (std::vector<std::string>{"mpg123", "./Velmarin.mp3"}));
    EXPECT_EQ(start.ppid, getpid());
    std::set<int> fds;
    for (const auto& [fd, target] : start.fds) fds.insert(fd);
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2}));
    EXPECT_FALSE(start.ended_ns) << "a player was done before the ticks returned";
    pids.insert(start.pid);
  }
  EXPECT_EQ(pids.size(), 4u);
  EXPECT_TRUE(harness::PumpUntil(
      [&] {
        for (pid_t pid : pids)
          if (!Gone(pid)) return false;
        return true;
      },
      15s))
      << "defunct: " << DefunctChildren().size();
  for (const harness::PlayerStart& start : player.Starts()) EXPECT_TRUE(start.ended_ns);
}

TEST_F(AudioLoopTest, ManyPlayersThatExitAtOnceLeaveNoDefunctEntry) {
  harness::StandInPlayer player;
  Build(player);
  for (int i = 0; i < 100; ++i) form_->Timer2Timer(form_);
  ASSERT_TRUE(player.WaitForStarts(101, 30s)) << player.Starts().size() << " started";
  EXPECT_TRUE(harness::PumpUntil(
      [&] {
        for (const harness::PlayerStart& start : player.Starts())
          if (!Gone(start.pid)) return false;
        return true;
      },
      15s))
      << "defunct: " << DefunctChildren().size();
  EXPECT_TRUE(DefunctChildren().empty());
}

} // namespace
