// An X session for tests: Xvfb on a free display, DPI pinned to 96, openbox
// (or another desktop of the table in desktops.h, by name) managing the
// screen. main.cpp starts one for the whole test binary; a test may start its
// own (e.g. a larger screen for several monitors), which then is $DISPLAY for
// as long as it lives. Under a compositor with XWayland, the X display is the
// XWayland it starts.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/compositor_session.h"
#include "display/desktops.h"
#include "display/x_observer.h"
#include "display/x_window.h"
#include "support/process.h"
#include "support/scoped.h"
#include "support/temp_dir.h"

namespace harness {

struct XSessionOptions {
  int width = 1920;
  int height = 1080;
  bool window_manager = true;
  // The row of Desktops() that manages the screen, by name.
  std::string desktop = "openbox";
  // Set once the manager runs (see SetMonitors); under a compositor, its
  // virtual monitors, which must lie side by side along the top edge.
  std::vector<Rect> monitors{};
  // Point $DISPLAY at this session while it lives, restoring the old value
  // afterwards. GTK in this process keeps the display it was initialised on.
  bool make_current = true;
};

// A test binary whose sessions must not meet anything else on the machine
// calls this during static initialisation; main() then moves the process,
// before it starts a thread or a session, into a network namespace and a
// /tmp of its own, which every child inherits. X servers listen on abstract
// sockets, which the whole machine shares (across chroots too): mutter's
// XWayland gives up once displays :0 to :49 are taken there.
bool RequestPrivateNetwork();
// Called by main(): enters them if requested; false, with the reason in
// `error`, when it cannot.
bool EnterPrivateNetworkIfRequested(std::string& error);

class XSession {
public:
  // Returns once the server accepts clients and, with a window manager, once
  // the manager has claimed the screen (_NET_SUPPORTING_WM_CHECK on the root).
  explicit XSession(XSessionOptions options = {});
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;
  ~XSession();

  const std::string& display() const { return display_; } // ":N"
  // The X authority file clients need; empty when the server wants none.
  const std::string& xauthority() const { return xauthority_; }
  const Desktop& desktop() const { return desktop_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  pid_t server_pid() const; // the X server's, or the compositor's that runs it
  pid_t window_manager_pid() const { return wm_ ? wm_->pid() : -1; }
  // What tests read of the windows on this session's display, and their
  // input there.
  WindowObserver& observer() { return observer_; }
  // Under a compositor, its Wayland socket by absolute path; else empty.
  const std::string& wayland_socket() const { return wayland_socket_; }
  // The compositor whose XWayland this is, when a session of its own runs
  // it (compositor_session.h).
  CompositorSession* compositor() const { return wayland_.get(); }

  // Makes GTK 2 report exactly `monitors`, as monitor 0, 1, ... in this
  // order, which must be GTK's order: sorted by x, then by y (GTK sorts).
  // An empty list restores the one monitor covering the screen. Clients
  // already running are notified and re-read their monitors. Recipe:
  //   xrandr --delmonitor NAME                            (each one set before)
  //   xrandr --setmonitor M1 W/MMxH/MM+X+Y screen         (the first monitor)
  //   xrandr --setmonitor Mi W/MMxH/MM+X+Y none           (every further one)
  //   xrandr --noprimary; xrandr --output screen --primary
  // The first takes over Xvfb's one output "screen", replacing the monitor
  // made for it automatically (otherwise it stays as an extra monitor). The
  // monitor calls alone send no event; changing the primary output does,
  // and GTK re-reads all monitors on it ("monitors-changed").
  void SetMonitors(const std::vector<Rect>& monitors);

  // Output of the session's server and window manager, for failure messages.
  std::string Log() const;

private:
  void Start();
  void StartServer();
  void StartWaylandCompositor();
  void StartWaylandSession();
  void StartWindowManager();
  void Shutdown();
  std::vector<std::string> Env() const;

  XSessionOptions options_;
  const Desktop& desktop_;
  TempDir dir_{"orvalen-x"};
  std::string display_;
  std::string xauthority_;
  std::string wayland_socket_;
  std::optional<Child> server_;
  std::optional<Child> wm_;
  std::unique_ptr<CompositorSession> wayland_; // a compositor it runs, for its XWayland
  std::vector<std::string> monitor_names_;
  XObserver observer_;
  std::optional<ScopedEnv> current_display_, current_xauthority_; // with make_current
};

} // namespace harness
