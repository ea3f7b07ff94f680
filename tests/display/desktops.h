// The desktops the tests run the program under, one row each: what to
// install, how it starts, what kind of display it gives, and what its own
// policy gives instead of what the program asks. The session starts a row
// by its name, the desktop matrix runs every row, ctest lists the matrix's
// rows from the matrix binary (--list), and the install step asks the same
// binary what to install (--packages).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/x_window.h"

namespace harness {

enum class DesktopKind {
  kX11WindowManager,   // started on an X server of the session's (Xvfb)
  kXWaylandCompositor, // a Wayland compositor; the program on the XWayland it starts
  kWaylandCompositor,  // a Wayland compositor; the program on it natively
};

// What a desktop gives where it is not what the program asks for.
struct Deviation {
  std::optional<Rect> start{}, second{}, first{}; // the rectangle it gives instead
  bool below_later_window = false;                // keep-above not kept
  bool framed = false;                            // a frame despite no decoration
  // No activation by a client's request (_NET_ACTIVE_WINDOW): the user gives
  // the window the keyboard through the compositor (a key binding, a click).
  bool not_activated = false;
  std::string reason{};
};

// How a compositor that starts its own XWayland is run and read. Left
// empty, but for `ended_first`, for one that a session of its own runs
// (compositor_session.h): its outputs in its configuration or on its command
// line, its X display from its environment.
struct XWaylandStart {
  std::string wayland_display_option{}; // followed by a socket name of the session's
  std::string monitor_option{};         // once per monitor, followed by WxH
  std::string display_marker{};         // in its log, followed by ":N" once XWayland is up
  std::string authority_prefix{};       // its X authority file in XDG_RUNTIME_DIR
  std::string ended_first{};            // the process ended before its group, to clean up
};

struct Desktop {
  std::string name{}; // the session's and the test's name for it
  DesktopKind kind = DesktopKind::kX11WindowManager;
  std::vector<std::string> packages{}; // Debian's, besides the harness's own
  std::vector<std::string> command{};  // as a user starts it
  // A configuration file written for it, its path given after `config_option`.
  std::string config_option{}, config_text{};
  XWaylandStart xwayland{}; // with kXWaylandCompositor
  // Over its environment ("NAME=value"), and the unprivileged user it runs
  // as when the tests run as root (created when missing; sway refuses root).
  std::vector<std::string> env{};
  std::string user{};
  // The window the matrix opens later over the program's, as a client of
  // the compositor's own; empty: foot filling the output on a compositor's
  // own display, an xterm on an X display.
  std::vector<std::string> later_window{};
  // Under a session bus of its own (dbus-run-session), its whole process group
  // ended at the end.
  bool own_bus = true;
  // In the matrix CI runs; the others were measured by hand.
  bool in_matrix = true;
  // An option of `command` that newer releases of the desktop dropped, and
  // what its loss means: where the installed one's --help does not list it,
  // the row cannot run there and is skipped (MissingMode).
  std::string mode_option{}, mode_gone{};
  Deviation deviation{};
};

std::ostream& operator<<(std::ostream& os, const Desktop& desktop); // its name

const std::vector<Desktop>& Desktops();
// The row named `name`; throws std::invalid_argument when there is none.
const Desktop& DesktopNamed(const std::string& name);
// The gtest parameter name of a row (its name, '-' made '_').
std::string TestCaseName(const Desktop& desktop);
// Why the desktop installed cannot run `desktop`'s row, as its own --help
// and --version say; empty when it can, or when its --help does not run
// (then the row's start says what is wrong).
std::string MissingMode(const Desktop& desktop);

// A test binary that answers --list and --packages from the table calls this
// during static initialisation; main() then answers them before anything
// starts, so that they run on a machine where no desktop is installed yet.
bool AnswerDesktopQueries();
// Called by main(): the exit status once a query is answered, else nullopt.
std::optional<int> AnswerDesktopQueryIfRequested(int argc, char** argv);

// The exit status of such a binary when it ran tests and skipped every one
// (a row whose desktop cannot run here): ctest counts the row as skipped
// (SKIP_RETURN_CODE), where a row that passed some tests and skipped others
// passed, and one that failed any failed.
inline constexpr int kRowSkippedStatus = 77;
// Called by main() with RUN_ALL_TESTS()'s result and the tests' counts.
int RowExitStatus(int status, int ran, int skipped);

} // namespace harness
