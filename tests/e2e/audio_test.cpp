// The audio loop of the built program, watched from outside as a user runs
// it: what each player is given, when players start, what a missing player
// shows, and what ending the program does to players that still play.
//
// One run with a long-playing stand-in serves the start-up and the 30-s
// tests. It starts with the first test that needs it, and the missing-player
// tests are declared between its early and its late tests, so that their
// own 30-s wait falls into the run's.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "display/harness.h"

using namespace harness;
using Clock = std::chrono::steady_clock;

namespace {

// -- Helpers -----------------------------------------------------------------

std::string Link(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// Alive and not stopped: neither reaped nor defunct.
bool Playing(pid_t pid) {
  const std::optional<char> state = ProcessState(pid);
  return state && *state != 'Z' && *state != 'T';
}

std::chrono::milliseconds Ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

std::chrono::milliseconds Between(std::int64_t from_ns, std::int64_t to_ns) {
  return std::chrono::milliseconds((to_ns - from_ns) / 1'000'000);
}

// One start as the program must make it: the two words without quotes, in
// the program's working directory, the program's own three standard streams
// and nothing else, as a child of the program in its process group.
void ExpectStartedAsPlayer(const PlayerStart& start, Program& program) {
  EXPECT_EQ(start.argv, (std::vector<std::string>{"mpg123", "./Velmarin.mp3"}));
  EXPECT_EQ(start.exe, program.player().executable().string());
  EXPECT_EQ(start.cwd, std::filesystem::canonical(program.work_dir()));
  std::map<int, std::string> streams;
  for (int fd = 0; fd <= 2; ++fd)
    streams[fd] = Link("/proc/" + std::to_string(program.pid()) + "/fd/" + std::to_string(fd));
  EXPECT_EQ(start.fds, streams);
  EXPECT_EQ(start.ppid, program.pid());
  EXPECT_EQ(start.pgid, program.pid());
}

// Titles of every window of `pid` that the window manager manages at some
// moment while this watch lives, looked at every few milliseconds.
class WindowWatch {
public:
  explicit WindowWatch(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            try {
              for (WindowId w : ClientWindows(pid)) {
                const std::string title = Title(w);
                std::lock_guard<std::mutex> lock(mutex_);
                titles_.insert(title);
              }
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~WindowWatch() {
    stop_ = true;
    thread_.join();
  }
  bool Saw(const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    return titles_.count(title) > 0;
  }

private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::string> titles_;
  std::thread thread_;
};

// The error dialog's buttons, Cancel then OK, sit in its bottom-right corner;
// their centres as offsets from that corner, measured on the harness's screen
// (theme, fonts and dpi are fixed there).
enum class Button { kOk, kCancel };

void ClickDialogButton(WindowId dialog, Button button) {
  const Rect g = Geometry(dialog);
  const int from_right = button == Button::kOk ? 58 : 155;
  MouseMove(g.x + g.width - from_right, g.y + g.height - 30);
  Click(1);
}

// The program's phrase area, below the slider.
Image PhraseArea(const Rect& window) {
  return Screenshot(Rect{window.x, window.y + 80, window.width, window.height - 80});
}

// -- The long run --------------------------------------------------------------

// The stand-in plays this long: past the next audio tick, so that two
// players overlap, and still playing when the program is closed.
constexpr int kPlaySeconds = 32;

// Its players note every signal they are sent.
struct LongRun {
  Program program{Options()};
  Clock::time_point started;

  static ProgramOptions Options() {
    ProgramOptions options;
    options.phrases = "first line\nsecond\nthe third line\n";
    options.player.sleep_seconds = kPlaySeconds;
    options.player.note_signals = true;
    return options;
  }

  LongRun() {
    started = Clock::now();
    program.Start();
  }
  std::vector<PlayerStart> Starts() { return program.player().Starts(); }
  std::string Signals() { return program.player().Signals(); }
};

std::unique_ptr<LongRun> long_run;

LongRun& TheLongRun() {
  if (!long_run) long_run = std::make_unique<LongRun>();
  return *long_run;
}

class LongRunEnvironment : public testing::Environment {
public:
  void TearDown() override { long_run.reset(); } // the program and its players go
};

[[maybe_unused]] testing::Environment* const long_run_environment =
    testing::AddGlobalTestEnvironment(new LongRunEnvironment);

// -- At start-up ---------------------------------------------------------------

TEST(PlayerAtStartUp, GetsTheFileAsItsOneArgumentAndTheWindowDoesNotWaitForIt) {
  LongRun& run = TheLongRun();
  const std::optional<WindowId> window = WaitForClientWindow(run.program.pid(), 20s, "Form1");
  const Clock::duration to_window = Clock::now() - run.started;
  ASSERT_TRUE(window) << "no main window; stderr: " << run.program.Stderr();
  ASSERT_TRUE(run.program.player().WaitForStarts(1, 10s)) << "no player started";
  const std::vector<PlayerStart> starts = run.Starts();
  std::printf("start-up to main window mapped: %lld ms (the player plays %d s)\n",
              static_cast<long long>(Ms(to_window).count()), kPlaySeconds);

  const PlayerStart& first = starts[0];
  EXPECT_FALSE(first.ended_ns);
  EXPECT_TRUE(Playing(first.pid)) << "the first player is no longer playing";
  EXPECT_LT(to_window, 10s);
  EXPECT_EQ(starts.size(), 1u) << "one player at start-up";
  ExpectStartedAsPlayer(first, run.program);
}

// -- Without a player ----------------------------------------------------------

class MissingPlayer : public testing::Test {
protected:
  // A display of its own: the long run's window stays above everything on
  // the other one.
  XSession session_;
  TempDir no_player_{"orvalen-no-player"};
  Program program_{Options(no_player_)};

  static ProgramOptions Options(const TempDir& path) {
    ProgramOptions options;
    options.phrases = "one\ntwo words\nthree words here\n";
    options.path = path.path().string();
    return options;
  }
};

TEST_F(MissingPlayer, CancelAtStartUpEndsTheProgramWithoutEverShowingTheWindow) {
  program_.Start();
  WindowWatch watch(program_.pid());
  const std::optional<WindowId> dialog = WaitForClientWindow(program_.pid(), 20s, "orvalen");
  ASSERT_TRUE(dialog) << "no dialog; stderr: " << program_.Stderr();
  const Clock::time_point clicked = Clock::now();
  ClickDialogButton(*dialog, Button::kCancel);
  EXPECT_EQ(program_.WaitExitCode(10s), 0);
  std::printf("Cancel to exit: %lld ms\n",
              static_cast<long long>(Ms(Clock::now() - clicked).count()));
  EXPECT_LT(Clock::now() - clicked, 3s);
  EXPECT_FALSE(watch.Saw("Form1")) << "the main window was shown";
}

TEST_F(MissingPlayer, ReportedBeforeTheWindowThenPhrasesFlashAfterOkAndTheNextTickReportsAgain) {
  const Clock::time_point started = Clock::now();
  program_.Start();
  std::optional<WindowId> dialog;
  {
    WindowWatch watch(program_.pid());
    dialog = WaitForClientWindow(program_.pid(), 20s, "orvalen");
    ASSERT_TRUE(dialog) << "no dialog; stderr: " << program_.Stderr();
    EXPECT_FALSE(watch.Saw("Form1")) << "the main window was shown before the failure";
  }
  const std::vector<std::string> types = WindowTypes(*dialog);
  EXPECT_NE(std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG"), types.end());

  ClickDialogButton(*dialog, Button::kOk);
  const std::optional<WindowId> form = WaitForClientWindow(program_.pid(), 10s, "Form1");
  ASSERT_TRUE(form) << "OK did not lead to the main window";
  EXPECT_TRUE(WaitFor([&] { return !Viewable(*dialog); }, 5s));
  // The steps before the failure were done: the window covers the screen.
  const auto covers = [&] {
    return Geometry(*form) == (Rect{0, 0, session_.width(), session_.height()});
  };
  EXPECT_TRUE(WaitFor(covers, 5s)) << Geometry(*form);
  // Phrases flash: the picture changes from tick to tick, twice.
  Image last = PhraseArea(Geometry(*form));
  for (int change = 0; change < 2; ++change) {
    EXPECT_TRUE(WaitFor(
        [&] {
          Image now = PhraseArea(Geometry(*form));
          if (now.rgb == last.rgb) return false;
          last = std::move(now);
          return true;
        },
        10s, 100ms))
        << "the phrases do not change";
  }

  // The next audio tick fails again and is reported again.
  std::optional<WindowId> again = WaitForValue(
      [&]() -> std::optional<WindowId> {
        for (WindowId w : ClientWindows(program_.pid()))
          if (w != *dialog && Title(w) == "orvalen" && Viewable(w)) return w;
        return std::nullopt;
      },
      45s);
  const Clock::duration to_again = Clock::now() - started;
  ASSERT_TRUE(again) << "no dialog at the next audio tick";
  std::printf("start to the tick's dialog: %lld ms\n",
              static_cast<long long>(Ms(to_again).count()));
  EXPECT_GT(to_again, 28s);
  EXPECT_LT(to_again, 36s);
  EXPECT_TRUE(program_.Running());

  ClickDialogButton(*again, Button::kCancel);
  EXPECT_EQ(program_.WaitExitCode(10s), 0);
}

// -- Over time and at the end --------------------------------------------------

TEST(PlayerOverTime, ASecondPlayerStartsThirtySecondsLaterWhileTheFirstPlaysOn) {
  LongRun& run = TheLongRun();
  ASSERT_TRUE(run.program.player().WaitForStarts(2, 45s)) << "no second player";
  const std::vector<PlayerStart> starts = run.Starts();
  const PlayerStart &first = starts[0], &second = starts[1];
  // Whether it still plays or has played to its end since, the first played on.
  if (first.ended_ns)
    EXPECT_GT(*first.ended_ns, second.started_ns);
  else
    EXPECT_TRUE(Playing(first.pid)) << "the first player was stopped";
  const std::chrono::milliseconds gap = Between(first.started_ns, second.started_ns);
  std::printf("first to second player: %lld ms\n", static_cast<long long>(gap.count()));
  EXPECT_GT(gap, 28500ms);
  EXPECT_LT(gap, 32000ms);
  ExpectStartedAsPlayer(second, run.program);
  EXPECT_EQ(starts.size(), 2u);
}

TEST(PlayerOverTime, APlayerThatEndsIsCollectedWhileTheProgramRuns) {
  LongRun& run = TheLongRun();
  ASSERT_TRUE(WaitFor([&] { return run.Starts().size() >= 1 && run.Starts()[0].ended_ns; },
                      std::chrono::seconds(kPlaySeconds + 15)))
      << "the first player did not play to its end";
  const pid_t first = run.Starts()[0].pid;
  EXPECT_TRUE(WaitFor([&] { return !ProcessState(first); }, 5s))
      << "the finished player stays as " << ProcessState(first).value_or('?');
  EXPECT_TRUE(run.program.Running());
  for (pid_t child : ChildPids(run.program.pid()))
    EXPECT_NE(ProcessState(child), std::optional<char>('Z')) << child;
}

TEST(PlayerOverTime, ClosingSendsNothingToPlayersAndDoesNotWaitForThem) {
  LongRun& run = TheLongRun();
  const std::optional<WindowId> window = WaitForClientWindow(run.program.pid(), 20s, "Form1");
  ASSERT_TRUE(window);
  ASSERT_TRUE(run.program.player().WaitForStarts(1, 10s));
  std::vector<pid_t> playing;
  for (const PlayerStart& start : run.Starts())
    if (Playing(start.pid)) playing.push_back(start.pid);
  ASSERT_FALSE(playing.empty()) << "no player plays";

  // "Закрыть", the one item the menu shows on one monitor.
  const Rect g = Geometry(*window);
  MouseMove(g.x + g.width / 2, g.y + g.height / 2);
  Click(3);
  const std::optional<PopupWindow> menu = WaitForPopupMenu(5s);
  ASSERT_TRUE(menu) << "no context menu";
  MouseMove(menu->geometry.x + menu->geometry.width / 2,
            menu->geometry.y + menu->geometry.height / 2);
  const Clock::time_point clicked = Clock::now();
  Click(1);
  EXPECT_EQ(run.program.WaitExitCode(10s), 0);
  const Clock::duration to_exit = Clock::now() - clicked;
  std::printf("close to exit with %zu player(s) playing: %lld ms\n", playing.size(),
              static_cast<long long>(Ms(to_exit).count()));
  EXPECT_LT(to_exit, 3s);

  // A player answers only after it has noted every signal sent before.
  ASSERT_TRUE(run.program.player().Barrier(playing, 5s)) << "the players do not answer";
  EXPECT_EQ(run.Signals(), "") << "players were sent signals";
  for (pid_t pid : playing) EXPECT_TRUE(Playing(pid)) << "player " << pid << " was ended";
}

} // namespace
