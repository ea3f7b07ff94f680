// The harness itself: what the other display tests take for granted.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "display/harness.h"
#include "display/toolkit.h"

using namespace harness;

namespace {

class HarnessTest : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

TEST_F(HarnessTest, SessionHasTheScreenTheDpiAndAWindowManager) {
  EXPECT_EQ(WindowManagerName(), "Openbox");
  EXPECT_EQ(Geometry(Root()), (Rect{0, 0, 1920, 1080}));
  GdkScreen* screen = gdk_screen_get_default();
  gtk_settings_get_default(); // loads Xft.dpi into the screen's resolution
  EXPECT_DOUBLE_EQ(gdk_screen_get_resolution(screen), 96.0);
  EXPECT_EQ(harness::ToolkitMonitors(screen), (std::vector<Rect>{{0, 0, 1920, 1080}}));
}

TEST_F(HarnessTest, SeesAWindowItsMenuAndItsPixels) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "probe");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 100, 50);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  harness::SetBackground(window, 1, 0, 0);
  int paints = 0; // for the report: whether the toolkit drew at all
  harness::CountPaints(window, &paints);
  gtk_widget_show(window);

  std::optional<WindowId> id;
  ASSERT_TRUE(PumpUntil(
      [&] { return (id = WaitForClientWindow(getpid(), 0ms, "probe")).has_value(); }, 10s));
  const auto placed = [&] { return Geometry(*id) == Rect{100, 50, 300, 200}; };
  EXPECT_TRUE(PumpUntil(placed, 5s)) << Geometry(*id);
  auto state = NetWmState(*id);
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  EXPECT_EQ(FrameExtents(*id), (std::array<long, 4>{0, 0, 0, 0}));
  // What is checked is the reading of pixels, not GTK's first frame: the
  // window is asked to draw again at each look.
  long differing = -1;
  EXPECT_TRUE(PumpUntil(
      [&] {
        gtk_widget_queue_draw(window);
        differing =
            Screenshot(Rect{100, 50, 300, 200}).CountDiffering({0, 0, 300, 200}, {255, 0, 0});
        return differing == 0;
      },
      20s))
      << differing << " pixels of the window are not its red; the toolkit drew it " << paints
      << " times";

  // A reference of our own, as the program holds on its menu: without one,
  // GTK 2 under GLib 2.84 and later leaves the menu behind at destroy.
  GtkWidget* menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label("Item"));
  gtk_widget_show_all(menu);
  MouseMove(200, 150);
  harness::PopupAtPointer(GTK_MENU(menu));
  std::optional<PopupWindow> popup;
  ASSERT_TRUE(PumpUntil([&] { return (popup = WaitForPopupMenu(0ms)).has_value(); }, 5s));
  // GTK opens a menu with its top-left corner at the pointer, less the
  // theme's frame of a few pixels.
  EXPECT_NEAR(popup->geometry.x, 200, 4) << popup->geometry;
  EXPECT_NEAR(popup->geometry.y, 150, 4) << popup->geometry;
  gtk_widget_destroy(menu);
  g_object_unref(menu);
  EXPECT_TRUE(PumpUntil([] { return !WaitForPopupMenu(0ms); }, 5s));

  gtk_widget_destroy(window);
  EXPECT_TRUE(PumpUntil([&] { return ClientWindows(getpid()).empty(); }, 5s));
}

// The monitors of `session` as xrandr lists them, in the X server's order:
// "0: +*M1 1920/508x1080/286+0+0  screen".
std::vector<Rect> ListedMonitors(const XSession& session) {
  CommandOptions options;
  options.env = {"DISPLAY=" + session.display()};
  if (!session.xauthority().empty()) options.env.push_back("XAUTHORITY=" + session.xauthority());
  std::istringstream listing(Capture({"xrandr", "--listmonitors"}, options));
  std::vector<Rect> monitors;
  for (std::string line; std::getline(listing, line);) {
    std::istringstream fields(line);
    std::string index, name, geometry;
    Rect r;
    if (fields >> index >> name >> geometry && index.back() == ':' &&
        std::sscanf(geometry.c_str(), "%d/%*dx%d/%*d+%d+%d", &r.width, &r.height, &r.x, &r.y) == 4)
      monitors.push_back(r);
  }
  return monitors;
}

// Each case: the monitors asked for are what the X server lists, in that
// order, and what GTK reports of them.
TEST_F(HarnessTest, MonitorsSetAreWhatGtkReports) {
  XSession big({.width = 3200, .height = 2048, .window_manager = false, .make_current = false});
  const std::vector<std::vector<Rect>> cases = {
      {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},                            // side by side
      {{0, 0, 1280, 1024}, {0, 1024, 1920, 1024}},                            // stacked
      {{200, 0, 1000, 1000}, {1200, 0, 1000, 1000}, {2200, 500, 1000, 1000}}, // first not at 0
      {{0, 0, 1024, 768}}, // smaller than the screen
      {},                  // back to the whole screen
  };
  for (const auto& monitors : cases) {
    big.SetMonitors(monitors);
    GdkDisplay* display = gdk_display_open(big.display().c_str());
    ASSERT_NE(display, nullptr);
    auto expected = monitors.empty() ? std::vector<Rect>{{0, 0, 3200, 2048}} : monitors;
    EXPECT_EQ(ListedMonitors(big), expected);
    EXPECT_EQ(harness::ToolkitMonitors(gdk_display_get_default_screen(display)),
              harness::ToolkitView(expected));
    gdk_display_close(display);
  }
  EXPECT_THROW(big.SetMonitors({{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}}), std::invalid_argument);
}

TEST_F(HarnessTest, RunningClientsSeeMonitorsChange) {
  XSession big({.width = 3200, .height = 2048, .window_manager = false, .make_current = false});
  GdkDisplay* display = gdk_display_open(big.display().c_str());
  ASSERT_NE(display, nullptr);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  ASSERT_EQ(harness::ToolkitMonitors(screen).size(), 1u);
  const std::vector<Rect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  big.SetMonitors(two);
  EXPECT_TRUE(PumpUntil([&] { return harness::ToolkitMonitors(screen) == ToolkitView(two); }, 5s));
  const std::vector<Rect> moved = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  big.SetMonitors(moved);
  EXPECT_TRUE(
      PumpUntil([&] { return harness::ToolkitMonitors(screen) == ToolkitView(moved); }, 5s));
  gdk_display_close(display);
}

TEST_F(HarnessTest, StandInRecordsArgvCwdAndDescriptorsExactly) {
  StandInPlayer player;
  TempDir dir;
  auto extra_path = dir.Write("extra", "x");
  int extra = ::open(extra_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(extra, 0);
  auto out = dir / "out.txt";
  {
    SpawnOptions launch;
    launch.argv = {"mpg123", "./Velmarin.mp3", "a b", "line\nbreak", ""};
    launch.env = EnvironmentWith({"PATH=" + player.Path()}); // found along PATH
    launch.cwd = dir.path();
    launch.stdout_path = out;
    launch.fds = {{extra, 7}};
    Child child(launch);
    auto status = child.Wait(10s);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  }
  ::close(extra);

  auto starts = player.Starts();
  ASSERT_EQ(starts.size(), 1u);
  const PlayerStart& s = starts[0];
  EXPECT_EQ(s.argv,
            (std::vector<std::string>{"mpg123", "./Velmarin.mp3", "a b", "line\nbreak", ""}));
  EXPECT_EQ(s.exe, player.executable().string());
  EXPECT_EQ(s.cwd, dir.path());
  EXPECT_EQ(s.ppid, getpid());
  EXPECT_EQ(s.uid, getuid());
  std::set<int> fds;
  for (const auto& [fd, target] : s.fds) fds.insert(fd);
  EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 7}));
  EXPECT_EQ(s.fds.at(0), "/dev/null");
  EXPECT_EQ(s.fds.at(1), out.string());
  EXPECT_EQ(s.fds.at(7), extra_path.string());
  EXPECT_FALSE(s.ended_ns);
}

TEST_F(HarnessTest, SleepingStandInRecordsItsEndAndIsReapedWithItsGroup) {
  StandInPlayer player({.sleep_seconds = 1, .exit_status = 3});
  SpawnOptions launch;
  launch.argv = {"mpg123"};
  launch.exe = player.executable().string();
  Child child(launch);
  auto status = child.Wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
  auto starts = player.Starts();
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_TRUE(starts[0].ended_ns);
  EXPECT_GE(*starts[0].ended_ns - starts[0].started_ns, 1'000'000'000);

  // A group leader that leaves a long-running child behind: teardown of the
  // leader must take the child too, reaped, not left to init or as a zombie.
  StandInPlayer long_player({.sleep_seconds = 60});
  pid_t orphan = 0;
  {
    SpawnOptions group;
    group.argv = {"sh", "-c", "\"$0\" & exit 0", long_player.executable().string()};
    group.own_process_group = true;
    Child leader(group);
    ASSERT_TRUE(leader.Wait(10s));
    ASSERT_TRUE(long_player.WaitForStarts(1, 10s));
    orphan = long_player.Starts()[0].pid;
    ASSERT_TRUE(ProcessState(orphan));
    EXPECT_EQ(ProcessGroup(orphan), leader.pid());
  }
  EXPECT_FALSE(ProcessState(orphan)) << "left behind: " << orphan;
}

// The next test's shots see only its own program's window: a stale one
// stays on the screen until the X server has read the killed client's end.
TEST_F(HarnessTest, AKilledProgramsWindowHasLeftTheScreenWhenKillReturns) {
  Program program;
  program.Start();
  const auto window = WaitForClientWindow(program.pid(), 20s, "Form1");
  ASSERT_TRUE(window) << program.Stderr();
  program.Kill();
  EXPECT_FALSE(Exists(*window));
}

// A player whose folder was removed before it read its settings sees its
// own file as "…/mpg123 (deleted)". It is still a player: it ends at once,
// having run none of the tests (were it to fall through into them, the
// filter below would keep them from running but not from saying so).
TEST_F(HarnessTest, StandInWhoseFolderIsGoneExitsWithoutRunningAnything) {
  for (const std::string argv0 : {"mpg123", "a-name-of-its-own"}) {
    SCOPED_TRACE(argv0);
    std::optional<StandInPlayer> player(std::in_place);
    const int file = ::open(player->executable().c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(file, 0);
    player.reset(); // the folder goes; the open file stays
    TempDir dir;
    SpawnOptions launch;
    launch.argv = {argv0, "./Velmarin.mp3"};
    launch.exe = "/proc/self/fd/3"; // the removed file itself
    launch.fds = {{file, 3}};
    launch.env = EnvironmentWith({"GTEST_FILTER=NoSuchTest.*"});
    launch.stdout_path = dir / "out";
    launch.stderr_path = dir / "err";
    Child child(launch);
    const auto status = child.Wait(20s);
    ::close(file);
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 127) << *status;
    EXPECT_EQ(ReadFile(dir / "out"), "");
    EXPECT_NE(ReadFile(dir / "err").find("(deleted)"), std::string::npos) << ReadFile(dir / "err");
  }
}

// The barrier is what lets a test say that no signal came: a signal sent
// before it is always noted by the time it answers.
TEST_F(HarnessTest, NotingStandInNotesSignalsBeforeItAnswersTheBarrier) {
  StandInPlayer player({.sleep_seconds = 60, .note_signals = true});
  SpawnOptions launch;
  launch.argv = {"mpg123"};
  launch.exe = player.executable().string();
  Child child(launch);
  ASSERT_TRUE(player.WaitForStarts(1, 10s));
  ASSERT_TRUE(player.Barrier({child.pid()}, 5s));
  EXPECT_EQ(player.Signals(), "");
  // SIGCHLD too when another process sends it: only a child of the player's
  // own reporting its end is none of the program's doing.
  for (int sig : {SIGTERM, SIGHUP, SIGUSR1, SIGCHLD}) {
    SCOPED_TRACE(sig);
    child.Signal(sig);
    ASSERT_TRUE(player.Barrier({child.pid()}, 5s));
    EXPECT_NE(player.Signals().find("signal " + std::to_string(sig) + "\n"), std::string::npos)
        << player.Signals();
    EXPECT_TRUE(child.Running()) << "the player did not play on";
  }
}

// A row whose desktop dropped the mode it starts it in is told from the
// desktop's own --help, on the whole option: mutter 50 still lists --no-x11.
TEST_F(HarnessTest, MissingModeIsReadFromTheDesktopsOwnHelp) {
  const std::string kept = "  --no-x11    Run wayland compositor without starting Xwayland\n"
                           "  --x11       Run with X11 backend\n";
  const std::string dropped = "  --no-x11    Run wayland compositor without starting Xwayland\n"
                              "  --x11-display=DISPLAY   An option of a later release\n";
  struct Case {
    const char* what;
    std::string help;
    int help_status;
    bool missing;
  };
  const std::vector<Case> cases = {
      {"listed", kept, 0, false},
      {"listed with a value, last", "  --x11=BACKEND", 0, false},
      {"only in longer options", dropped, 0, true},
      {"a --help that fails", dropped, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string help = dir.Write("help", c.help).string();
    const std::string script = "#!/bin/sh\n"
                               "case $1 in\n"
                               "--help) cat '" +
                               help + "'; exit " + std::to_string(c.help_status) +
                               " ;;\n"
                               "--version) printf 'wm 50.5\\nits second line\\n' ;;\n"
                               "esac\n";
    const std::string wm = dir.Write("wm", script, 0755).string();
    const Desktop row{.name = "wm",
                      .packages = {"wm"},
                      .command = {wm, "--x11", "--replace"},
                      .mode_option = "--x11",
                      .mode_gone = "it manages X11 no longer"};
    EXPECT_EQ(MissingMode(row),
              c.missing ? "wm 50.5: `" + wm + " --help` lists no --x11; it manages X11 no longer"
                        : "");
  }
}

} // namespace
