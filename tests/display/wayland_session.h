// A Wayland session for tests: a compositor of the table in desktops.h
// (sway) with no screen, its outputs where the test puts them, run as an
// unprivileged user when the tests run as root (sway refuses root), in a
// runtime folder of its own. Clients started as a user starts them get
// ClientEnv(): the compositor's socket by its absolute path (reachable by
// root), and the X display of its XWayland (a row of kind
// kXWaylandCompositor) or none at all.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/compositor_session.h"
#include "display/desktops.h"
#include "display/json.h"
#include "display/observer.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harness {

struct WaylandSessionOptions {
  // The row of Desktops() that runs the session, by name.
  std::string desktop = "sway";
  // Its outputs in the layout, in the order they are named (HEADLESS-1, ...).
  std::vector<Rect> outputs{{0, 0, 1920, 1080}};
};

class WaylandSession : public CompositorSession {
public:
  // Returns once the compositor answers on its IPC with every output in
  // place and, with XWayland, once that X display accepts root's clients.
  // Throws SkipReason when this machine cannot run it.
  explicit WaylandSession(WaylandSessionOptions options = {});
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;
  ~WaylandSession() override;

  const Desktop& desktop() const override { return desktop_; }
  const std::string& socket() const override { return socket_; }
  const std::string& display() const override { return display_; }
  pid_t compositor_pid() const override { return compositor_ ? compositor_->pid() : -1; }
  std::vector<std::string> ClientEnv() const override;
  WindowObserver& observer() override { return *observer_; }

  // The compositor's answer to an IPC message (swaymsg -t TYPE [ARGS]).
  Json Ipc(const std::string& type, const std::vector<std::string>& args = {}) const;
  std::vector<Output> Outputs() const override;
  void SendNewWindowsTo(const Rect& output) override;
  // Runs `argv` as the compositor's user with its environment (xhost on its
  // XWayland, for one).
  CommandResult RunAsCompositorUser(const std::vector<std::string>& argv) const;

  std::string Log() const override;

private:
  void Start();
  void Shutdown();
  std::vector<std::string> CompositorEnv() const;

  WaylandSessionOptions options_;
  const Desktop& desktop_;
  TempDir dir_{"orvalen-wl"};
  std::string user_; // empty: this process's own
  std::filesystem::path runtime_;
  std::string socket_, ipc_socket_, display_;
  std::optional<Child> compositor_;
  std::unique_ptr<WindowObserver> observer_;
};

} // namespace harness
