#include "display/desktops.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "support/process.h"

namespace harness {
namespace {

// What the matrix itself starts beside the program: the later window.
const std::vector<std::string> kMatrixPackages = {"xterm"};

// wlroots with no screen and no input devices, drawing in software.
// (The session sets WLR_HEADLESS_OUTPUTS to the number of outputs it lays out.)
const std::vector<std::string> kSwayEnv = {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                           "WLR_RENDERER=pixman"};
const std::string kCompositorUser = "orvalen-wl";
// Its software cursor is in every screenshot: hidden once the pointer has
// rested a second (hiding it takes the pointer's focus from the surface).
const std::string kSwayConfig = "seat * hide_cursor 1000\n";
// The later window floats, as a dialog would: a tiled one never covers a
// floating window (the program's X window), which would tell nothing of
// keep-above.
const std::string kSwayXWaylandConfig =
    kSwayConfig + "for_window [app_id=\"foot\"] floating enable\n";
// Measured with sway 1.7 and Xwayland 22.1, and sway 1.10.1 and Xwayland
// 24.1.6.
const Deviation kSwayXWayland = {
    .second = Rect{320, 28, 1280, 1024},
    .below_later_window = true,
    .not_activated = true,
    .reason = "sway centres a floating X window on the output it is on when it asks to be moved "
              "(Монитор 2 lands centred on output 1), does not take _NET_WM_STATE_ABOVE (a later "
              "window goes above it) and has no _NET_ACTIVE_WINDOW (the user focuses it by hand)"};

std::vector<Desktop> Table() {
  using enum DesktopKind;
  std::vector<Desktop> rows = {
      {.name = "openbox",
       .packages = {"openbox"},
       .command = {"openbox", "--sm-disable"},
       .own_bus = false},
      {.name = "metacity", .packages = {"metacity"}, .command = {"metacity", "--replace"}},
      {.name = "mutter-x11",
       .packages = {"mutter"},
       .command = {"mutter", "--x11", "--replace"},
       .mode_option = "--x11",
       .mode_gone = "GNOME's compositor runs as an X11 window manager no longer"},
      {.name = "mutter-wayland",
       .kind = kXWaylandCompositor,
       .packages = {"mutter", "xwayland"},
       .command = {"mutter", "--wayland", "--headless"},
       .xwayland = {.wayland_display_option = "--wayland-display=",
                    .monitor_option = "--virtual-monitor",
                    .display_marker = "Using public X11 display ",
                    .authority_prefix = ".mutter-Xwaylandauth.",
                    // It removes its X lock files on the way out, unless its
                    // XWayland, ended with the whole group, takes it down first.
                    .ended_first = "mutter"}},
      // Headless, its outputs in the configuration the session writes; the
      // native row's program is a layer-shell client (GTK 3 build).
      {.name = "sway",
       .kind = kWaylandCompositor,
       .packages = {"sway", "grim", "foot"},
       .command = {"sway"},
       .config_option = "-c",
       .config_text = kSwayConfig,
       .env = kSwayEnv,
       .user = kCompositorUser,
       .own_bus = false},
      {.name = "sway-xwayland",
       .kind = kXWaylandCompositor,
       .packages = {"sway", "xwayland", "x11-xserver-utils", "foot"},
       .command = {"sway"},
       .config_option = "-c",
       .config_text = kSwayXWaylandConfig,
       .env = kSwayEnv,
       .user = kCompositorUser,
       // sway's own terminal, a native client: an X window that paints as it
       // maps (xterm) may never be shown by sway 1.10 (wlroots 0.18), whose
       // window manager misses the map when the first buffer arrives before
       // it has paired the surface with its X window.
       .later_window = {"foot", "--config=/dev/null", "--override=colors.background=ff00ff"},
       .own_bus = false,
       .deviation = kSwayXWayland},
      {.name = "kwin_x11", .packages = {"kwin-x11"}, .command = {"kwin_x11", "--replace"}},
      // Headless (its virtual backend), the program on it natively as a
      // layer-shell client (GTK 3 build); no XWayland, so no X display is
      // used. foot dies of a division by zero on its outputs, whose physical
      // size is -1 mm: the later window is weston's terminal.
      {.name = "kwin-wayland",
       .kind = kWaylandCompositor,
       .packages = {"kwin-wayland", "weston"},
       .command = {"kwin_wayland", "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                   "--no-kactivities"},
       .later_window = {"weston-terminal", "--fullscreen"}},
      {.name = "kwin-wayland-xwayland",
       .kind = kXWaylandCompositor,
       .packages = {"kwin-wayland", "xwayland"},
       .command = {"kwin_wayland", "--virtual", "--xwayland", "--no-lockscreen",
                   "--no-global-shortcuts", "--no-kactivities"},
       // It removes its XWayland's lock file on the way out, unless its
       // session bus, ended with the whole group, takes it down first.
       .xwayland = {.ended_first = "kwin_wayland"},
       .deviation = {.second = Rect{1920, 0, 1920, 1080},
                     .reason = "kwin's virtual backend gives every output the first one's size: "
                               "monitor 2 is 1920x1080, and the program fills it"}},
      // The stock configuration runs a set-up wizard on first start.
      {.name = "i3",
       .packages = {"i3-wm"},
       .command = {"i3"},
       .config_option = "-c",
       .config_text = "font pango:monospace 8\n"},
      {.name = "xfwm4",
       .packages = {"xfwm4"},
       .command = {"xfwm4", "--replace"},
       .deviation = {.second = Rect{1891, 0, 1280, 1024},
                     .reason = "xfwm4 keeps a window's right edge 29 px inside the screen's, for "
                               "any client's move (xdotool windowmove 1920 0 too)"}},
      {.name = "icewm", .packages = {"icewm"}, .command = {"icewm"}},
      {.name = "fluxbox", .packages = {"fluxbox"}, .command = {"fluxbox"}},
      // Measured by hand (docs/desktops.md), not in CI's matrix:
      {.name = "marco",
       .packages = {"marco", "mate-settings-daemon-common"},
       .command = {"marco", "--replace"},
       .in_matrix = false},
      {.name = "awesome",
       .packages = {"awesome"},
       .command = {"awesome"},
       .in_matrix = false,
       .deviation = {.start = Rect{1, 41, 1920, 1080},
                     .second = Rect{1921, 21, 1280, 1024},
                     .first = Rect{1, 21, 1920, 1080},
                     .framed = true,
                     .reason = "awesome's stock rc.lua gives every client a titlebar and a 1 px "
                               "border, places a new window below its 20 px top bar, and puts "
                               "the frame, not the window, where a client asks"}},
      {.name = "fvwm",
       .packages = {"fvwm"},
       .command = {"fvwm"},
       .in_matrix = false,
       .deviation = {.start = Rect{5, 23, 1920, 1080},
                     .second = Rect{1925, 23, 1280, 1024},
                     .first = Rect{5, 23, 1920, 1080},
                     .below_later_window = true,
                     .framed = true,
                     .reason = "fvwm's stock styles decorate every window (5 px border, title) "
                               "and do not keep it above"}},
  };
  return rows;
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// What ctest and the reader of a failure rely on: one test per name, and a
// reason beside every deviation. Empty when the table holds.
std::string TableFault(const std::vector<Desktop>& rows) {
  std::vector<std::string> seen;
  for (const Desktop& row : rows) {
    const std::string name = TestCaseName(row);
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
      return "two rows named " + row.name;
    seen.push_back(name);
    if (row.packages.empty() || row.command.empty()) return row.name + ": no packages or command";
    const Deviation& d = row.deviation;
    if ((d.start || d.second || d.first || d.below_later_window || d.framed || d.not_activated) &&
        d.reason.empty())
      return row.name + ": a deviation without its reason";
    if (!row.mode_option.empty() && row.mode_gone.empty())
      return row.name + ": a mode without what its loss means";
  }
  return {};
}

// Whether `help` lists `option` as an option of its own: "--x11" is neither
// "--no-x11" nor "--x11-display".
bool ListsOption(const std::string& help, const std::string& option) {
  const auto apart = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ','; };
  for (auto at = help.find(option); at != std::string::npos; at = help.find(option, at + 1)) {
    const size_t end = at + option.size();
    if ((at == 0 || apart(help[at - 1])) &&
        (end == help.size() || apart(help[end]) || help[end] == '='))
      return true;
  }
  return false;
}

bool& QueriesAnswered() {
  static bool answered = false;
  return answered;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Desktop& desktop) { return os << desktop.name; }

const std::vector<Desktop>& Desktops() {
  static const std::vector<Desktop> rows = Table();
  return rows;
}

const Desktop& DesktopNamed(const std::string& name) {
  for (const Desktop& desktop : Desktops())
    if (desktop.name == name) return desktop;
  throw std::invalid_argument("no such desktop: " + name);
}

std::string TestCaseName(const Desktop& desktop) {
  std::string name = desktop.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

std::string MissingMode(const Desktop& desktop) {
  const std::string& program = desktop.command.front();
  if (desktop.mode_option.empty()) return {};
  const CommandResult help = RunCommand({program, "--help"});
  if (!help.ok() || ListsOption(help.out + help.err, desktop.mode_option)) return {};
  const CommandResult version = RunCommand({program, "--version"});
  const std::string installed = version.ok() && !version.out.empty()
                                    ? version.out.substr(0, version.out.find('\n'))
                                    : program;
  return installed + ": `" + program + " --help` lists no " + desktop.mode_option + "; " +
         desktop.mode_gone;
}

bool AnswerDesktopQueries() { return QueriesAnswered() = true; }

int RowExitStatus(int status, int ran, int skipped) {
  return QueriesAnswered() && status == 0 && ran > 0 && skipped == ran ? kRowSkippedStatus : status;
}

// --list: the matrix's rows, one a line: its name and the test's filter.
// --packages [NAME...]: what the rows named (the matrix's, when none is)
// need installed, on one line.
std::optional<int> AnswerDesktopQueryIfRequested(int argc, char** argv) {
  if (!QueriesAnswered() || argc < 2) return std::nullopt;
  const std::string query = argv[1];
  if (query == "--list") {
    if (const std::string fault = TableFault(Desktops()); !fault.empty()) {
      std::fprintf(stderr, "the table of desktops: %s\n", fault.c_str());
      return 1;
    }
    for (const Desktop& desktop : Desktops())
      if (desktop.in_matrix)
        std::printf("%s */%s\n", desktop.name.c_str(), TestCaseName(desktop).c_str());
    return 0;
  }
  if (query != "--packages") return std::nullopt;
  std::vector<const Desktop*> rows;
  try {
    for (int i = 2; i < argc; ++i) rows.push_back(&DesktopNamed(argv[i]));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  if (argc == 2)
    for (const Desktop& desktop : Desktops())
      if (desktop.in_matrix) rows.push_back(&desktop);
  std::vector<std::string> packages = kMatrixPackages;
  for (const Desktop* desktop : rows) {
    for (const std::string& package : desktop->packages) AddOnce(packages, package);
    if (desktop->own_bus) AddOnce(packages, "dbus-daemon"); // dbus-run-session
  }
  std::string line;
  for (const std::string& package : packages) line += (line.empty() ? "" : " ") + package;
  std::printf("%s\n", line.c_str());
  return 0;
}

} // namespace harness
