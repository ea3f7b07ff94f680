#include "display/x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "display/program.h"
#include "support/wait.h"

namespace harness {
namespace {

// Reads the display number Xvfb writes to -displayfd once it is ready.
std::string ReadDisplayNumber(int fd, Child& server, std::chrono::milliseconds timeout) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !server.Running()) return {};
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so that the server and the deadline are looked at again
    // between waits; with 40 ms left it waits only those 40.
    int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    if (r > 0) {
      char buf[32];
      // One read may bring only part of the line, so the pieces are gathered until the newline.
      // Zero bytes means that no write end is open any more and no number can follow.
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0)
        got.append(buf, static_cast<size_t>(n));
      else if (n == 0)
        return {};
    }
  }
  return got.substr(0, got.find('\n'));
}

// Openbox claims the screen (_NET_SUPPORTING_WM_CHECK) before it is done
// starting, and a window mapped in between is not managed until some later
// event. So: map a window of our own until the manager has taken it, then
// destroy it. Returns false on timeout.
bool WaitUntilManaging(const std::string& display, std::chrono::milliseconds timeout) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  Window probe = XCreateSimpleWindow(d, root, 0, 0, 16, 16, 0, 0, 0);
  XStoreName(d, probe, "orvalen-harness-probe");
  Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
  auto managed = [&] {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, root, clients, 0, 1 << 16, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
      // Xlib hands out format 32 items as longs, also where a long has 64 bits, so the list must
      // not be read as 32-bit integers.
      const long* ids = reinterpret_cast<const long*>(data);
      found = std::find(ids, ids + n, static_cast<long>(probe)) != ids + n;
    }
    if (data) XFree(data);
    return found;
  };
  // The deadline is checked only between tries, so the wait can overrun it by the length of the
  // last try, at most about a second.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ok = false;
  // Managing takes a few ms; a busy machine gets longer and longer tries.
  for (auto attempt = 50ms; !ok && std::chrono::steady_clock::now() < deadline;
       attempt = std::min<std::chrono::milliseconds>(attempt * 2, 1s)) {
    XMapWindow(d, probe);
    XSync(d, False);
    ok = WaitFor(managed, attempt, 2ms);
    if (!ok) {
      // Mapping a window that is already mapped asks nothing of the manager, so the probe is
      // unmapped before the next try. The tries last 50, 100, 200 ms and so on, up to 1 s.
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  XCloseDisplay(d);
  return ok;
}

// Physical length at 96 DPI, to the nearest millimetre and at least 1: 1920 pixels give 508, 1080
// give 286 (from 285.75).
int Millimetres(int pixels) {
  return std::max(1, static_cast<int>(std::lround(pixels * 25.4 / 96)));
}

} // namespace

namespace {

bool& PrivateNetworkRequested() {
  static bool requested = false;
  return requested;
}

bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// The folders of the machine's /tmp that a row reads after its own /tmp
// covers it: those holding this binary, the program, the source tree and
// the working folder (a clone or a build made in /tmp). Their names, each
// the first step below /tmp.
std::vector<std::string> HostTmpEntriesNeeded() {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::canonical("/tmp", ec);
  if (ec) return names;
  for (const std::filesystem::path& path :
       {OwnExecutable(), BuiltProgram(), SourceDir(), std::filesystem::current_path(ec)}) {
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (ec || real.empty()) continue;
    const std::filesystem::path below = real.lexically_relative(tmp);
    if (below.empty() || *below.begin() == "." || *below.begin() == "..") continue;
    const std::string name = below.begin()->string();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

} // namespace

bool RequestPrivateNetwork() { return PrivateNetworkRequested() = true; }

bool EnterPrivateNetworkIfRequested(std::string& error) {
  if (!PrivateNetworkRequested()) return true;
  // Read before the namespace changes, this binary's own path recorded once
  // for the stand-in player too: in a chroot, a new mount namespace shows it
  // from the machine's root, not the chroot's.
  const std::vector<std::string> needed = HostTmpEntriesNeeded();
  // A /tmp of its own goes with it: X servers pick a display by the
  // abstract socket they can bind, and one that no longer sees the others'
  // would take their numbers, lock files and sockets in a shared /tmp.
  const auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
  };
  // With the privilege: the copy of the mounts made private first, so that
  // the new /tmp reaches no other namespace (in a chroot, whose root is no
  // mount, its /tmp is one). Without: a user namespace of one's own, this
  // user mapped onto itself, owns the new mounts, and none of them can
  // reach the machine's.
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        ::mount(nullptr, "/tmp", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return fail("cannot make the mounts private");
  } else {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
      return fail("no namespaces of its own");
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map",
                       std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return fail("cannot map the user into its namespace");
  }
  // The machine's /tmp stays reachable through a descriptor, so that what
  // the row needs of it is bound back at the same place.
  const int host_tmp = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (host_tmp < 0) return fail("cannot open /tmp");
  const std::string host = "/proc/self/fd/" + std::to_string(host_tmp) + "/";
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    ::close(host_tmp);
    return fail("cannot mount a /tmp of its own");
  }
  for (const std::string& name : needed) {
    const std::string from = host + name, to = "/tmp/" + name;
    struct stat st = {};
    const bool made =
        ::stat(from.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) ? ::mkdir(to.c_str(), 0700) == 0
                             : ::close(::open(to.c_str(), O_CREAT | O_WRONLY, 0600)) == 0);
    if (!made || ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      ::close(host_tmp);
      return fail("cannot bind /tmp/" + name + " into the row's /tmp");
    }
  }
  ::close(host_tmp);
  // A server run by root compiles its keymap into a file named after its
  // display there, and every row's first display is :0 now.
  if (::geteuid() == 0 && std::filesystem::is_directory("/var/lib/xkb") &&
      ::mount("tmpfs", "/var/lib/xkb", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    return fail("cannot mount a keymap folder of its own");
  return true;
}

namespace {

// The environment of a manager: its own homes, nothing of the user's, and
// nothing written outside the session.
std::vector<std::string> HomeEnvironment(const TempDir& dir) {
  // The runtime directory gets mode 0700 because the XDG rules want it open to its owner alone.
  return {"HOME=" + dir.MakeDir("home").string(),
          "XDG_CONFIG_HOME=" + dir.MakeDir("config").string(),
          "XDG_CACHE_HOME=" + dir.MakeDir("cache").string(),
          "XDG_DATA_HOME=" + dir.MakeDir("data").string(),
          "XDG_RUNTIME_DIR=" + dir.MakeDir("runtime", 0700).string(),
          "WAYLAND_DISPLAY",
          "DBUS_SESSION_BUS_ADDRESS",
          "QT_QPA_PLATFORM=xcb",
          "XDG_SESSION_TYPE=x11"};
}

} // namespace

XSession::XSession(XSessionOptions options)
    : options_(std::move(options)), desktop_(DesktopNamed(options_.desktop)) {
  try {
    Start();
  } catch (...) {
    Shutdown();
    throw;
  }
}

void XSession::Start() {
  if (options_.window_manager && desktop_.kind == DesktopKind::kWaylandCompositor)
    throw std::invalid_argument("XSession: " + desktop_.name + " shows no X display");
  const bool compositor =
      options_.window_manager && desktop_.kind == DesktopKind::kXWaylandCompositor;
  if (compositor)
    StartWaylandCompositor();
  else
    StartServer();

  CommandOptions with_display;
  with_display.env = Env();
  with_display.input = "Xft.dpi: 96\n";
  Capture({"xrdb", "-nocpp", "-merge"}, with_display);

  if (options_.window_manager && !compositor) StartWindowManager();
  if (!options_.monitors.empty() && !compositor) SetMonitors(options_.monitors);

  if (options_.make_current) {
    current_display_.emplace("DISPLAY", display_.c_str());
    if (!xauthority_.empty()) current_xauthority_.emplace("XAUTHORITY", xauthority_.c_str());
  }
}

void XSession::StartServer() {
  int pipefd[2];
  // O_CLOEXEC keeps both ends from leaking into other children; the server gets the write end
  // through `fds` below, as the descriptor 3 that -displayfd names.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("XSession: pipe2 failed");
  SpawnOptions server;
  std::string screen =
      std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
  // -displayfd lets Xvfb choose a free number itself. Without -noreset the server would reset when
  // its last client leaves, and the resources set by xrdb would be lost between clients.
  server.argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  server.stdout_path = "/dev/null";
  server.stderr_path = dir_ / "server.log";
  server.fds = {{pipefd[1], 3}};
  server.death_signal = SIGTERM; // lets it remove its lock file and socket
  try {
    server_.emplace(server);
  } catch (...) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    throw;
  }
  ::close(pipefd[1]);
  // Our copy of the write end has to be closed before this: while it is open, a server that exits
  // would not show up as end of file.
  std::string number = ReadDisplayNumber(pipefd[0], *server_, 15s);
  ::close(pipefd[0]);
  if (number.empty()) throw std::runtime_error("XSession: Xvfb did not start: " + Log());
  display_ = ":" + number;
}

// A Wayland compositor with no screen, its virtual monitors side by side;
// the X display is its XWayland, named in its log once it is up, with an
// authority file in the runtime directory.
void XSession::StartWaylandCompositor() {
  const XWaylandStart& xwayland = desktop_.xwayland;
  if (xwayland.display_marker.empty()) return StartWaylandSession();
  SpawnOptions compositor;
  compositor.argv = desktop_.command;
  const std::string socket_name = "orvalen-" + std::to_string(::getpid());
  compositor.argv.push_back(xwayland.wayland_display_option + socket_name);
  if (desktop_.own_bus) compositor.argv.insert(compositor.argv.begin(), {"dbus-run-session", "--"});
  std::vector<Rect> monitors = options_.monitors;
  if (monitors.empty()) monitors = {{0, 0, options_.width, options_.height}};
  int x = 0;
  for (const Rect& m : monitors) {
    if (m.x != x || m.y != 0)
      throw std::invalid_argument("XSession: " + desktop_.name +
                                  "'s monitors lie side by side along the top");
    x += m.width;
    compositor.argv.push_back(xwayland.monitor_option);
    compositor.argv.push_back(std::to_string(m.width) + "x" + std::to_string(m.height));
  }
  const auto runtime = dir_.MakeDir("runtime", 0700);
  wayland_socket_ = (runtime / socket_name).string();
  auto env = HomeEnvironment(dir_);
  env.push_back("DISPLAY");
  env.push_back("XAUTHORITY");
  env.push_back("XDG_SESSION_TYPE=wayland");
  compositor.env = EnvironmentWith(env);
  compositor.stdout_path = dir_ / "wm.log";
  compositor.stderr_path = dir_ / "wm.log";
  compositor.own_process_group = true; // the bus and XWayland go with it
  compositor.death_signal = SIGTERM;
  server_.emplace(compositor);

  const std::string& marker = xwayland.display_marker;
  std::string number;
  bool up = WaitFor(
      [&] {
        if (!server_->Running()) return true;
        const std::string log = ReadFile(dir_ / "wm.log");
        const auto at = log.find(marker + ":");
        if (at == std::string::npos) return false;
        const auto begin = at + marker.size() + 1;
        const auto stop = log.find_first_not_of("0123456789", begin);
        if (stop == std::string::npos) return false;
        number = log.substr(begin, stop - begin);
        return !number.empty();
      },
      30s, 20ms);
  if (!up || number.empty())
    throw std::runtime_error("XSession: " + desktop_.name + " started no XWayland: " + Log());
  display_ = ":" + number;
  WaitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
          if (entry.path().filename().string().starts_with(xwayland.authority_prefix)) {
            xauthority_ = entry.path().string();
            return true;
          }
        return false;
      },
      10s, 20ms);
  ScopedEnv display("DISPLAY", display_.c_str());
  ScopedEnv authority("XAUTHORITY", xauthority_.empty() ? nullptr : xauthority_.c_str());
  const bool managed =
      WaitFor([&] { return !server_->Running() || !WindowManagerName().empty(); }, 30s);
  if (!managed || !server_->Running() || !WaitUntilManaging(display_, 15s))
    throw std::runtime_error("XSession: " + desktop_.name + " did not take its XWayland: " + Log());
}

// A compositor whose outputs and XWayland a session of its own sets up
// (sway's, kwin's); root's clients are let in there, with no authority file.
void XSession::StartWaylandSession() {
  std::vector<Rect> outputs = options_.monitors;
  if (outputs.empty()) outputs = {{0, 0, options_.width, options_.height}};
  wayland_ = StartCompositor(desktop_.name, outputs);
  display_ = wayland_->display();
  wayland_socket_ = wayland_->socket();
  if (display_.empty())
    throw std::runtime_error("XSession: " + desktop_.name + " started no XWayland: " + Log());
  ScopedEnv display("DISPLAY", display_.c_str());
  ScopedEnv authority("XAUTHORITY", nullptr);
  const bool managed = WaitFor([&] { return !WindowManagerName().empty(); }, 30s);
  if (!managed || !WaitUntilManaging(display_, 15s))
    throw std::runtime_error("XSession: " + desktop_.name + " did not take its XWayland: " + Log());
  // XTEST on an XWayland moves only the X server's own pointer, which the
  // compositor neither follows nor routes clicks by.
  observer_.InputThrough(&wayland_->observer());
}

void XSession::StartWindowManager() {
  SpawnOptions wm;
  wm.argv = desktop_.command;
  if (!desktop_.config_option.empty()) {
    const auto config = dir_ / (desktop_.name + ".config");
    std::ofstream(config) << desktop_.config_text;
    wm.argv.insert(wm.argv.end(), {desktop_.config_option, config.string()});
  }
  if (desktop_.own_bus) {
    wm.argv.insert(wm.argv.begin(), {"dbus-run-session", "--"});
    // dbus-run-session passes no signal on: the whole group is ended.
    wm.own_process_group = true;
  }
  auto env = HomeEnvironment(dir_);
  env.push_back("DISPLAY=" + display_);
  wm.env = EnvironmentWith(env);
  wm.stdout_path = dir_ / "wm.log";
  wm.stderr_path = dir_ / "wm.log";
  wm.death_signal = SIGTERM;
  wm_.emplace(wm);
  ScopedEnv scoped("DISPLAY", display_.c_str());
  const bool claimed =
      WaitFor([&] { return !wm_->Running() || !WindowManagerName().empty(); }, 30s);
  if (!claimed || !wm_->Running() || !WaitUntilManaging(display_, 15s))
    throw std::runtime_error("XSession: " + desktop_.name + " did not take the screen: " + Log());
}

XSession::~XSession() { Shutdown(); }

pid_t XSession::server_pid() const {
  return server_ ? server_->pid() : wayland_ ? wayland_->compositor_pid() : -1;
}

namespace {

// The running members of process group `group` whose command is `name`.
std::vector<pid_t> GroupMembersNamed(pid_t group, const std::string& name) {
  std::vector<pid_t> found;
  for (pid_t pid : LiveGroupMembers(group)) {
    std::string comm;
    // A process that ended since it was listed leaves `comm` empty and so does not match. Linux
    // cuts this name to 15 characters, so a longer `name` would never be found.
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
    if (comm == name) found.push_back(pid);
  }
  return found;
}

} // namespace

void XSession::Shutdown() {
  current_xauthority_.reset();
  current_display_.reset();
  const pid_t group = server_pid();
  if (const std::string& first = desktop_.xwayland.ended_first; group > 0 && !first.empty()) {
    for (pid_t pid : GroupMembersNamed(group, first)) ::kill(pid, SIGTERM);
    WaitFor([&] { return GroupMembersNamed(group, first).empty(); }, 5s, 20ms);
  }
  if (wm_) wm_->Stop(SIGTERM, 2s);
  if (server_) server_->Stop(SIGTERM, 5s);
  wm_.reset();
  server_.reset();
  wayland_.reset();
}

// Handed to xrdb and xrandr, so that they reach this session even when make_current is off.
std::vector<std::string> XSession::Env() const {
  std::vector<std::string> env = {"DISPLAY=" + display_};
  if (!xauthority_.empty()) env.push_back("XAUTHORITY=" + xauthority_);
  return env;
}

void XSession::SetMonitors(const std::vector<Rect>& monitors) {
  // The whole list is checked before anything is changed, so a wrong order leaves the present
  // monitors alone. Positions (0,0), (0,1080), (1920,0) pass; with the last two swapped they
  // throw.
  for (size_t i = 1; i < monitors.size(); ++i) {
    const Rect &a = monitors[i - 1], &b = monitors[i];
    if (a.x > b.x || (a.x == b.x && a.y > b.y))
      throw std::invalid_argument("SetMonitors: GTK sorts monitors by x, then y; give them so");
  }
  CommandOptions opts;
  opts.env = Env();
  for (const auto& name : monitor_names_) Capture({"xrandr", "--delmonitor", name}, opts);
  monitor_names_.clear();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    std::string name = "M" + std::to_string(i + 1);
    // A 1920 by 1080 monitor at the origin becomes "1920/508x1080/286+0+0".
    std::string geometry = std::to_string(m.width) + "/" + std::to_string(Millimetres(m.width)) +
                           "x" + std::to_string(m.height) + "/" +
                           std::to_string(Millimetres(m.height)) + "+" + std::to_string(m.x) + "+" +
                           std::to_string(m.y);
    Capture({"xrandr", "--setmonitor", name, geometry, i == 0 ? "screen" : "none"}, opts);
    monitor_names_.push_back(name);
  }
  Capture({"xrandr", "--noprimary"}, opts);
  Capture({"xrandr", "--output", "screen", "--primary"}, opts);
}

std::string XSession::Log() const {
  auto tail = [](std::string text) {
    return text.size() > 4000 ? "..." + text.substr(text.size() - 4000) : text;
  };
  return "[server] " + tail(ReadFile(dir_ / "server.log")) + " [wm] " +
         tail(ReadFile(dir_ / "wm.log")) + (wayland_ ? " " + wayland_->Log() : "");
}

} // namespace harness
