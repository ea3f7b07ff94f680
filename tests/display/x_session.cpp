#include "display/x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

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
    int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    if (r > 0) {
      char buf[32];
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
      const long* ids = reinterpret_cast<const long*>(data);
      found = std::find(ids, ids + n, static_cast<long>(probe)) != ids + n;
    }
    if (data) XFree(data);
    return found;
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ok = false;
  // Managing takes a few ms; a busy machine gets longer and longer tries.
  for (auto attempt = 50ms; !ok && std::chrono::steady_clock::now() < deadline;
       attempt = std::min<std::chrono::milliseconds>(attempt * 2, 1s)) {
    XMapWindow(d, probe);
    XSync(d, False);
    ok = WaitFor(managed, attempt, 2ms);
    if (!ok) {
      XUnmapWindow(d, probe);
      XSync(d, False);
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  XCloseDisplay(d);
  return ok;
}

int Millimetres(int pixels) {
  return std::max(1, static_cast<int>(std::lround(pixels * 25.4 / 96)));
}

} // namespace

XSession::XSession(XSessionOptions options) : options_(options) {
  try {
    Start();
  } catch (...) {
    Shutdown();
    throw;
  }
}

void XSession::Start() {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("XSession: pipe2 failed");
  SpawnOptions server;
  std::string screen =
      std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24";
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
  std::string number = ReadDisplayNumber(pipefd[0], *server_, 15s);
  ::close(pipefd[0]);
  if (number.empty()) throw std::runtime_error("XSession: Xvfb did not start: " + Log());
  display_ = ":" + number;

  CommandOptions with_display;
  with_display.env = Env();
  with_display.input = "Xft.dpi: 96\n";
  Capture({"xrdb", "-nocpp", "-merge"}, with_display);

  if (options_.window_manager) {
    SpawnOptions wm;
    wm.argv = {"openbox", "--sm-disable"};
    // Its own config and cache homes: the stock configuration, nothing of
    // the user's, nothing written outside the session.
    wm.env = EnvironmentWith({"DISPLAY=" + display_,
                              "XDG_CONFIG_HOME=" + dir_.MakeDir("config").string(),
                              "XDG_CACHE_HOME=" + dir_.MakeDir("cache").string()});
    wm.stdout_path = "/dev/null";
    wm.stderr_path = dir_ / "wm.log";
    wm.death_signal = SIGTERM;
    wm_.emplace(wm);
    ScopedEnv scoped("DISPLAY", display_.c_str());
    bool managed =
        WaitFor([&] { return !wm_->Running() || WindowManagerName() == "Openbox"; }, 15s);
    if (!managed || !wm_->Running() || !WaitUntilManaging(display_, 15s))
      throw std::runtime_error("XSession: openbox did not take the screen: " + Log());
  }

  if (options_.make_current) current_display_.emplace("DISPLAY", display_.c_str());
}

XSession::~XSession() { Shutdown(); }

void XSession::Shutdown() {
  current_display_.reset();
  if (wm_) wm_->Stop(SIGTERM, 2s);
  if (server_) server_->Stop(SIGTERM, 5s);
  wm_.reset();
  server_.reset();
}

std::vector<std::string> XSession::Env() const { return {"DISPLAY=" + display_}; }

void XSession::SetMonitors(const std::vector<Rect>& monitors) {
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
  return "[server] " + ReadFile(dir_ / "server.log") + " [wm] " + ReadFile(dir_ / "wm.log");
}

} // namespace harness
