// A kwin_wayland session for tests: KDE's compositor with no screen (its
// virtual backend), its outputs side by side, under a session bus of its
// own, in homes and a runtime folder of its own, run as the tests' own user
// (root too). Clients started as a user starts them get ClientEnv(): the
// compositor's socket by its absolute path and, when the row starts
// XWayland, its X display.
//
// kwin's virtual backend gives every output the one mode --width x --height:
// the outputs are as many as asked, each the size of the first.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "display/compositor_session.h"
#include "display/desktops.h"
#include "display/kwin_observer.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace harness {

struct KWinSessionOptions {
  std::string desktop = "kwin-wayland";
  // The outputs asked for, side by side along the top from 0,0.
  std::vector<Rect> outputs{{0, 0, 1920, 1080}};
};

class KWinSession : public CompositorSession {
public:
  // Returns once kwin has started the client it starts for a session: its
  // socket, bus and (with XWayland) X display are up by then. Throws
  // SkipReason where kwin gives no pictures (kwin 6 with no render node).
  explicit KWinSession(KWinSessionOptions options = {});
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;
  ~KWinSession() override;

  const Desktop& desktop() const override { return desktop_; }
  const std::string& socket() const override { return socket_; }
  const std::string& display() const override { return display_; }
  pid_t compositor_pid() const override { return compositor_ ? compositor_->pid() : -1; }
  std::vector<std::string> ClientEnv() const override;
  WindowObserver& observer() override { return *observer_; }
  KWinObserver& kwin() { return *observer_; }
  std::vector<Output> Outputs() const override { return outputs_; }
  // Nothing to ask: kwin 5.27 opens the later window over the program's
  // output (measured by its desktop row).
  void SendNewWindowsTo(const Rect&) override {}
  std::string Log() const override;

  const std::string& bus() const { return bus_; } // its session bus's address

private:
  void Start();
  void Shutdown();

  KWinSessionOptions options_;
  const Desktop& desktop_;
  TempDir dir_{"orvalen-kwin"};
  std::string socket_, display_, bus_;
  std::vector<Output> outputs_;
  std::optional<Child> compositor_;
  std::optional<KWinObserver> observer_;
};

} // namespace harness
