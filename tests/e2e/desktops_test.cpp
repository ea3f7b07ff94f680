// The built program under the window managers and compositors people run,
// each on a screen of its own with two monitors side by side: the start-up
// rectangle, both monitor items, keep-above against a window opened later,
// no frame, the phrase drawn, and Esc. One test per row of the harness's
// table of desktops (ctest runs them side by side); what a desktop's own
// policy gives instead is written in its row as its expected result, with
// the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"
#include "support/oracles.h"

using namespace harness;
using namespace e2e;

namespace {

// Each row on a network of its own: what else runs on the machine (another
// matrix, other display tests, another release check) takes no display a
// manager here needs.
[[maybe_unused]] const bool kPrivateNetwork = RequestPrivateNetwork();

const std::string kPhrase = "Двадцатьбуквкириллиц";
const Rect kFirst{0, 0, 1920, 1080}, kSecond{1920, 0, 1280, 1024};

// ctest's list of rows and the install step's packages come from the table.
[[maybe_unused]] const bool kAnswersQueries = AnswerDesktopQueries();

// Dark pixels between the slider and `below` (a panel a manager keeps over
// the window's bottom lies beyond it), as a box in window coordinates.
std::optional<Rect> InkOf(WindowObserver& seen, WindowObserver::Id window, int below) {
  Image shot;
  try {
    shot = seen.Picture(window);
  } catch (const std::runtime_error&) {
    return std::nullopt; // resized between its size read and its picture
  }
  return InkBox(shot, kSliderHeight, below);
}

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool NearInk(const std::optional<Rect>& seen, const Rect& expected) {
  return seen && std::abs(seen->x - expected.x) <= 4 && std::abs(seen->y - expected.y) <= 4 &&
         std::abs(seen->width - expected.width) <= 4 &&
         std::abs(seen->height - expected.height) <= 4;
}

// Where the program's X window shows: the X server's rectangle, unless the
// compositor that runs the X display (`compositor`, null under an X window
// manager) shows it elsewhere or lists it not yet. Xwayland maps a window
// where it asked to be and the compositor may place it after the map (sway
// 1.10 centred it on another output), so the X server's alone can pass for
// a moment. `listed` keeps the compositor's id of the window once found.
Rect ShownAt(WindowObserver& x, WindowObserver::Id window, CompositorSession* compositor, pid_t pid,
             std::optional<WindowObserver::Id>& listed) {
  const Rect there = x.Geometry(window);
  if (!compositor) return there;
  if (!listed) listed = compositor->observer().WaitForWindow(pid, 10s, "Form1");
  if (!listed) return {};
  const Rect shown = compositor->observer().Geometry(*listed);
  return shown == there ? there : shown;
}

class DesktopsTest : public testing::TestWithParam<Desktop> {
protected:
  void SetUp() override {
    if (const std::string missing = MissingMode(GetParam()); !missing.empty())
      GTEST_SKIP() << missing;
    ProgramOptions options = WithPhrases(kPhrase + "\n");
    if (GetParam().kind == DesktopKind::kWaylandCompositor) {
#if !defined(ORVALEN_TEST_VIRTUAL_POINTER) || !defined(ORVALEN_TEST_VIRTUAL_KEYBOARD)
      GTEST_SKIP() << "the harness was built without wayland-client or xkbcommon: no pointer "
                   << "or keyboard for " << GetParam().name;
#endif
      if (!ProgramSpeaksLayerShell())
        GTEST_SKIP() << BuiltProgram() << " is no layer-shell client (a GTK 3 build with "
                     << "ORVALEN_LAYER_SHELL runs natively on " << GetParam().name << ")";
      try {
        wayland_ = StartCompositor(GetParam().name, {kFirst, kSecond});
      } catch (const CompositorSession::SkipReason& e) {
        GTEST_SKIP() << e.what();
      }
      options.env = wayland_->ClientEnv();
      const std::vector<Output> outputs = wayland_->Outputs();
      first_ = outputs.at(0).rect;
      second_ = outputs.at(1).rect;
    } else {
      try {
        session_.emplace(XSessionOptions{.width = 3200,
                                         .height = 1080,
                                         .desktop = GetParam().name,
                                         .monitors = {kFirst, kSecond}});
      } catch (const CompositorSession::SkipReason& e) {
        GTEST_SKIP() << e.what();
      }
    }
    program_.emplace(std::move(options));
  }
  void TearDown() override {
    later_.reset();
    program_.reset();
    if (wayland_) {
      // Nothing of the compositor's stays: its group is ended and reaped.
      const pid_t group = wayland_->compositor_pid();
      wayland_.reset();
      EXPECT_TRUE(LiveGroupMembers(group).empty()) << "the compositor left processes";
    }
    if (!session_) return;
    // Each run would otherwise leave a display number taken for good.
    const std::string lock = "/tmp/.X" + session_->display().substr(1) + "-lock";
    session_.reset();
    EXPECT_FALSE(std::filesystem::exists(lock)) << "the session left " << lock;
  }

  // What the test reads of the desktop's windows, and its input there.
  WindowObserver& seen() { return wayland_ ? wayland_->observer() : session_->observer(); }
  std::string Log() const { return wayland_ ? wayland_->Log() : session_->Log(); }

  // The compositor that runs the X display; none under an X window manager
  // or where the program is the compositor's own client.
  CompositorSession* BehindX() const { return session_ ? session_->compositor() : nullptr; }
  // The compositor, the program its client or its XWayland's.
  CompositorSession* Compositor() const { return wayland_ ? wayland_.get() : BehindX(); }

  // A window opened later over the program's monitor: the row's own, else
  // an xterm on an X display and, on a compositor's own, a terminal filling
  // output 1 (fullscreen) with a colour of its own.
  SpawnOptions LaterWindow() const {
    SpawnOptions later;
    later.stdout_path = "/dev/null";
    later.stderr_path = scratch_ / "later.err";
    later.argv = GetParam().later_window;
    if (!wayland_ && later.argv.empty()) {
      later.argv = {"xterm", "-geometry", "80x24+100+100"};
      return later;
    }
    if (later.argv.empty())
      later.argv = {"foot", "--config=/dev/null", "--override=colors.background=ff00ff",
                    "--fullscreen"};
    if (!Compositor()) throw std::logic_error(GetParam().name + ": a later window, no compositor");
    later.env = EnvironmentWith(Compositor()->ClientEnv());
    return later;
  }

  // Waits until the manager shows the window at `want` and says where it
  // shows it.
  Rect Settled(const Rect& want) {
    Rect now;
    WaitFor(
        [&] {
          return (now = ShownAt(seen(), *window_, BehindX(), program_->pid(), listed_)) == want;
        },
        10s);
    return now;
  }

  void ExpectAt(const Rect& asked, const std::optional<Rect>& instead, const char* what) {
    const Rect want = instead.value_or(asked);
    EXPECT_EQ(Settled(want), want)
        << what << ": asked for " << asked << (instead ? ", the manager's own place expected" : "")
        << "; " << GetParam().deviation.reason << "\n"
        << Log();
  }

  // Item `index` of the context menu opened over the window's background.
  void PickItem(const Rect& at, int index) {
    seen().MouseMove(at.x + at.width / 2, at.y + 200);
    seen().Click(3);
    ASSERT_TRUE(WaitFor([&] { return seen().PopupMenuShown(); }, 5s)) << "no context menu";
    seen().PickMenuItem(index);
    ASSERT_TRUE(WaitFor([&] { return !seen().PopupMenuShown(); }, 5s));
  }

  void ExpectUnframedAndDrawn(const Rect& r) {
    const Rect outer = seen().Outer(*window_);
    const auto extents = seen().FrameExtents(*window_);
    if (GetParam().deviation.framed) {
      EXPECT_NE(outer, seen().Geometry(*window_))
          << "no frame; expected: " << GetParam().deviation.reason;
    } else {
      EXPECT_EQ(outer, seen().Geometry(*window_)) << "a frame around the window";
      if (extents) {
        EXPECT_EQ(*extents, (std::array<long, 4>{0, 0, 0, 0}));
      }
    }
    const Rect expected = ExpectedInk(kPhrase, r.width, r.height).box;
    std::optional<Rect> ink;
    const int below = expected.y + expected.height + 8;
    EXPECT_TRUE(
        WaitFor([&] { return NearInk(ink = InkOf(seen(), *window_, below), expected); }, 10s, 50ms))
        << "phrase ink " << (ink ? *ink : Rect{}) << ", fitted to " << r.width << "x" << r.height
        << " it would be " << expected;
  }

  std::optional<XSession> session_;
  std::unique_ptr<CompositorSession> wayland_;
  // The outputs as the session has them: a compositor may not lay them out as asked.
  Rect first_ = kFirst, second_ = kSecond;
  std::optional<Program> program_;
  std::optional<WindowObserver::Id> window_;
  std::optional<WindowObserver::Id> listed_; // the compositor's id of it, behind an X display
  TempDir scratch_{"orvalen-desktops"};      // the later window's stderr
  std::optional<Child> later_;
};

TEST_P(DesktopsTest, PlacesKeepsAboveAndCloses) {
  const Deviation& deviation = GetParam().deviation;
  // A compositor maps a new X window on the output it has in focus, which
  // sway 1.10 starts with on its last: the user starts the program from the
  // first.
  if (BehindX()) BehindX()->SendNewWindowsTo(first_);
  program_->Start();
  window_ = seen().WaitForWindow(program_->pid(), 30s, "Form1");
  ASSERT_TRUE(window_) << "no window; stderr: " << program_->Stderr() << Log();

  ExpectAt(first_, deviation.start, "start-up");
  const Rect start = seen().Geometry(*window_);
  ExpectUnframedAndDrawn(start);

  ASSERT_NO_FATAL_FAILURE(PickItem(start, 1)); // "Монитор 2"
  ExpectAt(second_, deviation.second, "Монитор 2");
  const Rect second = seen().Geometry(*window_);
  ExpectUnframedAndDrawn(second);

  ASSERT_NO_FATAL_FAILURE(PickItem(second, 0)); // "Монитор 1"
  ExpectAt(first_, deviation.first, "Монитор 1");
  const Rect first = seen().Geometry(*window_);
  ExpectUnframedAndDrawn(first);

  // A window opened later, over the program's monitor: most managers raise
  // a new window; the program's stays above it.
  if (Compositor()) Compositor()->SendNewWindowsTo(first_);
  later_.emplace(LaterWindow());
  // What shows above what is the compositor's to say where one runs the X
  // display: its XWayland's stacking order is the X server's own (sway 1.7
  // keeps it apart from what it shows).
  CompositorSession* compositor = BehindX();
  WindowObserver& shown = compositor ? compositor->observer() : seen();
  const auto mine = compositor ? listed_ : window_; // found as the window was placed
  ASSERT_TRUE(mine) << "the compositor does not list the program's window";
  const auto other = shown.WaitForWindow(later_->pid(), 20s);
  if (!other) {
    const std::optional<int> ended = later_->Wait(0ms);
    FAIL() << "no later window (pid " << later_->pid() << ", "
           << (ended ? "ended, wait status " + std::to_string(*ended) : "running")
           << "; stderr: " << ReadFile(scratch_ / "later.err") << "); listed:\n"
           << shown.Listed() << Log();
  }
  auto above = [&] { return shown.ShownAbove(*mine, *other); };
  const bool kept_above = seen().KeptAbove(*window_);
  if (deviation.below_later_window) {
    EXPECT_TRUE(WaitFor([&] { return !above(); }, 10s)) << deviation.reason;
  } else {
    EXPECT_TRUE(WaitFor(above, 10s)) << "the later window is above the program's";
    EXPECT_TRUE(kept_above) << "not kept above (_NET_WM_STATE_ABOVE on X11)";
  }

  // Esc, with the focus given back to the program as a user's click would;
  // where a request is not taken, as the user gives it through the
  // compositor.
  if (deviation.not_activated) {
    const auto* sway = session_ ? dynamic_cast<WaylandSession*>(session_->compositor()) : nullptr;
    ASSERT_TRUE(sway) << "no compositor to focus with";
    sway->Ipc("command", {"[pid=" + std::to_string(program_->pid()) + "]", "focus"});
  } else {
    seen().Activate(*window_);
  }
  ASSERT_TRUE(WaitFor([&] { return seen().Focused(*window_); }, 10s))
      << "the program's window did not get the focus";
  seen().KeyTap("Escape");
  EXPECT_EQ(program_->WaitExitCode(10s), 0) << "Esc did not close the program";
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopsTest, testing::ValuesIn(Desktops()),
                         [](const testing::TestParamInfo<Desktop>& info) {
                           return TestCaseName(info.param);
                         });

std::vector<Desktop> CompositorRows() {
  std::vector<Desktop> rows;
  for (const Desktop& desktop : Desktops())
    if (desktop.kind == DesktopKind::kWaylandCompositor) rows.push_back(desktop);
  return rows;
}

// On a compositor's own display the window asks for the keyboard as it
// maps, as a window manager gives it to a new window: Esc closes it before
// any click. Its effect is the proof; what a compositor tells of its seat
// need not name a layer surface (sway 1.10 names the workspace under it).
class CompositorKeyboardTest : public DesktopsTest {};

TEST_P(CompositorKeyboardTest, EscBeforeAnyClick) {
  program_->Start();
  window_ = seen().WaitForWindow(program_->pid(), 30s, "Form1");
  ASSERT_TRUE(window_) << "no window; stderr: " << program_->Stderr() << Log();
  // Shown, so mapped: the keyboard's entry came before any key sent now.
  ASSERT_TRUE(WaitFor([&] { return seen().Geometry(*window_) == first_; }, 10s))
      << seen().Geometry(*window_);
  seen().KeyTap("Escape");
  EXPECT_EQ(program_->WaitExitCode(10s), 0) << "Esc did not close the window as it showed";
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositorKeyboardTest, testing::ValuesIn(CompositorRows()),
                         [](const testing::TestParamInfo<Desktop>& info) {
                           return TestCaseName(info.param);
                         });

// The error dialog on a compositor's own display: reported before the
// window with the player missing, with the keyboard; OK shows the window;
// the next audio tick reports again above the window, with the keyboard,
// and Return (OK) lets the program carry on; at the tick after it, Cancel
// ends the program with status 0.
class CompositorDialogTest : public testing::TestWithParam<Desktop> {
protected:
  void SetUp() override {
#if !defined(ORVALEN_TEST_VIRTUAL_POINTER) || !defined(ORVALEN_TEST_VIRTUAL_KEYBOARD)
    GTEST_SKIP() << "the harness was built without wayland-client or xkbcommon: no pointer "
                 << "or keyboard";
#endif
    if (!ProgramSpeaksLayerShell()) GTEST_SKIP() << BuiltProgram() << " is no layer-shell client";
    try {
      wayland_ = StartCompositor(GetParam().name, {kFirst, kSecond});
    } catch (const CompositorSession::SkipReason& e) {
      GTEST_SKIP() << e.what();
    }
    // A phrase that draws nothing: what the window shows where the dialog
    // opens is its plain background, which the dialog's own pixels are not.
    ProgramOptions options = WithPhrases("   \n");
    options.env = wayland_->ClientEnv();
    options.path = no_player_.path().string();
    program_.emplace(std::move(options));
  }

  WindowObserver& seen() { return wayland_->observer(); }

  // Cancel then OK in the dialog's bottom-right corner, as GTK 3 lays them
  // out there (85 px wide, 6 px apart and from the edge).
  void ClickButton(WindowObserver::Id dialog, bool ok) {
    const Rect g = seen().Geometry(dialog);
    const int from_right = ok ? 6 + 42 : 6 + 85 + 6 + 42;
    seen().MouseMove(g.x + g.width - from_right, g.y + g.height - 23);
    seen().Click(1);
  }

  TempDir no_player_{"orvalen-no-player"};
  std::unique_ptr<CompositorSession> wayland_;
  std::optional<Program> program_;
};

TEST_P(CompositorDialogTest, AboveTheWindowWithOkAndCancel) {
  program_->Start();
  const auto first = seen().WaitForWindow(program_->pid(), 20s, "orvalen");
  ASSERT_TRUE(first) << "no dialog at start-up; stderr: " << program_->Stderr() << wayland_->Log();
  ASSERT_TRUE(WaitFor([&] { return seen().Focused(*first); }, 10s)) << "the dialog has no keyboard";
  ClickButton(*first, true);

  const auto window = seen().WaitForWindow(program_->pid(), 20s, "Form1");
  ASSERT_TRUE(window) << "OK did not lead to the window";
  ASSERT_TRUE(WaitFor([&] { return seen().Geometry(*window) == kFirst; }, 10s))
      << seen().Geometry(*window);
  // (Once the pointer's cursor, left on the OK button, has hidden.)
  const Rect middle{kFirst.width / 4, kFirst.height / 4, kFirst.width / 2, kFirst.height / 2};
  size_t drawn = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        const Image plain = seen().Picture(*window);
        return (drawn = plain.CountDiffering(middle, plain.At(0, plain.height - 1))) == 0;
      },
      5s, 100ms))
      << "the window draws " << drawn << " px where the dialog will show";

  // The next audio tick, 30 s after the first: over the window, on its
  // output, a layer surface of its own (a dialog window would open on the
  // output sway has in focus, which a layer surface never is).
  const auto again = seen().WaitForSurfaceOver(*window, 45s);
  ASSERT_TRUE(again) << "the next tick showed nothing over the window";
  ASSERT_TRUE(Contains(middle, seen().Geometry(*again))) << seen().Geometry(*again);
  EXPECT_TRUE(seen().ShownAbove(*again, *window));
  // It takes the keyboard: Return is its OK, and the program carries on
  // with its window over output 1, as before the tick.
  ASSERT_TRUE(WaitFor([&] { return seen().Focused(*again); }, 10s)) << "the dialog has no keyboard";
  seen().KeyTap("Return");
  // Gone: sway's observer gives it no area any more, kwin's no longer finds it.
  const auto gone = [&] {
    try {
      return seen().Geometry(*again).width == 0;
    } catch (const std::runtime_error&) {
      return true;
    }
  };
  ASSERT_TRUE(WaitFor(gone, 10s)) << "Return did not answer the tick's dialog";
  ASSERT_TRUE(program_->Running()) << "OK by Return ended the program";
  EXPECT_EQ(seen().Geometry(*window), kFirst);

  // The tick after it reports again; Cancel there ends the program.
  const auto last = seen().WaitForSurfaceOver(*window, 45s);
  ASSERT_TRUE(last) << "the tick after OK showed nothing over the window";
  ClickButton(*last, false);
  EXPECT_EQ(program_->WaitExitCode(10s), 0) << "Cancel did not end the program";
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositorDialogTest, testing::ValuesIn(CompositorRows()),
                         [](const testing::TestParamInfo<Desktop>& info) {
                           return TestCaseName(info.param);
                         });

// Which display the program takes under a compositor with XWayland, as
// the session's variables offer it: the compositor's Wayland socket and its
// XWayland's X display both set, as in a user's Wayland session.
enum class Takes { kXWindow, kLayerSurface };

struct Choice {
  std::string desktop; // the row it runs under
  std::vector<std::string> env;
  Takes takes;
  std::string why;
};

const std::vector<Choice> kChoices = {
    {"sway-xwayland", {}, Takes::kLayerSurface, "sway offers layer-shell"},
    {"sway-xwayland", {"GDK_BACKEND=x11"}, Takes::kXWindow, "GDK_BACKEND=x11 keeps X11"},
    {"mutter-wayland", {}, Takes::kXWindow, "mutter offers no layer-shell"},
};

class BackendChoiceTest : public testing::TestWithParam<Desktop> {};

TEST_P(BackendChoiceTest, AsTheSessionOffers) {
  if (const std::string missing = MissingMode(GetParam()); !missing.empty())
    GTEST_SKIP() << missing;
  if (!ProgramSpeaksLayerShell())
    GTEST_SKIP() << BuiltProgram() << " is no layer-shell client: it always takes X11";
  for (const Choice& choice : kChoices) {
    if (choice.desktop != GetParam().name) continue;
    SCOPED_TRACE(choice.why);
    XSession session(XSessionOptions{
        .width = 3200, .height = 1080, .desktop = choice.desktop, .monitors = {kFirst, kSecond}});
    // A user's session has a runtime folder of the user's own (root's here).
    TempDir runtime{"orvalen-runtime"};
    ProgramOptions options = WithPhrases(kPhrase + "\n");
    options.env = {"WAYLAND_DISPLAY=" + session.wayland_socket(),
                   "XDG_RUNTIME_DIR=" + runtime.path().string(), "XDG_SESSION_TYPE=wayland",
                   "GDK_BACKEND"};
    options.env.insert(options.env.end(), choice.env.begin(), choice.env.end());
    // As the matrix starts it: from output 1 (an X window opens on the
    // output in focus).
    if (session.compositor()) session.compositor()->SendNewWindowsTo(kFirst);
    Program program(options);
    program.Start();
    if (choice.takes == Takes::kXWindow) {
      const auto window = session.observer().WaitForWindow(program.pid(), 30s, "Form1");
      ASSERT_TRUE(window) << "no X window; stderr: " << program.Stderr() << session.Log();
      std::optional<WindowObserver::Id> listed;
      Rect shown;
      EXPECT_TRUE(WaitFor(
          [&] {
            return (shown = ShownAt(session.observer(), *window, session.compositor(),
                                    program.pid(), listed)) == kFirst;
          },
          10s))
          << shown;
    } else {
      ASSERT_TRUE(session.compositor()) << "no compositor's own observer";
      const auto surface =
          session.compositor()->observer().WaitForWindow(program.pid(), 30s, "Form1");
      ASSERT_TRUE(surface) << "no window; stderr: " << program.Stderr() << session.Log();
      EXPECT_TRUE(*surface & WaylandObserver::kLayerSurface)
          << "a window sway lists, not a layer surface";
      EXPECT_EQ(session.compositor()->observer().Geometry(*surface), kFirst);
      EXPECT_TRUE(ClientWindows(program.pid()).empty()) << "an X window besides";
    }
  }
}

std::vector<Desktop> ChoiceRows() {
  std::vector<Desktop> rows;
  for (const Desktop& desktop : Desktops())
    if (std::any_of(kChoices.begin(), kChoices.end(),
                    [&](const Choice& c) { return c.desktop == desktop.name; }))
      rows.push_back(desktop);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Desktops, BackendChoiceTest, testing::ValuesIn(ChoiceRows()),
                         [](const testing::TestParamInfo<Desktop>& info) {
                           return TestCaseName(info.param);
                         });

} // namespace
