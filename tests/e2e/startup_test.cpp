// The built program started as a user starts it: what its window is and
// shows once it is up.
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

// Ten bytes: 384 pt, its glyphs far from where those of "none" lie.
const std::string kPhrase(10, 'H');

TEST(Startup, WindowCoversTheScreenUndecoratedAboveWithTitleAndIcon) {
  Program program(WithPhrases(kPhrase + "\n"));
  Clock::duration took{};
  const auto window = StartAndWait(program, &took);
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  std::cout << "start-up to mapped window: " << Ms(took) << " ms\n";

  const Rect screen{0, 0, 1920, 1080};
  EXPECT_TRUE(WaitFor([&] { return Geometry(*window) == screen; }, 5s)) << Geometry(*window);
  EXPECT_EQ(FrameExtents(*window), (std::array<long, 4>{0, 0, 0, 0}));
  // Motif hints: the decorations field is in use and asks for none.
  const auto motif = CardinalProperty(*window, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2) << "decorations flag not set";
  EXPECT_EQ(motif[2], 0) << "decorations asked for";
  EXPECT_TRUE(FixedSize(*window)) << "the user may resize it";
  const auto state = NetWmState(*window);
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  EXPECT_EQ(StringProperty(*window, "WM_NAME"), "Form1");
  EXPECT_EQ(StringProperty(*window, "_NET_WM_NAME"), "Form1");

  EXPECT_EQ(IconSizes(*window),
            (std::vector<std::pair<int, int>>{
                {256, 256}, {128, 128}, {64, 64}, {48, 48}, {32, 32}, {16, 16}}));
  // Each image has a picture, not only see-through pixels.
  const auto icon = CardinalProperty(*window, "_NET_WM_ICON");
  for (std::size_t i = 0; i + 2 <= icon.size();) {
    const auto pixels = static_cast<std::size_t>(icon[i] * icon[i + 1]);
    std::size_t visible = 0;
    for (std::size_t p = i + 2; p < i + 2 + pixels && p < icon.size(); ++p)
      visible += (static_cast<unsigned long>(icon[p]) >> 24) != 0;
    EXPECT_GT(visible, 0u) << icon[i] << " px image";
    i += 2 + pixels;
  }
  ExpectRunningQuietly(program, *window);
}

// Inside a Wayland session whose compositor accepts a connection and then
// answers nothing, the window still opens on X, in bounded time. An X11-only
// build never turns to the compositor; a layer-shell build asks it for its
// globals and gives up at its deadline, so that it cannot hang there.
TEST(Startup, ShowsItsWindowOnXWhenAWaylandCompositorIsOffered) {
  TempDir runtime{"orvalen-runtime"};
  const std::filesystem::path socket_path = runtime.path() / "wayland-orvalen";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  ProgramOptions options = WithPhrases(kPhrase + "\n");
  options.env = {"XDG_RUNTIME_DIR=" + runtime.path().string(), "WAYLAND_DISPLAY=wayland-orvalen",
                 "GDK_BACKEND"};
  Program program(options);
  const auto window = StartAndWait(program, nullptr, 10s);
  EXPECT_TRUE(window) << "no window on X; stderr: " << program.Stderr();
  const int knocked = accept(listener, nullptr, nullptr);
#ifdef ORVALEN_LAYER_SHELL
  EXPECT_GE(knocked, 0) << "the compositor was never asked whether it offers layer-shell";
#else
  EXPECT_LT(knocked, 0) << "the program connected to the Wayland compositor";
#endif
  if (knocked >= 0) close(knocked);
  close(listener);
}

// Whatever GDK_BACKEND names, the window opens on X, and the player is
// started with GDK_BACKEND as the program got it.
TEST(Startup, ShowsItsWindowOnXWhateverGdkBackendNames) {
  for (const std::string backend : {"wayland", "x11", "wayland,x11", "broadway"}) {
    SCOPED_TRACE("GDK_BACKEND=" + backend);
    ProgramOptions options = WithPhrases(kPhrase + "\n");
    options.env = {"GDK_BACKEND=" + backend};
    options.player.sleep_seconds = 30; // alive, so its environment can be read
    Program program(options);
    const auto window = StartAndWait(program, nullptr, 10s);
    EXPECT_TRUE(window) << "no window on X; stderr: " << program.Stderr();
    ASSERT_TRUE(program.player().WaitForStarts(1, 10s));
    const std::string environment =
        ReadFile("/proc/" + std::to_string(program.player().Starts()[0].pid) + "/environ");
    EXPECT_NE(environment.find(std::string("\0GDK_BACKEND=", 13) + backend + '\0'),
              std::string::npos)
        << "the player's GDK_BACKEND differs";
  }
}

// Without a display to open, one line on stderr says what is wanted, and the
// exit code says it failed.
TEST(Startup, WithoutAnXDisplayItSaysSoInOneLineAndFails) {
  struct Case {
    std::vector<std::string> env;
    std::string says;
  };
  const std::string wanted = ": it needs an X display (or XWayland)";
  const Case cases[] = {
      {{"DISPLAY"}, "no X display (DISPLAY is not set)" + wanted},
      {{"DISPLAY="}, "no X display (DISPLAY is not set)" + wanted},
      // No server listens at this one.
      {{"DISPLAY=:65000"}, "cannot open the X display \":65000\"" + wanted},
#ifdef ORVALEN_LAYER_SHELL
      // Nor any compositor at this one: the line tells of both.
      {{"DISPLAY", "XDG_RUNTIME_DIR=/tmp", "WAYLAND_DISPLAY=/nonexistent/wayland-9"},
       "no X display (DISPLAY is not set)" + wanted +
           "; the Wayland compositor at \"/nonexistent/wayland-9\" does not answer"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0]);
    ProgramOptions options = WithPhrases(kPhrase + "\n");
    options.env = c.env;
    Program program(options);
    program.Start();
    const auto code = program.WaitExitCode(10s);
    ASSERT_TRUE(code) << "still running, or killed";
    EXPECT_NE(*code, 0);
    EXPECT_EQ(program.Stderr(), "orvalen: " + c.says + "\n");
    EXPECT_TRUE(program.player().Starts().empty());
  }
}

TEST(Startup, StaysAboveAWindowActivatedAfterIt) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Program program(WithPhrases(kPhrase + "\n"));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window);

  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(other), "other");
  gtk_window_set_default_size(GTK_WINDOW(other), 400, 300);
  gtk_widget_show(other);
  std::optional<WindowId> other_id;
  ASSERT_TRUE(PumpUntil(
      [&] { return (other_id = WaitForClientWindow(getpid(), 0ms, "other")).has_value(); }, 10s));
  ActivateWindow(*other_id);
  ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == other_id; }, 10s));
  RunPending();

  // Bottom to top: the window manager keeps ours over the one just raised.
  const auto stacking = CardinalProperty(Root(), "_NET_CLIENT_LIST_STACKING");
  const auto ours = std::find(stacking.begin(), stacking.end(), static_cast<long>(*window));
  const auto theirs = std::find(stacking.begin(), stacking.end(), static_cast<long>(*other_id));
  ASSERT_NE(ours, stacking.end());
  ASSERT_NE(theirs, stacking.end());
  EXPECT_GT(ours, theirs);
  gtk_widget_destroy(other);
  RunPending();
}

// "none" is shown fitted (960 pt, its top at 60) until the first phrase tick,
// which comes at the earliest 500 ms after the program was started; from then
// on, with one line in the file, every tick shows that line.
TEST(Startup, ShowsNoneUntilTheFirstTickThenTheLineAtEveryTick) {
  ASSERT_FALSE(Near(*ExpectedRows("none"), *ExpectedRows(kPhrase), 20));
  Program program(WithPhrases(kPhrase + "\n"));
  const auto started = Clock::now();
  program.Start();
  const auto window = WaitForClientWindow(program.pid(), 20s, "Form1");
  ASSERT_TRUE(window);

  // Every frame from the first painted one until the line shows: "none"
  // while no tick can have come (a shot finished within 500 ms of the
  // start), then "none" or the line, and never "none" again once the line
  // has shown. How many frames fall before the first tick depends on the
  // machine; what each frame shows does not.
  int nones = 0, frames = 0;
  bool line_shown = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        Image shot = ShootScreen();
        const Clock::duration taken = Clock::now() - started;
        if (!Painted(shot)) return false;
        ++frames;
        const bool none = Shows(shot, "none"), line = Shows(shot, kPhrase);
        if (taken < 500ms) {
          EXPECT_TRUE(none) << Describe(shot) << " at " << Ms(taken) << " ms";
        }
        EXPECT_TRUE(none || line) << Describe(shot) << " at " << Ms(taken) << " ms";
        EXPECT_FALSE(none && line_shown)
            << "\"none\" again after the line, at " << Ms(taken) << " ms";
        nones += none;
        line_shown = line_shown || line;
        return line_shown;
      },
      20s, 1ms))
      << "the line was never shown: " << DescribeScreen();
  std::cout << frames << " painted frame(s) until the line showed, " << nones
            << " of them \"none\"\n";
  // Four more ticks: the one line every time.
  const auto watch_until = Clock::now() + 2100ms;
  while (Clock::now() < watch_until) {
    const Image shot = ShootScreen();
    ASSERT_TRUE(Shows(shot, kPhrase)) << Describe(shot);
  }
  ExpectRunningQuietly(program, *window);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The shipped sample file works as it is. With ORVALEN_SCREENSHOT set, the
// window showing one of its lines is saved there as a PNG of half size (the
// README's picture).
TEST(Startup, SamplePhraseFileShowsItsLines) {
  const std::string sample = ReadFile(SourceDir() / "samples" / "ToRead.txt");
  const auto lines = Lines(sample);
  ASSERT_FALSE(lines.empty());
  // Worked out before the start, and each shot read once: measuring forty
  // lines in huge fonts takes seconds on a loaded machine, and a deadline
  // spent on it would judge a shot taken before the first tick.
  std::vector<std::optional<Rows>> expected;
  for (const auto& line : lines) expected.push_back(ExpectedRows(line));
  Program program(WithPhrases(sample));
  const auto window = StartAndWait(program);
  ASSERT_TRUE(window);
  MouseMove(1919, 1079);

  Image shot;
  const bool shown = WaitFor(
      [&] {
        shot = ShootScreen();
        if (!Painted(shot)) return false;
        const auto seen = InkRows(shot);
        return std::any_of(expected.begin(), expected.end(), [&](const std::optional<Rows>& rows) {
          return rows && seen ? Near(*seen, *rows) : !rows && !seen;
        });
      },
      20s, 50ms);
  ASSERT_TRUE(shown) << Describe(shot);
  EXPECT_FALSE(Shows(shot, "none"));
  ExpectRunningQuietly(program, *window);

  if (const char* to = std::getenv("ORVALEN_SCREENSHOT")) {
    GdkPixbuf* full =
        gdk_pixbuf_new_from_data(shot.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, shot.width,
                                 shot.height, shot.width * 3, nullptr, nullptr);
    GdkPixbuf* half =
        gdk_pixbuf_scale_simple(full, shot.width / 2, shot.height / 2, GDK_INTERP_HYPER);
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(half, to, "png", &error, nullptr)) << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(half);
    g_object_unref(full);
  }
}

} // namespace
